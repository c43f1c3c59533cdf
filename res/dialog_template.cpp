// SPDX-License-Identifier: MIT
#include "res/dialog_template.h"

#include "res/home_address.h"
#include "res/version.h"

namespace res {
namespace {

using K = ControlKind;

// Holds the main window as two linked constant tables: the frame with its caption and font, and
// the controls in it. The frame views the control rows through a span instead of copying them,
// which works because both have static storage, and the rows have to be declared first. Row order
// does not follow the screen: Apply stands right after the Height field, though it is drawn below
// the Preview button. Labels and group boxes carry kNone, while the swatch buttons use plain
// numbers that have to stay within kSwatch1 to kSwatch8. A control has to end inside 357 by 306;
// the furthest edges now are 350 and 300.
constexpr ControlTemplate kControls[] = {
    {K::PushButton, id::kSave, "Save...", 300, 10, 50, 14},
    {K::PushButton, id::kQuit, "Quit", 300, 30, 50, 14},
    {K::PushButton, id::kResetAll, "Reset All", 300, 50, 50, 14},
    {K::PushButton, id::kPreview, "Preview", 300, 70, 50, 14},
    {K::GroupBox, id::kNone, "Preview", 5, 5, 160, 120},
    {K::OwnerDrawPanel, id::kPreviewPanel, "", 15, 20, 120, 90},
    {K::GroupBox, id::kNone, "Text Options", 5, 130, 160, 60},
    {K::ReadOnlyEdit, id::kFontName, "", 15, 145, 80, 12},
    {K::PushButton, id::kFontChange, "Change...", 105, 145, 50, 14},
    {K::GroupBox, id::kNone, "Color Options", 175, 130, 115, 170},
    {K::LabelRight, id::kNone, "Swatch 1:", 180, 147, 37, 8},
    {K::ColorButton, 301, "Change...", 225, 145, 50, 14},
    {K::LabelRight, id::kNone, "Swatch 2:", 185, 167, 32, 8},
    {K::ColorButton, 302, "Change...", 225, 164, 50, 14},
    {K::GroupBox, id::kNone, "Bitmap Options", 175, 5, 115, 120},
    {K::LabelRight, id::kNone, "Width:", 180, 20, 25, 8},
    {K::Edit, id::kWidth, "", 210, 18, 40, 12},
    {K::LabelRight, id::kNone, "Height:", 180, 36, 25, 8},
    {K::Edit, id::kHeight, "", 210, 34, 40, 12},
    {K::PushButton, id::kApply, "Apply", 300, 90, 50, 14},
    {K::LabelLeft, id::kNone, "Font color:", 15, 168, 35, 8},
    {K::ColorButton, id::kFontColor, "Change...", 55, 165, 50, 14},
    {K::GroupBox, id::kNone, "Line Options", 5, 265, 160, 35},
    {K::LabelLeft, id::kNone, "Line color:", 13, 279, 35, 8},
    {K::ColorButton, id::kLineColor, "Change...", 50, 276, 50, 14},
    {K::CheckBox, id::kDrawLines, "Draw lines", 110, 281, 45, 8},
    {K::CheckBox, id::kDrawText, "Draw text", 115, 170, 45, 8},
    {K::LabelRight, id::kNone, "Repeat:", 10, 227, 25, 8},
    {K::Edit, id::kRepeat, "", 40, 225, 60, 12},
    {K::LabelRight, id::kNone, "Text:", 15, 212, 20, 8},
    {K::Edit, id::kText, "", 40, 210, 60, 12},
    {K::GroupBox, id::kNone, "Pattern Options", 5, 195, 160, 65},
    {K::LabelRight, id::kNone, "Shift:", 10, 243, 25, 8},
    {K::Edit, id::kShift, "", 40, 241, 60, 12},
    {K::LabelRight, id::kNone, "Swatch 3:", 185, 185, 32, 8},
    {K::ColorButton, 303, "Change...", 225, 183, 50, 14},
    {K::LabelRight, id::kNone, "Swatch 4:", 185, 204, 32, 8},
    {K::ColorButton, 304, "Change...", 225, 202, 50, 14},
    {K::LabelRight, id::kNone, "Swatch 5:", 185, 224, 32, 8},
    {K::ColorButton, 305, "Change...", 225, 221, 50, 14},
    {K::LabelRight, id::kNone, "Swatch 6:", 185, 243, 32, 8},
    {K::ColorButton, 306, "Change...", 225, 240, 50, 14},
    {K::LabelRight, id::kNone, "Swatch 7:", 185, 262, 32, 8},
    {K::ColorButton, 307, "Change...", 225, 259, 50, 14},
    {K::LabelRight, id::kNone, "Swatch 8:", 185, 282, 32, 8},
    {K::ColorButton, 308, "Change...", 225, 278, 50, 14},
    {K::LabelLeft, id::kNone, "Count:", 109, 213, 20, 8},
    {K::ReadOnlyEdit, id::kCount, "", 135, 210, 20, 12},
};

// The web address is a reserved example domain, so the caption points at no one.
constexpr DialogTemplate kMainDialog = {
    0, 0, 357, 306, "Parquetta v" PARQUETTA_VERSION " - " PARQUETTA_HOME_ADDRESS, "MS Sans Serif", 8, kControls,
};

}  // namespace

// Hands out a reference to the one constant, so nothing is copied or built on a call, and the
// reference, its text pointers and its control span stay valid for the whole run. The caption is
// joined from adjacent string literals at compile time, so both macros in it have to expand to
// literals, not to variables.
const DialogTemplate& mainDialogTemplate() { return kMainDialog; }

}  // namespace res
