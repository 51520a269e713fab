// The graph's help text in the monitor window: thirteen lines joined by
// CR LF, the same in both builds.
//
// Thread safety: a plain function, any thread.
#pragma once

#include <string>

namespace kestrel {

std::string MonitorHelpText();  // GBK

}  // namespace kestrel
