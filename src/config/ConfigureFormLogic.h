// The configuration dialog's handlers as plain functions over what its
// controls hold, so that the Qt dialog and the Win32 dialog behave the same
// on the same input: filling the controls from the settings, the numeric
// keys, leaving a numeric edit, reading the controls back on "确定", and the
// connection test with its message.
//
// Thread safety: plain functions on the caller's thread (the connection test
// blocks it while it connects).
#pragma once

#include <cstdint>
#include <string>

#include "config/TaskConfig.h"

namespace kestrel {

enum class TMessageIcon { None, Information, Warning, Error };

// The range and first position of an up-down.
struct TUpDownRange {
  int Min;
  int Max;
  int Initial;
};
inline constexpr TUpDownRange kCommTimeOutRange{kTimeOutRange.Min, kTimeOutRange.Max, 15};
inline constexpr TUpDownRange kEntSendedWaitRange{kReqSendedWaitRange.Min, kReqSendedWaitRange.Max,
                                                  10};
inline constexpr TUpDownRange kNoEntWaitRange{kNoReqWaitRange.Min, kNoReqWaitRange.Max, 100};

// The controls' contents: edit texts (GBK) and up-down positions.
struct TConfigureControls {
  std::string HostIp;
  std::string HostPort;
  std::string BakServer;
  int CommTimeOut = kCommTimeOutRange.Initial;
  int EntSendedWait = kEntSendedWaitRange.Initial;
  int NoEntWait = kNoEntWaitRange.Initial;
  std::string Request;
  std::string Response;
  std::string BD;
  bool operator==(const TConfigureControls&) const = default;
};

// What the form shows for `config` (the positions clamped into their ranges).
TConfigureControls ControlsFromConfig(const TConfig& config);
// `config` with the controls' values: the address as typed, the port 998
// when its text is not a number.
TConfig ConfigFromControls(TConfig config, const TConfigureControls& controls);

// What "确定" does. After a load that failed, the form shows what it showed
// before (a fresh form: the built-in defaults), not the stored settings:
// saving that would overwrite good settings with it. So it stores nothing
// unless the operator changed a field since, and then only once the operator
// has answered kUnloadedSaveQuestion with yes.
enum class TConfirmStep { Save, CloseWithoutSaving, AskFirst };
TConfirmStep ConfirmStep(bool loaded, const TConfigureControls& shown_after_load,
                         const TConfigureControls& now);
inline constexpr char kUnloadedSaveQuestion[] = "设置未能读取，确定要保存当前显示的值吗？";

// A key the numeric edits keep: the digits and backspace.
bool NumericKeyKept(char32_t key);
// The up-down's position after the operator leaves its edit: the edit's
// number, or the position when the text is not one, clamped into the range.
int PositionAfterExit(const std::string& text, int position, TUpDownRange range);
inline int ClampPosition(int position, TUpDownRange range) {
  return position < range.Min ? range.Min : (position > range.Max ? range.Max : position);
}

// The connection test's answer: the message box to show and the edit to
// focus (a refused address or port).
struct TConnectionTestResult {
  enum class TFocus { None, HostIp, HostPort };
  std::string Text;  // GBK
  TMessageIcon Icon = TMessageIcon::None;
  TFocus Focus = TFocus::None;
};
// Checks the address and port, then connects a temporary back-end
// connection of `task_no` with the time-out of the up-down (seconds) and
// disconnects it again. Saves nothing.
TConnectionTestResult TestConnection(const TConfigureControls& controls, std::int32_t task_no);

}  // namespace kestrel
