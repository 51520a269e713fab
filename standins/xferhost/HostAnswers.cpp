#include "xferhost/HostAnswers.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cstring>

#include "platform/Gbk.h"

namespace kestrel::xferhost {

// Handle 1234 gives "OraConnectionStringShareMem1234". A task builds the same name from the handle
// it is told, so the decimal form is part of the contract.
std::string ConnectionStringMemoryName(std::intptr_t main_handle) {
  return kConnectionStringMemoryPrefix + std::to_string(main_handle);
}

std::optional<HostLogEntry> ReadHostLogBlock(platform::WParam block_address) {
  if (block_address == 0) return std::nullopt;
  const auto* block = reinterpret_cast<const THostLogBlock*>(block_address);
  HostLogEntry entry;
  entry.record = block->Record;
  entry.level = static_cast<int>(block->Level);
  // The text is copied up to its zero byte, so the entry stays valid after the task reuses its
  // block.
  if (block->Text != 0) entry.text = reinterpret_cast<const char*>(block->Text);
  return entry;
}

bool IsStartFailure(const HostLogEntry& entry) {
  // rfind with position 0 tries only the start of the text, which makes it a prefix test. The
  // literal is converted to GBK because the entry's bytes are GBK.
  return entry.level == kHostLogError && entry.text.rfind(GBK("初始化失败:"), 0) == 0;
}

std::optional<std::size_t> FillConnectionStringRequest(platform::LParam request,
                                                       const std::string& text) {
  if (request == 0) return std::nullopt;
  const auto* words = reinterpret_cast<const TConnectionStringRequest*>(request);
  // A size of 0 has to leave here, before Size - 1 below would wrap round.
  if (words->Buffer == 0 || words->Size == 0) return std::nullopt;
  // One byte is kept for the zero: a 10-byte text and Size 8 copy 7 bytes and put the zero at
  // index 7, while Size 11 takes the whole text.
  const std::size_t copied = std::min<std::size_t>(text.size(), words->Size - 1);
  char* buffer = reinterpret_cast<char*>(words->Buffer);
  std::memcpy(buffer, text.data(), copied);
  buffer[copied] = '\0';
  return copied;
}

HostAnswers::HostAnswers(Settings settings, LogSink on_log, NoticeSink on_notice)
    : settings_(std::move(settings)), on_log_(std::move(on_log)), on_notice_(std::move(on_notice)) {
  // With no main handle memory_ stays empty, and kMsgMainHandle answers 0.
  if (settings_.main_handle == 0) return;
  memory_ = platform::SharedMemory::Create(ConnectionStringMemoryName(settings_.main_handle),
                                           kConnectionStringMemorySize);
  const std::string& text = settings_.connection_string;
  // 2049 bytes hold at most 2048 bytes of text and a zero.
  const std::size_t copied = std::min(text.size(), kConnectionStringMemorySize - 1);
  if (copied < text.size()) {
    Notice(fmt::format("the connection string is {} bytes; shared memory holds the first {}",
                       text.size(), copied));
  }
  char* view = static_cast<char*>(memory_.data());
  std::memcpy(view, text.data(), copied);
  // Clears the rest of the block, at least one byte, which also ends the string.
  std::memset(view + copied, 0, kConnectionStringMemorySize - copied);
}

platform::LResult HostAnswers::HostWindowMessage(unsigned message, platform::WParam wparam,
                                                 platform::LParam /*lparam*/) {
  switch (message) {
    case kMsgHostLog:
      if (const auto entry = ReadHostLogBlock(wparam)) {
        if (on_log_) on_log_(*entry);
      } else {
        Notice("a host-log message came without a block");
      }
      return 0;
    case kMsgThreadCount:
      if (std::find(settings_.task_ids.begin(), settings_.task_ids.end(), wparam) ==
          settings_.task_ids.end()) {
        Notice(fmt::format("thread count asked for task id {}, this host runs task ids {}", wparam,
                           fmt::join(settings_.task_ids, ", ")));
        return 0;
      }
      return settings_.thread_count;
    default:
      Notice(fmt::format("the host window does not handle message {:#x}", message));
      return 0;
  }
}

platform::LResult HostAnswers::MainWindowMessage(unsigned message, platform::WParam /*wparam*/,
                                                 platform::LParam lparam) {
  switch (message) {
    case kMsgMainHandle:
      // Must be the value used for the block's name in the constructor, or the task would look for
      // another block.
      return settings_.main_handle;
    case kMsgConnectionString: {
      const auto copied = FillConnectionStringRequest(lparam, settings_.connection_string);
      if (!copied) {
        Notice("a connection-string request came without a buffer");
        return 0;
      }
      // A cut string is still answered with 1; the notice gives the two lengths and leaves out the
      // text.
      if (*copied < settings_.connection_string.size()) {
        Notice(fmt::format("the connection string is {} bytes; the task's buffer took {}",
                           settings_.connection_string.size(), *copied));
      }
      return 1;
    }
    default:
      Notice(fmt::format("the main window does not handle message {:#x}", message));
      return 0;
  }
}

void HostAnswers::Notice(const std::string& text) const {
  if (on_notice_) on_notice_(text);
}

}  // namespace kestrel::xferhost
