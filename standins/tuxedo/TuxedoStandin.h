// Control functions of the stand-in Tuxedo client (libwtuxws32.so), for
// tests: what the client was asked, and failures on demand. Tests resolve
// them from the loaded client by name, as the binding resolves the client's
// entry points, so a test never links the stand-in.
//
// Thread safety: every function may be called from any thread.
#pragma once

#include <cstddef>

#include "tuxedo/TuxedoApi.h"

extern "C" {

// Forgets the calls, contexts, pending failures and the last TPINIT.
void tuxstandin_reset();
// Forgets the calls only.
void tuxstandin_clear_calls();
// The next `times` tpinit calls fail with `error_number`.
void tuxstandin_fail_tpinit(int times, int error_number);
// The calls received so far, one line each ("tpinit", "tpterm 2",
// "wsc:tpclose 7"); copies at most size - 1 bytes and a zero, returns the
// full length.
std::size_t tuxstandin_calls(char* out, std::size_t size);
// 1 and a copy of the buffer of the last tpinit call, 0 when there was none.
int tuxstandin_last_tpinit(kestrel::TPINIT* out);
// Buffers from tpalloc not yet given back with tpfree.
int tuxstandin_open_buffers();

// The client's context operations, shared with the stand-in context library;
// `via` prefixes the recorded call.
int tuxstandin_getctxt(const char* via, kestrel::TPCONTEXT_T* context, long flags);
int tuxstandin_setctxt(const char* via, kestrel::TPCONTEXT_T context, long flags);
int tuxstandin_close(const char* via, int connection_id);
void tuxstandin_record(const char* call);

}  // extern "C"
