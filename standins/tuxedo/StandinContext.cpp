// The stand-in context library (liblibwsc.so, the platform's name for
// "libwsc.dll"): the context entry points over the stand-in client's
// contexts, recorded with the prefix "wsc:" so that tests see which library
// served a call.
#include <type_traits>

#include "tuxedo/TuxedoStandin.h"

using kestrel::TPCONTEXT_T;

extern "C" {

int tpgetctxt(TPCONTEXT_T* context, long flags) {
  return tuxstandin_getctxt("wsc:", context, flags);
}
int tpsetctxt(TPCONTEXT_T context, long flags) {
  return tuxstandin_setctxt("wsc:", context, flags);
}
int tpclose(int connection_id) { return tuxstandin_close("wsc:", connection_id); }

int tpconnect() {
  tuxstandin_record("wsc:tpconnect");
  return -1;
}

int tpcallconnid() {
  tuxstandin_record("wsc:tpcallconnid");
  return -1;
}

}  // extern "C"

static_assert(std::is_same_v<decltype(&tpgetctxt), kestrel::TpGetCtxtFn>);
static_assert(std::is_same_v<decltype(&tpsetctxt), kestrel::TpSetCtxtFn>);
static_assert(std::is_same_v<decltype(&tpclose), kestrel::TpCloseFn>);
