#include "messaging/U_Q7Communication.h"

#include <exception>

#include "messaging/MessagingError.h"
#include "messaging/Q7ConnectionCalls.h"
#include "messaging/Q7SDK.h"
#include "platform/FileSystem.h"
#include "platform/Gbk.h"
#include "platform/IniFile.h"
#include "platform/Mutex.h"
#include "platform/Process.h"

namespace kestrel {

// Makes the file check, the writing and the loading in PrepareConfig one step, so that two objects
// with the same task number, and thus the same path, cannot create the file together or load it
// half written.
Mutex ConfigLock;

namespace {
// Every connect attempt waits this long, whatever time-out the creator gave.
constexpr std::int32_t kConnectWaitMs = 5000;

// Tags 5, 6 and 12 are read from a received message, 8 holds the packet in requests and answers,
// and 7 is set only on an answer with a nonzero error code.
constexpr std::int32_t kTagFunction = 5;
constexpr std::int32_t kTagBranch = 6;
constexpr std::int32_t kTagReturnCode = 7;
constexpr std::int32_t kTagBody = 8;
constexpr std::int32_t kTagSenderId = 12;

std::string CodeText(IConnectionInterface& connection, std::int32_t code) {
  // The text is copied into the result at once, because the pointer lasts only until this thread's
  // next call.
  const char* text = connection.ErrorText(code);
  return "[" + std::to_string(code) + "]" + (text ? text : "");
}
}  // namespace

std::int32_t KESTREL_Q7_CALL TQ7Callback::QueryInterface(const Q7InterfaceId& id, void** object) {
  if (object == nullptr) return kQ7NoInterface;
  if (id == Q7InterfaceIdOf<IConnectionCallback>::value ||
      id == Q7InterfaceIdOf<IQ7Unknown>::value) {
    // The pointer handed out counts as a new reference, which the receiver releases.
    AddRef();
    *object = static_cast<IConnectionCallback*>(this);
    return kQ7Ok;
  }
  *object = nullptr;
  return kQ7NoInterface;
}

void KESTREL_Q7_CALL TQ7Callback::DataReceived(IConnectionInterface*, std::int32_t,
                                               const void* data, std::int32_t length) {
  try {
    Comm->AsynchRecData(data, length);
  } catch (...) {
    // Nothing is thrown into the library; the receive path reports its own errors.
  }
}

TQ7Comm::TQ7Comm(std::int32_t task_no, std::int32_t timeout_seconds, bool no_receiver)
    : TaskNo(task_no), TimeoutMs(timeout_seconds * 1000) {
  SdkConfig = NewConfig();
  ReceiveMessage = NewESBMessage(0);
  UnpackMessage = NewESBMessage(0);
  AnswerMessage = NewESBMessage(0);
  // Without a receiver Callback stays empty, so Connect registers none and incoming data never
  // reaches AsynchRecData.
  if (!no_receiver) {
    Callback = std::make_unique<TQ7Callback>(this);
    SendMode = kQ7SendQueued;
  }
}

TQ7Comm::~TQ7Comm() {
  // Must come first: until the connection is closed, its thread may still call Callback and load
  // ReceiveMessage.
  Disconnect();
  SdkConfig.reset();
  ReceiveMessage.reset();
  UnpackMessage.reset();
  AnswerMessage.reset();
  Callback.reset();  // the connection that called it is gone
}

std::string TQ7Comm::IniPath() const {
  return platform::HostExecutableDir() + "q7sdk_" + std::to_string(TaskNo) + ".ini";
}

void TQ7Comm::PrepareConfig() {
  MutexLock lock(ConfigLock);
  const std::string path = IniPath();
  // An existing file is left untouched, so settings edited there survive; these values are only
  // the starting ones.
  if (!platform::FileExists(path)) {
    platform::IniFile ini(path);
    ini.WriteString("q7sdk", "login_name", std::to_string(TaskNo));
    ini.WriteString("q7sdk", "init_recv_buf_size", "2048");
    ini.WriteString("q7sdk", "init_send_buf_size", "2048");
    ini.WriteString("q7sdk", "send_queue_size", "10000");
    ini.WriteString("q7sdk", "enable_nagle", "1");
    ini.WriteString("safe", "check_server_cert", "0");
    ini.WriteString("safe", "safe_level", "none");
    ini.Save();
  }
  // Both -1 and the number of a bad line end here.
  if (SdkConfig->LoadFile(path.c_str()) != 0) {
    throw MessagingError(GBK("无法打开文件") + path + "!");
  }
}

bool TQ7Comm::Connect(const std::string& primary, const std::string& second,
                      std::string& error_text) {
  try {
    PrepareConfig();
    const std::string servers = second.empty() ? primary : second + ";" + primary;
    if (primary.empty()) throw MessagingError(GBK("连接地址不能为空!"));
    SdkConfig->PutString("q7sdk", "servers", servers.c_str());
    Connection = NewConnection(SdkConfig.get());
    if (ActiveQ7ConnectionCalls().initialize(*Connection, Callback.get()) != 0) {
      throw MessagingError(GBK("连接初始化失败[") + servers + "]");
    }
    const std::int32_t result = ActiveQ7ConnectionCalls().connect_wait(*Connection, kConnectWaitMs);
    if (result != 0) {
      error_text = CodeText(*Connection, result);
      return false;
    }
    return true;
  } catch (const std::exception& e) {
    throw MessagingError(GBK("Connect异常:") + e.what());
  }
}

bool TQ7Comm::ReConnect(std::string& text, int attempts) {
  text.clear();
  if (!Connection) {
    text = GBK("没有建立连接");
    return false;
  }
  if (IsUsable()) return true;
  bool result = true;
  for (int i = 0; i < attempts; ++i) {
    try {
      const std::int32_t r = ActiveQ7ConnectionCalls().connect_wait(*Connection, kConnectWaitMs);
      if (r == 0) {
        text = GBK("重新建立连接成功!");
        return true;
      }
      text = CodeText(*Connection, r);
      result = false;
    } catch (const std::exception& e) {
      text = GBK("ReConnect异常:") + e.what();
    }
  }
  return result;
}

void TQ7Comm::Disconnect() {
  if (!Connection) return;
  // Released only once it is closed (its thread may still deliver until
  // then), and also when it would not close: it is not used again.
  try {
    ActiveQ7ConnectionCalls().disconnect(*Connection);
  } catch (...) {
    Connection.reset();
    throw;
  }
  Connection.reset();
}

bool TQ7Comm::IsUsable() {
  return Connection && (ActiveQ7ConnectionCalls().status_bits(*Connection) & kQ7StatusUsable) != 0;
}

void TQ7Comm::AsynchRecData(const void* data, std::int32_t length) {
  std::int32_t sender_id = 0;
  std::int32_t func_no = 0;
  std::int32_t branch_no = 0;
  try {
    ReceiveMessage->LoadBytes(data, length);
    sender_id = TagOf(*ReceiveMessage, kTagSenderId)->AsInteger(0);
    func_no = TagOf(*ReceiveMessage, kTagFunction)->AsInteger(0);
    branch_no = TagOf(*ReceiveMessage, kTagBranch)->AsInteger(0);
  } catch (const std::exception&) {
    return;  // a message whose tags cannot be read is dropped
  }
  // The handler runs on the connection's thread and must copy the bytes if it needs them later,
  // since they are valid only during this call.
  if (OnRawReceive) OnRawReceive(func_no, branch_no, sender_id, data, length);
}

Q7Ptr<IR4UnPacker> TQ7Comm::GetEsbUnPacker(const void* data, std::int32_t length) {
  try {
    UnpackMessage->LoadBytes(data, length);
    std::int32_t body_length = 0;
    // The body stays inside UnpackMessage and is valid until that message changes, so the
    // temporary tag holder may go at the end of this statement.
    const void* body = TagOf(*UnpackMessage, kTagBody)->RawBytes(&body_length, 0);
    return NewUnPacker(body, body_length);
  } catch (const std::exception&) {
    return nullptr;  // the request writer reports a request without a body
  }
}

std::span<const std::uint8_t> TQ7Comm::WithoutBody(const void* data, std::int32_t length) {
  UnpackMessage->LoadBytes(data, length);
  TagOf(*UnpackMessage, kTagBody)->SetRawBytes("", 0);
  std::int32_t saved_length = 0;
  const auto* saved = static_cast<const std::uint8_t*>(UnpackMessage->SaveBytes(&saved_length));
  if (saved == nullptr || saved_length <= 0) throw MessagingError(GBK("请求消息无法保存"));
  return {saved, static_cast<std::size_t>(saved_length)};
}

void TQ7Comm::SendAnswer(const void* request, std::int32_t request_length, const void* body,
                         std::int32_t body_length, std::int32_t error_code) {
  AnswerMessage->LoadBytes(request, request_length);
  AnswerMessage->MakeAnswer();
  TagOf(*AnswerMessage, kTagBody)->SetRawBytes(body, body_length);
  if (error_code != 0) TagOf(*AnswerMessage, kTagReturnCode)->SetInteger(error_code, 0);
  std::int32_t length = 0;
  const void* bytes = AnswerMessage->SaveBytes(&length);
  if (!Connection) throw MessagingError(GBK("没有建立连接"));
  // The library reports a message it could not send through the result.
  const std::int32_t result =
      ActiveQ7ConnectionCalls().send_raw(*Connection, bytes, length, SendMode);
  if (result != 0) throw SendRefused(result, CodeText(*Connection, result));
}

Q7Ptr<IR4Packer> TQ7Comm::NewPacker() { return kestrel::NewPacker(1); }

Q7Ptr<IR4UnPacker> TQ7Comm::NewUnPacker(const void* data, std::int32_t length) {
  // The qualifier is needed: the bare name would find this method and recurse without end.
  return kestrel::NewUnPacker(data, length);
}

}  // namespace kestrel
