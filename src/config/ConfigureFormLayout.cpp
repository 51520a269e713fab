#include "config/ConfigureFormLayout.h"

#include <stdexcept>

namespace kestrel {
namespace {

using K = TConfigureControlKind;
using H = TConfigureHandler;
constexpr int kEdit = 21;    // an edit's height
constexpr int kUpDown = 17;  // an up-down's width
constexpr int kButton = 27;  // a push button's height

// Columns: kind, id, name, container, place, caption, handler, range, edit shown.
const TConfigureLayoutControl kLayout[] = {
    {K::Panel, kPanel1, "Panel1", kNoControlId, {4, 4, 546, 92}, ""},
    {K::Group, kGrpComm, "grpComm", kPanel1, {6, 4, 534, 82}, "通讯参数"},
    {K::LabeledEdit, kHostIp, "lbledtHostIp", kGrpComm, {16, 46, 140, kEdit}, "连接地址(主):"},
    {K::LabeledEdit, kHostPort, "lbledtHostPort", kGrpComm, {172, 46, 80, kEdit}, "连接端口(主):"},
    {K::LabeledEdit,
     kBakServer,
     "lbledtBakServer",
     kGrpComm,
     {268, 46, 140, kEdit},
     "连接地址(备):"},
    {K::Button, kTest, "btntest", kGrpComm, {428, 43, 90, kButton}, "测试连接", H::btntestClick},

    {K::Group, kGrpZ7z8, "grpZ7z8", kNoControlId, {4, 100, 546, 196}, "其他参数设置"},
    {K::Label, kNoControlId, "", kGrpZ7z8, {16, 27, 0, 0}, "通讯超时时间(秒)"},
    {K::Edit, kCommTimeOut, "edtCommTimeOut", kGrpZ7z8, {150, 24, 60, kEdit}, "", H::edtKeyPress},
    {K::UpDown,
     kCommTimeOutUpDown,
     "udCommTimeOut",
     kGrpZ7z8,
     {210, 24, kUpDown, kEdit},
     "",
     H::None,
     &kCommTimeOutRange,
     kCommTimeOut},
    {K::Label, kNoControlId, "", kGrpZ7z8, {16, 55, 0, 0}, "每笔请求发送后，等待"},
    {K::Edit,
     kEntSendedWait,
     "edtEntSendedWait",
     kGrpZ7z8,
     {150, 52, 60, kEdit},
     "",
     H::edtKeyPress},
    {K::UpDown,
     kEntSendedWaitUpDown,
     "udEntSendedWait",
     kGrpZ7z8,
     {210, 52, kUpDown, kEdit},
     "",
     H::None,
     &kEntSendedWaitRange,
     kEntSendedWait},
    {K::Label, kNoControlId, "", kGrpZ7z8, {234, 55, 0, 0}, "毫秒"},
    {K::Label, kNoControlId, "", kGrpZ7z8, {16, 83, 0, 0}, "没有任何请求时，等待"},
    {K::Edit, kNoEntWait, "edtNoEntWait", kGrpZ7z8, {150, 80, 60, kEdit}, "", H::edtKeyPress},
    {K::UpDown,
     kNoEntWaitUpDown,
     "udNoEntWait",
     kGrpZ7z8,
     {210, 80, kUpDown, kEdit},
     "",
     H::None,
     &kNoEntWaitRange,
     kNoEntWait},
    {K::Label, kNoControlId, "", kGrpZ7z8, {234, 83, 0, 0}, "毫秒"},
    {K::Label, kNoControlId, "", kGrpZ7z8, {16, 117, 0, 0}, "请求文件目录："},
    {K::Edit, kRequest, "edtrequest", kGrpZ7z8, {110, 114, 380, kEdit}, "", H::edtrequestKeyPress},
    {K::Button,
     kSelectRequestDir,
     "btnSelectRequestDir",
     kGrpZ7z8,
     {494, 114, 30, kEdit},
     "...",
     H::btnSelectRequestDirClick},
    {K::Label, kNoControlId, "", kGrpZ7z8, {16, 145, 0, 0}, "应答文件目录："},
    {K::Edit,
     kResponse,
     "edtresponse",
     kGrpZ7z8,
     {110, 142, 380, kEdit},
     "",
     H::edtresponseKeyPress},
    {K::Button,
     kSelectResponseDir,
     "btnSelectResponseDir",
     kGrpZ7z8,
     {494, 142, 30, kEdit},
     "...",
     H::btnSelectResponseDirClick},
    {K::Label, kNoControlId, "", kGrpZ7z8, {16, 173, 0, 0}, "标的文件目录："},
    {K::Edit, kBD, "edtbd", kGrpZ7z8, {110, 170, 380, kEdit}, "", H::edtbdKeyPress},
    {K::Button,
     kSelectBDDir,
     "btnSelectBDDir",
     kGrpZ7z8,
     {494, 170, 30, kEdit},
     "...",
     H::btnSelectBDDirClick},

    // Above the page's bottom edge: the tabs take their height off the form's 361.
    {K::Button, kOk, "btn1", kNoControlId, {360, 300, 90, kButton}, "确定", H::btn1Click},
    {K::Button, kCancel, "btn2", kNoControlId, {460, 300, 90, kButton}, "取消", H::btn2Click},
};

}  // namespace

std::span<const TConfigureLayoutControl> ConfigureFormLayout() { return kLayout; }

const TConfigureLayoutControl& ConfigureControl(TConfigureControlId id) {
  for (const TConfigureLayoutControl& control : kLayout) {
    if (control.Id == id && id != kNoControlId) return control;
  }
  throw std::logic_error("no such control of the configuration dialog");
}

const TConfigureLayoutControl* UpDownShowing(TConfigureControlId edit) {
  for (const TConfigureLayoutControl& control : kLayout) {
    if (control.Kind == TConfigureControlKind::UpDown && control.Associate == edit) return &control;
  }
  return nullptr;
}

TConfigureRect PlaceOnPage(const TConfigureLayoutControl& control) {
  TConfigureRect place = control.Place;
  for (TConfigureControlId container = control.Container; container != kNoControlId;) {
    const TConfigureLayoutControl& outer = ConfigureControl(container);
    place.Left += outer.Place.Left;
    place.Top += outer.Place.Top;
    container = outer.Container;
  }
  return place;
}

}  // namespace kestrel
