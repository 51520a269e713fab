// The task library the host drives: loaded by path, with its two entry points.
//
// Thread safety: the entry points may be called from any thread; the object
// itself belongs to the GUI thread. It must outlive every window and object
// the library created, so the host destroys it after the application.
#pragma once

#include <functional>
#include <string>

#include "host/HostContract.h"
#include "platform/DynamicLibrary.h"

namespace kestrel::xferhost {

class TaskLibrary {
 public:
  // Throws std::runtime_error naming the path and the loader's reason.
  explicit TaskLibrary(const std::string& path);

  InitKESTRELTaskFn init() const { return init_; }
  RunKESTRELTaskFn run() const { return run_; }

  // InitKESTRELTask with `record` (its host fields filled): false, with a
  // notice, when it raised or did not return 1. A task that gave no window
  // is only noticed.
  bool Init(TTaskRecord& record, const std::function<void(const std::string&)>& notice) const;

 private:
  platform::LoadedLibrary library_;
  InitKESTRELTaskFn init_ = nullptr;
  RunKESTRELTaskFn run_ = nullptr;
};

}  // namespace kestrel::xferhost
