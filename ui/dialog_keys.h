// SPDX-License-Identifier: MIT
#pragma once
// The main dialog's keyboard beyond Tab and the names that a screen reader reads: the mnemonic
// letter of each caption, the dialog's shortcuts and the help window that lists them.
#include <QString>

#include "platform/color.h"

class QWidget;

namespace ui {

// `caption` with '&' before its mnemonic letter, as the toolkit marks one; the caption as it is
// when it has none. Only the dialog's buttons, check boxes and field labels have one.
QString captionWithMnemonic(const char* caption);

// "#RRGGBB" of a colour.
QString colorName(platform::COLORREF color);

// What the help window lists: every key of the dialog, and where the README is.
QString keysHelpText();
// The help window over `owner`, until it is closed.
void showKeysHelp(QWidget* owner);

}  // namespace ui
