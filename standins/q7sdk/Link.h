// One TCP connection carrying frames (Frame.h) in both directions.
//
// Thread safety: every member is called on the thread of the socket's
// io_context, and the handlers run there too.
#pragma once

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Frame.h"
#include "LinkClock.h"

namespace q7sdk {

class Link : public std::enable_shared_from_this<Link> {
 public:
  using FrameHandler = std::function<void(std::string payload)>;
  // `by_peer` is true when the peer closed or reset the connection, false for
  // a protocol violation or another error.
  using CloseHandler = std::function<void(const std::string& reason, bool by_peer)>;
  // Empty text when written; else why the bytes were not written.
  using SentHandler = std::function<void(const std::string& error)>;

  Link(asio::ip::tcp::socket socket, std::size_t read_chunk, std::size_t write_chunk,
       std::size_t max_queued);

  // A peer that stops in the middle of a frame for longer than this (on the
  // LinkClock) ends the link, as a lost one; zero (the default) waits for
  // ever. Set before Start.
  void SetReadTimeout(std::chrono::milliseconds timeout) { read_timeout_ = timeout; }
  // After a read that delivered frames, the next read waits `pause`, so
  // that under load one wake-up carries everything that arrived meanwhile
  // instead of one frame each; when the frames came at two per `pause` or
  // faster since the read before, it waits `busy_pause` instead, so that a
  // busy stream is read in fewer calls still. The first frame after a quiet
  // spell is read at once; zero (the default) reads again at once. The
  // pause holds the io thread, so nothing else of its io_context runs
  // meanwhile. `on_pause` runs with true as a pause begins and with false as
  // it ends. Set before Start.
  using PauseHandler = std::function<void(bool paused)>;
  void SetReadPause(std::chrono::microseconds pause, std::chrono::microseconds busy_pause,
                    PauseHandler on_pause) {
    read_pause_ = pause;
    busy_read_pause_ = busy_pause;
    on_pause_ = std::move(on_pause);
  }

  // Reads nothing more until `until` (the read under way still delivers):
  // a peer that stops reading, for tests and benchmarks of a slow side.
  void HoldReads(std::chrono::steady_clock::time_point until);

  // Starts reading. A payload the handler rejects by raising ends the link.
  // on_closed runs once, when the peer or an error ends the link, never after Close.
  void Start(FrameHandler on_frame, CloseHandler on_closed);

  // Queues one payload as a frame. False (and `sent` not called) when the
  // link is closed or max_queued payloads wait; otherwise `sent` runs once.
  bool Send(std::string payload, SentHandler sent = {});
  // Queues bytes exactly as given, without a frame around them.
  bool SendUnframed(std::string bytes, SentHandler sent = {});

  // Between these two, Send only queues: EndBatch writes everything queued
  // in one write (see WriteNext). Batches do not nest.
  void BeginBatch() { batching_ = true; }
  void EndBatch();

  // Closes the socket; queued payloads report "connection closed".
  void Close();

  bool open() const { return open_; }
  // Payloads queued and not yet handed to a write (those of the write under
  // way are not counted).
  std::size_t queued() const { return queue_.size(); }
  const std::string& remote() const { return remote_; }

 private:
  struct Pending {
    std::string bytes;
    SentHandler sent;
  };
  bool Queue(std::string bytes, SentHandler sent);
  // Waits for the end of the hold, then reads.
  void ArmHold();
  void ReadMore();
  // Hands on the frames of `n` bytes just read, then holds the read pause
  // when they delivered some; false when the link has ended meanwhile.
  bool Consume(std::size_t n);
  void ReadFailed(const std::error_code& ec);
  // Times the wait for the rest of a frame that has begun, from its last bytes.
  void WatchPartialFrame();
  void WriteNext();
  void Fail(const std::string& reason, bool by_peer);

  asio::ip::tcp::socket socket_;
  std::string remote_;
  std::vector<char> read_buffer_;
  std::size_t write_chunk_;
  std::size_t max_queued_;
  bool try_at_once_ = false;  // reads and writes are tried at once first (Link.cpp)
  FrameDecoder decoder_;
  std::chrono::milliseconds read_timeout_{0};
  LinkTimer read_timer_;
  asio::steady_timer hold_timer_;
  std::chrono::steady_clock::time_point hold_until_{};
  bool holding_ = false;  // the hold's timer will start the next read
  std::chrono::microseconds read_pause_{0};
  std::chrono::microseconds busy_read_pause_{0};
  std::chrono::steady_clock::time_point last_read_{};  // when the read before ended
  PauseHandler on_pause_;
  std::deque<Pending> queue_;
  bool writing_ = false;
  bool batching_ = false;
  bool open_ = true;
  FrameHandler on_frame_;
  CloseHandler on_closed_;
};

}  // namespace q7sdk
