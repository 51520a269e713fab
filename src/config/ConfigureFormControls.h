// The two compound controls of the configuration dialog: an edit with its
// caption label above it, and an up-down bound to an edit that shows its
// position.
//
// Thread safety: widgets, the window thread only.
#pragma once

#include <QLabel>
#include <QLineEdit>
#include <QWidget>

class QToolButton;

namespace kestrel {

// An edit whose label sits just above it, moving with it.
class TLabeledEdit : public QLineEdit {
 public:
  TLabeledEdit(QWidget* parent, const QString& label);
  QLabel* EditLabel() const { return label_; }
  // Places the edit and its label above it.
  void Place(int left, int top, int width, int height);

 private:
  QLabel* label_;
};

// A pair of arrow buttons that steps a position between Min and Max (no
// wrapping) and shows it in the associated edit. A click or an arrow key in
// the edit steps from the number the edit shows when it holds one inside the
// range, as the system's up-down reads its buddy, else from the position.
class TUpDown : public QWidget {
 public:
  TUpDown(QWidget* parent, QLineEdit* associate, int min, int max, int position);

  int Min() const { return min_; }
  int Max() const { return max_; }
  int Position() const { return position_; }
  // Clamps into the range and writes the edit's text.
  void SetPosition(int position);
  QLineEdit* Associate() const { return associate_; }
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }
  // Places the up-down at the right edge of its edit, with the edit's height.
  void PlaceBesideAssociate(int width);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void Step(int delta);

  QLineEdit* associate_;
  int min_;
  int max_;
  int position_;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace kestrel
