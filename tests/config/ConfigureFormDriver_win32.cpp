// The shared suite's adapter for the Win32 dialog: keys as the characters
// the edits receive, the desktop through the form's shell.
#include "config/ConfigureFormWin32.h"
// After windows.h (through the form's header).
#include "config/ConfigureFormDriver.h"

namespace kestrel::test {
namespace {

class TWin32ConfigureFormDriver : public TConfigureFormDriver {
 public:
  TWin32ConfigureFormDriver(TTaskRecord* record, TConfigureDesktop& desktop)
      : form_(Shell(desktop)) {
    form_.TaskRecord = record;
  }

  void Show() override {
    if (form_.Handle() != nullptr) ShowWindow(form_.Handle(), SW_HIDE);
    form_.Show(nullptr);
  }
  void Keys(TConfigureControlId edit, const char* utf8) override {
    HWND window = form_.Control(edit);
    SetFocus(window);
    const auto end = static_cast<WPARAM>(GetWindowTextLengthW(window));
    SendMessageW(window, EM_SETSEL, end, static_cast<LPARAM>(end));
    for (wchar_t ch : win32::WideUtf8(utf8)) SendMessageW(window, WM_CHAR, ch, 0);
  }
  void Type(TConfigureControlId edit, const char* utf8, TConfigureControlId next) override {
    HWND window = form_.Control(edit);
    SetFocus(window);
    SendMessageW(window, EM_SETSEL, 0, -1);
    SendMessageW(window, WM_CHAR, L'\b', 0);
    for (wchar_t ch : win32::WideUtf8(utf8)) SendMessageW(window, WM_CHAR, ch, 0);
    SetFocus(form_.Control(next));
  }
  void Click(TConfigureControlId button) override {
    SendMessageW(form_.Control(button), BM_CLICK, 0, 0);
  }
  std::string Text(TConfigureControlId edit) const override {
    return win32::WindowTextGbk(form_.Control(edit));
  }
  TResult Result() const override {
    switch (form_.ModalResult()) {
      case TTConfigureForm::TModalResult::Ok:
        return TResult::Saved;
      case TTConfigureForm::TModalResult::Cancel:
        return TResult::Closed;
      case TTConfigureForm::TModalResult::None:
        break;
    }
    return TResult::Open;
  }

 private:
  static TConfigureShellWin32 Shell(TConfigureDesktop& desktop) {
    TConfigureShellWin32 shell;
    shell.ShowMessage = [&desktop](HWND, const std::string& text, const std::string& caption,
                                   TMessageIcon icon) {
      desktop.messages.push_back({text, caption, icon});
    };
    shell.Ask = [&desktop](HWND, const std::string& text, const std::string&) {
      desktop.questions.push_back(text);
      return desktop.answer_yes;
    };
    shell.ChooseDirectory = [&desktop](HWND, const std::string& title) {
      desktop.browser_titles.push_back(title);
      if (desktop.chosen_directories.empty()) return std::string();
      std::string chosen = desktop.chosen_directories.front();
      desktop.chosen_directories.pop_front();
      return chosen;
    };
    return shell;
  }

  TTConfigureForm form_;
};

}  // namespace

std::unique_ptr<TConfigureFormDriver> MakeConfigureFormDriver(TTaskRecord* record,
                                                              TConfigureDesktop& desktop) {
  return std::make_unique<TWin32ConfigureFormDriver>(record, desktop);
}

}  // namespace kestrel::test
