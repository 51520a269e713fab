// The database connection string, asked of the host: message 0x533 to the
// main window of the application object gives the host's main handle; with a
// handle the string is in the shared memory "OraConnectionStringShareMem"
// followed by the handle in decimal, without one the host fills a 256-byte
// buffer in answer to message 0x4CE.
//
// The string holds a password: nothing here logs it or puts it in a message.
// Thread safety: any thread that may send messages to the host's window.
#pragma once

#include <string>

namespace kestrel {

// From the main window of ApplicationObject().
std::string GetConnectionString();
// From the main window of `application` (platform::GetApplicationMainWindow).
// A mapping that cannot be opened gives "" without an error; other failures
// throw DbError "GetConnectionString异常[errno=<step>][mtmainhandle=<handle>]:<message>".
std::string GetConnectionString(void* application);

}  // namespace kestrel
