// SPDX-License-Identifier: MIT
#pragma once
// The colour and font choosers as the font "Change..." button and the ten colour buttons run them:
// each asks the user and gives back the answer.
#include <memory>

#include "platform/color.h"
#include "platform/font.h"

class QFont;
class QWidget;
namespace app {
struct AppState;
}

namespace ui {

// Runs the colour chooser owned by `owner`, opening on `color`. 1 when the user confirmed, with
// the chosen colour in `color`; 0 for a cancel, and `color` is then left alone.
int pickColor(QWidget* owner, platform::COLORREF& color);

// Runs the font chooser owned by `owner`, opening on the stored face, height and style. On OK
// stores the face (Windows-1252, a character without a byte there as '?', cut to 31 bytes), the
// height (negative: an em height in pixels) and the style name, and returns a new font made from
// the choice, or null when none can be made. Null and nothing changed for a cancel, a null owner
// or no state.
std::unique_ptr<platform::Font> chooseTextFont(QWidget* owner);

// The chooser's view of the stored font settings: face, weight 700, the stored style name, and
// the stored height as a point size at the screen's resolution.
QFont storedChooserFont(const app::AppState& state);

}  // namespace ui
