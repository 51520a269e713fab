/*
 * Plays the host for a task in the same process, with three message windows on one pumping thread.
 * The constructor blocks until that thread has created the windows and filled the record, or has
 * stored an error, which it throws. Messages to the host and main windows are counted first, then
 * answered by HostAnswers or stored as log lines. The control window takes jobs and the stop
 * request, sent with SendMessage so that the sender waits until they are handled. One mutex guards
 * the lines, counters and start-up state, and its condition variable wakes those who wait for
 * them.
 */
#include "support/host/HostFixture.h"

#include <unistd.h>

#include <atomic>
#include <exception>
#include <stdexcept>

#include "xferhost/HostAnswers.h"

namespace kestrel::test {
namespace {

// Must differ from kMsgRunTask, which goes to the same control window.
constexpr unsigned kMsgStopPump = 0x7F01;

struct Job {
  const std::function<void()>* fn = nullptr;
  std::exception_ptr error;
};

// Unique among the fixtures of all processes on the machine, so that the
// shared-memory names of parallel tests never meet.
std::intptr_t NextMainHandle() {
  static std::atomic<int> serial{0};
  // Process 1234 gets 1234001 to 1234999 and then starts again at 1234001, so 999 fixtures in a
  // row differ. The result is never 0, which stands for no shared memory.
  return static_cast<std::intptr_t>(::getpid()) * 1000 + 1 + serial.fetch_add(1) % 999;
}

// Reads from the end of the THostLogBlock header up to kHostLogBlockSize, so the block must really
// have that full size.
bool TailIsZero(platform::WParam block) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(block);
  for (std::size_t i = sizeof(THostLogBlock); i < kHostLogBlockSize; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace

HostFixture::HostFixture() : HostFixture(Options{}) {}

HostFixture::HostFixture(Options options) : options_(std::move(options)) {
  if (options_.application != nullptr) {
    application_ = options_.application;
  } else {
    // Only the address of this int is used, and the fixture keeps it alive as long as the record
    // points to it.
    own_application_ = std::make_unique<int>(0);
    application_ = own_application_.get();
  }
  // Settled before the thread starts, because PumpThread copies the handle into its settings.
  if (options_.shared_memory) main_handle_ = NextMainHandle();
  thread_ = std::thread([this] { PumpThread(); });
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [&] { return windows_ready_ || !start_error_.empty(); });
  if (!start_error_.empty()) {
    lock.unlock();
    // A constructor that throws gets no destructor call, and destroying a thread that is still
    // joinable would terminate the process.
    thread_.join();
    throw std::runtime_error(start_error_);
  }
}

HostFixture::~HostFixture() {
  // The flag is set on the window thread by the message handler, so it needs no lock. The join
  // then waits for the windows to be destroyed.
  platform::SendMessage(control_window_, kMsgStopPump, 0, 0);
  thread_.join();
}

void HostFixture::PumpThread() {
  try {
    xferhost::HostAnswers::Settings settings;
    settings.task_ids = {options_.task_id};
    settings.thread_count = options_.thread_count;
    settings.connection_string = options_.connection_string;
    settings.main_handle = main_handle_;
    // Built before the windows, whose handlers use it. A failure here therefore leaves no window
    // to destroy.
    answers_ = std::make_unique<xferhost::HostAnswers>(settings, nullptr, nullptr);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> lock(mu_);
    start_error_ = e.what();
    cv_.notify_all();
    return;
  }
  host_window_ = platform::CreateMessageWindow(
      [this](unsigned m, platform::WParam w, platform::LParam l) -> platform::LResult {
        if (!Count(true, m, w)) return 0;
        if (m == kMsgHostLog) {
          OnLog(w);
          return 0;
        }
        return answers_->HostWindowMessage(m, w, l);
      });
  main_window_ = platform::CreateMessageWindow(
      [this](unsigned m, platform::WParam w, platform::LParam l) -> platform::LResult {
        return Count(false, m, w) ? answers_->MainWindowMessage(m, w, l) : 0;
      });
  control_window_ = platform::CreateMessageWindow(
      [this](unsigned m, platform::WParam w, platform::LParam) -> platform::LResult {
        if (m == kMsgStopPump) {
          stop_ = true;
        } else if (m == kMsgRunTask) {
          Job* job = reinterpret_cast<Job*>(w);
          try {
            (*job->fn)();
          } catch (...) {
            // Kept in the job so that it does not escape through the message dispatch;
            // RunOnWindowThread throws it again in the caller.
            job->error = std::current_exception();
          }
        }
        return 0;
      });
  platform::SetApplicationMainWindow(application_, main_window_);
  record_.HostWnd = host_window_;
  record_.TaskId = options_.task_id;
  record_.HostApp = reinterpret_cast<HostWord>(application_);
  record_.TaskNo = options_.task_no;
  {
    std::lock_guard<std::mutex> lock(mu_);
    // Set under the lock after the handles and the record are filled in, so the constructor's
    // caller can read them without locking.
    windows_ready_ = true;
    cv_.notify_all();
  }
  while (!stop_) platform::WaitForMessages(1000);
  // The windows are destroyed on the thread that created them, and before answers_, which their
  // handlers call.
  platform::DestroyMessageWindow(control_window_);
  platform::DestroyMessageWindow(main_window_);
  platform::DestroyMessageWindow(host_window_);
  answers_.reset();
}

bool HostFixture::Count(bool host_window, unsigned message, platform::WParam wparam) {
  std::lock_guard<std::mutex> lock(mu_);
  // Log lines are not requests: they leave the counters alone and OnLog stores them.
  if (host_window && message == kMsgHostLog) return true;
  if (host_window && message == kMsgThreadCount) {
    ++requests_.thread_count;
    requests_.thread_count_task_ids.push_back(wparam);
    return true;
  }
  if (!host_window && message == kMsgMainHandle) {
    ++requests_.main_handle;
    return true;
  }
  if (!host_window && message == kMsgConnectionString) {
    ++requests_.connection_string;
    return true;
  }
  // A connection-string message sent to the host window ends here, for instance, and the handler
  // then answers 0.
  ++requests_.other;
  return false;
}

void HostFixture::OnLog(platform::WParam block) {
  const auto entry = xferhost::ReadHostLogBlock(block);
  if (!entry) return;
  HostLogLine line{entry->record, entry->level, entry->text, TailIsZero(block)};
  std::lock_guard<std::mutex> lock(mu_);
  lines_.push_back(std::move(line));
  cv_.notify_all();
}

void HostFixture::RunOnWindowThread(const std::function<void()>& fn) {
  Job job;
  job.fn = &fn;
  // SendMessage returns after the handler has run, so the job can live on this stack and its error
  // can be read without a lock.
  platform::SendMessage(control_window_, kMsgRunTask, reinterpret_cast<platform::WParam>(&job), 0);
  if (job.error) std::rethrow_exception(job.error);
}

std::vector<HostLogLine> HostFixture::LogLines() const {
  std::lock_guard<std::mutex> lock(mu_);
  return lines_;
}

bool HostFixture::WaitForLogLine(const std::string& gbk_text,
                                 std::chrono::milliseconds timeout) const {
  return WaitForLogLine(
      [&](const HostLogLine& line) { return line.text.find(gbk_text) != std::string::npos; },
      timeout);
}

bool HostFixture::WaitForLogLine(const std::function<bool(const HostLogLine&)>& match,
                                 std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  // The position survives wake-ups, so each line is tested once: after 3 lines without a match, 2
  // new ones cost two calls. Lines from before the call count too. The predicate runs with mu_
  // held and must not call LogLines or requests, which lock it again.
  std::size_t checked = 0;
  bool found = false;
  return cv_.wait_for(lock, timeout, [&] {
    for (; checked < lines_.size() && !found; ++checked) found = match(lines_[checked]);
    return found;
  });
}

HostRequests HostFixture::requests() const {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

}  // namespace kestrel::test
