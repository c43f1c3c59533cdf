// SPDX-License-Identifier: MIT
#include "ui/choosers.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "platform/codepage.h"
#include "platform/screen.h"
#include "ui/ansi_text.h"
#include "ui/standard_dialogs.h"

namespace ui {

namespace {

// A logical height is negative for an em height in pixels; the chooser speaks in points.
int logicalHeightOf(const QFont& font) {
  if (font.pixelSize() > 0) return -font.pixelSize();
  if (font.pointSizeF() > 0)
    return -static_cast<int>(std::lround(font.pointSizeF() * platform::screenDpiY() / 72.0));
  return 0;
}

// The chooser lists installed families only. A stored face that is not one of them (such as
// "Times New Roman", which fontconfig answers with a metric-compatible face) opens on the face
// that the image is drawn in, so that OK without a change keeps the image as it is, instead of
// on whatever family the chooser would fall back to.
QString chooserFamily(const char* face) {
  const QString name = fromWindows1252(face);
  if (QFontDatabase::hasFamily(name)) return name;
  platform::FontDescription description;
  description.height = -16;
  description.weight = 700;
  app::copyField(description.faceName, sizeof description.faceName, face);
  const std::unique_ptr<platform::Font> matched = platform::Font::create(description);
  return matched ? QString::fromUtf8(matched->familyName()) : name;
}

// The chooser tells families of the same name from different foundries apart as
// "Family [Foundry]"; a face name is the family alone.
QString faceOf(const QFont& font) {
  QString family = font.family();
  if (family.endsWith(u']')) {
    const qsizetype open = family.lastIndexOf(QStringLiteral(" ["));
    if (open > 0) family.truncate(open);
  }
  return family;
}

}  // namespace

int pickColor(QWidget* owner, platform::COLORREF& color) {
  const std::optional<QColor> chosen = standardDialogs().chooseColor(
      owner, QColor(platform::redOf(color), platform::greenOf(color), platform::blueOf(color)));
  if (!chosen || !chosen->isValid()) return 0;
  color = platform::rgb(static_cast<std::uint8_t>(chosen->red()),
                        static_cast<std::uint8_t>(chosen->green()),
                        static_cast<std::uint8_t>(chosen->blue()));
  return 1;
}

QFont storedChooserFont(const app::AppState& state) {
  QFont font(chooserFamily(state.fontFace));
  font.setWeight(QFont::Bold);
  if (state.fontStyle[0] != '\0') font.setStyleName(fromWindows1252(state.fontStyle));
  if (state.fontHeight != 0)
    font.setPointSizeF(std::abs(state.fontHeight) * 72.0 / platform::screenDpiY());
  return font;
}

std::unique_ptr<platform::Font> chooseTextFont(QWidget* owner) {
  if (owner == nullptr || app::g_state == nullptr) return nullptr;
  app::AppState& s = *app::g_state;
  const std::optional<QFont> chosen = standardDialogs().chooseFont(owner, storedChooserFont(s));
  if (!chosen) return nullptr;

  app::copyField(s.fontFace, sizeof s.fontFace, toWindows1252(faceOf(*chosen)).c_str());
  s.fontHeight = logicalHeightOf(*chosen);
  app::copyField(s.fontStyle, sizeof s.fontStyle,
                 toWindows1252(QFontDatabase::styleString(*chosen)).c_str());

  platform::FontDescription description;
  description.height = s.fontHeight;
  description.weight = chosen->weight();
  description.italic = chosen->italic();
  description.underline = chosen->underline();
  description.strikeOut = chosen->strikeOut();
  app::copyField(description.faceName, sizeof description.faceName, s.fontFace);
  return platform::Font::create(description);
}

}  // namespace ui
