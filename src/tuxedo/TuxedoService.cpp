/*
 * Opens and closes one Tuxedo client session through entry points resolved at run time. Open
 * gathers the entry points, fills a TPINIT buffer with process and address details, retries tpinit
 * and then remembers the context it was given. Close makes that context current again before
 * ending it, or closes a connection id when the mode says so. Failures surface as TTuxedoError,
 * except in the destructor, which swallows them.
 */
#include "tuxedo/TuxedoService.h"

#include <algorithm>
#include <cstring>

#include "common/U_WriteLog.h"
#include "platform/Clock.h"
#include "platform/Gbk.h"
#include "platform/Process.h"
#include "tuxedo/LocalAddress.h"
#include "tuxedo/Tuxedo.h"

namespace kestrel {
namespace {

constexpr int kTpInitAttempts = 5;
constexpr std::uint32_t kTpInitRetryMs = 50;
constexpr long kTpInitBufferSize = 256;
constexpr std::size_t kTpInitNameLimit = kTpInitFieldSize - 2;  // 30 bytes

// Passes a resolved entry point through, or throws before a null pointer can be called; the
// message separates an absent client from one lacking this function.
template <class Fn>
Fn Require(Fn entry, const char* name) {
  if (entry != nullptr) return entry;
  if (!TuxedoClientLoaded()) {
    throw TTuxedoError(GBK("找不到文件wtuxws32.dll, 请确认是否已经安装Tuxedo客户端!"));
  }
  throw TTuxedoError(GBK("Tuxedo客户端中找不到函数") + name);
}

std::string ErrorText(const char* text) { return text != nullptr ? text : ""; }

// The tail of the last Tuxedo error: its number's text from tpstrerror.
std::string LastErrorText(const TTuxedoEntryPoints& tux) {
  const int error_number = Require(tux.gettperrno, "gettperrno")();
  return ErrorText(Require(tux.tpstrerror, "tpstrerror")(error_number));
}

// Clearing all 32 bytes and copying at most 30 leaves the field zero-terminated: a 40-byte text
// keeps its first 30 bytes, and bytes 30 and 31 stay zero.
void CopyCut(char (&field)[kTpInitFieldSize], const std::string& text) {
  std::memset(field, 0, sizeof(field));
  std::memcpy(field, text.data(), std::min(text.size(), kTpInitNameLimit));
}

// Owns a buffer from tpalloc.
class TpBuffer {
 public:
  TpBuffer(char* data, TpFreeFn tpfree) : data_(data), tpfree_(tpfree) {}
  ~TpBuffer() {
    if (data_ != nullptr) tpfree_(data_);
  }
  TpBuffer(const TpBuffer&) = delete;
  TpBuffer& operator=(const TpBuffer&) = delete;
  char* get() const { return data_; }

 private:
  char* data_;
  TpFreeFn tpfree_;
};

}  // namespace

TTuxedoService::TTuxedoService(TZtWriteLog* log) : log_(log) {}

TTuxedoService::~TTuxedoService() {
  try {
    Close();
  } catch (const std::exception&) {  // the owner is freeing it and ignores errors, as the pool does
  }
}

TZtWriteLog& TTuxedoService::Log() {
  if (log_ != nullptr) return *log_;
  // Created on first use, so a service that logs nothing creates no log of its own.
  if (!own_log_) own_log_ = std::make_unique<TZtWriteLog>("CallService", "", 100.0);
  return *own_log_;
}

std::string TTuxedoService::LocalAddress() {
  try {
    return GetComputerLocalIP();
  } catch (const std::exception& e) {
    Log().WriteLog(GBK("[GetComputerLocalIP] 函数调用异常：") + e.what(), "error");
    // A failed lookup does not stop Open; the client name just carries this placeholder.
    return "0.0.0.0";
  }
}

void TTuxedoService::Open() {
  if (connected_) return;
  const TTuxedoEntryPoints& tux = TuxedoEntryPoints();
  // All five are required before the buffer is allocated, so a missing one throws with nothing to
  // release.
  const TpAllocFn tpalloc = Require(tux.tpalloc, "tpalloc");
  const TpFreeFn tpfree = Require(tux.tpfree, "tpfree");
  const TpInitFn tpinit = Require(tux.tpinit, "tpinit");
  const GetTpErrnoFn gettperrno = Require(tux.gettperrno, "gettperrno");
  const TpStrErrorFn tpstrerror = Require(tux.tpstrerror, "tpstrerror");

  const std::string user_name =
      std::to_string(platform::CurrentProcessId()) + ":" + platform::HostExecutableFileName();
  const std::string client_name = LocalAddress();

  // Stays negative when tpalloc returns null, so that case takes the same error path as a failed
  // tpinit.
  int result = -1;
  int error_number = 0;
  {
    TpBuffer buffer(tpalloc("TPINIT", nullptr, kTpInitBufferSize), tpfree);
    if (buffer.get() != nullptr) {
      std::memset(buffer.get(), 0, kTpInitBufferSize);
      auto* info = reinterpret_cast<TPINIT*>(buffer.get());
      CopyCut(info->usrname, user_name);
      CopyCut(info->cltname, client_name);
      CopyCut(info->passwd, platform::GetEnvironmentVariable("TUXEDO_PASS").value_or(""));
      info->flags = TPMULTICONTEXTS;

      // Five attempts with a 50 ms pause between them: a lasting failure sleeps four times, about
      // 200 ms, and does not sleep after the last.
      for (int attempt = 1; attempt <= kTpInitAttempts; ++attempt) {
        result = tpinit(info);
        if (result >= 0 || attempt == kTpInitAttempts) break;
        platform::SleepMs(kTpInitRetryMs);
      }
      std::memset(info->passwd, 0, sizeof(info->passwd));  // the freed buffer keeps no secret
    }
    if (result < 0) error_number = gettperrno();  // before tpfree can touch it
  }
  if (result < 0) {
    throw TTuxedoError(GBK("服务初始化失败(TPInit)!\r\n错误号:") + std::to_string(error_number) +
                       ErrorText(tpstrerror(error_number)));
  }

  // Without a context library there is no context to store; Close then
  // terminates whatever context is current.
  has_context_ = tux.tpgetctxt != nullptr && tux.tpgetctxt(&context_, 0) >= 0;
  if (!has_context_) context_ = 0;
  connected_ = true;
}

void TTuxedoService::Close() {
  const TTuxedoEntryPoints& tux = TuxedoEntryPoints();
  const TTuxedoMode mode = mode_;
  const int connection_id = connection_id_;
  const bool connected = connected_;
  const bool has_context = has_context_;
  const TPCONTEXT_T context = context_;
  // The state is cleared before any call that can throw, so after a failed Close the service
  // counts as closed and a second Close, such as the destructor's, does not repeat the calls.
  connected_ = false;
  has_context_ = false;
  context_ = 0;
  connection_id_ = 0;

  try {
    if (mode == TTuxedoMode::ConnectionId) {
      if (connection_id > 0 && Require(tux.tpclose, "tpclose")(connection_id) < 0) {
        throw TTuxedoError("tpclose: " + LastErrorText(tux));
      }
    } else if (connected) {
      // tpterm acts on the current context, so the stored one is selected first; if that fails,
      // the throw skips tpterm rather than ending another context.
      if (has_context && Require(tux.tpsetctxt, "tpsetctxt")(context, 0) < 0) {
        throw TTuxedoError("tpsetctxt: " + LastErrorText(tux));
      }
      if (Require(tux.tpterm, "tpterm")() < 0) throw TTuxedoError("tpterm: " + LastErrorText(tux));
    }
  } catch (const std::exception& e) {
    throw TTuxedoError(GBK("Tuxedo断开连接时异常：") + e.what());
  }
}

}  // namespace kestrel
