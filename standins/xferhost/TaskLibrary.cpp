#include "xferhost/TaskLibrary.h"

#include <stdexcept>

namespace kestrel::xferhost {

TaskLibrary::TaskLibrary(const std::string& path) : library_(platform::LoadLibrary(path)) {
  if (!library_) {
    throw std::runtime_error("cannot load the task library " + path + ": " +
                             platform::LastLibraryError());
  }
  init_ = reinterpret_cast<InitKESTRELTaskFn>(library_.Symbol("InitKESTRELTask"));
  run_ = reinterpret_cast<RunKESTRELTaskFn>(library_.Symbol("RunKESTRELTask"));
  if (init_ == nullptr || run_ == nullptr) {
    throw std::runtime_error("the task library " + path +
                             " does not export InitKESTRELTask and RunKESTRELTask");
  }
}

}  // namespace kestrel::xferhost
