#include "Link.h"

#include <asio/read.hpp>
#include <asio/write.hpp>
#include <exception>
#include <thread>
#include <utility>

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

// Through Windows' completion port an asynchronous receive or send costs a
// completion besides the call itself, which the io thread then takes off the
// port (under Wine a wineserver round trip each, as the call is); a call on
// the non-blocking socket that finds data, or room, ends at once without
// one. So there the link reads and writes at once first, and waits through
// the port only when the socket has nothing to give or no room. Asio's
// reactor elsewhere tries at once by itself.
#if defined(ASIO_HAS_IOCP)
constexpr bool kTryAtOnce = true;
#else
constexpr bool kTryAtOnce = false;
#endif

// Reads that end at once in a row before the link reads through the
// io_context again, so that its other handlers (timers, posted work) run.
constexpr int kReadsAtOnce = 32;

// A read that fills the buffer doubles it, up to this size.
constexpr std::size_t kLargestReadBuffer = 64 * 1024;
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
      hold_timer_(socket_.get_executor()) {
  if (kTryAtOnce) {
    std::error_code ec;
    socket_.non_blocking(true, ec);
    try_at_once_ = !ec;  // else a read at once could block the io thread
  }
}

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
  // A frame handled here may end the link and its owner's last reference.
  const auto self = shared_from_this();
  for (int at_once = 0; open_; ++at_once) {
    if (std::chrono::steady_clock::now() < hold_until_) {
      ArmHold();
      return;
    }
    if (!try_at_once_ || at_once == kReadsAtOnce) break;
    std::error_code ec;
    const std::size_t n = socket_.read_some(asio::buffer(read_buffer_), ec);
    if (ec == asio::error::would_block) break;
    if (ec) {
      ReadFailed(ec);
      return;
    }
    if (!Consume(n)) return;
  }
  if (!open_) return;
  socket_.async_read_some(asio::buffer(read_buffer_),
                          [this, self](std::error_code ec, std::size_t n) {
                            if (!open_) return;
                            if (ec) {
                              ReadFailed(ec);
                              return;
                            }
                            if (Consume(n)) ReadMore();
                          });
}

void Link::ReadFailed(const std::error_code& ec) {
  Fail(ClosedByPeer(ec) ? "the peer closed the connection" : SystemErrorText(ec), ClosedByPeer(ec));
}

bool Link::Consume(std::size_t n) {
  int delivered = 0;
  try {
    decoder_.Feed(read_buffer_.data(), n);
    while (open_) {
      std::optional<std::string> payload = decoder_.Next();
      if (!payload) break;
      ++delivered;
      on_frame_(std::move(*payload));
    }
  } catch (const std::exception& e) {
    Fail(e.what(), false);
    return false;
  }
  if (!open_) return false;
  WatchPartialFrame();
  const auto now = std::chrono::steady_clock::now();
  const auto since = now - std::exchange(last_read_, now);
  if (n == read_buffer_.size()) {
    // More is waiting already: no wake-up to save, and the next read takes more.
    if (read_buffer_.size() < kLargestReadBuffer) read_buffer_.resize(read_buffer_.size() * 2);
    return true;
  }
  if (delivered == 0 || read_pause_.count() <= 0) return true;
  const bool busy = read_pause_ * delivered >= 2 * since;
  const std::chrono::microseconds pause = busy ? busy_read_pause_ : read_pause_;
  // The thread itself sleeps: a timer's wait in the reactor would be woken
  // by every segment that arrives meanwhile (the socket's readiness is
  // reported on each change), one wake-up per request again.
  if (on_pause_) on_pause_(true);
#if defined(_WIN32)
  // The system's sleep: the threads library's waits on an event of the
  // thread's, a call to the kernel (a wineserver round trip) each time.
  ::Sleep(static_cast<DWORD>(std::chrono::ceil<std::chrono::milliseconds>(pause).count()));
#else
  std::this_thread::sleep_for(pause);
#endif
  if (on_pause_) on_pause_(false);
  return open_;
}

void Link::WatchPartialFrame() {
  if (read_timeout_.count() <= 0) return;
  if (decoder_.buffered() == 0) {
    read_timer_.cancel();
    return;
  }
  // Setting a new expiry cancels the earlier wait, so each read that leaves a frame incomplete
  // starts the full timeout again.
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
  if (!writing_ && !batching_) WriteNext();
  return true;
}

void Link::EndBatch() {
  batching_ = false;
  if (open_ && !writing_ && !queue_.empty()) WriteNext();
}

void Link::WriteNext() {
  // Everything queued goes out in one write; the batch owns its bytes until
  // the write has completed, also when the link is closed meanwhile.
  struct Batch {
    std::string bytes;
    std::vector<SentHandler> sent;
  };
  while (open_ && !queue_.empty()) {
    auto batch = std::make_shared<Batch>();
    batch->bytes.reserve(write_chunk_);
    while (!queue_.empty()) {
      batch->bytes += queue_.front().bytes;
      if (queue_.front().sent) batch->sent.push_back(std::move(queue_.front().sent));
      queue_.pop_front();
    }
    writing_ = true;
    if (try_at_once_) {
      std::error_code ec;
      const std::size_t n = socket_.write_some(asio::buffer(batch->bytes), ec);
      if (!ec && n == batch->bytes.size()) {
        for (auto& sent : batch->sent) sent("");  // what they queue meanwhile goes next
        writing_ = false;
        continue;
      }
      // The rest waits for room; an error ends the write below as it would
      // have ended the asynchronous one.
      if (!ec) batch->bytes.erase(0, n);
    }
    asio::async_write(socket_, asio::buffer(batch->bytes),
                      [this, self = shared_from_this(), batch](std::error_code ec, std::size_t) {
                        writing_ = false;
                        const std::string error = !open_
                                                      ? "connection closed"
                                                      : (ec ? SystemErrorText(ec) : std::string());
                        for (auto& sent : batch->sent) sent(error);
                        if (!open_) return;
                        if (ec) {
                          Fail(SystemErrorText(ec), ClosedByPeer(ec));
                          return;
                        }
                        if (!queue_.empty() && !batching_) WriteNext();
                      });
    return;
  }
}

void Link::Close() {
  if (!open_) return;
  open_ = false;
  read_timer_.cancel();
  hold_timer_.cancel();
  std::error_code ignored;
  // Under Wine the socket's close leaves a receive or send under way
  // pending, so that the io thread would never run out of work; cancelled
  // first, they end as aborted.
  socket_.cancel(ignored);
  socket_.shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
  socket_.close(ignored);
  std::deque<Pending> left;
  left.swap(queue_);
  for (auto& p : left) {
    if (p.sent) p.sent("connection closed");
  }
}

// Queued payloads hear of the closing before the close handler does. The handler is moved out
// first, so what it captures is released when this returns, even if it holds the link itself.
void Link::Fail(const std::string& reason, bool by_peer) {
  if (!open_) return;
  Close();
  CloseHandler on_closed = std::move(on_closed_);
  on_closed_ = nullptr;
  if (on_closed) on_closed(reason, by_peer);
}

}  // namespace q7sdk
