// The block pool: blocks by size from page blocks of the system's, given
// back as each page block empties, holes taken again before new pages.
#include "common/BlockPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "platform/Heap.h"

namespace kestrel {
namespace {

// How many blocks of `size` one page block holds (counted by filling one).
std::size_t BlocksPerPageBlock(TBlockPool& pool, std::size_t size) {
  std::vector<void*> blocks;
  while (pool.PageBlocks() < 2) blocks.push_back(pool.Allocate(size));
  const std::size_t per_page_block = blocks.size() - 1;
  for (void* block : blocks) pool.Free(block, size);
  return per_page_block;
}

class BlockPoolSizeTest : public ::testing::TestWithParam<std::size_t> {};

// Every block lies inside a page block of its own size's, apart from the
// others, aligned; once all are freed only the kept empty page block is left.
TEST_P(BlockPoolSizeTest, BlocksAreDistinctAlignedAndTheirPagesGoBackOnceFree) {
  const std::size_t size = GetParam();
  TBlockPool pool;
  const std::size_t per_page_block = BlocksPerPageBlock(pool, size);
  EXPECT_EQ(pool.PageBlocks(), 1u) << "the one kept empty";
  ASSERT_GT(per_page_block, 0u);
  EXPECT_LE(per_page_block * std::max<std::size_t>(size, 1), platform::kPageBlockSize);

  std::vector<std::uint8_t*> blocks;
  for (std::size_t i = 0; i < 5 * per_page_block; ++i) {
    auto* block = static_cast<std::uint8_t*>(pool.Allocate(size));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % TBlockPool::kGranule, 0u);
    std::memset(block, static_cast<int>(i & 0xff), size);
    blocks.push_back(block);
  }
  EXPECT_EQ(pool.PageBlocks(), 5u);
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    ASSERT_EQ(std::count(blocks[i], blocks[i] + size, static_cast<std::uint8_t>(i & 0xff)),
              static_cast<std::ptrdiff_t>(size))
        << "block " << i << " was written over";
  }
  // Freed in the order taken, as a backlog drains: each page block goes
  // back as its last block does, but for the first, kept empty.
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    pool.Free(blocks[i], size);
    if ((i + 1) % per_page_block == 0) {
      EXPECT_EQ(pool.PageBlocks(), 6 - (i + 1) / per_page_block) << "after " << i + 1;
    }
  }
  EXPECT_EQ(pool.PageBlocks(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BlockPoolSizeTest,
                         ::testing::Values(0, 1, 16, 17, 152, 500, TBlockPool::kLargestBlock));

TEST(BlockPool, AFewLongLivedBlocksDoNotKeepTheOthersSpaceFromBeingUsedAgain) {
  constexpr std::size_t kSize = 152;
  TBlockPool pool;
  const std::size_t per_page_block = BlocksPerPageBlock(pool, kSize);
  std::vector<void*> blocks;
  for (std::size_t i = 0; i < 4 * per_page_block; ++i) blocks.push_back(pool.Allocate(kSize));
  ASSERT_EQ(pool.PageBlocks(), 4u);
  // One block of every page block stays (a request whose reply never comes).
  std::vector<void*> kept;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i % per_page_block == 0) {
      kept.push_back(blocks[i]);
    } else {
      pool.Free(blocks[i], kSize);
    }
  }
  EXPECT_EQ(pool.PageBlocks(), 4u);
  // A second backlog as large fits in the holes.
  blocks.clear();
  for (std::size_t i = 0; i < 4 * (per_page_block - 1); ++i) blocks.push_back(pool.Allocate(kSize));
  EXPECT_EQ(pool.PageBlocks(), 4u);
  for (void* block : blocks) pool.Free(block, kSize);
  for (void* block : kept) pool.Free(block, kSize);
  EXPECT_EQ(pool.PageBlocks(), 1u);
}

TEST(BlockPool, BlocksLargerThanTheLargestComeFromTheHeap) {
  TBlockPool pool;
  void* block = pool.Allocate(TBlockPool::kLargestBlock + 1);
  std::memset(block, 1, TBlockPool::kLargestBlock + 1);
  EXPECT_EQ(pool.PageBlocks(), 0u);
  pool.Free(block, TBlockPool::kLargestBlock + 1);
}

// Taken on some threads and freed on others, as intake takes a request and
// the answer sender releases it (the thread sanitizer checks the locks).
TEST(BlockPool, BlocksTakenAndFreedOnDifferentThreadsAllGoBack) {
  TBlockPool pool;
  constexpr int kThreads = 4;
  constexpr int kBlocks = 20000;
  std::vector<std::vector<void*>> taken(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kBlocks; ++i) taken[t].push_back(pool.Allocate(16 + 16 * (i % 3)));
    });
  }
  for (std::thread& thread : threads) thread.join();
  threads.clear();
  std::set<void*> distinct;
  for (const auto& blocks : taken) distinct.insert(blocks.begin(), blocks.end());
  EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kThreads * kBlocks));
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const auto& blocks = taken[(t + 1) % kThreads];
      for (int i = 0; i < kBlocks; ++i) pool.Free(blocks[i], 16 + 16 * (i % 3));
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(pool.PageBlocks(), 3u) << "one kept for each of the three sizes";
}

}  // namespace
}  // namespace kestrel
