// IConnectionInterface: the client side of the protocol (PROTOCOL.md).
//
// Every socket and timer lives on the connection's own io thread, which also
// delivers received requests through the callback. ConnectWait, SendRaw,
// Disconnect and StatusBits may be called from any other thread at the same
// time; ConnectWait calls are served one after another. A SendRaw that finds
// the send queue full waits for room (send_wait_ms at most) rather than
// dropping the message. Queued sends from other threads go out with the
// connection's next wake-up: at once when it is idle, at the end of its
// read pause (Link::SetReadPause) while requests stream in.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ComObject.h"
#include "IoThread.h"
#include "Link.h"

namespace q7sdk {

class ClientConnection final : public ComObject<kestrel::IConnectionInterface> {
 public:
  // Takes the [q7sdk] settings of `config` as they are now.
  explicit ClientConnection(kestrel::IConfigInterface* config);

  // Failures are error codes whose circumstances ErrorText gives; nothing
  // is thrown out of these.
  std::int32_t KESTREL_Q7_CALL Initialize(kestrel::IConnectionCallback* callback) noexcept override;
  std::int32_t KESTREL_Q7_CALL ConnectWait(std::int32_t timeout_ms) noexcept override;
  void KESTREL_Q7_CALL Disconnect() noexcept override;
  std::int32_t KESTREL_Q7_CALL SendRaw(const void* data, std::int32_t length,
                                       std::int32_t mode) noexcept override;
  std::int32_t KESTREL_Q7_CALL StatusBits() noexcept override { return status_.load(); }
  const char* KESTREL_Q7_CALL ErrorText(std::int32_t code) noexcept override;

  Q7SDK_CONNECTION_RESERVED_BODIES

 private:
  struct Attempt;
  std::int32_t Send(const void* data, std::int32_t length, std::int32_t mode);
  std::int32_t Connect(std::int32_t timeout_ms);
  using AttemptPtr = std::shared_ptr<Attempt>;

  ~ClientConnection() override;
  // The last reference may go on the io thread itself (inside a callback);
  // the thread cannot join itself, so another thread finishes the job.
  void Destroy() override;

  // On the io thread:
  void BeginAttempt(const AttemptPtr& a);
  void TryNextServer(const AttemptPtr& a);
  void LogIn(const AttemptPtr& a);
  void ServerFailed(AttemptPtr a, std::int32_t code, const std::string& reason);
  void Finish(AttemptPtr a, std::int32_t code, const std::string& detail);
  void OnFrame(Link* from, const std::string& payload);
  void OnLinkClosed(Link* from, const std::string& reason);
  void Deliver(const std::string& payload);
  void CloseAll();
  // Writes one payload through the current link and gives up its place.
  void Transmit(std::string payload, std::shared_ptr<std::promise<std::string>> written);
  // The link's read pause begins or ends; its end sends what gathered.
  void OnReadPause(bool paused);
  void DrainOutbox();
  void Notify(
      void (KESTREL_Q7_CALL kestrel::IConnectionCallback::*event)(kestrel::IConnectionInterface*));

  // Queues a payload for the io thread, waking it only when it is not about
  // to wake anyway (the end of a read pause sends the outbox).
  void Enqueue(std::string payload);

  // A place in the send queue, waiting for one while the queue is full; false
  // when the wait ran out. Raises when the connection is gone meanwhile.
  bool TakeSendPlace();
  bool TryTakeSendPlace();
  // Wakes the senders waiting for a place (a message left the queue, or the
  // connection's state changed).
  void WakeSenders();

  void Record(std::int32_t code, const std::string& detail);
  std::string Describe(std::int32_t code);

  // Settings, fixed at creation.
  std::string servers_;
  std::string login_name_;
  std::size_t read_chunk_;
  std::size_t write_chunk_;
  std::size_t max_queued_;
  std::chrono::milliseconds send_wait_;
  std::chrono::milliseconds read_timeout_;  // a peer stalled inside a frame
  bool no_delay_;

  std::atomic<std::int32_t> status_{0};
  std::atomic<std::int32_t> pending_sends_{0};  // queued or being written
  std::mutex room_mutex_;
  std::condition_variable room_cv_;
  std::atomic<std::int32_t> room_waiters_{0};
  std::atomic<bool> stalled_{false};  // a wait for room ran out; no message written since
  std::atomic<bool> destroying_{false};
  std::mutex connect_mutex_;  // one ConnectWait at a time
  std::mutex details_mutex_;
  std::map<std::int32_t, std::string> details_;  // guarded by details_mutex_
  // ErrorText's result per calling thread (no thread_local: a library loaded
  // at run time would need dynamic TLS); the map guarded by details_mutex_.
  std::map<std::thread::id, std::string> texts_;

  // Queued sends from other threads, in order, waiting for the io thread.
  std::mutex outbox_mutex_;
  std::vector<std::string> outbox_;  // guarded by outbox_mutex_, as are the two below
  bool drain_posted_ = false;        // a DrainOutbox is on its way
  bool read_paused_ = false;         // the end of the read pause will drain

  std::unique_ptr<IoThread> io_;
  // Used on the io thread only.
  kestrel::IConnectionCallback* callback_ = nullptr;  // holds a reference
  std::shared_ptr<Link> link_;                        // the logged-in link
  AttemptPtr attempt_;                                // the connect in progress
};

}  // namespace q7sdk
