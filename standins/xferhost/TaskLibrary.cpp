/*
 * Loads the task library, looks up its two entry points once, and wraps the initialisation call so
 * that exceptions and bad results both become a notice and false.
 */
#include "xferhost/TaskLibrary.h"

#include <exception>
#include <stdexcept>

#include "platform/Gbk.h"

namespace kestrel::xferhost {

TaskLibrary::TaskLibrary(const std::string& path) : library_(platform::LoadLibrary(path)) {
  if (!library_) {
    throw std::runtime_error("cannot load the task library " + path + ": " +
                             platform::LastLibraryError());
  }
  init_ = reinterpret_cast<InitKESTRELTaskFn>(library_.Symbol("InitKESTRELTask"));
  run_ = reinterpret_cast<RunKESTRELTaskFn>(library_.Symbol("RunKESTRELTask"));
  // Both entry points are required, so a constructed object has neither pointer null.
  if (init_ == nullptr || run_ == nullptr) {
    throw std::runtime_error("the task library " + path +
                             " does not export InitKESTRELTask and RunKESTRELTask");
  }
}

bool TaskLibrary::Init(TTaskRecord& record,
                       const std::function<void(const std::string&)>& notice) const {
  std::int32_t result = 0;
  try {
    result = init_(&record);
  } catch (const std::exception& e) {
    notice("InitKESTRELTask raised: " + platform::GbkToUtf8(e.what()));
    return false;
  } catch (...) {
    notice("InitKESTRELTask raised");
    return false;
  }
  if (result != 1) {
    notice("InitKESTRELTask returned " + std::to_string(result));
    return false;
  }
  // Still a success: the stop message goes to TaskWnd, so without one the task runs until it ends
  // by itself.
  if (record.TaskWnd == 0) notice("the task gave no window: it cannot be stopped");
  return true;
}

}  // namespace kestrel::xferhost
