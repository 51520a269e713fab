// The Tuxedo workstation client's entry points in the shapes this binding
// calls them, and the records they take. The stand-in client library
// implements the same shapes, so the two cannot drift apart.
//
// Thread safety: declarations only.
#pragma once

#include <cstddef>

namespace kestrel {

// A client context handle as tpgetctxt hands it out.
using TPCONTEXT_T = long;

// TPINIT flag: this client uses more than one context.
constexpr long TPMULTICONTEXTS = 32;

// Room for a name of up to 30 bytes and its terminating zero.
constexpr std::size_t kTpInitFieldSize = 32;

// The start of a "TPINIT" buffer.
struct TPINIT {
  char usrname[kTpInitFieldSize];
  char cltname[kTpInitFieldSize];
  char passwd[kTpInitFieldSize];
  char grpname[kTpInitFieldSize];
  long flags;
  long datlen;
  long data;
};

// Entry points this library calls. A negative int result is a failure whose
// number gettperrno gives.
using TpInitFn = int (*)(TPINIT* info);
using TpTermFn = int (*)();
using TpAllocFn = char* (*)(const char* type, const char* subtype, long size);
using TpFreeFn = void (*)(char* buffer);
using GetTpErrnoFn = int (*)();
using TpStrErrorFn = const char* (*)(int error_number);
using TpGetCtxtFn = int (*)(TPCONTEXT_T* context, long flags);
using TpSetCtxtFn = int (*)(TPCONTEXT_T context, long flags);
using TpCloseFn = int (*)(int connection_id);

// An entry point that is resolved for callers that know its shape; this
// library calls none of them.
using TuxProc = void (*)();

// vc_ssh_ext_lib.dll: writes the local address of the given family (4 or 6)
// into `address` (257 bytes); 0 on success.
using GetIpFn = int (*)(int family, char* address, char* reserved);
constexpr std::size_t kGetIpBufferSize = 257;

}  // namespace kestrel
