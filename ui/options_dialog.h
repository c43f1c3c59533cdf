// SPDX-License-Identifier: MIT
#pragma once
// The "Options…" dialog: the settings that the main dialog has no control for (a preset of them,
// from the one table --preset reads; what the cells show and where their row 1 is, the palette,
// the automatic font colour, the grid apart from the text with its marks and checker, and for
// Save the cell map). Each control
// is one row of a table, and a change acts as a main-dialog button does: the setting is stored,
// the image rebuilt, and the thumbnail and an open preview window follow. It opens window-modal
// over the main dialog, from its context menu (also on the thumbnail) or from Ctrl+O.
#include <QDialog>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QSpinBox;

namespace ui {

// What the Options dialog asks of the window it opens over, and all it knows of it.
class OptionsOwner {
 public:
  // The window the dialog opens over, window-modal.
  virtual QWidget* optionsParent() = 0;
  // A setting was stored: the owner's controls show the stored settings again, the image is
  // rebuilt and what shows it repainted, the keyboard staying in the Options dialog.
  virtual void settingsChanged() = 0;

 protected:
  ~OptionsOwner() = default;
};

class OptionsDialog : public QDialog {
 public:
  explicit OptionsDialog(OptionsOwner& owner);

  // Every control shows the stored setting again.
  void loadSettings();

  // The controls in table order: a combo box per choice row (labels, palette, row 1, marks,
  // preset), a
  // line edit per size row (cells, cell size), a spin box per number row (the checker), a check
  // box per flag row (automatic font colour, cell map).
  const std::vector<QComboBox*>& choices() const { return choices_; }
  const std::vector<QLineEdit*>& sizes() const { return sizes_; }
  const std::vector<QSpinBox*>& numbers() const { return numbers_; }
  const std::vector<QCheckBox*>& flags() const { return flags_; }

 private:
  OptionsOwner& owner_;
  std::vector<QComboBox*> choices_;
  std::vector<QLineEdit*> sizes_;
  std::vector<QSpinBox*> numbers_;
  std::vector<QCheckBox*> flags_;
};

// The menu entry's and the dialog's title.
extern const char kOptionsTitle[];

// Runs the Options dialog over its owner until it is closed.
void showOptionsDialog(OptionsOwner& owner);

}  // namespace ui
