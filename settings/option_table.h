// SPDX-License-Identifier: MIT
#pragma once
// Every option is one row of kOptions: its names, its value, its line in --help and what it does
// to RenderOptions. getopt_long does the GNU conventions (-oFILE, --name=value, abbreviations,
// "--"); the messages are our own, so opterr stays 0.
//
// Internal to the settings layer: render_options.cpp parses and documents with these rows.
#include <span>
#include <string>
#include <vector>

#include "settings/option_record.h"

namespace settings {

// What a row's action sees: the option as it was given ("-o" or "--output", abbreviations
// spelled out), its value (empty for a flag), and where a refusal goes.
struct OptionUse {
  RenderOptions& options;
  const std::string& name;
  const std::string& value;
  std::string& error;
  int minimum = 0;  // a whole number's range, from the row
  int maximum = 0;
  bool fromPreset = false;  // the value is a preset's, not given outright

  bool refuse(const std::string& why) {
    error = "option " + name + why;
    return false;
  }
};

struct OptionRow {
  const char* longName;   // without the leading "--"
  char shortName;         // 0: long form only
  const char* valueName;  // the value in --help ("N"); null for a flag, which takes no value
  const char* needs;      // the end of "option --width needs a number" when the value is missing
  const char* help;       // what it does, its range and its default; '\n' continues the line below
  bool (*apply)(OptionUse&);
  // What front ends show and check before the command line sees the value: the kind of value,
  // its default as it would be typed (null when other settings decide it or there is none), a
  // whole number's range (checked by setWholeNumber), a choice's words (null: the words of
  // valueName, split at '|').
  OptionKind kind = OptionKind::Unset;
  const char* defaultValue = nullptr;
  int minimum = 0;
  int maximum = 0;
  std::vector<std::string> (*choices)() = nullptr;
};

// Every option's row, in --help order.
std::span<const OptionRow> optionRows() noexcept;
inline int optionCount() noexcept { return static_cast<int>(optionRows().size()); }
// getopt_long's code for a row, and the row of a code (-1 for none).
int optionCode(int row);
int rowOfCode(int code);
// The unknown option in `argument` (an element of the command line), as one clause.
std::string unknownOption(const std::string& argument, int shortCode);

}  // namespace settings
