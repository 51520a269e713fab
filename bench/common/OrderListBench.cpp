// Look-ups in the sorted lists against std::map on the same 10,000 keys:
// hits in a shuffled order (the matcher finding a waiting request by sender
// id) and misses between the keys. One iteration is one look-up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "common/OrderList.h"

namespace kestrel {
namespace {

constexpr int kKeys = 10000;

// Distinct keys spread over the whole signed range (sender ids of either
// sign and above 2^31 - 1), each even so that key + 1 is a miss, in the order
// they are looked up.
const std::vector<std::int64_t>& Keys() {
  static const std::vector<std::int64_t> keys = [] {
    std::mt19937_64 random(20240101);
    std::vector<std::int64_t> all;
    while (static_cast<int>(all.size()) < kKeys) {
      while (static_cast<int>(all.size()) < kKeys) {
        all.push_back(static_cast<std::int64_t>(random() & ~std::uint64_t{1}));
      }
      std::sort(all.begin(), all.end());
      all.erase(std::unique(all.begin(), all.end()), all.end());
    }
    std::shuffle(all.begin(), all.end(), random);
    return all;
  }();
  return keys;
}

// The same keys as text, as the price-type and per-branch lists hold them.
const std::vector<std::string>& TextKeys() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (std::int64_t key : Keys()) all.push_back(std::to_string(key));
    return all;
  }();
  return keys;
}

struct Payload {
  std::int64_t value;
};

template <class List, class KeyList>
void FillList(List& list, const KeyList& keys) {
  for (const auto& key : keys) list.Add(new Payload{0}, key);
}

void BM_Find_TOrderList(benchmark::State& state) {
  TOrderList<Payload> list;
  FillList(list, Keys());
  const std::int64_t miss = state.range(0);
  std::size_t i = 0;
  for (auto _ : state) {
    TOrderListNode<Payload>* node = nullptr;
    benchmark::DoNotOptimize(list.Find(node, Keys()[i] + miss));
    benchmark::DoNotOptimize(node);
    if (++i == Keys().size()) i = 0;
  }
}
BENCHMARK(BM_Find_TOrderList)->ArgName("miss")->Arg(0)->Arg(1);

void BM_Find_StdMap(benchmark::State& state) {
  std::map<std::int64_t, Payload*> map;
  for (std::int64_t key : Keys()) map.emplace(key, new Payload{0});
  const std::int64_t miss = state.range(0);
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(Keys()[i] + miss));
    if (++i == Keys().size()) i = 0;
  }
  for (auto& entry : map) delete entry.second;
}
BENCHMARK(BM_Find_StdMap)->ArgName("miss")->Arg(0)->Arg(1);

void BM_Find_TStrOrderList(benchmark::State& state) {
  TStrOrderList<Payload> list;
  for (const std::string& key : TextKeys()) list.Add(key, new Payload{0});
  std::size_t i = 0;
  for (auto _ : state) {
    TStrOrderListNode<Payload>* node = nullptr;
    benchmark::DoNotOptimize(list.Find(TextKeys()[i], node));
    benchmark::DoNotOptimize(node);
    if (++i == TextKeys().size()) i = 0;
  }
}
BENCHMARK(BM_Find_TStrOrderList);

void BM_Find_StdMapString(benchmark::State& state) {
  std::map<std::string, Payload*> map;
  for (const std::string& key : TextKeys()) map.emplace(key, new Payload{0});
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(map.find(TextKeys()[i]));
    if (++i == TextKeys().size()) i = 0;
  }
  for (auto& entry : map) delete entry.second;
}
BENCHMARK(BM_Find_StdMapString);

}  // namespace
}  // namespace kestrel
