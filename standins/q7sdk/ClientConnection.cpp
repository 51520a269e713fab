#include "ClientConnection.h"

#include <asio/connect.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <future>
#include <stdexcept>
#include <vector>

#include "ErrorCodes.h"
#include "Message.h"
#include "Objects.h"
#include "ProtocolError.h"
#include "ServerList.h"

namespace q7sdk {
namespace {
using kestrel::kQ7StatusConnecting;
using kestrel::kQ7StatusInitialized;
using kestrel::kQ7StatusTcpConnected;
using kestrel::kQ7StatusUsable;

// How much longer than its own time-out a caller waits for the io thread
// before it gives up on a busy callback.
constexpr auto kIoGrace = std::chrono::seconds(5);

// How long the connection lets requests gather after a read that delivered
// some: under a steady stream one wake-up of its thread then carries many of
// them, at the cost of that much latency for each. The task's roles gather
// for as long. On Windows a read and the send of the answers gathered
// meanwhile cost four wineserver round trips under Wine, so there a busy
// stream (a thousand requests a second or more) gathers for 6 ms: at 2,000
// a second a third of the round trips, for 4 ms more on the way in and on
// the way out.
constexpr auto kReadPause = std::chrono::milliseconds(2);
#if defined(_WIN32)
constexpr auto kBusyReadPause = std::chrono::milliseconds(6);
#else
constexpr auto kBusyReadPause = kReadPause;
#endif

std::size_t Clamp(std::int32_t v, std::size_t low, std::size_t high) {
  if (v < 0 || static_cast<std::size_t>(v) < low) return low;
  return static_cast<std::size_t>(v) > high ? high : static_cast<std::size_t>(v);
}

// A failure of a connection operation with its code, turned into the
// operation's result at the library's boundary.
class ConnectionFailure : public std::runtime_error {
 public:
  ConnectionFailure(std::int32_t code, const std::string& text)
      : std::runtime_error(text), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

std::string Join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& p : parts) out += (out.empty() ? "" : "; ") + p;
  return out;
}
}  // namespace

struct ClientConnection::Attempt {
  explicit Attempt(asio::io_context& io) : deadline(io), resolver(io), socket(io) {}

  std::vector<ServerAddress> servers;
  std::size_t next = 0;
  std::string current;  // the server being tried
  std::int32_t timeout_ms = 0;
  std::int32_t last_code = kErrConnectFailed;
  std::vector<std::string> failures;  // "server: reason", in the order tried
  asio::steady_timer deadline;
  asio::ip::tcp::resolver resolver;
  asio::ip::tcp::socket socket;
  std::shared_ptr<Link> link;  // while logging in
  std::promise<std::int32_t> result;
  bool done = false;
};

ClientConnection::ClientConnection(kestrel::IConfigInterface* config) {
  const char* servers = config->GetString("q7sdk", "servers", "");
  const char* login = config->GetString("q7sdk", "login_name", "");
  servers_ = servers ? servers : "";
  login_name_ = login ? login : "";
  read_chunk_ = Clamp(config->GetInteger("q7sdk", "init_recv_buf_size", 2048), 256, 1u << 20);
  write_chunk_ = Clamp(config->GetInteger("q7sdk", "init_send_buf_size", 2048), 0, 1u << 20);
  max_queued_ = Clamp(config->GetInteger("q7sdk", "send_queue_size", 10000), 1, 1000000);
  send_wait_ = std::chrono::milliseconds(
      Clamp(config->GetInteger("q7sdk", "send_wait_ms", 5000), 0, 600000));
  no_delay_ = config->GetInteger("q7sdk", "enable_nagle", 1) == 0;
  read_timeout_ = std::chrono::milliseconds(
      Clamp(config->GetInteger("q7sdk", "read_timeout_ms", 30000), 0, 3600000));
  io_ = std::make_unique<IoThread>();
}

ClientConnection::~ClientConnection() {
  io_->Run([this] {
    CloseAll();
    if (callback_ != nullptr) std::exchange(callback_, nullptr)->Release();
  });
  io_.reset();  // joins the thread once its handlers have run out
}

void ClientConnection::Destroy() {
  if (destroying_.exchange(true)) return;  // a delivery's own reference came back to 0
  if (io_->InThisThread()) {
    std::thread([this] { delete this; }).detach();
  } else {
    delete this;
  }
}

std::int32_t ClientConnection::Initialize(kestrel::IConnectionCallback* callback) noexcept {
  try {
    io_->Run([this, callback] {
      if (callback != nullptr) callback->AddRef();
      if (callback_ != nullptr) callback_->Release();
      callback_ = callback;
    });
  } catch (const std::exception& e) {
    Record(kErrNotInitialized, std::string("the connection could not be initialised: ") + e.what());
    return kErrNotInitialized;
  }
  status_.fetch_or(kQ7StatusInitialized);
  return kErrNone;
}

std::int32_t ClientConnection::ConnectWait(std::int32_t timeout_ms) noexcept {
  try {
    return Connect(timeout_ms);
  } catch (const std::exception& e) {
    Record(kErrConnectFailed, e.what());
    return kErrConnectFailed;
  }
}

std::int32_t ClientConnection::Connect(std::int32_t timeout_ms) {
  if (io_->InThisThread()) {
    Record(kErrWrongThread, GenericErrorText(kErrWrongThread));
    return kErrWrongThread;
  }
  if ((status_.load() & kQ7StatusInitialized) == 0) {
    Record(kErrNotInitialized, GenericErrorText(kErrNotInitialized));
    return kErrNotInitialized;
  }
  std::lock_guard<std::mutex> lock(connect_mutex_);
  if ((status_.load() & kQ7StatusUsable) != 0) return kErrNone;

  auto a = std::make_shared<Attempt>(io_->context());
  try {
    a->servers = ParseServerList(servers_);
  } catch (const std::runtime_error& e) {
    Record(kErrBadServer, e.what());
    return kErrBadServer;
  }
  if (a->servers.empty()) {
    Record(kErrNoServers, GenericErrorText(kErrNoServers));
    return kErrNoServers;
  }
  a->timeout_ms = timeout_ms < 1 ? 1 : timeout_ms;
  std::future<std::int32_t> result = a->result.get_future();
  io_->Post([this, a] { BeginAttempt(a); });
  if (result.wait_for(std::chrono::milliseconds(a->timeout_ms) + kIoGrace) !=
      std::future_status::ready) {
    Record(kErrTimeout, "the connection's thread is busy in a callback");
    return kErrTimeout;
  }
  return result.get();
}

void ClientConnection::BeginAttempt(const AttemptPtr& a) {
  if ((status_.load() & kQ7StatusUsable) != 0) {
    Finish(a, kErrNone, "");
    return;
  }
  if (link_) {
    link_->Close();
    link_.reset();
  }
  status_.fetch_or(kQ7StatusConnecting);
  attempt_ = a;
  a->deadline.expires_after(std::chrono::milliseconds(a->timeout_ms));
  a->deadline.async_wait([this, a](std::error_code ec) {
    if (ec || a->done) return;
    a->failures.push_back(a->current + ": no answer");
    Finish(a, kErrTimeout,
           "no server answered within " + std::to_string(a->timeout_ms) + " ms (" +
               Join(a->failures) + ")");
  });
  TryNextServer(a);
}

void ClientConnection::TryNextServer(const AttemptPtr& a) {
  if (a->done) return;
  if (a->next >= a->servers.size()) {
    Finish(a, a->last_code,
           std::string(GenericErrorText(a->last_code)) + " (" + Join(a->failures) + ")");
    return;
  }
  const ServerAddress& server = a->servers[a->next++];
  a->current = server.text();
  a->resolver.async_resolve(
      server.host, std::to_string(server.port),
      [this, a](std::error_code ec, asio::ip::tcp::resolver::results_type endpoints) {
        if (a->done) return;
        if (ec) {
          ServerFailed(a, kErrConnectFailed, SystemErrorText(ec));
          return;
        }
        a->socket = asio::ip::tcp::socket(io_->context());
        asio::async_connect(a->socket, endpoints,
                            [this, a](std::error_code ec2, const asio::ip::tcp::endpoint&) {
                              if (a->done) return;
                              if (ec2) {
                                ServerFailed(a, kErrConnectFailed, SystemErrorText(ec2));
                                return;
                              }
                              LogIn(a);
                            });
      });
}

void ClientConnection::LogIn(const AttemptPtr& a) {
  std::error_code ignored;
  a->socket.set_option(asio::ip::tcp::no_delay(no_delay_), ignored);
  status_.fetch_or(kQ7StatusTcpConnected);
  Notify(&kestrel::IConnectionCallback::OnConnected);
  a->link = std::make_shared<Link>(std::move(a->socket), read_chunk_, write_chunk_, max_queued_);
  a->link->SetReadTimeout(read_timeout_);
  a->link->SetReadPause(kReadPause, kBusyReadPause, [this](bool paused) { OnReadPause(paused); });
  Link* link = a->link.get();
  link->Start([this, link](std::string payload) { OnFrame(link, payload); },
              [this, link](const std::string& reason, bool) { OnLinkClosed(link, reason); });
  Message login;
  login.SetInteger(kTagKind, static_cast<std::int32_t>(MessageKind::kLogin));
  login.SetBytes(kTagLogin, login_name_);
  link->Send(EncodeMessage(login));
}

void ClientConnection::ServerFailed(AttemptPtr a, std::int32_t code, const std::string& reason) {
  a->failures.push_back(a->current + ": " + reason);
  a->last_code = code;
  if (a->link) {
    a->link->Close();
    a->link.reset();
  }
  status_.fetch_and(~kQ7StatusTcpConnected);
  TryNextServer(a);
}

void ClientConnection::Finish(AttemptPtr a, std::int32_t code, const std::string& detail) {
  if (a->done) return;
  a->done = true;
  a->deadline.cancel();
  a->resolver.cancel();
  std::error_code ignored;
  a->socket.close(ignored);
  if (code != kErrNone) {
    if (a->link) {
      a->link->Close();
      a->link.reset();
    }
    status_.fetch_and(~(kQ7StatusConnecting | kQ7StatusTcpConnected));
    Record(code, detail);
  } else {
    status_.fetch_and(~kQ7StatusConnecting);
  }
  if (attempt_ == a) attempt_.reset();
  a->result.set_value(code);
}

void ClientConnection::OnFrame(Link* from, const std::string& payload) {
  if (destroying_.load()) return;
  if (attempt_ && attempt_->link.get() == from) {
    const Message reply = DecodeMessage(payload);
    if (reply.Kind() == MessageKind::kLoginRefused) {
      const Message::Value* reason = reply.Find(kTagReason);
      throw ProtocolError("the server refused the login" +
                          (reason && !reason->is_integer ? ": " + reason->bytes : std::string()));
    }
    if (reply.Kind() != MessageKind::kLoginAccepted) {
      throw ProtocolError("the server answered the login with something else");
    }
    AttemptPtr a = attempt_;
    link_ = std::move(a->link);
    status_.fetch_or(kQ7StatusTcpConnected | kQ7StatusUsable);
    Finish(a, kErrNone, "");
    Notify(&kestrel::IConnectionCallback::OnLoggedIn);
    return;
  }
  if (link_.get() != from) return;
  const Message message = DecodeMessage(payload);  // a bad one ends the link
  if (message.Kind() != MessageKind::kRequest) {
    Record(kErrBadMessage, "a message from " + link_->remote() + " that is not a request (kind " +
                               std::to_string(message.FindInteger(kTagKind).value_or(0)) +
                               ") was dropped");
    return;
  }
  // The receiver reads the routing tags with AsInteger, which cannot fail:
  // a request without them never reaches it.
  for (const std::uint16_t tag : {kTagSenderId, kTagFunction, kTagBranch}) {
    if (!message.FindInteger(tag)) {
      Record(kErrBadMessage, "a request from " + link_->remote() + " without the integer tag " +
                                 std::to_string(tag) + " was dropped");
      return;
    }
  }
  Deliver(payload);
}

void ClientConnection::OnLinkClosed(Link* from, const std::string& reason) {
  if (attempt_ && attempt_->link.get() == from) {
    ServerFailed(attempt_, kErrLoginFailed, reason);
    return;
  }
  if (link_.get() != from) return;
  const std::string where = link_->remote();
  link_.reset();
  status_.fetch_and(~(kQ7StatusTcpConnected | kQ7StatusUsable));
  Record(kErrConnectionLost, "the connection to " + where + " was lost: " + reason);
  WakeSenders();
  Notify(&kestrel::IConnectionCallback::OnClosed);
}

void ClientConnection::Deliver(const std::string& payload) {
  kestrel::IConnectionCallback* callback = callback_;
  if (callback == nullptr) return;
  // Both stay alive while the receiver runs, whatever it releases meanwhile.
  AddRef();
  callback->AddRef();
  try {
    callback->DataReceived(this, 0, payload.data(), static_cast<std::int32_t>(payload.size()));
  } catch (...) {
    // The receiver's own failure; the connection goes on with the next message.
  }
  callback->Release();
  Release();
}

void ClientConnection::Notify(
    void (KESTREL_Q7_CALL kestrel::IConnectionCallback::*event)(kestrel::IConnectionInterface*)) {
  if (callback_ == nullptr || destroying_.load()) return;
  try {
    (callback_->*event)(this);
  } catch (...) {
    // As in Deliver.
  }
}

void ClientConnection::CloseAll() {
  if (attempt_) Finish(attempt_, kErrDisconnected, GenericErrorText(kErrDisconnected));
  if (link_) {
    link_->Close();
    link_.reset();
  }
  status_.fetch_and(kQ7StatusInitialized);
  WakeSenders();
}

void ClientConnection::Disconnect() noexcept {
  try {
    io_->Run([this] {
      CloseAll();
      if (callback_ != nullptr) std::exchange(callback_, nullptr)->Release();
    });
  } catch (const std::exception&) {
    // The io thread is gone already: nothing is left to close.
  }
  status_.store(0);
}

std::int32_t ClientConnection::SendRaw(const void* data, std::int32_t length,
                                       std::int32_t mode) noexcept {
  try {
    return Send(data, length, mode);
  } catch (const ConnectionFailure& e) {
    Record(e.code(), e.what());
    return e.code();
  } catch (const std::exception& e) {
    Record(kErrNotConnected, std::string("a message was not sent: ") + e.what());
    return kErrNotConnected;
  }
}

std::int32_t ClientConnection::Send(const void* data, std::int32_t length, std::int32_t mode) {
  if (data == nullptr || length <= 0) throw ConnectionFailure(kErrBadMessage, "SendRaw: no data");
  if (mode != kestrel::kQ7SendWait && mode != kestrel::kQ7SendQueued) {
    throw ConnectionFailure(kErrBadMessage, "SendRaw: unknown send mode " + std::to_string(mode));
  }
  try {
    // What the server could not read is refused here.
    CheckMessage(
        std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(length)));
  } catch (const std::exception& e) {
    throw ConnectionFailure(kErrBadMessage, std::string("SendRaw: ") + e.what());
  }
  std::string payload(static_cast<const char*>(data), static_cast<std::size_t>(length));
  if ((status_.load() & kQ7StatusUsable) == 0) {
    throw ConnectionFailure(kErrNotConnected, Describe(kErrNotConnected));
  }
  if (!TakeSendPlace()) {
    throw ConnectionFailure(kErrQueueFull, std::string(GenericErrorText(kErrQueueFull)) + " (" +
                                               std::to_string(max_queued_) + " messages, waited " +
                                               std::to_string(send_wait_.count()) +
                                               " ms for room)");
  }
  // The place may be one that a message of a lost link gave up (see `sent`).
  if ((status_.load() & kQ7StatusUsable) == 0) {
    pending_sends_.fetch_sub(1);
    throw ConnectionFailure(kErrNotConnected, Describe(kErrNotConnected));
  }
  // On the io thread itself a send can only be queued: waiting would stop the thread.
  const bool wait = mode == kestrel::kQ7SendWait && !io_->InThisThread();
  if (!wait && !io_->InThisThread()) {
    Enqueue(std::move(payload));
    return kErrNone;
  }
  auto written = wait ? std::make_shared<std::promise<std::string>>() : nullptr;
  io_->Post([this, payload = std::move(payload), written]() mutable {
    Transmit(std::move(payload), written);
  });
  if (written) {
    std::future<std::string> result = written->get_future();
    if (result.wait_for(kIoGrace) != std::future_status::ready) {
      throw ConnectionFailure(kErrTimeout,
                              "the message was not written within " +
                                  std::to_string(std::chrono::seconds(kIoGrace).count()) + " s");
    }
    const std::string error = result.get();
    if (!error.empty()) {
      throw ConnectionFailure(kErrNotConnected, "the message was not sent: " + error);
    }
  }
  return kErrNone;
}

void ClientConnection::Transmit(std::string payload,
                                std::shared_ptr<std::promise<std::string>> written) {
  auto sent = [this, written, via = link_.get()](const std::string& error) {
    // Not written: its link is gone. While that is still the connection's
    // link, the state says so before the place is given up, so that no
    // send queues into it for that link; the link's end wakes the waiting
    // senders.
    if (!error.empty() && link_.get() == via) status_.fetch_and(~kQ7StatusUsable);
    pending_sends_.fetch_sub(1);
    if (error.empty()) {
      stalled_.store(false);
      WakeSenders();
    } else {
      Record(kErrNotConnected, "a message was not sent: " + error);
    }
    if (written) written->set_value(error);
  };
  if (!link_) {
    sent(Describe(kErrNotConnected));
  } else if (!link_->Send(std::move(payload), sent)) {
    sent(GenericErrorText(kErrQueueFull));
  }
}

void ClientConnection::Enqueue(std::string payload) {
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(outbox_mutex_);
    outbox_.push_back(std::move(payload));
    post = !drain_posted_ && !read_paused_;
    if (post) drain_posted_ = true;
  }
  if (post) io_->Post([this] { DrainOutbox(); });
}

void ClientConnection::OnReadPause(bool paused) {
  {
    std::lock_guard<std::mutex> lock(outbox_mutex_);
    read_paused_ = paused;
  }
  if (!paused) DrainOutbox();
}

void ClientConnection::DrainOutbox() {
  std::vector<std::string> taken;
  {
    std::lock_guard<std::mutex> lock(outbox_mutex_);
    drain_posted_ = false;
    taken.swap(outbox_);
  }
  // One write for all of them.
  const std::shared_ptr<Link> link = link_;
  if (link) link->BeginBatch();
  for (std::string& payload : taken) Transmit(std::move(payload), nullptr);
  if (link) link->EndBatch();
}

bool ClientConnection::TryTakeSendPlace() {
  std::int32_t pending = pending_sends_.load();
  while (static_cast<std::size_t>(pending) < max_queued_) {
    if (pending_sends_.compare_exchange_weak(pending, pending + 1)) return true;
  }
  return false;
}

bool ClientConnection::TakeSendPlace() {
  if (TryTakeSendPlace()) return true;
  // On the io thread the queue cannot drain while this waits. Once a wait
  // has run out, the server is taken as not reading: later sends fail at
  // once until a message has gone out, so that a sender with many answers
  // is not held up for one wait each.
  if (send_wait_.count() == 0 || io_->InThisThread() || stalled_.load()) return false;
  const auto deadline = std::chrono::steady_clock::now() + send_wait_;
  std::unique_lock<std::mutex> lock(room_mutex_);
  // Counted before the queue is looked at again, so that a message leaving
  // it now either leaves room that is seen here or wakes this wait.
  ++room_waiters_;
  bool taken = false;
  bool usable = true;
  for (bool timed_out = false;;) {
    // The state first: the places that a closing link frees are no room.
    if (!(usable = (status_.load() & kQ7StatusUsable) != 0)) break;
    if ((taken = TryTakeSendPlace()) || timed_out) break;
    timed_out = room_cv_.wait_until(lock, deadline) == std::cv_status::timeout;
  }
  --room_waiters_;
  if (!usable) throw ConnectionFailure(kErrNotConnected, Describe(kErrNotConnected));
  if (!taken) stalled_.store(true);
  return taken;
}

void ClientConnection::WakeSenders() {
  if (room_waiters_.load() == 0) return;
  // Taking the lock orders this wake-up after a waiter's last look.
  { std::lock_guard<std::mutex> lock(room_mutex_); }
  room_cv_.notify_all();
}

void ClientConnection::Record(std::int32_t code, const std::string& detail) {
  std::lock_guard<std::mutex> lock(details_mutex_);
  details_[code] = detail;
}

std::string ClientConnection::Describe(std::int32_t code) {
  std::string text = GenericErrorText(code);
  if (code == kErrNotConnected) {
    std::lock_guard<std::mutex> lock(details_mutex_);
    const auto lost = details_.find(kErrConnectionLost);
    if (lost != details_.end()) text += " (" + lost->second + ")";
  }
  return text;
}

const char* ClientConnection::ErrorText(std::int32_t code) noexcept {
  std::string found;
  {
    std::lock_guard<std::mutex> lock(details_mutex_);
    const auto it = details_.find(code);
    if (it != details_.end()) found = it->second;
  }
  if (found.empty()) {
    found = GenericErrorText(code);
    if (found == GenericErrorText(-1)) found += " " + std::to_string(code);
  }
  // Only this thread writes its entry; the map's nodes never move.
  std::lock_guard<std::mutex> lock(details_mutex_);
  std::string& text = texts_[std::this_thread::get_id()];
  text = std::move(found);
  return text.c_str();
}

kestrel::IConnectionInterface* CreateConnection(kestrel::IConfigInterface* config) noexcept {
  if (config == nullptr) return nullptr;
  try {
    return new ClientConnection(config);
  } catch (const std::exception&) {
    return nullptr;  // no memory, or no thread for its io
  }
}

}  // namespace q7sdk
