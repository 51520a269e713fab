// The stand-in Tuxedo workstation client (libwtuxws32.so): contexts created
// by tpinit and ended by tpterm, buffers from tpalloc, error numbers and
// texts, and every call recorded for the tests. Entry points that the task
// never calls only record themselves and fail.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>
#include <vector>

#include "tuxedo/TuxedoStandin.h"

using kestrel::TPCONTEXT_T;
using kestrel::TPINIT;

namespace {

// Reported through gettperrno after a null context pointer, an id that is not live, a connection
// id below 1, or a tpalloc request it does not serve.
constexpr int kInvalidArgument = 4;  // our error number for a bad context or id

// The whole state of the client, one per process. The mutex guards every other field. It is not
// recursive, so code that holds it must use the Locked helpers and must not call another entry
// point, which would lock it again.
struct ClientState {
  std::mutex mutex;
  std::vector<std::string> calls;
  // Counts down by one with each tpinit that fails on demand; at 0 tpinit succeeds.
  int tpinit_failures_left = 0;
  int tpinit_failure_number = 0;
  // Success does not clear it, so gettperrno after a successful call still gives the number of an
  // earlier failure.
  int last_error = 0;
  std::optional<TPINIT> last_tpinit;
  // Pointers handed out by tpalloc and not yet freed. Membership decides whether tpfree may
  // release a pointer.
  std::set<char*> buffers;
  std::set<TPCONTEXT_T> live_contexts;
  // Shared by all threads, not kept per thread. 0 means no context; ids from tpinit start at 1.
  TPCONTEXT_T current_context = 0;
  TPCONTEXT_T next_context = 1;
};

// The local static is built on the first call, and the language makes that safe when several
// threads arrive together.
ClientState& State() {
  static ClientState state;
  return state;
}

// The caller holds s.mutex, here and in FailLocked.
void RecordLocked(ClientState& s, std::string call) { s.calls.push_back(std::move(call)); }

// Returns -1 so that an entry point can store the number and fail in one return statement.
int FailLocked(ClientState& s, int error_number) {
  s.last_error = error_number;
  return -1;
}

}  // namespace

extern "C" {

// Buffers are kept: their owners still hold the pointers, so tpfree must still recognise them and
// tuxstandin_open_buffers still counts them. Ids start again at 1, so an id saved before the reset
// can come to name a new context.
void tuxstandin_reset() {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.clear();
  s.tpinit_failures_left = 0;
  s.last_error = 0;
  s.last_tpinit.reset();
  s.live_contexts.clear();
  s.current_context = 0;
  s.next_context = 1;
}

void tuxstandin_clear_calls() {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.calls.clear();
}

// Replaces a pending count instead of adding to it, so times = 0 cancels the failures still due.
void tuxstandin_fail_tpinit(int times, int error_number) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.tpinit_failures_left = times;
  s.tpinit_failure_number = error_number;
}

// After "tpinit" and "tpterm 1" the joined text has 7 + 9 = 16 bytes. A size of 10 copies 9 bytes
// and a zero and still returns 16, which tells the caller that the text was cut and that 17 bytes
// would hold it.
std::size_t tuxstandin_calls(char* out, std::size_t size) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::string joined;
  for (const std::string& call : s.calls) joined += call + "\n";
  // With size 0 the buffer is not touched, so out may be null to ask for the length. The test also
  // keeps size - 1 from wrapping round.
  if (size > 0) {
    const std::size_t n = std::min(joined.size(), size - 1);
    std::memcpy(out, joined.data(), n);
    out[n] = '\0';
  }
  return joined.size();
}

// When it returns 0, *out is left as it was.
int tuxstandin_last_tpinit(TPINIT* out) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.last_tpinit) return 0;
  *out = *s.last_tpinit;
  return 1;
}

int tuxstandin_open_buffers() {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return static_cast<int>(s.buffers.size());
}

void tuxstandin_record(const char* call) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  RecordLocked(s, call);
}

int tuxstandin_getctxt(const char* via, TPCONTEXT_T* context, long /*flags*/) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // Recorded before the argument is checked, so failed calls appear in the list too. The number is
  // the current context, 0 when there is none.
  RecordLocked(s, std::string(via) + "tpgetctxt " + std::to_string(s.current_context));
  if (context == nullptr) return FailLocked(s, kInvalidArgument);
  *context = s.current_context;
  return 0;
}

int tuxstandin_setctxt(const char* via, TPCONTEXT_T context, long /*flags*/) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  RecordLocked(s, std::string(via) + "tpsetctxt " + std::to_string(context));
  // A refused switch leaves the current context unchanged. After two tpinit calls, ids 1 and 2 are
  // live; once tpterm has ended 2, tpsetctxt(1) succeeds and tpsetctxt(2) fails with error 4.
  if (s.live_contexts.count(context) == 0) return FailLocked(s, kInvalidArgument);
  s.current_context = context;
  return 0;
}

int tuxstandin_close(const char* via, int connection_id) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  RecordLocked(s, std::string(via) + "tpclose " + std::to_string(connection_id));
  // There is no table of connections: any positive id closes successfully, also twice, and no
  // context is changed.
  return connection_id > 0 ? 0 : FailLocked(s, kInvalidArgument);
}

// ---- the client's entry points ----

int tpinit(TPINIT* info) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  RecordLocked(s, "tpinit");
  // Copied before the failure check, so a test can inspect the buffer of a tpinit that was made to
  // fail.
  if (info != nullptr) s.last_tpinit = *info;
  // After tuxstandin_fail_tpinit(2, 7) two calls return -1 with error 7 and the third succeeds. A
  // failed call uses up no context id.
  if (s.tpinit_failures_left > 0) {
    --s.tpinit_failures_left;
    return FailLocked(s, s.tpinit_failure_number);
  }
  // The new context becomes current at once. An earlier one stays live and can be chosen again
  // with tpsetctxt.
  s.current_context = s.next_context++;
  s.live_contexts.insert(s.current_context);
  return 0;
}

int tpterm() {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The id is recorded and erased before it is set to 0. Without a current context this records
  // "tpterm 0", erases nothing and still returns 0.
  RecordLocked(s, "tpterm " + std::to_string(s.current_context));
  s.live_contexts.erase(s.current_context);
  // No other live context takes over; the caller has to pick one with tpsetctxt.
  s.current_context = 0;
  return 0;
}

char* tpalloc(const char* type, const char* /*subtype*/, long size) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  // A null type is recorded as empty text, because a std::string must not be built from a null
  // pointer.
  RecordLocked(s, std::string("tpalloc ") + (type ? type : "") + " " + std::to_string(size));
  // sizeof is cast to long to keep the comparison signed. Compared as unsigned, a negative size
  // would count as huge and pass.
  if (type == nullptr || std::strcmp(type, "TPINIT") != 0 ||
      size < static_cast<long>(sizeof(TPINIT))) {
    FailLocked(s, kInvalidArgument);
    return nullptr;
  }
  // Zeroed memory, so the TPINIT fields that a caller does not set read as zero.
  char* buffer = static_cast<char*>(std::calloc(1, static_cast<std::size_t>(size)));
  s.buffers.insert(buffer);
  return buffer;
}

void tpfree(char* buffer) {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  RecordLocked(s, "tpfree");
  // A null, foreign or already freed pointer is not in the set, so it is recorded but not passed
  // to free.
  if (s.buffers.erase(buffer) > 0) std::free(buffer);
}

int gettperrno() {
  ClientState& s = State();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.last_error;
}

const char* tpstrerror(int error_number) {
  // A plain buffer: a thread_local object with a destructor in a DLL of the
  // static runtime would be destroyed after its storage was freed.
  thread_local char text[32];
  // Each thread has its own buffer, so no lock is needed, but the next call on the same thread
  // overwrites the text. The longest result, for an 11-character number, takes 21 bytes with its
  // zero.
  std::snprintf(text, sizeof text, "TP error %d", error_number);
  return text;
}

// These three take no lock themselves; the shared functions do. The empty prefix tells their
// records from the "wsc:" ones.
int tpgetctxt(TPCONTEXT_T* context, long flags) { return tuxstandin_getctxt("", context, flags); }
int tpsetctxt(TPCONTEXT_T context, long flags) { return tuxstandin_setctxt("", context, flags); }
int tpclose(int connection_id) { return tuxstandin_close("", connection_id); }

// #name records exactly the exported name. The function returns -1 without setting last_error, so
// gettperrno does not change.
#define KESTREL_STANDIN_UNUSED_ENTRY(name) \
  int name() {                             \
    tuxstandin_record(#name);              \
    return -1;                             \
  }
KESTREL_STANDIN_UNUSED_ENTRY(tpchkauth)
KESTREL_STANDIN_UNUSED_ENTRY(tpcall)
KESTREL_STANDIN_UNUSED_ENTRY(Fget)
KESTREL_STANDIN_UNUSED_ENTRY(Fchg)
KESTREL_STANDIN_UNUSED_ENTRY(Fadd)
KESTREL_STANDIN_UNUSED_ENTRY(gettpurcode)
KESTREL_STANDIN_UNUSED_ENTRY(tpgetrply)
KESTREL_STANDIN_UNUSED_ENTRY(tpacall)
KESTREL_STANDIN_UNUSED_ENTRY(tuxgetenv)
KESTREL_STANDIN_UNUSED_ENTRY(tuxputenv)
KESTREL_STANDIN_UNUSED_ENTRY(tpconnect)
KESTREL_STANDIN_UNUSED_ENTRY(tpcallconnid)
// The extended entry points, except tpcallfundnoex2: like an older client
// that lacks one of them.
KESTREL_STANDIN_UNUSED_ENTRY(tpinitex)
KESTREL_STANDIN_UNUSED_ENTRY(tpsetcontxt)
KESTREL_STANDIN_UNUSED_ENTRY(tpcallex)
KESTREL_STANDIN_UNUSED_ENTRY(setsafecfg)
KESTREL_STANDIN_UNUSED_ENTRY(setproxy)
KESTREL_STANDIN_UNUSED_ENTRY(regpushclient)
KESTREL_STANDIN_UNUSED_ENTRY(unregpushclient)
KESTREL_STANDIN_UNUSED_ENTRY(subscribe)
KESTREL_STANDIN_UNUSED_ENTRY(unsubscribe)
KESTREL_STANDIN_UNUSED_ENTRY(pushmsg)
KESTREL_STANDIN_UNUSED_ENTRY(getconnectstate)
KESTREL_STANDIN_UNUSED_ENTRY(tpconnectex)
KESTREL_STANDIN_UNUSED_ENTRY(tpcallfundno)
KESTREL_STANDIN_UNUSED_ENTRY(tpcallfundnoex)
KESTREL_STANDIN_UNUSED_ENTRY(tpacallfundno)
KESTREL_STANDIN_UNUSED_ENTRY(tpallterm)
#undef KESTREL_STANDIN_UNUSED_ENTRY

}  // extern "C"

// The entry points are looked up by name, and a C symbol carries no parameter types, so the linker
// cannot notice a wrong signature. These checks turn a mismatch with the binding's function types
// into a compile error.
static_assert(std::is_same_v<decltype(&tpinit), kestrel::TpInitFn>);
static_assert(std::is_same_v<decltype(&tpterm), kestrel::TpTermFn>);
static_assert(std::is_same_v<decltype(&tpalloc), kestrel::TpAllocFn>);
static_assert(std::is_same_v<decltype(&tpfree), kestrel::TpFreeFn>);
static_assert(std::is_same_v<decltype(&gettperrno), kestrel::GetTpErrnoFn>);
static_assert(std::is_same_v<decltype(&tpstrerror), kestrel::TpStrErrorFn>);
static_assert(std::is_same_v<decltype(&tpgetctxt), kestrel::TpGetCtxtFn>);
static_assert(std::is_same_v<decltype(&tpsetctxt), kestrel::TpSetCtxtFn>);
static_assert(std::is_same_v<decltype(&tpclose), kestrel::TpCloseFn>);
