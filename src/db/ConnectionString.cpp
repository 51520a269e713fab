/*
 * Asks the host's main window for a handle and, depending on the answer, copies the connection
 * string out of shared memory or out of a local buffer the host has filled. A step counter and the
 * handle are kept outside the try block so that the error text can tell how far the exchange got.
 */
#include "db/ConnectionString.h"

#include <cstring>
#include <vector>

#include "db/ApplicationObject.h"
#include "db/DbError.h"
#include "host/HostContract.h"
#include "platform/Gbk.h"
#include "platform/Messages.h"
#include "platform/SharedMemory.h"

namespace kestrel {
namespace {

constexpr std::size_t kSharedStringSize = 2049;

// The scan stops at the given size, so a block without a zero is never read past its end.
std::string TextUpToZero(const void* data, std::size_t size) {
  const char* text = static_cast<const char*>(data);
  return std::string(text, ::strnlen(text, size));
}

}  // namespace

std::string GetConnectionString() { return GetConnectionString(ApplicationObject()); }

std::string GetConnectionString(void* application) {
  // Steps 6 and 7 occur on both paths; a main handle of 0 in the error text marks the buffer path.
  int step = 0;  // how far it got, for the error text
  // Stays -1 in the error text when the failure comes before the window has answered.
  platform::LResult main_handle = -1;
  try {
    const platform::WindowHandle main_window = platform::GetApplicationMainWindow(application);
    main_handle = platform::SendMessage(main_window, kMsgMainHandle, 0, 0);
    step = 1;
    if (main_handle != 0) {
      step = 6;
      platform::SharedMemory mapping;
      const bool opened =
          mapping.OpenMapping("OraConnectionStringShareMem" + std::to_string(main_handle));
      step = 7;
      if (!opened) return std::string();
      step = 8;
      const void* view = mapping.MapView(kSharedStringSize);
      step = 9;
      if (view == nullptr) throw DbError("ConnectionString is null");
      return TextUpToZero(view, kSharedStringSize);
    }
    // No shared block: the host writes the string into our buffer.
    step = 4;
    std::vector<char> buffer(kConnectionStringBufferSize, '\0');
    step = 5;
    TConnectionStringRequest request{0, kConnectionStringBufferSize,
                                     reinterpret_cast<HostWord>(buffer.data())};
    step = 6;
    // The buffer is read as soon as this returns, so the message has to be sent synchronously and
    // not posted.
    platform::SendMessage(main_window, kMsgConnectionString, 0,
                          reinterpret_cast<platform::LParam>(&request));
    step = 7;
    // A host that fills the whole buffer without a zero gives 256 bytes, no more.
    return TextUpToZero(buffer.data(), buffer.size());
  } catch (const std::exception& e) {
    throw DbError(GBK("GetConnectionString异常[errno=") + std::to_string(step) +
                  "][mtmainhandle=" + std::to_string(main_handle) + "]:" + e.what());
  }
}

}  // namespace kestrel
