// The configuration dialog's layout as data: every control with its kind,
// container, place, caption and handler, in tab order. The Qt and the Win32
// dialog both build their controls from this one table, so that the two
// builds show the same dialog.
//
// Places are in pixels, relative to the control's container (the page when
// it has none). A label's size is its caption's; a labelled edit's caption
// stands just above it; an up-down stands at the right of the edit it shows
// (the system's aligned up-down takes its width off the edit instead).
//
// Thread safety: constant data.
#pragma once

#include <span>

#include "config/ConfigureFormLogic.h"

namespace kestrel {

inline constexpr int kConfigureFormWidth = 554;
inline constexpr int kConfigureFormHeight = 361;
inline constexpr char kConfigureFormCaption[] = "鹰隼配置窗口";
inline constexpr char kConfigurePageCaption[] = "基础设置";

// The controls' ids; the Win32 dialog's control ids too.
enum TConfigureControlId : int {
  kNoControlId = 0,  // a label; as a container: the page
  kHostIp = 1001,
  kHostPort,
  kBakServer,
  kTest,
  kCommTimeOut,
  kCommTimeOutUpDown,
  kEntSendedWait,
  kEntSendedWaitUpDown,
  kNoEntWait,
  kNoEntWaitUpDown,
  kRequest,
  kSelectRequestDir,
  kResponse,
  kSelectResponseDir,
  kBD,
  kSelectBDDir,
  kOk,
  kCancel,
  kPageControl,
  kPanel1,
  kGrpComm,
  kGrpZ7z8,
};

enum class TConfigureControlKind { Panel, Group, Label, LabeledEdit, Edit, UpDown, Button };

// The form's handler that a control's click or key press runs.
enum class TConfigureHandler {
  None,
  btntestClick,
  btnSelectRequestDirClick,
  btnSelectResponseDirClick,
  btnSelectBDDirClick,
  btn1Click,
  btn2Click,
  edtKeyPress,
  edtrequestKeyPress,
  edtresponseKeyPress,
  edtbdKeyPress,
};

struct TConfigureRect {
  int Left;
  int Top;
  int Width;
  int Height;
  bool operator==(const TConfigureRect&) const = default;
};

struct TConfigureLayoutControl {
  TConfigureControlKind Kind;
  TConfigureControlId Id;
  const char* Name;  // the form's published name; "" for a label
  TConfigureControlId Container;
  TConfigureRect Place;  // a label's width and height: 0, its caption's
  const char* Caption;   // UTF-8; a labelled edit's is its label's
  TConfigureHandler Handler = TConfigureHandler::None;
  // An up-down's range and the edit that shows its position.
  const TUpDownRange* Range = nullptr;
  TConfigureControlId Associate = kNoControlId;
};

// Every control of the page, containers before what they hold, in tab order.
std::span<const TConfigureLayoutControl> ConfigureFormLayout();
// REQUIRES: `id` is a control of the table.
const TConfigureLayoutControl& ConfigureControl(TConfigureControlId id);
// The up-down that shows its position in `edit`, or nullptr.
const TConfigureLayoutControl* UpDownShowing(TConfigureControlId edit);
// `control`'s place relative to the page, through its containers.
TConfigureRect PlaceOnPage(const TConfigureLayoutControl& control);

// The handlers' methods: both front ends name them alike.
template <class Form>
using TConfigureClickHandler = void (Form::*)();
template <class Form>
TConfigureClickHandler<Form> ClickHandlerOf(TConfigureHandler handler) {
  switch (handler) {
    case TConfigureHandler::btntestClick:
      return &Form::btntestClick;
    case TConfigureHandler::btnSelectRequestDirClick:
      return &Form::btnSelectRequestDirClick;
    case TConfigureHandler::btnSelectResponseDirClick:
      return &Form::btnSelectResponseDirClick;
    case TConfigureHandler::btnSelectBDDirClick:
      return &Form::btnSelectBDDirClick;
    case TConfigureHandler::btn1Click:
      return &Form::btn1Click;
    case TConfigureHandler::btn2Click:
      return &Form::btn2Click;
    default:
      return nullptr;
  }
}
template <class Form>
decltype(&Form::edtKeyPress) KeyHandlerOf(TConfigureHandler handler) {
  switch (handler) {
    case TConfigureHandler::edtKeyPress:
      return &Form::edtKeyPress;
    case TConfigureHandler::edtrequestKeyPress:
      return &Form::edtrequestKeyPress;
    case TConfigureHandler::edtresponseKeyPress:
      return &Form::edtresponseKeyPress;
    case TConfigureHandler::edtbdKeyPress:
      return &Form::edtbdKeyPress;
    default:
      return nullptr;
  }
}

}  // namespace kestrel
