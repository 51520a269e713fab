// What the task library and its host share: the host record, the host-log
// block, the window message numbers and the two exported entry points.
//
// The record and the block are arrays of machine words in the system's
// order (32-bit words on the 32-bit Windows target, 64-bit words here). The
// host owns the record for the life of the task; the task never frees it.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(_WIN32) && !defined(_WIN64)
#define KESTREL_STDCALL __stdcall
#else
#define KESTREL_STDCALL
#endif

namespace kestrel {

using HostWord = std::uintptr_t;

struct TTaskRecord {
  HostWord HostWnd;      // in: receives host-log and thread-count messages
  HostWord TaskId;       // in: wParam of the thread-count message
  HostWord HostApp;      // in: the host's application object
  HostWord MonitorForm;  // out: the monitor window (a QWidget* in our host)
  HostWord TaskObject;   // out: the task controller, first argument of RunKESTRELTask
  HostWord TaskWnd;      // out: the controller's window (stop, configuration)
  HostWord TaskNo;       // in: the task's serial number
};
static_assert(sizeof(TTaskRecord) == 7 * sizeof(HostWord));

// One host-log line: the first three words are written, the rest is zero.
constexpr std::size_t kHostLogBlockSize = 524;
struct THostLogBlock {
  HostWord Record;  // address of the host record
  HostWord Level;   // kHostLogProgress or kHostLogError
  HostWord Text;    // address of the zero-terminated GBK text
};

constexpr int kHostLogProgress = 8;
constexpr int kHostLogError = 6;

// Task to host.
constexpr unsigned kMsgHostLog = 0x464;
constexpr unsigned kMsgThreadCount = 0x4D0;
constexpr unsigned kMsgMainHandle = 0x533;
constexpr unsigned kMsgConnectionString = 0x4CE;
// Host to task.
constexpr unsigned kMsgStopTask = 0x465;
constexpr unsigned kMsgShowConfig = 0x4CF;
constexpr std::uintptr_t kShowConfigSecondStage = 8;
constexpr std::intptr_t kStopTaskAnswer = 10;

// The three words of the 0x4CE request: 0, the buffer size, the buffer.
struct TConnectionStringRequest {
  HostWord Reserved;
  HostWord Size;
  HostWord Buffer;
};
constexpr std::size_t kConnectionStringBufferSize = 256;

}  // namespace kestrel

extern "C" {
using InitKESTRELTaskFn = std::int32_t(KESTREL_STDCALL*)(kestrel::TTaskRecord* record);
using RunKESTRELTaskFn = void(KESTREL_STDCALL*)(void* task_object, std::int32_t thread_number);
}
