// A consistency check of a DBF file for operators: does the header agree with
// the descriptors and with the file's size? Reads the file without locking and
// without the engine, so it also explains files the engine refuses.
//
// Thread safety: keeps no state.
#pragma once

#include <string>

namespace kestrel {

// Empty when the file is consistent; otherwise the first problem found, in
// plain English (ASCII) for the operator. A file that cannot be opened is
// no finding about the file: the platform's FileError passes.
std::string CheckDbfFile(const std::string& path);

}  // namespace kestrel
