// The configuration dialog as an operator drives it, the same for the Qt and
// the Win32 dialog: the shared suite (ConfigureFormSuite.cpp) runs against
// whichever front end the build links, through this small adapter, so that
// both dialogs answer the same cases. Texts are GBK, typed texts UTF-8.
//
// Thread safety: the window thread, as the dialog.
#pragma once

#include <deque>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "config/ConfigureFormLayout.h"
#include "config/ConfigureFormLogic.h"
#include "host/HostContract.h"

namespace kestrel {
void PrintTo(const TConfigureControls& controls, std::ostream* out);
}  // namespace kestrel

namespace kestrel::test {

// What the dialog asked of the desktop, and the answers it gets.
struct TConfigureDesktop {
  struct TMessage {
    std::string text;
    std::string caption;
    TMessageIcon icon;
  };
  std::vector<TMessage> messages;
  std::vector<std::string> questions;
  bool answer_yes = false;
  std::vector<std::string> browser_titles;
  std::deque<std::string> chosen_directories;  // one a browser; none left: cancelled
};

class TConfigureFormDriver {
 public:
  enum class TResult { Open, Saved, Closed };

  virtual ~TConfigureFormDriver() = default;
  // Shows the form (again), active, so that it loads the store.
  virtual void Show() = 0;
  // Keys typed at the end of the edit's text, one by one; '\b' is backspace,
  // '\x01'..'\x1a' Ctrl with a letter.
  virtual void Keys(TConfigureControlId edit, const char* utf8) = 0;
  // `utf8` typed over a selection of all the edit's text, then the focus moved to `next`.
  virtual void Type(TConfigureControlId edit, const char* utf8, TConfigureControlId next) = 0;
  virtual void Click(TConfigureControlId button) = 0;
  virtual std::string Text(TConfigureControlId edit) const = 0;
  // Open until "确定" saved and closed it or it closed without saving.
  virtual TResult Result() const = 0;
};

// The front end of this build, for the task of `record`, asking `desktop`.
std::unique_ptr<TConfigureFormDriver> MakeConfigureFormDriver(TTaskRecord* record,
                                                              TConfigureDesktop& desktop);

}  // namespace kestrel::test
