// SPDX-License-Identifier: MIT
#include "ui/options_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/document.h"
#include "app/quoted.h"
#include "settings/render_options.h"
#include "pattern/palette.h"
#include "ui/busy_cursor.h"
#include "ui/standard_dialogs.h"

namespace ui {

const char kOptionsTitle[] = "Options\u2026";

namespace {

// What a change of the row's setting asks for: a new render, or nothing until the next save.
enum class Effect { Render, None };

// The group box that a row sits in.
// The preset sits below the settings it sets, so the first control is still the labels' choice.
enum class Group { Labels, Grid, Preset, Save };
constexpr Group kGroups[] = {Group::Labels, Group::Grid, Group::Preset, Group::Save};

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
  std::int32_t app::AppState::*given;  // set to 1 by a click: from then on the setting follows no other row; or null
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
  s.choosePalette(presets[static_cast<std::size_t>(index)]);
}

// The options a preset gives, on the defaults at the state's image size; the grid stays empty
// when it cannot be made at that size.
settings::RenderOptions presetOptions(const app::AppState& s, const settings::Preset& preset) {
  const settings::ParsedOptions parsed = settings::parseStartOptions(
      {"--preset", preset.name, "--width", std::to_string(s.image.width > 0 ? s.image.width : s.bitmapWidth),
       "--height", std::to_string(s.image.height > 0 ? s.image.height : s.bitmapHeight)});
  settings::RenderOptions o = parsed.options;
  if (!parsed.error.empty()) o.cellColumns = o.cellRows = o.givenCellWidth = o.givenCellHeight = 0;
  return o;
}

// The Options dialog's settings that the preset's options give.
struct PresetPart {
  pattern::CellLabels labels;
  std::int32_t fontColorAuto;
  pattern::LabelOrigin origin;
  pattern::GridRequest grid;
  pattern::CellMarks marks;
  std::int32_t subdivide;
  std::int32_t lineWidth;
  platform::COLORREF swatches[8];
};

PresetPart presetPart(const settings::RenderOptions& o) {
  PresetPart p{o.labels, o.fontColorAuto ? 1 : 0, o.origin, {o.cellColumns, o.cellRows, o.givenCellWidth, o.givenCellHeight},
               o.marks, o.subdivide, o.lineWidth, {}};
  std::copy(std::begin(o.swatches), std::end(o.swatches), p.swatches);
  return p;
}

PresetPart presetPart(const app::AppState& s) {
  PresetPart p{s.labels, s.fontColorAuto, s.origin, s.grid, s.marks, s.subdivide, s.lineWidth, {}};
  std::copy(std::begin(s.swatchColors), std::end(s.swatchColors), p.swatches);
  return p;
}

bool samePart(const PresetPart& a, const PresetPart& b) {
  return a.labels == b.labels && a.fontColorAuto == b.fontColorAuto && a.origin == b.origin &&
         a.grid.columns == b.grid.columns && a.grid.rows == b.grid.rows && a.grid.cellWidth == b.grid.cellWidth &&
         a.grid.cellHeight == b.grid.cellHeight && a.marks == b.marks && a.subdivide == b.subdivide &&
         a.lineWidth == b.lineWidth && std::equal(std::begin(a.swatches), std::end(a.swatches), std::begin(b.swatches));
}

// "(none)" first, then the presets by name.
std::vector<QString> presetItems() {
  std::vector<QString> items{QStringLiteral("(none)")};
  for (const settings::Preset& preset : settings::presets())
    items.push_back(QStringLiteral("%1 (%2)").arg(QString::fromLatin1(preset.name), QString::fromLatin1(preset.help)));
  return items;
}

// The preset whose settings the state holds, or "(none)".
int currentPreset(const app::AppState& s) {
  const auto all = settings::presets();
  for (std::size_t i = 0; i < all.size(); ++i)
    if (samePart(presetPart(presetOptions(s, all[i])), presetPart(s))) return static_cast<int>(i) + 1;
  return 0;
}

// A preset sets every setting of this dialog that it names, the others to their defaults, as
// --preset does on the command line; "(none)" puts them all back to their defaults.
void choosePreset(app::AppState& s, int index) {
  const auto all = settings::presets();
  if (index < 0 || index > static_cast<int>(all.size())) return;
  const std::int32_t saveCellMap = s.saveCellMap;
  s.setOptionDefaults();
  s.saveCellMap = saveCellMap;
  if (index == 0) {
    std::copy(std::begin(app::kDefaultSwatchColors), std::end(app::kDefaultSwatchColors), s.swatchColors);
    return;
  }
  const PresetPart p = presetPart(presetOptions(s, all[static_cast<std::size_t>(index) - 1]));
  s.labels = p.labels;
  s.fontColorAuto = p.fontColorAuto;
  s.origin = p.origin;
  s.grid = p.grid;
  s.marks = p.marks;
  s.subdivide = p.subdivide;
  s.lineWidth = p.lineWidth;
  std::copy(std::begin(p.swatches), std::end(p.swatches), s.swatchColors);
}

// A setting typed as a size "N" or "NxM" (1 to 2147483647 each), empty for none; shown as a
// line edit and read when editing finishes.
struct SizeRow {
  Group group;
  const char* label;
  const char* placeholder;  // what an empty field means
  const char* what;         // the value's name in a refusal
  int pattern::GridRequest::*first;
  int pattern::GridRequest::*second;
};

// A whole number in a range, shown as a spin box.
struct NumberRow {
  Group group;
  const char* label;
  int minimum;
  int maximum;
  std::int32_t app::AppState::*field;
};

const ChoiceRow kChoices[] = {
    {Group::Labels, "Labels:", labelItems,
     [](const app::AppState& s) { return s.labels == pattern::CellLabels::Coordinates ? 1 : 0; },
     [](app::AppState& s, int i) { s.chooseLabels(i == 1 ? pattern::CellLabels::Coordinates : pattern::CellLabels::Text); },
     Effect::Render},
    {Group::Labels, "Palette:", paletteItems, currentPalette, choosePalette, Effect::Render},
    {Group::Labels, "Row 1 of coordinates:", [] { return std::vector<QString>{QStringLiteral("Top"), QStringLiteral("Bottom (texture v upward)")}; },
     [](const app::AppState& s) { return s.origin == pattern::LabelOrigin::BottomLeft ? 1 : 0; },
     [](app::AppState& s, int i) { s.origin = i == 1 ? pattern::LabelOrigin::BottomLeft : pattern::LabelOrigin::TopLeft; },
     Effect::Render},
    // The items in the order of the flags' values: none, circles, orientation, both.
    {Group::Grid, "Marks:",
     [] {
       return std::vector<QString>{QStringLiteral("None"), QStringLiteral("Circles"), QStringLiteral("Orientation"),
                                   QStringLiteral("Circles and orientation")};
     },
     [](const app::AppState& s) { return static_cast<int>(s.marks); },
     [](app::AppState& s, int i) { s.marks = static_cast<pattern::CellMarks>(std::clamp(i, 0, 3)); },
     Effect::Render},
    {Group::Preset, "Preset:", presetItems, currentPreset, choosePreset, Effect::Render},
};

const SizeRow kSizes[] = {
    {Group::Grid, "Cells (columns x rows):", "from the text and repeat", "a number of columns C or CxR",
     &pattern::GridRequest::columns, &pattern::GridRequest::rows},
    {Group::Grid, "Cell size (pixels):", "from the text and repeat", "a cell size W or WxH",
     &pattern::GridRequest::cellWidth, &pattern::GridRequest::cellHeight},
};

const NumberRow kNumbers[] = {
    {Group::Grid, "Checker in each cell (N x N):", 1, 256, &app::AppState::subdivide},
};

// "N" or "NxM", each 1 to INT_MAX; 0 for a second value not given. Empty text is 0 x 0.
std::optional<std::pair<int, int>> parseSize(const std::string& text) {
  if (text.empty()) return std::pair{0, 0};
  const auto number = [](const char* begin, const char* end) -> std::optional<int> {
    int value = 0;
    const auto [at, error] = std::from_chars(begin, end, value);
    if (error != std::errc() || at != end || value < 1) return std::nullopt;
    return value;
  };
  const std::size_t x = text.find_first_of("xX");
  const char* begin = text.data();
  const char* end = begin + text.size();
  if (x == std::string::npos) {
    const auto first = number(begin, end);
    if (!first) return std::nullopt;
    return std::pair{*first, 0};
  }
  const auto first = number(begin, begin + x);
  const auto second = number(begin + x + 1, end);
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

QString sizeText(int first, int second) {
  if (first <= 0) return {};
  return second > 0 ? QStringLiteral("%1x%2").arg(first).arg(second) : QString::number(first);
}

const FlagRow kFlags[] = {
    {Group::Labels, "Automatic font colour (black or white on each swatch)", &app::AppState::fontColorAuto, Effect::Render,
     &app::AppState::fontColorGiven},
    {Group::Save, "Save the cell map beside the image (NAME.json)", &app::AppState::saveCellMap, Effect::None, nullptr},
};

const char* groupTitle(Group group) {
  switch (group) {
    case Group::Preset:
      return "Preset";
    case Group::Labels:
      return "Labels and colours";
    case Group::Grid:
      return "Grid";
    case Group::Save:
      break;
  }
  return "Save";
}

// A change of a row, as a main-dialog button makes it: the fields rewritten from the stored
// settings (the colour chips included), the image rebuilt, the panel and the preview repainted.
void applyChange(OptionsOwner& owner, Effect effect) {
  if (effect == Effect::None) return;
  BusyCursor busy;
  owner.settingsChanged();
}

// A new grid request, as a main-dialog button reads its fields: refused with a window-modal
// message when the image's size cannot be made of those cells, and then nothing changes.
void changeGrid(OptionsOwner& owner, const pattern::GridRequest& grid) {
  app::AppState& s = *app::g_state;
  const app::ImageFault fault = app::checkImage(s.image.width, s.image.height, s.repeat, s.shift, s.text, grid);
  if (fault != app::ImageFault::none) {
    const std::string message = app::imageFaultMessage(fault, s.image.width, s.image.height, s.repeat, s.text, grid);
    standardDialogs().showMessage(message.c_str(), "Warning");
    return;
  }
  s.grid = grid;
  applyChange(owner, Effect::Render);
}

// The tab order as the rows stand on the screen: group by group, row by row, then the buttons.
// The rows are made kind by kind, which would otherwise be their order.
template <std::size_t N>
void followScreenInTabOrder(QFormLayout* (&forms)[N], QDialogButtonBox* buttons) {
  QWidget* previous = nullptr;
  const auto chain = [&previous](QWidget* widget) {
    if (widget == nullptr || widget->focusPolicy() == Qt::NoFocus) return;
    if (previous != nullptr) QWidget::setTabOrder(previous, widget);
    previous = widget;
  };
  for (QFormLayout* form : forms) {
    if (form == nullptr) continue;
    for (int row = 0; row < form->rowCount(); ++row) {
      for (const QFormLayout::ItemRole role : {QFormLayout::LabelRole, QFormLayout::FieldRole, QFormLayout::SpanningRole})
        if (QLayoutItem* item = form->itemAt(row, role)) chain(item->widget());
    }
  }
  for (QAbstractButton* button : buttons->buttons()) chain(button);
}

}  // namespace

OptionsDialog::OptionsDialog(OptionsOwner& owner) : QDialog(owner.optionsParent()), owner_(owner) {
  setWindowTitle(QString::fromUtf8(kOptionsTitle));
  setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(this);
  QFormLayout* forms[std::size(kGroups)] = {};
  for (const Group group : kGroups) {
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
  for (const SizeRow& row : kSizes) {
    auto* edit = new QLineEdit(this);
    edit->setPlaceholderText(QString::fromLatin1(row.placeholder));
    forms[static_cast<int>(row.group)]->addRow(QString::fromLatin1(row.label), edit);
    connect(edit, &QLineEdit::editingFinished, this, [this, edit, &row] {
      const std::string text = edit->text().trimmed().toStdString();
      pattern::GridRequest grid = app::g_state->grid;
      const auto size = parseSize(text);
      if (!size) {
        const std::string message = app::quoted(text) + " is not " + row.what + ", each from 1 to 2147483647.";
        standardDialogs().showMessage(message.c_str(), "Warning");
      } else if (size->first != grid.*row.first || size->second != grid.*row.second) {
        grid.*row.first = size->first;
        grid.*row.second = size->second;
        changeGrid(owner_, grid);
      }
      loadSettings();
    });
    sizes_.push_back(edit);
  }
  for (const NumberRow& row : kNumbers) {
    auto* spin = new QSpinBox(this);
    spin->setRange(row.minimum, row.maximum);
    forms[static_cast<int>(row.group)]->addRow(QString::fromLatin1(row.label), spin);
    // Each step is a change; typing a number counts once the field is left or Enter pressed.
    spin->setKeyboardTracking(false);
    connect(spin, &QSpinBox::valueChanged, this, [this, &row](int value) {
      if (app::g_state->*row.field == value) return;
      app::g_state->*row.field = value;
      applyChange(owner_, Effect::Render);
      loadSettings();
    });
    numbers_.push_back(spin);
  }
  for (const FlagRow& row : kFlags) {
    auto* box = new QCheckBox(QString::fromLatin1(row.text), this);
    forms[static_cast<int>(row.group)]->addRow(box);
    connect(box, &QCheckBox::clicked, this, [this, &row](bool checked) {
      app::g_state->*row.field = checked ? 1 : 0;
      if (row.given != nullptr) app::g_state->*row.given = 1;
      applyChange(owner_, row.effect);
      loadSettings();
    });
    flags_.push_back(box);
  }
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  // Enter in a field applies the field (editingFinished) and presses no button, so the dialog
  // stays open; Esc and Close end it.
  for (QAbstractButton* button : buttons->buttons())
    if (auto* push = qobject_cast<QPushButton*>(button)) {
      push->setAutoDefault(false);
      push->setDefault(false);
    }
  followScreenInTabOrder(forms, buttons);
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
  for (std::size_t i = 0; i < sizes_.size(); ++i) {
    const QSignalBlocker quiet(sizes_[i]);
    sizes_[i]->setText(sizeText(s.grid.*kSizes[i].first, s.grid.*kSizes[i].second));
  }
  for (std::size_t i = 0; i < numbers_.size(); ++i) {
    const QSignalBlocker quiet(numbers_[i]);
    numbers_[i]->setValue(s.*kNumbers[i].field);
  }
}

void showOptionsDialog(OptionsOwner& owner) {
  OptionsDialog options(owner);
  options.exec();
}

}  // namespace ui
