// The graph's Qt front end: binds a TMonitorMap to an image control, shows
// its picture, draws its text with Qt's font, builds its pop-up menu as
// QActions from the graph's menu entries, hooks the resize handler of the
// image's first panel or form ancestor, and answers the menu's dialogs with
// Qt's file dialog, message boxes, the desktop opener and the help window.
//
// Thread safety: the window thread only.
#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QObject>
#include <QPointer>
#include <functional>
#include <memory>
#include <string>

#include "monitor/MonitorMapUnit.h"

class QAction;
class QMenu;
class QWidget;

namespace kestrel {

class TImage;
class TMonitorHelpForm;
class TResizeNotifier;

// Text through a Qt font ("Default" 8 point: the application's font at 8
// points, without anti-aliasing, so that label pixels are the label colour).
class TQtFontDrawer : public TFontDrawer {
 public:
  TQtFontDrawer();
  int TextWidth(const std::string& text) const override;
  int TextHeight() const override;
  void DrawString(TPixelBuffer& picture, int x, int y, const std::string& text,
                  TColour colour) override;

 private:
  QFont font_;
  QFontMetrics metrics_;
};

class TMonitorMapView : public QObject, public TMonitorImage {
 public:
  explicit TMonitorMapView(QObject* owner);
  ~TMonitorMapView() override;
  TMonitorMapView(const TMonitorMapView&) = delete;
  TMonitorMapView& operator=(const TMonitorMapView&) = delete;

  TMonitorMap& Map() { return map_; }
  const TMonitorMap& Map() const { return map_; }
  TImage* ImageControl() const { return image_; }
  // Arms the graph on `image` and hooks the resize handler of its first
  // panel or form ancestor (remembering the previous handler, which still runs).
  void SetImage(TImage* image);

  QMenu* PopupMenu() const { return menu_.get(); }
  QAction* MenuItem(int tag) const;  // nullptr when no item carries the tag
  TMonitorHelpForm* HelpWindow() const { return help_.get(); }
  // Replaces the Qt dialogs (tests answer them).
  void SetShell(TMonitorMapShell shell) { map_.SetShell(std::move(shell)); }

  // TMonitorImage.
  int ImageWidth() const override;
  int ImageHeight() const override;
  TPixelBuffer& Picture() override;
  TFontDrawer& Font() override { return font_; }
  bool OwnerHidden() const override;
  void Invalidate() override;
  void MenuChanged() override;

 private:
  void RebuildMenu();
  void HookParent(QWidget* parent);
  void UnhookParent();
  TMonitorMapShell DefaultShell();

  TMonitorMap map_;
  TQtFontDrawer font_;
  TPixelBuffer no_picture_;
  QPointer<TImage> image_;
  QPointer<QWidget> owner_form_;
  QPointer<QWidget> hooked_parent_;
  TResizeNotifier* hooked_notifier_ = nullptr;
  std::function<void()> previous_resize_;
  std::unique_ptr<QMenu> menu_;
  int menu_series_ = -1;  // the series the menu was built with
  std::unique_ptr<TMonitorHelpForm> help_;
};

}  // namespace kestrel
