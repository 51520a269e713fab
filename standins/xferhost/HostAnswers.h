// What the host answers to the messages a task sends it, without any window
// toolkit: the host window takes the host-log lines (0x464) and the
// thread-count question (0x4D0); the main form's window names the
// shared-memory block that holds the connection string (0x533) and copies
// the string into the task's buffer (0x4CE).
//
// Thread safety: one HostAnswers serves the windows of one thread; its
// handlers run on that thread only. The sinks are called on that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/HostContract.h"
#include "platform/Messages.h"
#include "platform/SharedMemory.h"

namespace kestrel::xferhost {

// The block "OraConnectionStringShareMem" + main handle in decimal.
inline constexpr char kConnectionStringMemoryPrefix[] = "OraConnectionStringShareMem";
inline constexpr std::size_t kConnectionStringMemorySize = 2049;

std::string ConnectionStringMemoryName(std::intptr_t main_handle);

struct HostLogEntry {
  HostWord record = 0;  // the host record the task named
  int level = 0;
  std::string text;  // GBK
};

// The three words of a host-log block; nullopt for a null address. A null
// text address reads as an empty text.
std::optional<HostLogEntry> ReadHostLogBlock(platform::WParam block_address);

// Thread 1's line when the task's start-up failed ("初始化失败:" at level 6):
// every thread then ends, and the host exits 1.
bool IsStartFailure(const HostLogEntry& entry);

// Copies `text` into the buffer of a 0x4CE request, zero-terminated and cut
// to the buffer's size. Returns the number of bytes copied, or nullopt when
// the request names no buffer.
std::optional<std::size_t> FillConnectionStringRequest(platform::LParam request,
                                                       const std::string& text);

class HostAnswers {
 public:
  struct Settings {
    std::vector<HostWord> task_ids = {1};  // the tasks this host runs
    int thread_count = 6;
    std::string connection_string;  // GBK
    std::intptr_t main_handle = 0;  // 0: no shared memory, the task must ask with 0x4CE
  };
  using LogSink = std::function<void(const HostLogEntry&)>;
  // Something a user of the host should know (UTF-8); never holds the string.
  using NoticeSink = std::function<void(const std::string&)>;

  // Publishes the connection string in shared memory when main_handle is not
  // 0; throws std::runtime_error when the block cannot be created.
  HostAnswers(Settings settings, LogSink on_log, NoticeSink on_notice);

  // 0x464 and 0x4D0. The thread count goes only to a task id of the host's
  // own; another id is a task this host does not run and gets 0.
  platform::LResult HostWindowMessage(unsigned message, platform::WParam wparam,
                                      platform::LParam lparam);
  // 0x533 and 0x4CE.
  platform::LResult MainWindowMessage(unsigned message, platform::WParam wparam,
                                      platform::LParam lparam);

  const Settings& settings() const { return settings_; }

 private:
  void Notice(const std::string& text) const;

  Settings settings_;
  LogSink on_log_;
  NoticeSink on_notice_;
  platform::SharedMemory memory_;
};

}  // namespace kestrel::xferhost
