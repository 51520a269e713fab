#include "Server.h"

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>

#include "IoThread.h"
#include "Link.h"
#include "ProtocolError.h"

// On Windows asio brings in windows.h, whose SendMessage macro would rename
// the server's own operation.
#ifdef SendMessage
#undef SendMessage
#endif

namespace q7sdk {
namespace {
constexpr std::size_t kReadChunk = 64 * 1024;
constexpr std::size_t kWriteChunk = 64 * 1024;
constexpr std::size_t kMaxQueued = 100000;
}  // namespace

// A tag 8 that holds an integer counts as no body. The pointer leads into this Answer's own
// message, so it must not outlive the Answer.
const std::string* Answer::Body() const {
  const Message::Value* v = message.Find(kTagBody);
  return v && !v->is_integer ? &v->bytes : nullptr;
}

struct Server::Impl {
  struct Session {
    std::shared_ptr<Link> link;
    std::string login;
    bool logged_in = false;
  };

  // Binding happens on the calling thread, so a failure reaches the caller as an exception. The
  // port is read back from the socket because a requested port 0 is replaced by the one the system
  // chose. Accepting starts on the io thread, where its handlers also work on the sessions.
  Impl(std::uint16_t port, const std::string& host)
      : acceptor(io.context()), retry_accept(io.context()) {
    try {
      const asio::ip::tcp::endpoint endpoint(asio::ip::make_address(host), port);
      acceptor.open(endpoint.protocol());
      acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true));
      acceptor.bind(endpoint);
      acceptor.listen();
      this->host = host;
      this->port = acceptor.local_endpoint().port();
    } catch (const std::exception& e) {
      throw std::runtime_error("cannot listen on " + host + ":" + std::to_string(port) + ": " +
                               e.what());
    }
    io.Post([this] { Accept(); });
  }

  ~Impl() {
    io.Run([this] {
      std::error_code ignored;
      acceptor.close(ignored);
      retry_accept.cancel();
      for (auto& [id, session] : sessions) session.link->Close();
      sessions.clear();
    });
    io.Join();  // the acceptor and the sockets go before their io_context
  }

  // On the io thread:
  void Accept() {
    acceptor.async_accept([this](std::error_code ec, asio::ip::tcp::socket socket) {
      // Closing the acceptor completes the pending accept with an error. This check keeps a
      // shutdown from being recorded as a failure and from starting the retry timer.
      if (!acceptor.is_open()) return;
      if (ec) {
        // Out of descriptors or the like: try again shortly instead of spinning.
        AddError("accept failed: " + ec.message());
        retry_accept.expires_after(std::chrono::milliseconds(100));
        retry_accept.async_wait([this](std::error_code e) {
          if (!e) Accept();
        });
        return;
      }
      {
        std::error_code ignored;
        socket.set_option(asio::ip::tcp::no_delay(true), ignored);
        const int id = next_session++;
        auto link = std::make_shared<Link>(std::move(socket), kReadChunk, kWriteChunk, kMaxQueued);
        // The session must be in the map before the link starts, since OnFrame looks it up with
        // at(), which throws for an unknown id.
        sessions[id] = Session{link, {}, false};
        link->Start(
            [this, id](std::string payload) { OnFrame(id, payload); },
            [this, id](const std::string& reason, bool by_peer) { OnClosed(id, reason, by_peer); });
      }
      Accept();
    });
  }

  void OnFrame(int id, const std::string& payload) {
    Session& session = sessions.at(id);
    Message message = DecodeMessage(payload);  // a bad one ends the link
    const auto kind = message.Kind();
    if (kind == MessageKind::kLogin && !session.logged_in) {
      session.login = message.Bytes(kTagLogin);
      session.logged_in = true;
      Message accepted;
      accepted.SetInteger(kTagKind, static_cast<std::int32_t>(MessageKind::kLoginAccepted));
      session.link->Send(EncodeMessage(accepted));
      std::lock_guard<std::mutex> lock(mutex);
      logged_in.push_back(id);
      ++logins;
      changed.notify_all();
    } else if (kind == MessageKind::kAnswer && session.logged_in) {
      Answer answer;
      answer.serial = message.Integer(kTagSerial);
      answer.client = session.login;
      answer.message = std::move(message);
      answer.received_at = std::chrono::steady_clock::now();
      std::lock_guard<std::mutex> lock(mutex);
      answers.push_back(std::move(answer));
      changed.notify_all();
    } else {
      AddError(Who(session) + ": unexpected message (kind " +
               std::to_string(message.FindInteger(kTagKind).value_or(0)) + ") dropped");
    }
  }

  void OnClosed(int id, const std::string& reason, bool by_peer) {
    const auto it = sessions.find(id);
    // The session may already have been removed by DisconnectClients; then there is nothing left
    // to report or erase.
    if (it == sessions.end()) return;
    // This comes before the erase because Who reads the session, and before the lock because
    // AddError takes the same non-recursive mutex. A close by the peer is not an error.
    if (!by_peer) AddError(Who(it->second) + ": " + reason);
    sessions.erase(it);
    std::lock_guard<std::mutex> lock(mutex);
    std::erase(logged_in, id);
    changed.notify_all();
  }

  std::string Who(const Session& session) const {
    return "client " + (session.logged_in ? "'" + session.login + "' " : std::string()) + "at " +
           session.link->remote();
  }

  void AddError(std::string text) {
    std::lock_guard<std::mutex> lock(mutex);
    errors.push_back(std::move(text));
  }

  // The client that logged in last; raises when there is none.
  Session& Latest() {
    // Session ids count up from 1, so -1 matches none and an empty login list ends in the same
    // exception as a missing session. The returned reference is good only on the io thread, and
    // only until the session is erased.
    int id = -1;
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!logged_in.empty()) id = logged_in.back();
    }
    const auto it = sessions.find(id);
    if (it == sessions.end()) throw std::runtime_error("no client is logged in");
    return it->second;
  }

  // Declared first because the acceptor and the timer are built from its context; members are
  // destroyed in reverse order, so it also goes last.
  IoThread io;
  asio::ip::tcp::acceptor acceptor;
  asio::steady_timer retry_accept;
  std::string host;
  std::uint16_t port = 0;
  std::map<int, Session> sessions;  // io thread only
  int next_session = 1;             // io thread only
  // Atomic because serials are taken on the calling threads, before the hand-over to the io
  // thread. With several senders, messages may therefore be queued in another order than their
  // serials.
  std::atomic<std::int32_t> next_serial{1};

  mutable std::mutex mutex;
  std::condition_variable changed;
  std::vector<int> logged_in;       // guarded by mutex, oldest first
  std::size_t logins = 0;           // guarded by mutex, since the start
  std::deque<Answer> answers;       // guarded by mutex
  std::vector<std::string> errors;  // guarded by mutex
};

Server::Server(std::uint16_t port, const std::string& host)
    : impl_(std::make_unique<Impl>(port, host)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
Server::~Server() = default;

std::uint16_t Server::port() const { return impl_->port; }

std::string Server::address() const { return impl_->host + ":" + std::to_string(impl_->port); }

bool Server::WaitForClients(std::size_t count, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->logged_in.size() >= count; });
}

bool Server::WaitForLogins(std::size_t total, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->logins >= total; });
}

std::vector<std::string> Server::Clients() const {
  return impl_->io.Run([this] {
    std::vector<std::string> names;
    std::vector<int> ids;
    {
      std::lock_guard<std::mutex> lock(impl_->mutex);
      ids = impl_->logged_in;
    }
    // The lookup cannot miss: a closing session leaves the map and the login list within one task
    // on the io thread, and this runs as another.
    for (int id : ids) names.push_back(impl_->sessions.at(id).login);
    return names;
  });
}

namespace {

Message RequestMessage(const Request& request) {
  Message message;
  message.SetInteger(kTagFunction, request.function);
  message.SetInteger(kTagBranch, request.branch);
  message.SetInteger(kTagSenderId, request.sender_id);
  // An empty body is still sent as an empty tag 8; only an absent one leaves the tag out.
  if (request.body) message.SetBytes(kTagBody, *request.body);
  return message;
}

std::string EncodeRequest(Message& message, std::int32_t serial) {
  message.SetInteger(kTagKind, static_cast<std::int32_t>(MessageKind::kRequest));
  message.SetInteger(kTagSerial, serial);
  return EncodeMessage(message);
}

}  // namespace

std::int32_t Server::SendRequest(const Request& request) {
  return SendMessage(RequestMessage(request));
}

std::vector<std::int32_t> Server::SendRequests(const std::vector<Request>& requests,
                                               std::string& error) {
  const auto count = static_cast<std::int32_t>(requests.size());
  const std::int32_t first = impl_->next_serial.fetch_add(count);
  std::vector<std::string> frames;
  frames.reserve(requests.size());
  for (std::int32_t i = 0; i < count; ++i) {
    Message message = RequestMessage(requests[static_cast<std::size_t>(i)]);
    frames.push_back(EncodeRequest(message, first + i));
  }
  std::vector<std::int32_t> serials;
  serials.reserve(requests.size());
  impl_->io.Run([&] {
    try {
      Impl::Session& session = impl_->Latest();
      const std::shared_ptr<Link> link = session.link;
      link->BeginBatch();
      for (std::string& frame : frames) {
        if (!link->Send(std::move(frame))) {
          error = "the send queue to " + impl_->Who(session) + " is full";
          break;
        }
        serials.push_back(first + static_cast<std::int32_t>(serials.size()));
      }
      link->EndBatch();
    } catch (const std::exception& e) {
      error = e.what();
    }
  });
  return serials;
}

std::size_t Server::QueuedToLatestClient() const {
  return impl_->io.Run([this]() -> std::size_t {
    try {
      return impl_->Latest().link->queued();
    } catch (const std::exception&) {
      return 0;  // no client: nothing waits
    }
  });
}

std::int32_t Server::SendMessage(Message message) {
  // The serial is taken before the client is looked up, so a send that fails still uses it up.
  const std::int32_t serial = impl_->next_serial.fetch_add(1);
  std::string bytes = EncodeRequest(message, serial);
  impl_->io.Run([&] {
    Impl::Session& session = impl_->Latest();
    if (!session.link->Send(std::move(bytes))) {
      throw std::runtime_error("the send queue to " + impl_->Who(session) + " is full");
    }
  });
  return serial;
}

void Server::SendRawBytes(std::string bytes) {
  impl_->io.Run([&] { impl_->Latest().link->SendUnframed(std::move(bytes)); });
}

std::optional<Answer> Server::WaitAnswer(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->answers.empty(); })) {
    return std::nullopt;
  }
  // The answer is removed under the lock, so with several waiting threads each answer goes to just
  // one of them.
  Answer answer = std::move(impl_->answers.front());
  impl_->answers.pop_front();
  return answer;
}

std::vector<Answer> Server::WaitAnswers(std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(impl_->mutex);
  std::vector<Answer> arrived;
  if (!impl_->changed.wait_for(lock, timeout, [&] { return !impl_->answers.empty(); })) {
    return arrived;
  }
  arrived.reserve(impl_->answers.size());
  for (Answer& answer : impl_->answers) arrived.push_back(std::move(answer));
  impl_->answers.clear();
  return arrived;
}

void Server::DisconnectClients() {
  impl_->io.Run([this] {
    for (auto& [id, session] : impl_->sessions) session.link->Close();
    // Sessions and logins are cleared in the same task, so later io-thread work sees neither, and
    // an OnClosed still to come finds no session and adds no error.
    impl_->sessions.clear();
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->logged_in.clear();
    impl_->changed.notify_all();
  });
}

void Server::StallReading(std::chrono::milliseconds duration) {
  impl_->io.Run([this, duration] {
    const auto until = std::chrono::steady_clock::now() + duration;
    for (auto& [id, session] : impl_->sessions) session.link->HoldReads(until);
  });
}

std::vector<std::string> Server::Errors() const {
  std::lock_guard<std::mutex> lock(impl_->mutex);
  // Returns a copy; entries are not removed, so a later call reports them again.
  return impl_->errors;
}

}  // namespace q7sdk
