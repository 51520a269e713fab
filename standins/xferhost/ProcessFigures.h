// What the Windows host measures of its own process between load-unload
// cycles of the task library: open handles, private bytes and threads.
//
// Thread safety: plain functions; any thread.
#pragma once

#include <cstdint>
#include <string>

namespace kestrel::xferhost {

struct ProcessFigures {
  std::uint32_t handles = 0;
  std::uint64_t private_bytes = 0;
  std::uint32_t threads = 0;
};

ProcessFigures MeasureProcess();
// True while a module of this path (or file name) is loaded in the process.
bool ModuleLoaded(const std::string& utf8_path);

}  // namespace kestrel::xferhost
