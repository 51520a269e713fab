// The task library's two exported entry points (C linkage, the host's
// calling convention); everything else of the library stays hidden.
#include "host/HostContract.h"
#include "task/TaskEntry.h"

#ifdef _WIN32
#include "task/HostThreadRecord.h"
#endif

#define KESTREL_EXPORT extern "C" __attribute__((visibility("default")))

KESTREL_EXPORT std::int32_t KESTREL_STDCALL InitKESTRELTask(kestrel::TTaskRecord* record) {
  return kestrel::InitTaskForHost(record);
}

KESTREL_EXPORT void KESTREL_STDCALL RunKESTRELTask(void* task_object, std::int32_t thread_number) {
  kestrel::RunTaskForHost(task_object, thread_number);
#ifdef _WIN32
  // The host may keep this thread past the unload.
  kestrel::ReleaseHostThreadRecord();
#endif
}
