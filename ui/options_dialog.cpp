#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cstring>
#include <iterator>

#include "app/app_state.h"
#include "app/document.h"
#include "pattern/palette.h"
#include "ui/busy_cursor.h"
#include "ui/main_dialog.h"

namespace ui {

const char kOptionsTitle[] = "Options\u2026";

namespace {

// What a change of the row's setting asks for: a new render, or nothing until the next save.
enum class Effect { Render, None };

// The group box that a row sits in.
enum class Group { Labels, Save };

// A setting with a fixed list of values, shown as a combo box.
struct ChoiceRow {
  Group group;
  const char* label;
  std::vector<QString> (*items)();
  int (*current)(const app::AppState&);  // the index of the item that the state holds
  void (*choose)(app::AppState&, int);   // stores the item chosen
  Effect effect;
};

// A setting that is on or off, shown as a check box.
struct FlagRow {
  Group group;
  const char* text;
  std::int32_t app::AppState::*field;
  Effect effect;
};

std::vector<QString> labelItems() { return {QStringLiteral("Text"), QStringLiteral("Coordinates")}; }

// The presets by name, and one more entry for swatches that match none of them.
std::vector<QString> paletteItems() {
  std::vector<QString> items;
  for (const pattern::PalettePreset& preset : pattern::palettePresets()) items.push_back(QString::fromLatin1(preset.name));
  items.push_back(QStringLiteral("(own colours)"));
  return items;
}

int currentPalette(const app::AppState& s) {
  const auto presets = pattern::palettePresets();
  for (std::size_t i = 0; i < presets.size(); ++i)
    if (std::equal(std::begin(s.swatchColors), std::end(s.swatchColors), std::begin(presets[i].swatches)))
      return static_cast<int>(i);
  return static_cast<int>(presets.size());
}

// A preset gives the eight swatches and, as with --palette, its font colour choice.
void choosePalette(app::AppState& s, int index) {
  const auto presets = pattern::palettePresets();
  if (index < 0 || index >= static_cast<int>(presets.size())) return;
  const pattern::PalettePreset& preset = presets[static_cast<std::size_t>(index)];
  std::copy(std::begin(preset.swatches), std::end(preset.swatches), s.swatchColors);
  s.fontColorAuto = preset.fontColor == pattern::FontColorChoice::Contrasting ? 1 : 0;
}

const ChoiceRow kChoices[] = {
    {Group::Labels, "Labels:", labelItems,
     [](const app::AppState& s) { return s.labels == pattern::CellLabels::Coordinates ? 1 : 0; },
     [](app::AppState& s, int i) { s.labels = i == 1 ? pattern::CellLabels::Coordinates : pattern::CellLabels::Text; },
     Effect::Render},
    {Group::Labels, "Palette:", paletteItems, currentPalette, choosePalette, Effect::Render},
};

const FlagRow kFlags[] = {
    {Group::Labels, "Automatic font colour (black or white on each swatch)", &app::AppState::fontColorAuto, Effect::Render},
    {Group::Save, "Save the cell map beside the image (NAME.json)", &app::AppState::saveCellMap, Effect::None},
};

const char* groupTitle(Group group) { return group == Group::Labels ? "Labels and colours" : "Save"; }

// A change of a row, as a main-dialog button makes it: the fields rewritten from the stored
// settings (the colour chips included), the image rebuilt, the panel and the preview repainted.
void applyChange(MainDialog& dialog, Effect effect) {
  if (effect == Effect::None) return;
  BusyCursor busy;
  loadControls(&dialog);
  app::refreshDocument();
  showChangedImage(&dialog);
}

}  // namespace

OptionsDialog::OptionsDialog(MainDialog& owner) : QDialog(&owner), owner_(owner) {
  setWindowTitle(QString::fromUtf8(kOptionsTitle));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  QFormLayout* forms[2] = {};
  for (const Group group : {Group::Labels, Group::Save}) {
    auto* box = new QGroupBox(QString::fromLatin1(groupTitle(group)), this);
    forms[static_cast<int>(group)] = new QFormLayout(box);
    layout->addWidget(box);
  }
  for (const ChoiceRow& row : kChoices) {
    auto* combo = new QComboBox(this);
    for (const QString& item : row.items()) combo->addItem(item);
    forms[static_cast<int>(row.group)]->addRow(QString::fromLatin1(row.label), combo);
    connect(combo, &QComboBox::activated, this, [this, &row](int index) {
      row.choose(*app::g_state, index);
      applyChange(owner_, row.effect);
      loadSettings();
    });
    choices_.push_back(combo);
  }
  for (const FlagRow& row : kFlags) {
    auto* box = new QCheckBox(QString::fromLatin1(row.text), this);
    forms[static_cast<int>(row.group)]->addRow(box);
    connect(box, &QCheckBox::clicked, this, [this, &row](bool checked) {
      app::g_state->*row.field = checked ? 1 : 0;
      applyChange(owner_, row.effect);
      loadSettings();
    });
    flags_.push_back(box);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  loadSettings();
}

void OptionsDialog::loadSettings() {
  const app::AppState& s = *app::g_state;
  for (std::size_t i = 0; i < choices_.size(); ++i) {
    const QSignalBlocker quiet(choices_[i]);
    choices_[i]->setCurrentIndex(kChoices[i].current(s));
  }
  for (std::size_t i = 0; i < flags_.size(); ++i) {
    const QSignalBlocker quiet(flags_[i]);
    flags_[i]->setChecked(s.*kFlags[i].field == 1);
  }
}

void showOptionsDialog(MainDialog& dialog) {
  OptionsDialog options(dialog);
  options.exec();
}

}  // namespace ui
