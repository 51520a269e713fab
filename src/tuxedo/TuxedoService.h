// TTuxedoService: one Tuxedo client context, opened and closed through the
// entry points of the Tuxedo binding. The connection pool creates one on
// request, opens it right after creating it and closes it before freeing it.
//
// Thread safety: one thread at a time uses an object. Requires the binding's
// load sequence to have run (InitTuxedoBinding).
#pragma once

#include <memory>
#include <string>

#include "tuxedo/TuxedoApi.h"

namespace kestrel {

class TZtWriteLog;

enum class TTuxedoMode {
  Context,       // Close terminates the context stored by Open
  ConnectionId,  // Close closes the connection id
};

class TTuxedoService {
 public:
  static constexpr const char* kClassName = "TTuxedoService";

  // Failures of the local-address look-up go to `log` (category "error");
  // without one, to a "CallService" log of the service's own in the default
  // log directory.
  explicit TTuxedoService(TZtWriteLog* log = nullptr);
  // Closes the service when it is still open (the pool frees its objects
  // this way); errors are dropped, as the pool drops them.
  ~TTuxedoService();
  TTuxedoService(const TTuxedoService&) = delete;
  TTuxedoService& operator=(const TTuxedoService&) = delete;

  // Initialises a client context (tpinit, up to five attempts 50 ms apart)
  // and stores it. Throws TTuxedoError "服务初始化失败(TPInit)!\r\n错误号:" +
  // the error number + tpstrerror's text, or a missing-client text when the
  // client library or an entry point is absent. Does nothing when connected.
  void Open();
  // Throws TTuxedoError "Tuxedo断开连接时异常：" + the reason; the service
  // counts as closed afterwards either way.
  void Close();

  bool Connected() const { return connected_; }
  TPCONTEXT_T Context() const { return context_; }
  TTuxedoMode Mode() const { return mode_; }
  void SetMode(TTuxedoMode mode) { mode_ = mode; }
  int ConnectionId() const { return connection_id_; }
  void SetConnectionId(int connection_id) { connection_id_ = connection_id; }

 private:
  std::string LocalAddress();
  TZtWriteLog& Log();

  TZtWriteLog* log_;
  std::unique_ptr<TZtWriteLog> own_log_;
  TPCONTEXT_T context_ = 0;
  bool has_context_ = false;  // tpgetctxt was there and gave one
  int connection_id_ = 0;
  TTuxedoMode mode_ = TTuxedoMode::Context;
  bool connected_ = false;
};

}  // namespace kestrel
