// SPDX-License-Identifier: MIT
#include "ui/dialog_keys.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstring>
#include <iterator>

#include "res/home_address.h"

namespace ui {

namespace {

// Each caption's mnemonic: the first occurrence of the letter in it, in any case. No two share
// a letter, and none is taken by a field's own editing keys.
struct Mnemonic {
  // Compared whole and with case, so a caption reworded in the dialog loses its mnemonic until its
  // entry here is reworded too.
  const char* caption;
  // Lower case or a digit: only the caption's side is lowered before the comparison, so a capital
  // here would never match.
  char letter;
};

constexpr Mnemonic kMnemonics[] = {
    {"Save...", 's'},      {"Quit", 'q'},        {"Reset All", 'r'},  {"Preview", 'p'},
    {"Apply", 'a'},        {"Change...", 'c'},   {"Draw lines", 'l'}, {"Draw text", 't'},
    {"Width:", 'w'},       {"Height:", 'h'},     {"Text:", 'x'},      {"Repeat:", 'e'},
    {"Shift:", 'f'},       {"Font color:", 'o'}, {"Line color:", 'i'}, {"Count:", 'u'},
    {"Swatch 1:", '1'},    {"Swatch 2:", '2'},   {"Swatch 3:", '3'},  {"Swatch 4:", '4'},
    {"Swatch 5:", '5'},    {"Swatch 6:", '6'},   {"Swatch 7:", '7'},  {"Swatch 8:", '8'},
};

char lowered(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

QString captionWithMnemonic(const char* caption) {
  QString text = QString::fromLatin1(caption);
  // A literal '&' is doubled so that the toolkit shows it instead of taking it for a mnemonic
  // mark.
  text.replace(QLatin1Char('&'), QStringLiteral("&&"));
  for (const Mnemonic& m : kMnemonics) {
    if (std::strcmp(m.caption, caption) != 0) continue;
    // The index into `caption` also fits `text`, since Latin-1 gives one QChar per byte and no
    // caption in the table holds an '&' to double. "Repeat:" with 'e' stops at index 1 and gives
    // "R&epeat:"; "Text:" with 'x' gives "Te&xt:".
    for (std::size_t i = 0; caption[i] != '\0'; ++i)
      if (lowered(caption[i]) == m.letter) return text.insert(static_cast<qsizetype>(i), QLatin1Char('&'));
  }
  return text;
}

QString colorName(platform::COLORREF color) {
  // Two hex digits per component, padded with '0': red 0, green 10, blue 255 gives "#000aff", then
  // "#000AFF". The braces widen each component to int so that it is formatted as a number.
  return QStringLiteral("#%1%2%3")
      .arg(int{platform::redOf(color)}, 2, 16, QLatin1Char('0'))
      .arg(int{platform::greenOf(color)}, 2, 16, QLatin1Char('0'))
      .arg(int{platform::blueOf(color)}, 2, 16, QLatin1Char('0'))
      .toUpper();
}

QString keysHelpText() {
  // The Alt rows repeat letters of kMnemonics by hand, so a letter changed there has to be changed
  // here as well.
  return QStringLiteral(
             "<p><b>Keys of the dialog</b></p>"
             "<table cellspacing='4'>"
             "<tr><td>Ctrl+S</td><td>Save...</td></tr>"
             "<tr><td>Ctrl+Q, Esc</td><td>Quit</td></tr>"
             "<tr><td>Ctrl+O, Menu key</td><td>Options\u2026</td></tr>"
             "<tr><td>F1</td><td>this help</td></tr>"
             "<tr><td>Alt+S, Q, R, P, A</td><td>Save..., Quit, Reset All, Preview, Apply</td></tr>"
             "<tr><td>Alt+C</td><td>Change... the font</td></tr>"
             "<tr><td>Alt+L, Alt+T</td><td>Draw lines, Draw text</td></tr>"
             "<tr><td>Alt+W, H, X, E, F</td><td>to the Width, Height, Text, Repeat or Shift field</td></tr>"
             "<tr><td>Alt+O, Alt+I</td><td>to the font colour or the line colour</td></tr>"
             "<tr><td>Alt+1 to Alt+8</td><td>to swatch 1 to 8</td></tr>"
             "<tr><td>Tab, Shift+Tab</td><td>to the next or the previous control</td></tr>"
             "<tr><td>Space, Enter</td><td>press the button that has the focus</td></tr>"
             "</table>"
             "<p>A typed value counts once a command reads the fields (Apply, Save..., Preview).</p>"
             "<p>The README, README.md, is at the top of the program's source tree and on the web at "
             "%1.</p>")
      .arg(QStringLiteral(PARQUETTA_HOME_ADDRESS));
}

void showKeysHelp(QWidget* owner) {
  // Lives on the stack: exec() returns only once the window is closed, and the layout, label and
  // buttons, being its children, are deleted with it.
  QDialog help(owner);
  help.setWindowTitle(QStringLiteral("Parquetta Help"));
  help.setWindowModality(Qt::WindowModal);
  auto* layout = new QVBoxLayout(&help);
  auto* text = new QLabel(keysHelpText(), &help);
  text->setTextFormat(Qt::RichText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setAccessibleName(QStringLiteral("Keys of the dialog"));
  layout->addWidget(text);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &help);
  // The Close button has the reject role, so pressing it emits rejected; without this connection
  // it would not end exec().
  QObject::connect(buttons, &QDialogButtonBox::rejected, &help, &QDialog::reject);
  layout->addWidget(buttons);
  help.exec();
}

}  // namespace ui
