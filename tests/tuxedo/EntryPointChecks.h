// Checks the binding's entry points against the libraries they should come
// from, by each library's own symbol addresses.
#pragma once

#include <gtest/gtest.h>

#include "StandinClient.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel::test {

// Client group from `client`; context group from `context`, unset when it is
// nullptr; extended group from `client` when `extended`, else unset.
inline void ExpectEntryPoints(const TTuxedoEntryPoints& entries, const char* client,
                              const char* context, bool extended) {
  ForEachEntryPoint(entries, [&](const char* name, TTuxedoGroup group, const auto& slot) {
    const char* from = group == TTuxedoGroup::Client    ? client
                       : group == TTuxedoGroup::Context ? context
                       : extended                       ? client
                                                        : nullptr;
    void* expected = from != nullptr ? SymbolOf(from, name) : nullptr;
    EXPECT_EQ(reinterpret_cast<void*>(slot), expected)
        << name << " from " << (from ? from : "nowhere");
  });
}

inline int CountSet(const TTuxedoEntryPoints& entries) {
  int set = 0;
  ForEachEntryPoint(entries,
                    [&](const char*, TTuxedoGroup, const auto& slot) { set += slot != nullptr; });
  return set;
}

}  // namespace kestrel::test
