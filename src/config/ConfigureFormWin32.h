// TTConfigureForm on Windows: the dialog "鹰隼配置窗口" as a native window
// with every control of the Qt dialog (edits with up-down controls, the
// three folder browsers through the shell's folder dialog, the connection
// test, 确定/取消). The handlers' logic is the shared one of
// ConfigureFormLogic.h, so both builds store the same values for the same
// input.
//
// Thread safety: a window of the thread that shows it.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "config/ConfigureFormLayout.h"
#include "config/ConfigureFormLogic.h"
#include "config/TaskConfig.h"
#include "host/HostContract.h"
#include "ui/Win32Ui.h"

namespace kestrel {

// What the dialog asks of the desktop; tests answer it themselves. Texts GBK.
struct TConfigureShellWin32 {
  // A message box with one OK button over `parent`, staying on top.
  std::function<void(HWND parent, const std::string& text, const std::string& caption,
                     TMessageIcon icon)>
      ShowMessage;
  // The shell's folder browser with `title`: the chosen folder, "" when cancelled.
  std::function<std::string(HWND parent, const std::string& title)> ChooseDirectory;
  // A question with Yes and No over `parent`, staying on top: true for Yes.
  std::function<bool(HWND parent, const std::string& text, const std::string& caption)> Ask;
};
TConfigureShellWin32 DefaultConfigureShellWin32();

class TTConfigureForm {
 public:
  // The controls' ids of the layout table.
  using TControl = TConfigureControlId;
  using enum TConfigureControlId;
  enum class TModalResult { None, Ok, Cancel };

  explicit TTConfigureForm(TConfigureShellWin32 shell = DefaultConfigureShellWin32());
  ~TTConfigureForm();
  TTConfigureForm(const TTConfigureForm&) = delete;
  TTConfigureForm& operator=(const TTConfigureForm&) = delete;

  // The host record: the task number and the way to the database. Set
  // before the form is shown; the host keeps it alive.
  TTaskRecord* TaskRecord = nullptr;
  TConfig& Config() const { return *config_; }

  // Makes the window (hidden) with `owner` as its owner window, once.
  void Create(HWND owner);
  // Creates (once), shows and loads the form, without waiting for it to
  // close. Raises nothing: a failing load is shown in an error box.
  void Show(HWND owner);
  // Creates, shows and loads the form, and runs until "确定" or "取消" (or
  // the window's close box) ends it; the window is gone afterwards. Raises
  // nothing: a failing load or save is shown in an error box.
  TModalResult ShowModal(HWND owner);
  TModalResult ModalResult() const { return modal_result_; }

  // The form's handlers. A key handler discards a key by setting it to 0.
  void FormShow();
  void edtKeyPress(HWND Sender, wchar_t& Key);
  void edtExit(HWND Sender);
  void edtrequestKeyPress(HWND Sender, wchar_t& Key);
  void edtresponseKeyPress(HWND Sender, wchar_t& Key);
  void edtbdKeyPress(HWND Sender, wchar_t& Key);
  void btnSelectRequestDirClick();
  void btnSelectResponseDirClick();
  void btnSelectBDDirClick();
  void btntestClick();
  void btn1Click();
  void btn2Click();

  HWND Handle() const { return form_; }
  HWND Control(TControl id) const;
  // An up-down's range and position.
  int Position(TControl up_down) const;
  TConfigureControls Controls() const;

 private:
  static LRESULT CALLBACK FormProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static LRESULT CALLBACK EditProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam,
                                   UINT_PTR id, DWORD_PTR form);
  void CreateControls();
  void Command(int id, int code);
  HWND UpDownOf(HWND edit) const;
  void SetPosition(TControl up_down, int position);
  void SelectDirectory(TControl edit);
  void Prompt(const std::string& text, TMessageIcon icon);
  // Runs a handler; what it raises is shown in an error box, as the window
  // framework shows an unhandled error, and the form stays as it was.
  void Guarded(void (TTConfigureForm::*handler)());

  TConfigureShellWin32 shell_;
  std::unique_ptr<TConfig> config_;
  // Whether the last load succeeded, and what the controls showed after it
  // (see ConfirmStep).
  bool loaded_ = false;
  TConfigureControls shown_after_load_;
  HWND form_ = nullptr;
  HWND page_ = nullptr;
  TModalResult modal_result_ = TModalResult::None;
  // The up-downs' positions (time-out, sent pause, idle pause): kept here,
  // because the control reads its edit again whenever it is asked for its
  // position, and an edit being typed in holds no position yet.
  int positions_[3] = {kCommTimeOutRange.Initial, kEntSendedWaitRange.Initial,
                       kNoEntWaitRange.Initial};
};

// Creates the dialog afresh for the task of `record`, shows it modally with
// `owner` as its owner and frees it when it closes. Disabling the owner
// around it is the caller's; the owner is enabled again before the dialog
// goes, so that the focus returns to it.
void ShowConfigureDialogWin32(TTaskRecord* record, HWND owner,
                              TConfigureShellWin32 shell = DefaultConfigureShellWin32());

}  // namespace kestrel
