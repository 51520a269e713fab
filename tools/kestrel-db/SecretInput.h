// One line from standard input for a secret: when the input is a console, what
// is typed is not echoed, so the value shows on no screen and in no history.
#pragma once

#include <istream>
#include <string>

namespace kestrel::tools {

// The line without its line end; false at the end of the input.
bool ReadSecretLine(std::istream& in, std::string& line);

}  // namespace kestrel::tools
