// SPDX-License-Identifier: MIT
#pragma once
// Dialog template 102, the main window, as plain data in dialog units: the dialog's frame and
// its 48 controls in template order, which is also the tab order of those that take the focus.
#include <cstddef>
#include <span>

namespace res {

inline constexpr int kMainDialogTemplateId = 102;

// Control ids; each is also the command id that the control sends. -1 marks a control that is
// never addressed.
namespace id {
inline constexpr int kNone = -1;
inline constexpr int kQuit = 2;
inline constexpr int kResetAll = 201;
inline constexpr int kSave = 202;
inline constexpr int kPreview = 203;
inline constexpr int kApply = 204;
inline constexpr int kFontChange = 206;
inline constexpr int kFontColor = 211;
inline constexpr int kLineColor = 212;
inline constexpr int kSwatch1 = 301;  // swatches 1 to 8 are 301 to 308
inline constexpr int kSwatch8 = 308;
inline constexpr int kPreviewPanel = 402;
inline constexpr int kFontName = 3006;
inline constexpr int kDrawLines = 3010;
inline constexpr int kDrawText = 3011;
inline constexpr int kRepeat = 3012;
inline constexpr int kText = 3013;
inline constexpr int kShift = 3014;
inline constexpr int kCount = 3015;
inline constexpr int kWidth = 4001;
inline constexpr int kHeight = 4002;
}  // namespace id

enum class ControlKind {
  PushButton,
  ColorButton,   // a push button that shows a colour chip instead of its text
  CheckBox,      // toggles itself when clicked
  GroupBox,
  LabelRight,
  LabelLeft,
  OwnerDrawPanel,  // sunken one-pixel edge; its owner paints the inside
  Edit,
  ReadOnlyEdit,
};

// Whether a control of this kind is a tab stop.
constexpr bool isTabStop(ControlKind kind) {
  switch (kind) {
    case ControlKind::PushButton:
    case ControlKind::ColorButton:
    case ControlKind::CheckBox:
    case ControlKind::Edit:
    case ControlKind::ReadOnlyEdit:
      return true;
    default:
      return false;
  }
}

struct ControlTemplate {
  ControlKind kind;
  int id;
  const char* text;  // "" for none
  int x;
  int y;
  int width;
  int height;
};

struct DialogTemplate {
  int x;
  int y;
  int width;
  int height;
  const char* caption;
  const char* fontFace;  // the face whose base units the template was laid out in
  int fontPointSize;
  std::span<const ControlTemplate> controls;
};

// Template 102.
const DialogTemplate& mainDialogTemplate();

}  // namespace res
