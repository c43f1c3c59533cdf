#pragma once
// The commands of the font "Change..." button and the ten colour buttons: they run the colour and
// font choosers and, after a confirmed choice, store it and re-render.
#include <memory>

#include "platform/color.h"
#include "platform/font.h"

class MainDialog;
class QFont;
class QWidget;
struct AppState;

// Runs the colour chooser owned by `owner`, opening on `color`. 1 when the user confirmed, with
// the chosen colour in `color`; 0 for a cancel, and `color` is then left alone.
int pickColor(QWidget* owner, COLORREF& color);

// The command of a colour button on its own setting (fontColor, lineColor or a swatch): after a
// confirmed choice, even of the same colour, the colour is stored, every field rewritten from the
// stored settings, the image re-rendered and the panel and an open preview window repainted. A
// cancel changes and repaints nothing, so typed but unapplied values stay in their fields.
// 1 when the colour was confirmed, else 0.
int changeColorSetting(MainDialog* dialog, COLORREF& setting);
// changeColorSetting on swatch `index` (0 to 7), the command of button 301 + index. Always 1.
int changeSwatchColor(MainDialog* dialog, int index);

// Runs the font chooser owned by `owner`, opening on the stored face, height and style. On OK
// stores the face (Windows-1252, a character without a byte there as '?', cut to 31 bytes), the
// height (negative: an em height in pixels) and the style name, and returns a new font made from
// the choice, or null when none can be made. Null and nothing changed for a cancel, a null owner
// or no state.
std::unique_ptr<platform::Font> chooseTextFont(QWidget* owner);

// The chooser's view of the stored font settings: face, weight 700, the stored style name, and
// the stored height as a point size at the screen's resolution.
QFont storedChooserFont(const AppState& state);
