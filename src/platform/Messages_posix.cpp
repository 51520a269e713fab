/*
 * Carries messages between threads through one queue per thread and a process-wide registry of
 * windows. A window belongs to the thread that created it: a send on that thread calls the handler
 * directly, while posts and sends from other threads put an Envelope on the owner's queue. The
 * owner must pump with DispatchMessages or WaitForMessages, or be waiting on a send itself, for a
 * sender to get its answer. A waiting sender keeps serving sends to its own thread, so two threads
 * may send to each other without deadlock.
 */
#include "platform/Messages.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kestrel::platform {
namespace {

struct ThreadQueue;

// The reply slot of one sent message. `done` and `result` are guarded by the
// sender's queue mutex, so that the sender can wait for its reply and for
// messages sent to itself on one condition variable.
struct SendReply {
  // Keeps the sender's queue, with the mutex and condition variable that Complete uses, alive for
  // as long as an Envelope refers to this reply.
  std::shared_ptr<ThreadQueue> sender;
  bool done = false;
  LResult result = 0;
};

struct Envelope {
  WindowHandle window = 0;
  unsigned message = 0;
  WParam wparam = 0;
  LParam lparam = 0;
  std::function<void()> task;        // an internal call instead of a message
  std::shared_ptr<SendReply> reply;  // null for posted messages
};

struct ThreadQueue {
  ThreadQueue() : wake_fd(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~ThreadQueue() { ::close(wake_fd); }
  std::mutex mu;
  std::condition_variable cv;
  std::deque<Envelope> items;  // guarded by mu
  bool alive = true;           // guarded by mu
  const int wake_fd;
  std::thread::id owner = std::this_thread::get_id();
};

struct WindowRecord {
  // Weak, so that a window does not keep a finished thread's queue alive; Enqueue then fails to
  // lock it and reports the owner gone.
  std::weak_ptr<ThreadQueue> owner;
  std::thread::id owner_id;
  MessageHandler handler;
  std::atomic<bool> enabled{true};
  std::mutex extras_mu;
  std::function<void(bool)> enable_hook;  // guarded by extras_mu
  void* user_data = nullptr;              // guarded by extras_mu
};

// Never destroyed: thread-exit clean-up may run after static destruction.
struct Registry {
  std::mutex mu;
  std::unordered_map<WindowHandle, std::shared_ptr<WindowRecord>> windows;
  std::unordered_map<void*, WindowHandle> main_windows;
  // CreateMessageWindow hands out 0x10000, then 0x10004 and so on. Destroying a window does not
  // give its number back, so a stale handle does not reach the next window made.
  WindowHandle next_handle = 0x10000;
};

Registry& Reg() {
  static Registry* r = new Registry;
  return *r;
}

void Complete(const std::shared_ptr<SendReply>& reply, LResult result) {
  if (!reply) return;
  std::lock_guard<std::mutex> lock(reply->sender->mu);
  reply->done = true;
  reply->result = result;
  reply->sender->cv.notify_all();
}

// Created on a thread's first use; on thread exit its windows go away and
// every send still waiting for them is answered with 0.
struct QueueHolder {
  std::shared_ptr<ThreadQueue> queue = std::make_shared<ThreadQueue>();
  ~QueueHolder() {
    std::deque<Envelope> left;
    {
      // Clearing alive and taking the items under one lock leaves no gap: a concurrent Enqueue
      // either lands in left and is answered below, or sees alive false and fails.
      std::lock_guard<std::mutex> lock(queue->mu);
      queue->alive = false;
      left.swap(queue->items);
    }
    // The queue's own lock is released by now, because Complete locks the sender's queue; two
    // exiting threads that each held their own could block each other.
    for (auto& e : left) Complete(e.reply, 0);
    Registry& reg = Reg();
    std::lock_guard<std::mutex> lock(reg.mu);
    for (auto it = reg.windows.begin(); it != reg.windows.end();) {
      if (it->second->owner_id == queue->owner) {
        it = reg.windows.erase(it);
      } else {
        ++it;
      }
    }
  }
};

std::shared_ptr<ThreadQueue>& MyQueue() {
  thread_local QueueHolder holder;
  return holder.queue;
}

std::shared_ptr<WindowRecord> Find(WindowHandle window) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mu);
  const auto it = reg.windows.find(window);
  return it == reg.windows.end() ? nullptr : it->second;
}

// Adds 1 to the descriptor's counter: three wakes make it 3, and a single read resets it to 0.
void Wake(ThreadQueue& q) {
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = ::write(q.wake_fd, &one, sizeof(one));
}

// False when the owner thread is gone.
bool Enqueue(const std::shared_ptr<WindowRecord>& rec, Envelope e) {
  std::shared_ptr<ThreadQueue> q = rec->owner.lock();
  if (!q) return false;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    if (!q->alive) return false;
    q->items.push_back(std::move(e));
    q->cv.notify_all();
  }
  Wake(*q);
  return true;
}

// Looks the window up when the message runs, so one whose window was destroyed while it was queued
// yields 0. The local rec keeps the handler alive even if it destroys its own window.
LResult Run(const Envelope& e) {
  if (e.task) {
    e.task();
    return 0;
  }
  const std::shared_ptr<WindowRecord> rec = Find(e.window);
  if (!rec || !rec->handler) return 0;
  return rec->handler(e.message, e.wparam, e.lparam);
}

// A throwing handler still answers the sender, with 0, since the sender would otherwise wait
// forever; the exception itself travels up the receiving thread.
void DispatchOne(Envelope& e) {
  LResult r = 0;
  try {
    r = Run(e);
  } catch (...) {
    Complete(e.reply, 0);
    throw;
  }
  Complete(e.reply, r);
}

bool HasSent(const ThreadQueue& q) {
  for (const auto& e : q.items) {
    if (e.reply) return true;
  }
  return false;
}

// Blocks the calling thread until `reply` is done, meanwhile running the
// messages that other threads send to this thread's windows.
LResult AwaitReply(const std::shared_ptr<SendReply>& reply) {
  const std::shared_ptr<ThreadQueue>& q = reply->sender;
  for (;;) {
    Envelope next;
    {
      std::unique_lock<std::mutex> lock(q->mu);
      q->cv.wait(lock, [&] { return reply->done || HasSent(*q); });
      // The finished reply comes first: sent messages still queued are left for the next wait or
      // dispatch.
      if (reply->done) return reply->result;
      for (auto it = q->items.begin(); it != q->items.end(); ++it) {
        // Posted messages are passed over and keep their order for DispatchMessages.
        if (it->reply) {
          next = std::move(*it);
          q->items.erase(it);
          break;
        }
      }
    }
    // Runs with mu released, since the handler may send, post or pump on this same queue and mu is
    // not recursive.
    DispatchOne(next);
  }
}

// Runs `fn` on the window's owner thread and waits for it.
void RunOnOwner(const std::shared_ptr<WindowRecord>& rec, std::function<void()> fn) {
  if (rec->owner_id == std::this_thread::get_id()) {
    fn();
    return;
  }
  auto reply = std::make_shared<SendReply>();
  reply->sender = MyQueue();
  Envelope e;
  e.task = std::move(fn);
  e.reply = reply;
  // If the owner is gone, fn is dropped without running and the call returns at once.
  if (Enqueue(rec, std::move(e))) AwaitReply(reply);
}

}  // namespace

WindowHandle CreateMessageWindow(MessageHandler handler) {
  auto rec = std::make_shared<WindowRecord>();
  rec->owner = MyQueue();
  rec->owner_id = std::this_thread::get_id();
  rec->handler = std::move(handler);
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mu);
  const WindowHandle h = reg.next_handle;
  reg.next_handle += 4;
  reg.windows.emplace(h, std::move(rec));
  return h;
}

void DestroyMessageWindow(WindowHandle window) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mu);
  reg.windows.erase(window);
  for (auto it = reg.main_windows.begin(); it != reg.main_windows.end();) {
    it = it->second == window ? reg.main_windows.erase(it) : std::next(it);
  }
}

void ReleaseMessageWindowClass() {}

bool IsWindow(WindowHandle window) { return Find(window) != nullptr; }

LResult SendMessage(WindowHandle window, unsigned message, WParam wparam, LParam lparam) {
  const std::shared_ptr<WindowRecord> rec = Find(window);
  if (!rec) return 0;
  if (rec->owner_id == std::this_thread::get_id()) {
    return rec->handler ? rec->handler(message, wparam, lparam) : 0;
  }
  auto reply = std::make_shared<SendReply>();
  reply->sender = MyQueue();
  Envelope e;
  e.window = window;
  e.message = message;
  e.wparam = wparam;
  e.lparam = lparam;
  e.reply = reply;
  if (!Enqueue(rec, std::move(e))) return 0;
  return AwaitReply(reply);
}

bool PostMessage(WindowHandle window, unsigned message, WParam wparam, LParam lparam) {
  const std::shared_ptr<WindowRecord> rec = Find(window);
  if (!rec) return false;
  Envelope e;
  e.window = window;
  e.message = message;
  e.wparam = wparam;
  e.lparam = lparam;
  return Enqueue(rec, std::move(e));
}

int DispatchMessages() {
  const std::shared_ptr<ThreadQueue>& q = MyQueue();
  std::uint64_t drained = 0;
  // Drained before the items are counted, so a message queued after this read signals the
  // descriptor again. Draining later could swallow the wake of a message that the budget missed.
  [[maybe_unused]] const ssize_t n = ::read(q->wake_fd, &drained, sizeof(drained));
  std::size_t budget;
  {
    std::lock_guard<std::mutex> lock(q->mu);
    budget = q->items.size();  // what a handler queues now waits for the next call
  }
  int count = 0;
  // One at a time, so that a handler that pumps (a modal dialog) sees the rest.
  while (budget-- > 0) {
    Envelope e;
    {
      std::lock_guard<std::mutex> lock(q->mu);
      // A handler's nested pump may already have taken messages that the budget counted.
      if (q->items.empty()) break;
      e = std::move(q->items.front());
      q->items.pop_front();
    }
    DispatchOne(e);
    ++count;
  }
  return count;
}

int WaitForMessages(std::uint32_t timeout_ms) {
  const std::shared_ptr<ThreadQueue>& q = MyQueue();
  int count = DispatchMessages();
  if (count > 0) return count;
  {
    std::unique_lock<std::mutex> lock(q->mu);
    // The condition is checked under mu, so a message queued since the first dispatch ends the
    // wait at once instead of being missed.
    q->cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), [&] { return !q->items.empty(); });
  }
  return DispatchMessages();
}

int MessageWakeDescriptor() { return MyQueue()->wake_fd; }

void EnableWindow(WindowHandle window, bool enabled) {
  const std::shared_ptr<WindowRecord> rec = Find(window);
  if (!rec) return;
  rec->enabled.store(enabled);
  // Copied out so that the hook runs without extras_mu and may itself call SetWindowEnableHook or
  // the user-data functions.
  std::function<void(bool)> hook;
  {
    std::lock_guard<std::mutex> lock(rec->extras_mu);
    hook = rec->enable_hook;
  }
  if (hook) RunOnOwner(rec, [hook, enabled] { hook(enabled); });
}

bool IsWindowEnabled(WindowHandle window) {
  const std::shared_ptr<WindowRecord> rec = Find(window);
  return rec && rec->enabled.load();
}

void SetWindowEnableHook(WindowHandle window, std::function<void(bool)> hook) {
  if (const auto rec = Find(window)) {
    std::lock_guard<std::mutex> lock(rec->extras_mu);
    rec->enable_hook = std::move(hook);
  }
}

void SetWindowUserData(WindowHandle window, void* data) {
  if (const auto rec = Find(window)) {
    std::lock_guard<std::mutex> lock(rec->extras_mu);
    rec->user_data = data;
  }
}

void* GetWindowUserData(WindowHandle window) {
  const auto rec = Find(window);
  if (!rec) return nullptr;
  std::lock_guard<std::mutex> lock(rec->extras_mu);
  return rec->user_data;
}

void SetApplicationMainWindow(void* application, WindowHandle window) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mu);
  reg.main_windows[application] = window;
}

WindowHandle GetApplicationMainWindow(void* application) {
  Registry& reg = Reg();
  std::lock_guard<std::mutex> lock(reg.mu);
  const auto it = reg.main_windows.find(application);
  return it == reg.main_windows.end() ? 0 : it->second;
}

WindowHandle FindHostMainWindow(WindowHandle) { return 0; }

}  // namespace kestrel::platform
