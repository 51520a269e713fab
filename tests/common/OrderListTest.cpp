/*
 * Tests two sorted lists, one with 64-bit integer keys and one with text keys, whose nodes can be
 * reached by index and through their prev and next links. CheckedNodes compares these two views,
 * and the KeysOf overloads go through it, so comparing keys also checks the links. Which data
 * blocks a list released is read from Block::live, which the fixture sets to zero before each
 * test.
 */
#include "common/OrderList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace kestrel {
namespace {

// Counts live blocks so that a test sees which ones a list released.
struct Block {
  // A plain int, so blocks may be made and released on one thread only. Copying a Block would
  // spoil the count: the implicit copy constructor does not raise it, but the copy's destructor
  // lowers it.
  static inline int live = 0;
  explicit Block(int v = 0) : value(v) { ++live; }
  ~Block() { --live; }
  int value;
};

class OrderListTest : public ::testing::Test {
 protected:
  // A test that stopped early may have left blocks alive; they must not count in the next one.
  void SetUp() override { Block::live = 0; }
};

// The array is strictly increasing and the chain links the same nodes in
// the same order, nil at both ends.
template <class List>
std::vector<typename List::Node*> CheckedNodes(const List& list) {
  std::vector<typename List::Node*> nodes;
  for (int i = 0; i < list.Count(); ++i) nodes.push_back(list.Items(i));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    EXPECT_EQ(nodes[i]->prev, i == 0 ? nullptr : nodes[i - 1]) << "at " << i;
    EXPECT_EQ(nodes[i]->next, i + 1 == nodes.size() ? nullptr : nodes[i + 1]) << "at " << i;
    if (i > 0) {
      // Strictly less, so a key stored twice fails as well as a wrong order.
      EXPECT_LT(nodes[i - 1]->key, nodes[i]->key) << "at " << i;
    }
  }
  return nodes;
}

std::vector<std::int64_t> KeysOf(const TOrderList<Block>& list) {
  std::vector<std::int64_t> keys;
  for (auto* node : CheckedNodes(list)) keys.push_back(node->key);
  return keys;
}

std::vector<std::string> KeysOf(const TStrOrderList<Block>& list) {
  std::vector<std::string> keys;
  for (auto* node : CheckedNodes(list)) keys.push_back(node->key);
  return keys;
}

TEST_F(OrderListTest, SignedKeysSortWithNegativesFirstAndWideKeysLast) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
  // The values lie on both sides of the 32-bit limits and at both 64-bit ends. Comparing truncated
  // keys, or the sign of a difference that overflows, would put some of them in the wrong place.
  const std::vector<std::int64_t> inserted = {0,    2147483647,    -1,   2147483648LL, 5,
                                              kMax, -2147483648LL, kMin, 1LL << 40,    -2};
  TOrderList<Block> list;
  for (std::int64_t key : inserted) ASSERT_TRUE(list.Add(new Block, key)) << key;
  std::vector<std::int64_t> sorted = inserted;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(KeysOf(list), sorted);
  EXPECT_EQ(list.Items(0)->key, kMin);
  EXPECT_EQ(list.Items(list.Count() - 1)->key, kMax);
}

TEST_F(OrderListTest, TextKeysSortByteByByte) {
  TStrOrderList<Block> list;
  // "\xB0\xA1" is a GBK character: its bytes sort after every ASCII byte.
  for (const char* key : {"9", "10", "2", "a", "A", "ab", "\xB0\xA1", ""}) {
    ASSERT_TRUE(list.Add(key, new Block)) << key;
  }
  // Bytes decide, not numbers: "10" precedes "2" because '1' is below '2', and "a" precedes "ab"
  // as its prefix. The byte 0xB0 comes last only when compared as unsigned; as a signed char it
  // would be negative and come first.
  EXPECT_EQ(KeysOf(list),
            (std::vector<std::string>{"", "10", "2", "9", "A", "a", "ab", "\xB0\xA1"}));
}

TEST_F(OrderListTest, EmptyListFindsNothing) {
  TOrderList<Block> list;
  TOrderListNode<Block> stale;
  // Starts out non-nil, so the checks show that a miss writes nil instead of leaving the argument
  // alone.
  TOrderListNode<Block>* node = &stale;
  EXPECT_FALSE(list.Find(node, 7));
  EXPECT_EQ(node, nullptr);
  node = &stale;
  EXPECT_EQ(list.IndexOf(7, node), -1);
  EXPECT_EQ(node, nullptr);
  EXPECT_FALSE(list.Remove(true, 7));
  EXPECT_THROW(list.Items(0), std::out_of_range);
}

// Against a std::set over many random operations: a hit gives the node, a
// miss the neighbour after which the key belongs (nil when it belongs first)
// and IndexOf -1; Add and Remove keep the array and chain in step.
TEST_F(OrderListTest, SearchMatchesAReferenceSetOnHitsAndMisses) {
  std::mt19937_64 random(12345);
  // Only 121 different keys for 4000 rounds, so duplicates, hits and removals of absent keys all
  // come up often.
  std::uniform_int_distribution<std::int64_t> pick(-60, 60);
  TOrderList<Block> list;
  std::set<std::int64_t> reference;
  for (int round = 0; round < 4000; ++round) {
    const std::int64_t key = pick(random);
    switch (random() % 3) {
      case 0: {
        auto* block = new Block;
        const bool added = list.Add(block, key);
        // insert reports true just when the key is new, which is also when Add must accept the
        // block; this call keeps the set in step with the list.
        EXPECT_EQ(added, reference.insert(key).second);
        if (!added) delete block;  // a refused block stays the caller's
        break;
      }
      case 1:
        EXPECT_EQ(list.Remove(true, key), reference.erase(key) == 1);
        break;
      default: {
        TOrderListNode<Block>* node = nullptr;
        const bool found = list.Find(node, key);
        TOrderListNode<Block>* indexed = nullptr;
        const std::int64_t index = list.IndexOf(key, indexed);
        // Both searches must end at the same node, on a miss too.
        EXPECT_EQ(indexed, node);
        // The first key not below the one sought. With 10 and 20 stored, 15 leads to 20, so the
        // node must be the one before it, 10; 5 leads to the first key, so the node must be nil.
        const auto it = reference.lower_bound(key);
        if (it != reference.end() && *it == key) {
          ASSERT_TRUE(found);
          EXPECT_EQ(node->key, key);
          EXPECT_EQ(index, std::distance(reference.begin(), it));
        } else {
          EXPECT_FALSE(found);
          EXPECT_EQ(index, -1);
          if (reference.empty() || it == reference.begin()) {
            EXPECT_EQ(node, nullptr) << key;
          } else {
            ASSERT_NE(node, nullptr) << key;
            EXPECT_EQ(node->key, *std::prev(it)) << key;
          }
        }
      }
    }
    // Stops at the first round in which the two differ, since later rounds would only repeat the
    // error.
    ASSERT_EQ(list.Count(), static_cast<int>(reference.size()));
  }
  EXPECT_EQ(KeysOf(list), std::vector<std::int64_t>(reference.begin(), reference.end()));
  // One live block for each node: removed blocks were released, and refused ones were left to the
  // caller.
  EXPECT_EQ(Block::live, list.Count());
}

TEST_F(OrderListTest, OwnershipOfDataBlocks) {
  auto* kept = new Block(1);
  auto* released = new Block(2);
  {
    TOrderList<Block> list;
    ASSERT_TRUE(list.Add(kept, 10));
    ASSERT_TRUE(list.Add(released, 20));
    ASSERT_TRUE(list.Add(new Block(3), 30));

    auto* duplicate = new Block(4);
    EXPECT_FALSE(list.Add(duplicate, 10));
    EXPECT_EQ(list.Count(), 3);
    TOrderListNode<Block>* node = nullptr;
    ASSERT_TRUE(list.Find(node, 10));
    EXPECT_EQ(node->data, kept);
    // The refused block never belonged to the list; without this delete the count below would be 3
    // instead of 2.
    delete duplicate;

    EXPECT_TRUE(list.Remove(false, 10));
    EXPECT_EQ(kept->value, 1);  // still alive
    EXPECT_TRUE(list.Remove(true, 20));
    EXPECT_EQ(Block::live, 2);  // `kept` and the block at 30
  }
  EXPECT_EQ(Block::live, 1);  // the destructor released the block at 30
  delete kept;
}

TEST_F(OrderListTest, ClearNodesLeavesDataAlive) {
  // These blocks belong to the vector, so the list has to give up its nodes before its destructor
  // runs, which would delete them.
  std::vector<Block> blocks(3);
  TOrderList<Block> list;
  for (int i = 0; i < 3; ++i) list.Add(&blocks[static_cast<std::size_t>(i)], i);
  list.ClearNodes();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(Block::live, 3);
  // The list is usable again afterwards.
  EXPECT_TRUE(list.Add(new Block, 1));
}

TEST_F(OrderListTest, StrListClearUsesOnFreeDataAndTheDestructorDoesNot) {
  std::vector<int> freed;
  {
    TStrOrderList<Block> list;
    // Once set, the handler has to release the block itself; Clear leaves that to it.
    list.OnFreeData = [&](Block* b) {
      freed.push_back(b->value);
      delete b;
    };
    list.Add("b", new Block(2));
    list.Add(new Block(1), std::string("a"));  // the TOrderList-shaped order
    EXPECT_EQ(list.Clear(), 2);
    // Released in key order: "a" comes first although it was added second.
    EXPECT_EQ(freed, (std::vector<int>{1, 2}));
    EXPECT_EQ(list.Count(), 0);

    list.Add("c", new Block(3));
  }
  EXPECT_EQ(freed.size(), 2u);  // the destructor used a plain delete
  EXPECT_EQ(Block::live, 0);
}

TEST_F(OrderListTest, StrListKeyFirstCallsMatchNodeFirstCalls) {
  TStrOrderList<Block> list;
  list.Add("k", new Block(5));
  TStrOrderListNode<Block>* by_key = nullptr;
  TStrOrderListNode<Block>* by_node = nullptr;
  EXPECT_TRUE(list.Find("k", by_key));
  EXPECT_TRUE(list.Find(by_node, "k"));
  // Compared before the search for "K", which may change by_key.
  EXPECT_EQ(by_key, by_node);
  EXPECT_FALSE(list.Find("K", by_key));  // case matters
  EXPECT_TRUE(list.Remove(true, "k"));
  EXPECT_EQ(Block::live, 0);
}

}  // namespace
}  // namespace kestrel
