/*
 * Sends the task's two kinds of message to the window in the host record: a log line, packed into
 * a zeroed block of kHostLogBlockSize bytes, and the thread-count question, whose answer is the
 * message's result.
 */
#include "task/HostLog.h"

#include <cstdlib>
#include <memory>
#include <new>

#include "platform/Messages.h"

namespace kestrel {

void SendHostLog(const TTaskRecord* record, int level, const std::string& text) {
  if (record == nullptr) return;
  // The host may read the whole block: the unwritten part is zero.
  const std::unique_ptr<void, decltype(&std::free)> memory(std::calloc(1, kHostLogBlockSize),
                                                           &std::free);
  if (!memory) throw std::bad_alloc();
  auto* block = static_cast<THostLogBlock*>(memory.get());
  block->Record = reinterpret_cast<HostWord>(record);
  block->Level = static_cast<HostWord>(level);
  block->Text = reinterpret_cast<HostWord>(text.c_str());
  // The send returns only after the host has handled it, so `memory` and the characters of `text`
  // outlive the host's use of both pointers.
  platform::SendMessage(record->HostWnd, kMsgHostLog, reinterpret_cast<platform::WParam>(block), 1);
}

long AskHostThreadCount(const TTaskRecord& record) {
  return static_cast<long>(
      platform::SendMessage(record.HostWnd, kMsgThreadCount, record.TaskId, 1));
}

}  // namespace kestrel
