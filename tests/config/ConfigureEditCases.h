// One table of edits for the configuration dialog, run against the Qt dialog
// and the Win32 dialog alike: the operator selects all of one control's
// text, types, and confirms with "确定"; the store must then hold the
// expected settings. Both builds must give the same stored values.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "config/TaskConfig.h"
#include "platform/Gbk.h"

namespace kestrel::test {

enum class TEditControl { HostIp, HostPort, BakServer, CommTimeOut, EntSendedWait, NoEntWait };

struct TEditCase {
  const char* name;
  TEditControl control;
  const char* typed;                     // UTF-8, typed key by key ("" clears the edit)
  std::function<void(TConfig&)> stored;  // how the stored settings differ from the base
};

// The settings stored before each case (positions 25, 40 and 300).
inline TConfig EditCaseBase() {
  TConfig c;
  c.ARIP = "10.9.8.7";
  c.ARPort = 4321;
  c.BakServer = "10.9.8.6:4321";
  c.iReqSendedWait = 40;
  c.iNoReqWait = 300;
  c.iTimeOut = 25;
  c.RequestFileDire = platform::Utf8ToGbk("/data/请求");
  c.ResponseFileDire = "/data/answer";
  c.BDFileDire = "/data/target";
  return c;
}

inline const std::vector<TEditCase>& EditCases() {
  static const std::vector<TEditCase> cases = {
      {"pause below its range", TEditControl::NoEntWait, "5",
       [](TConfig& c) { c.iNoReqWait = 10; }},
      {"pause above its range", TEditControl::NoEntWait, "2000",
       [](TConfig& c) { c.iNoReqWait = 1000; }},
      {"leading zero", TEditControl::NoEntWait, "0250", [](TConfig& c) { c.iNoReqWait = 250; }},
      {"time-out above its range", TEditControl::CommTimeOut, "70",
       [](TConfig& c) { c.iTimeOut = 60; }},
      {"time-out below its range", TEditControl::CommTimeOut, "3",
       [](TConfig& c) { c.iTimeOut = 15; }},
      {"letters into a pause are discarded", TEditControl::EntSendedWait, "a1b2",
       [](TConfig& c) { c.iReqSendedWait = 12; }},
      {"a cleared pause keeps its position", TEditControl::EntSendedWait, "", [](TConfig&) {}},
      {"zero pause", TEditControl::EntSendedWait, "0", [](TConfig& c) { c.iReqSendedWait = 0; }},
      {"port of letters", TEditControl::HostPort, "abc", [](TConfig& c) { c.ARPort = 998; }},
      {"port", TEditControl::HostPort, "7001", [](TConfig& c) { c.ARPort = 7001; }},
      {"address of blanks, as typed", TEditControl::HostIp, "   ",
       [](TConfig& c) { c.ARIP = "   "; }},
      {"backup with Chinese and blanks, as typed", TEditControl::BakServer, " 备机:1 ",
       [](TConfig& c) { c.BakServer = platform::Utf8ToGbk(" 备机:1 "); }},
  };
  return cases;
}

}  // namespace kestrel::test
