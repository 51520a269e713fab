// The optional binding to the Tuxedo workstation client: loads the client
// library "wtuxws32.dll" when the task library is loaded and resolves its
// entry points. Without the client every entry point stays unset and the task
// runs on; nothing on the forwarding path uses the binding.
//
// Thread safety: the entry points are written once by InitTuxedoBinding from
// the task library's load-time initialiser (or by a test between its cases),
// before any other thread reads them; afterwards they are read-only.
#pragma once

#include <stdexcept>
#include <string>
#include <type_traits>

#include "tuxedo/TuxedoApi.h"

namespace kestrel {

class TTuxedoError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Which library an entry point comes from.
enum class TTuxedoGroup {
  Client,    // the client library
  Context,   // the context library, when there is one
  Extended,  // the client library, only when it lies in the host executable's directory
};

// Every entry point, nullptr while unset.
struct TTuxedoEntryPoints {
  TpInitFn tpinit = nullptr;
  TpTermFn tpterm = nullptr;
  TuxProc tpchkauth = nullptr;
  TpFreeFn tpfree = nullptr;
  TpAllocFn tpalloc = nullptr;
  TuxProc tpcall = nullptr;
  TuxProc Fget = nullptr;
  TuxProc Fchg = nullptr;
  TuxProc Fadd = nullptr;
  GetTpErrnoFn gettperrno = nullptr;
  TuxProc gettpurcode = nullptr;
  TpStrErrorFn tpstrerror = nullptr;
  TuxProc tpgetrply = nullptr;
  TuxProc tpacall = nullptr;
  TuxProc tuxgetenv = nullptr;
  TuxProc tuxputenv = nullptr;

  TpGetCtxtFn tpgetctxt = nullptr;
  TpSetCtxtFn tpsetctxt = nullptr;
  TuxProc tpconnect = nullptr;
  TpCloseFn tpclose = nullptr;
  TuxProc tpcallconnid = nullptr;

  TuxProc tpinitex = nullptr;
  TuxProc tpsetcontxt = nullptr;
  TuxProc tpcallex = nullptr;
  TuxProc setsafecfg = nullptr;
  TuxProc setproxy = nullptr;
  TuxProc regpushclient = nullptr;
  TuxProc unregpushclient = nullptr;
  TuxProc subscribe = nullptr;
  TuxProc unsubscribe = nullptr;
  TuxProc pushmsg = nullptr;
  TuxProc getconnectstate = nullptr;
  TuxProc tpconnectex = nullptr;
  TuxProc tpcallfundno = nullptr;
  TuxProc tpcallfundnoex = nullptr;
  TuxProc tpcallfundnoex2 = nullptr;
  TuxProc tpacallfundno = nullptr;
  TuxProc tpallterm = nullptr;
};

// Calls visit(name, group, slot) for every entry point in resolution order;
// slot is a reference to the member (const when `entries` is).
template <class Entries, class Visit>
requires std::is_same_v<std::remove_const_t<Entries>, TTuxedoEntryPoints>
void ForEachEntryPoint(Entries& entries, Visit&& visit) {
#define KESTREL_TUXEDO_ENTRY(group, name) visit(#name, TTuxedoGroup::group, entries.name)
  KESTREL_TUXEDO_ENTRY(Client, tpinit);
  KESTREL_TUXEDO_ENTRY(Client, tpterm);
  KESTREL_TUXEDO_ENTRY(Client, tpchkauth);
  KESTREL_TUXEDO_ENTRY(Client, tpfree);
  KESTREL_TUXEDO_ENTRY(Client, tpalloc);
  KESTREL_TUXEDO_ENTRY(Client, tpcall);
  KESTREL_TUXEDO_ENTRY(Client, Fget);
  KESTREL_TUXEDO_ENTRY(Client, Fchg);
  KESTREL_TUXEDO_ENTRY(Client, Fadd);
  KESTREL_TUXEDO_ENTRY(Client, gettperrno);
  KESTREL_TUXEDO_ENTRY(Client, gettpurcode);
  KESTREL_TUXEDO_ENTRY(Client, tpstrerror);
  KESTREL_TUXEDO_ENTRY(Client, tpgetrply);
  KESTREL_TUXEDO_ENTRY(Client, tpacall);
  KESTREL_TUXEDO_ENTRY(Client, tuxgetenv);
  KESTREL_TUXEDO_ENTRY(Client, tuxputenv);
  KESTREL_TUXEDO_ENTRY(Context, tpgetctxt);
  KESTREL_TUXEDO_ENTRY(Context, tpsetctxt);
  KESTREL_TUXEDO_ENTRY(Context, tpconnect);
  KESTREL_TUXEDO_ENTRY(Context, tpclose);
  KESTREL_TUXEDO_ENTRY(Context, tpcallconnid);
  KESTREL_TUXEDO_ENTRY(Extended, tpinitex);
  KESTREL_TUXEDO_ENTRY(Extended, tpsetcontxt);
  KESTREL_TUXEDO_ENTRY(Extended, tpcallex);
  KESTREL_TUXEDO_ENTRY(Extended, setsafecfg);
  KESTREL_TUXEDO_ENTRY(Extended, setproxy);
  KESTREL_TUXEDO_ENTRY(Extended, regpushclient);
  KESTREL_TUXEDO_ENTRY(Extended, unregpushclient);
  KESTREL_TUXEDO_ENTRY(Extended, subscribe);
  KESTREL_TUXEDO_ENTRY(Extended, unsubscribe);
  KESTREL_TUXEDO_ENTRY(Extended, pushmsg);
  KESTREL_TUXEDO_ENTRY(Extended, getconnectstate);
  KESTREL_TUXEDO_ENTRY(Extended, tpconnectex);
  KESTREL_TUXEDO_ENTRY(Extended, tpcallfundno);
  KESTREL_TUXEDO_ENTRY(Extended, tpcallfundnoex);
  KESTREL_TUXEDO_ENTRY(Extended, tpcallfundnoex2);
  KESTREL_TUXEDO_ENTRY(Extended, tpacallfundno);
  KESTREL_TUXEDO_ENTRY(Extended, tpallterm);
#undef KESTREL_TUXEDO_ENTRY
}

// The task library's load-time initialiser calls this once, before any entry
// point of the task. Runs the load sequence at most once per process and never
// throws: a client that cannot be used leaves every entry point unset (the
// reason in TuxedoLoadError()).
void InitTuxedoBinding() noexcept;

// Releases the libraries and runs the load sequence again (for tests that
// change the library path's contents or the host executable's directory).
// Throws TTuxedoError "请安装Tuxedo客户端程序！" when the client lies in the
// host executable's directory but cannot be taken as the context library;
// every entry point is then unset.
void ReloadTuxedoBindingForTesting();

const TTuxedoEntryPoints& TuxedoEntryPoints();
bool TuxedoClientLoaded();
// Empty unless the last load sequence failed.
const std::string& TuxedoLoadError();
// The folder of PATH that holds a client the load sequence did not find
// where it looks (which PATH is not); empty when there is none or the client
// was loaded.
const std::string& TuxedoClientOnPathOnly();

}  // namespace kestrel
