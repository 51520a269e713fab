// TQ7Comm: the task's one connection to the AR server through the messaging
// library. It prepares the library's ini file and settings, connects,
// receives the server's requests on the library's thread and hands each to
// OnRawReceive, opens the body of a stored request, turns a stored request
// into its answer and sends it, and re-establishes a lost connection.
//
// Thread safety: Connect, Disconnect and destruction belong to the owner's
// thread and must not overlap other calls. Afterwards AsynchRecData (the
// library's thread), GetEsbUnPacker (the request writer), SendAnswer (the
// answer sender) and ReConnect / IsUsable (the state monitor) may run at the
// same time: each uses its own message object, and the connection allows
// concurrent use. OnRawReceive is set before Connect and not changed after.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "messaging/Q7Ptr.h"
#include "messaging/Q7SDKInterfaces.h"
#include "platform/Mutex.h"

namespace kestrel {

// Keeps the connection objects of the process (the task's and the
// configuration dialog's test) from creating or loading the ini file at once.
extern Mutex ConfigLock;

class TQ7Comm;

// The receiver of the library's events: DataReceived goes to
// Comm->AsynchRecData, every other event is ignored. Its TQ7Comm owns and
// frees it; the reference count never ends its life.
class TQ7Callback final : public IConnectionCallback {
 public:
  explicit TQ7Callback(TQ7Comm* comm) : Comm(comm) {}

  std::int32_t KESTREL_Q7_CALL QueryInterface(const Q7InterfaceId& id, void** object) override;
  std::uint32_t KESTREL_Q7_CALL AddRef() override { return refs_.fetch_add(1) + 1; }
  std::uint32_t KESTREL_Q7_CALL Release() override { return refs_.fetch_sub(1) - 1; }

  void KESTREL_Q7_CALL OnConnected(IConnectionInterface*) override {}
  void KESTREL_Q7_CALL Reserved01(IConnectionInterface*) override {}
  void KESTREL_Q7_CALL OnLoggedIn(IConnectionInterface*) override {}
  void KESTREL_Q7_CALL OnClosed(IConnectionInterface*) override {}
  void KESTREL_Q7_CALL Reserved04(IConnectionInterface*, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved05(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL DataReceived(IConnectionInterface* connection, std::int32_t reserved,
                                    const void* data, std::int32_t length) override;
  void KESTREL_Q7_CALL Reserved07(IConnectionInterface*, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t, std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved08(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved09(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved10(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved11(IConnectionInterface*, std::int32_t, std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved12(IConnectionInterface*, std::int32_t, std::int32_t,
                                  std::int32_t) override {}
  void KESTREL_Q7_CALL Reserved13(IConnectionInterface*, std::int32_t, std::int32_t, std::int32_t,
                                  std::int32_t) override {}

  TQ7Comm* const Comm;

 private:
  std::atomic<std::uint32_t> refs_{0};
};

class TQ7Comm {
 public:
  // (function number, branch number, sender id, message bytes, length); the
  // bytes are the library's and valid only during the call.
  using TRawReceiveEvent =
      std::function<void(std::int32_t func_no, std::int32_t branch_no, std::int32_t sender_id,
                         const void* data, std::int32_t length)>;

  // The controller passes (task number, 15, false); the dialog's connection
  // test (task number, its time-out, true) for a connection without receiver.
  // Raises MessagingError when the library or a factory function is missing.
  TQ7Comm(std::int32_t task_no, std::int32_t timeout_seconds, bool no_receiver);
  ~TQ7Comm();
  TQ7Comm(const TQ7Comm&) = delete;
  TQ7Comm& operator=(const TQ7Comm&) = delete;

  // True when connected. A refused or unreachable server gives false with
  // `error_text` := "[" + code + "]" + the library's text; every other failure
  // raises MessagingError "Connect异常:" + its message.
  bool Connect(const std::string& primary, const std::string& second, std::string& error_text);
  // Re-establishes a lost connection with up to `attempts` connects; true
  // with an empty text when the connection is usable.
  bool ReConnect(std::string& text, int attempts);
  // Closes and releases the connection; it is released also when closing raises.
  void Disconnect();
  bool IsUsable();

  // The receive path: the library's thread, through TQ7Callback.
  void AsynchRecData(const void* data, std::int32_t length);
  // The body of stored message bytes, or none when it cannot be opened.
  Q7Ptr<IR4UnPacker> GetEsbUnPacker(const void* data, std::int32_t length);
  // The stored message without its body, all that its answer needs: bytes
  // of the writer's UnpackMessage, valid until its next use. Raises
  // MessagingError when the library cannot load the bytes.
  std::span<const std::uint8_t> WithoutBody(const void* data, std::int32_t length);
  // Answers a stored request with the packed body; raises when it cannot be
  // sent, SendRefused when the library did not take the message.
  void SendAnswer(const void* request, std::int32_t request_length, const void* body,
                  std::int32_t body_length, std::int32_t error_code);

  static Q7Ptr<IR4Packer> NewPacker();
  static Q7Ptr<IR4UnPacker> NewUnPacker(const void* data, std::int32_t length);

  // The ini file of the library for this task.
  std::string IniPath() const;

  Q7Ptr<IConfigInterface> SdkConfig;
  Q7Ptr<IConnectionInterface> Connection;
  std::unique_ptr<TQ7Callback> Callback;
  std::int32_t SendMode = 0;
  Q7Ptr<IESBMessage> ReceiveMessage;
  Q7Ptr<IESBMessage> UnpackMessage;
  Q7Ptr<IESBMessage> AnswerMessage;
  std::int32_t TaskNo = 0;
  std::int32_t TimeoutMs = 0;
  TRawReceiveEvent OnRawReceive;

 private:
  void PrepareConfig();
};

}  // namespace kestrel
