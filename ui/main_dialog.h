// SPDX-License-Identifier: MIT
#pragma once
// The main dialog, built from dialog template 102: every setting of the pattern, the thumbnail
// panel and the command buttons. Every control's command reaches mainDialogProc by its id; the
// dialog itself only converts and shows.
#include <QDialog>
#include <QHash>

#include "platform/bitmap.h"
#include "platform/color.h"
#include "ui/options_dialog.h"
#include "ui/preview_window.h"

class QAbstractButton;
class QLineEdit;
class QScreen;

namespace ui {

class MainDialog : public QDialog, public OptionsOwner {
 public:
  // Builds the controls, fills them from g_state (which must exist), centres the dialog on the
  // primary screen and puts the focus on "Save...".
  MainDialog();

  // The control with this id; null when there is none.
  QWidget* control(int id) const { return controls_.value(id, nullptr); }
  QLineEdit* field(int id) const;
  QAbstractButton* button(int id) const;

  // The Options dialog's owner.
  QWidget* optionsParent() override { return this; }
  void settingsChanged() override;

 protected:
  // Esc and the close box end the dialog as Quit does.
  void reject() override;
  // The context menu of the dialog and of every control that has none of its own (the
  // thumbnail, the buttons): "Options…".
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  void buildControls();
  QHash<int, QWidget*> controls_;
};

// The colour chips shown on the colour buttons: 0 font colour (211), 1 line colour (212), 2 to 9
// swatches 1 to 8 (301 to 308). The table owns them; a button only shows a copy.
inline constexpr int kColorChipCount = 10;
inline constexpr int kColorChipWidth = 49;
inline constexpr int kColorChipHeight = 13;
extern platform::BitmapHandle g_colorChips[kColorChipCount];

// Runs the command with this id. Ids that are no command do nothing. Returns 1 when the id is a
// command of the dialog, else 0.
int mainDialogProc(MainDialog& dialog, int commandId);

// Writes every setting of g_state into the controls and renews the colour chips. 0 and nothing
// done for a null dialog, else 1.
int loadControls(MainDialog* dialog);
// Reads Width and Height into bitmapWidth and bitmapHeight. Always 1.
int readBitmapSize(MainDialog* dialog);
// Reads Repeat, Shift and Text into repeat, shift, text and textLength.
void readPatternOptions(MainDialog* dialog);
// Reads every field, shows the stored values, re-renders at the image's current size and
// repaints the panel. When the fields give a pattern that cannot be made at that size, or the
// render gives none, says why in a message and returns 0; the image then stays as it was (the
// fields are stored and shown all the same). Else 1.
// With Render::WhenChanged, an image that already holds the pattern of the stored settings is
// kept as it is instead of drawn again beside itself (the bytes would be the same).
enum class Render { Always, WhenChanged };
int syncFromControls(MainDialog* dialog, Render render = Render::Always);

// Paints the whole thumbnail panel of `dialog` at once; does nothing without a state, dialog or
// panel.
void drawPreviewPanel(MainDialog* dialog);
// What every command that changed the image ends with: the panel repainted, then an open preview
// window fitted to the image and repainted (brought to the front with the focus, or not, as
// `focus` says), then, when the render gave no pattern, the reason.
void showChangedImage(MainDialog* dialog, PreviewFocus focus = PreviewFocus::Take);
// Says in a message why the last render gave no pattern.
void reportUndrawnPattern();

// The command of a colour button on its own setting (fontColor, lineColor or a swatch): after a
// confirmed choice, even of the same colour, the colour is stored, every field rewritten from the
// stored settings, the image re-rendered and the panel and an open preview window repainted. A
// cancel changes and repaints nothing, so typed but unapplied values stay in their fields.
// 1 when the colour was confirmed, else 0.
int changeColorSetting(MainDialog* dialog, platform::COLORREF& setting);
// changeColorSetting on swatch `index` (0 to 7), the command of button 301 + index. Always 1.
int changeSwatchColor(MainDialog* dialog, int index);

// Moves `window` so that it is centred over the screen `over`, kept on that screen. 0 when
// either is null, else 1.
int centerWindow(QWidget* window, QScreen* over);
// One axis of centring: the start of a window of `size` centred over [overStart, overStart +
// overSize), the half-pixel truncated toward zero, then pushed back onto [0, screenSize).
int centeredOrigin(int overStart, int overSize, int size, int screenSize);

// Takes the image off colour button `id` and deletes the chip that it showed.
void clearButtonImage(MainDialog* dialog, int id);
// Shows a copy of `bitmap` (which stays the caller's) on colour button `id` in place of whatever
// it showed; a null bitmap leaves the button without image.
void setButtonImage(MainDialog* dialog, int id, const platform::Bitmap* bitmap);
// Deletes the ten chips.
void releaseColorChips();

}  // namespace ui
