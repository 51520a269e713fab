#include "Link.h"

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <exception>
#include <thread>

#include "ErrorCodes.h"
#include "Message.h"

namespace q7sdk {
namespace {
std::string EndpointText(const asio::ip::tcp::socket& socket) {
  std::error_code ec;
  const auto endpoint = socket.remote_endpoint(ec);
  if (ec) return "?";
  return endpoint.address().to_string() + ":" + std::to_string(endpoint.port());
}

bool ClosedByPeer(const std::error_code& ec) {
  return ec == asio::error::eof || ec == asio::error::connection_reset ||
         ec == asio::error::broken_pipe;
}
}  // namespace

Link::Link(asio::ip::tcp::socket socket, std::size_t read_chunk, std::size_t write_chunk,
           std::size_t max_queued)
    : socket_(std::move(socket)),
      remote_(EndpointText(socket_)),
      read_buffer_(read_chunk < 256 ? 256 : read_chunk),
      write_chunk_(write_chunk),
      max_queued_(max_queued == 0 ? 1 : max_queued),
      decoder_(kMaxMessageSize),
      read_timer_(socket_.get_executor()),
      hold_timer_(socket_.get_executor()) {}

void Link::Start(FrameHandler on_frame, CloseHandler on_closed) {
  on_frame_ = std::move(on_frame);
  on_closed_ = std::move(on_closed);
  ReadMore();
}

void Link::HoldReads(std::chrono::steady_clock::time_point until) {
  hold_until_ = until;
  if (holding_) ArmHold();  // a hold that ends earlier reads at once
}

void Link::ArmHold() {
  holding_ = true;
  hold_timer_.expires_at(hold_until_);  // a wait under way ends as aborted
  hold_timer_.async_wait([this, self = shared_from_this()](std::error_code ec) {
    if (ec || !open_) return;
    holding_ = false;
    ReadMore();
  });
}

void Link::ReadMore() {
  if (std::chrono::steady_clock::now() < hold_until_) {
    ArmHold();
    return;
  }
  socket_.async_read_some(asio::buffer(read_buffer_), [this, self = shared_from_this()](
                                                          std::error_code ec, std::size_t n) {
    if (!open_) return;
    if (ec) {
      Fail(ClosedByPeer(ec) ? "the peer closed the connection" : SystemErrorText(ec),
           ClosedByPeer(ec));
      return;
    }
    bool delivered = false;
    try {
      decoder_.Feed(read_buffer_.data(), n);
      while (open_) {
        std::optional<std::string> payload = decoder_.Next();
        if (!payload) break;
        delivered = true;
        on_frame_(std::move(*payload));
      }
    } catch (const std::exception& e) {
      Fail(e.what(), false);
      return;
    }
    if (!open_) return;
    WatchPartialFrame();
    ReadNext(delivered, n == read_buffer_.size());
  });
}

void Link::ReadNext(bool delivered, bool buffer_filled) {
  // A full buffer means more is waiting already: no wake-up to save.
  if (!delivered || buffer_filled || read_pause_.count() <= 0) {
    ReadMore();
    return;
  }
  // The thread itself sleeps: a timer's wait in the reactor would be woken
  // by every segment that arrives meanwhile (the socket's readiness is
  // reported on each change), one wake-up per request again.
  if (on_pause_) on_pause_(true);
#if defined(_WIN32)
  // The system's sleep: the threads library's waits on an event of the
  // thread's, a call to the kernel (a wineserver round trip) each time.
  ::Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(read_pause_).count()));
#else
  std::this_thread::sleep_for(read_pause_);
#endif
  if (on_pause_) on_pause_(false);
  if (open_) ReadMore();
}

void Link::WatchPartialFrame() {
  if (read_timeout_.count() <= 0) return;
  if (decoder_.buffered() == 0) {
    read_timer_.cancel();
    return;
  }
  read_timer_.expires_after(read_timeout_);
  read_timer_.async_wait([this, self = shared_from_this()](std::error_code ec) {
    if (ec || !open_ || decoder_.buffered() == 0) return;  // cancelled, or the frame is in
    Fail("the peer stopped in the middle of a frame for " + std::to_string(read_timeout_.count()) +
             " ms",
         false);
  });
}

bool Link::Send(std::string payload, SentHandler sent) {
  return Queue(EncodeFrame(payload), std::move(sent));
}

bool Link::SendUnframed(std::string bytes, SentHandler sent) {
  return Queue(std::move(bytes), std::move(sent));
}

bool Link::Queue(std::string bytes, SentHandler sent) {
  if (!open_ || queue_.size() >= max_queued_) return false;
  queue_.push_back(Pending{std::move(bytes), std::move(sent)});
  if (!writing_) WriteNext();
  return true;
}

void Link::WriteNext() {
  // Everything queued goes out in one write; the batch owns its bytes until
  // the write has completed, also when the link is closed meanwhile.
  struct Batch {
    std::string bytes;
    std::vector<SentHandler> sent;
  };
  auto batch = std::make_shared<Batch>();
  batch->bytes.reserve(write_chunk_);
  while (!queue_.empty()) {
    batch->bytes += queue_.front().bytes;
    if (queue_.front().sent) batch->sent.push_back(std::move(queue_.front().sent));
    queue_.pop_front();
  }
  writing_ = true;
  asio::async_write(socket_, asio::buffer(batch->bytes),
                    [this, self = shared_from_this(), batch](std::error_code ec, std::size_t) {
                      writing_ = false;
                      const std::string error =
                          !open_ ? "connection closed" : (ec ? SystemErrorText(ec) : std::string());
                      for (auto& sent : batch->sent) sent(error);
                      if (!open_) return;
                      if (ec) {
                        Fail(SystemErrorText(ec), ClosedByPeer(ec));
                        return;
                      }
                      if (!queue_.empty()) WriteNext();
                    });
}

void Link::Close() {
  if (!open_) return;
  open_ = false;
  read_timer_.cancel();
  hold_timer_.cancel();
  std::error_code ignored;
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  std::deque<Pending> left;
  left.swap(queue_);
  for (auto& p : left) {
    if (p.sent) p.sent("connection closed");
  }
}

void Link::Fail(const std::string& reason, bool by_peer) {
  if (!open_) return;
  Close();
  CloseHandler on_closed = std::move(on_closed_);
  on_closed_ = nullptr;
  if (on_closed) on_closed(reason, by_peer);
}

}  // namespace q7sdk
