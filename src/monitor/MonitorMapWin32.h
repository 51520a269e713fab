// The graph's Windows front end: an image control of our own (a child window
// that blits the graph's pixel buffer through a device-independent bitmap
// header), text in GDI's default font, the pop-up menu built from the graph's
// menu entries with the series' swatches, the save dialogs, message boxes,
// the shell's "open" and the help window. The image's resizes are the
// graph's parent resizes.
//
// Thread safety: the window thread only.
#pragma once

#include <memory>
#include <string>

#include "monitor/MonitorMapUnit.h"
#include "ui/Win32Ui.h"

namespace kestrel {

// Text through GDI: the default GUI font at 8 points, not anti-aliased, so
// that label pixels are the label colour.
class TGdiFontDrawer : public TFontDrawer {
 public:
  TGdiFontDrawer();
  ~TGdiFontDrawer();
  TGdiFontDrawer(const TGdiFontDrawer&) = delete;
  TGdiFontDrawer& operator=(const TGdiFontDrawer&) = delete;
  int TextWidth(const std::string& text) const override;
  int TextHeight() const override { return height_; }
  void DrawString(TPixelBuffer& picture, int x, int y, const std::string& text,
                  TColour colour) override;

 private:
  HDC dc_;
  HFONT font_;
  HGDIOBJ old_font_;
  int height_ = 0;
};

// The help window: a stay-on-top tool window, 450 × 460, with a read-only
// word-wrapping text above a bottom panel holding "关 闭".
class TMonitorHelpWindow {
 public:
  TMonitorHelpWindow();
  ~TMonitorHelpWindow();
  TMonitorHelpWindow(const TMonitorHelpWindow&) = delete;
  TMonitorHelpWindow& operator=(const TMonitorHelpWindow&) = delete;

  void Show(const std::string& text);  // GBK, CR LF between lines
  HWND Handle() const { return window_; }
  HWND TextBox() const { return text_; }
  HWND CloseButton() const { return close_; }

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Layout();

  HWND window_ = nullptr;
  HWND text_ = nullptr;
  HWND close_ = nullptr;
};

class TMonitorMapWin32 : public TMonitorImage {
 public:
  // The image control, a child of `parent` filling nothing yet (the owner
  // places it); `owner_form` is the window whose visibility the graph asks.
  TMonitorMapWin32(HWND parent, HWND owner_form, int control_id);
  ~TMonitorMapWin32();
  TMonitorMapWin32(const TMonitorMapWin32&) = delete;
  TMonitorMapWin32& operator=(const TMonitorMapWin32&) = delete;

  TMonitorMap& Map() { return map_; }
  HWND ImageWindow() const { return image_; }
  // Runs on a double click on the image.
  std::function<void()> OnDblClick;
  // The pop-up menu as it would open now; the caller destroys it. Each
  // item's id is its tag.
  HMENU BuildPopupMenu();
  TMonitorHelpWindow& HelpWindow() { return help_; }
  // The image's hint (GBK), shown as a tooltip.
  void SetHint(const std::string& hint);

  // TMonitorImage.
  int ImageWidth() const override;
  int ImageHeight() const override;
  TPixelBuffer& Picture() override { return picture_; }
  TFontDrawer& Font() override { return font_; }
  bool OwnerHidden() const override;
  void Invalidate() override;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Paint(HDC dc);
  void PopUp(int screen_x, int screen_y);
  HBITMAP SwatchBitmap(int series, bool checked);
  TMonitorMapShell DefaultShell();

  TMonitorMap map_;
  TGdiFontDrawer font_;
  TPixelBuffer picture_;
  HWND image_ = nullptr;
  HWND owner_form_ = nullptr;
  HWND tooltip_ = nullptr;
  std::wstring hint_;              // the tooltip keeps a pointer to it
  bool tracking_leave_ = false;    // asked to be told when the mouse leaves the image
  std::vector<HBITMAP> swatches_;  // two per series, made for the menus, freed with the control
  TMonitorHelpWindow help_;
};

// "description|pattern" as the save dialog's filter: description, NUL,
// pattern, NUL, NUL.
std::wstring SaveDialogFilter(const std::string& filter);

}  // namespace kestrel
