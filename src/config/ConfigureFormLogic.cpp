#include "config/ConfigureFormLogic.h"

#include "common/Trim.h"
#include "db/IntegerText.h"
#include "messaging/U_Q7Communication.h"
#include "platform/Gbk.h"

namespace kestrel {
namespace {
constexpr std::int32_t kPortWhenNotANumber = 998;
}  // namespace

TConfigureControls ControlsFromConfig(const TConfig& config) {
  TConfigureControls c;
  c.HostIp = config.ARIP;
  c.HostPort = std::to_string(config.ARPort);
  c.BakServer = config.BakServer;
  c.EntSendedWait = ClampPosition(config.iReqSendedWait, kEntSendedWaitRange);
  c.NoEntWait = ClampPosition(config.iNoReqWait, kNoEntWaitRange);
  c.CommTimeOut = ClampPosition(config.iTimeOut, kCommTimeOutRange);
  c.Request = config.RequestFileDire;
  c.Response = config.ResponseFileDire;
  c.BD = config.BDFileDire;
  return c;
}

// `config` is a copy, so settings that have no control pass through unchanged.
TConfig ConfigFromControls(TConfig config, const TConfigureControls& c) {
  config.ARIP = c.HostIp;  // as typed
  config.ARPort = TryStrToInt(c.HostPort).value_or(kPortWhenNotANumber);
  config.BakServer = c.BakServer;
  config.iNoReqWait = c.NoEntWait;
  config.iReqSendedWait = c.EntSendedWait;
  config.iTimeOut = c.CommTimeOut;
  config.RequestFileDire = c.Request;
  config.ResponseFileDire = c.Response;
  config.BDFileDire = c.BD;
  return config;
}

TConfirmStep ConfirmStep(bool loaded, const TConfigureControls& shown_after_load,
                         const TConfigureControls& now) {
  if (loaded) return TConfirmStep::Save;
  return now == shown_after_load ? TConfirmStep::CloseWithoutSaving : TConfirmStep::AskFirst;
}

bool NumericKeyKept(char32_t key) { return (key >= U'0' && key <= U'9') || key == U'\b'; }

int PositionAfterExit(const std::string& text, int position, TUpDownRange range) {
  return ClampPosition(TryStrToInt(text).value_or(position), range);
}

TConnectionTestResult TestConnection(const TConfigureControls& controls, std::int32_t task_no) {
  using TFocus = TConnectionTestResult::TFocus;
  const std::string address = Trim(controls.HostIp);
  if (address.empty()) return {GBK("请配置分仓AR的IP地址！"), TMessageIcon::None, TFocus::HostIp};
  // A text that is not a number becomes 0 and gets the same refusal as a typed 0.
  const std::int32_t port = TryStrToInt(Trim(controls.HostPort)).value_or(0);
  if (port == 0) return {GBK("请正确配置分仓AR的侦听端口！"), TMessageIcon::None, TFocus::HostPort};
  TQ7Comm comm(task_no, controls.CommTimeOut, true);
  const std::string server = address + ":" + std::to_string(port);
  const std::string backup = Trim(controls.BakServer);
  // Serves the message only; Connect takes the two addresses separately.
  const std::string shown = backup.empty() ? server : server + ";" + backup;
  std::string error_text;
  const bool connected = comm.Connect(server, backup, error_text);
  // Called before the result is looked at, so a failed attempt is disconnected too.
  comm.Disconnect();
  if (connected) return {GBK("连接成功[") + shown + "]!", TMessageIcon::Information, TFocus::None};
  return {GBK("连接失败[") + shown + "]:" + error_text + "!", TMessageIcon::Warning, TFocus::None};
}

}  // namespace kestrel
