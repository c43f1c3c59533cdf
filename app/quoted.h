// SPDX-License-Identifier: MIT
#pragma once
// How a name or a value given by the user is shown in a one-line message.
#include <string>
#include <string_view>

namespace app {

// The text between single quotes, with every control character (a newline, a tab, ESC) and a
// quote or backslash of its own written as a C escape (\n, \t, \x1b, \', \\), so that the
// message stays one line and says exactly which bytes were given. Other bytes stay as they are.
std::string quoted(std::string_view text);

}  // namespace app
