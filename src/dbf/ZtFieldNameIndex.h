// The field names of an open DBF file, built once per Open so that a look-up
// by name costs a hash probe instead of a walk over every descriptor. ASCII
// letters compare without case; every other byte compares as it is.
//
// Thread safety: belongs to the thread that owns its TZtDBF.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kestrel {

class TFieldList;

class TFieldNameIndex {
 public:
  // Indexes the names of `fields`; of fields with the same name the first wins.
  void Build(const TFieldList& fields);
  void Clear();
  // The position in the list of the field called `name`, or -1.
  int Find(std::string_view name) const;

 private:
  // A name of at most 11 bytes, upper-cased, with its length; two names are
  // equal without case exactly when their keys are.
  struct Key {
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    bool operator==(const Key&) const = default;
  };
  struct Slot {
    Key key;
    int index = -1;  // -1: empty
  };

  // False when `name` is too long to be a stored name.
  static bool MakeKey(std::string_view name, Key& key);
  std::size_t Home(const Key& key) const;

  std::vector<Slot> slots_;  // open addressing; a power of two, at most half full
  int shift_ = 63;
};

}  // namespace kestrel
