// SPDX-License-Identifier: MIT
// Writes the bash, zsh and fish completions of parquetta-render and parquetta from the option
// table, at build time: a new option, a new choice or a new file type completes without an edit.
//   parquetta_completions FOLDER
// writes FOLDER/bash/{parquetta-render,parquetta}, FOLDER/zsh/{_parquetta-render,_parquetta} and
// FOLDER/fish/{parquetta-render,parquetta}.fish.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "settings/render_options.h"
#include "output/image_file.h"

namespace {

using settings::OptionDescription;
using settings::OptionKind;

struct Program {
  const char* name;      // the command
  const char* function;  // its bash function
  bool desktop;          // the desktop program: the rows that it takes, no file options
};

// What an option's value completes to.
enum class Values { None, Words, ImageFiles, JsonFiles, Anything };

// The kind decides first, then the spelling of the value's name: one that starts with FILE asks
// for files, JSON ones if it ends in .json and images otherwise. So FILE.json gives JsonFiles,
// FILE.bmp gives ImageFiles and N gives Anything.
Values valuesOf(const OptionDescription& d) {
  if (d.kind == OptionKind::Flag || d.valueName.empty()) return Values::None;
  if (d.kind == OptionKind::Choice) return Values::Words;
  if (d.valueName.rfind("FILE", 0) == 0) return d.valueName.ends_with(".json") ? Values::JsonFiles : Values::ImageFiles;
  return Values::Anything;
}

// Both programs draw on the same table and keep its order; rows marked rendererOnly are dropped
// for the desktop one.
std::vector<OptionDescription> optionsOf(const Program& program) {
  std::vector<OptionDescription> rows;
  for (OptionDescription& d : settings::renderOptionDescriptions())
    if (!(program.desktop && d.rendererOnly)) rows.push_back(std::move(d));
  return rows;
}

// The extensions of every image format, without their dots: "bmp", "png", "tif", "tiff", "exr".
std::vector<std::string> imageExtensions() {
  std::vector<std::string> extensions;
  // A null extension is skipped, so a row may carry one or two. The + 1 steps over the leading
  // dot.
  for (const output::ImageFormatRow& row : output::kImageFormats)
    for (const char* extension : {row.extension, row.alsoExtension})
      if (extension != nullptr) extensions.emplace_back(extension + 1);
  return extensions;
}

// The separator goes in only once there is text before it, so none leads or trails: "a" and "b"
// with " | " give "a | b", and an empty list gives "".
std::string joined(const std::vector<std::string>& words, const std::string& between) {
  std::string text;
  for (const std::string& w : words) text += (text.empty() ? "" : between) + w;
  return text;
}

// Changes only a to z, whatever the locale; other bytes pass through.
std::string upper(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

// The help's first clause (up to its first ';' outside parentheses), cut at a word to at most 60
// characters: what a menu of options shows beside each.
std::string summary(const std::string& help) {
  std::size_t end = 0;
  // Depth counts the open parentheses, so "size (a; b); more" ends at its second ';' and gives
  // "size (a; b)".
  for (int depth = 0; end < help.size() && (help[end] != ';' || depth > 0); ++end)
    depth += help[end] == '(' ? 1 : help[end] == ')' ? -1 : 0;
  std::string text = help.substr(0, end);
  if (text.size() > 60) {
    // The last space at or before index 57 leaves at most 57 characters, and the three dots bring
    // that to at most 60.
    text.resize(text.rfind(' ', 57));
    text += "...";
  }
  return text;
}

// `text` inside shell single quotes.
std::string singleQuoted(const std::string& text) {
  // A backslash escapes nothing inside these quotes, so a quote in the text closes the string,
  // adds an escaped quote and opens it again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Builds a case statement over the option before the cursor, with the list of option names as the
// fallback. An option without a value gets no branch, so after it the script goes on to offer
// names.
std::string bashScript(const Program& program) {
  const std::vector<OptionDescription> rows = optionsOf(program);
  std::vector<std::string> names, longNames;
  for (const OptionDescription& d : rows) {
    if (d.shortName != 0) names.push_back(std::string("-") + d.shortName);
    names.push_back("--" + d.longName);
    longNames.push_back("--" + d.longName);
  }
  std::string images;
  // Lists each extension in both cases, as in bmp|BMP|png|PNG.
  for (const std::string& e : imageExtensions()) images += (images.empty() ? "" : "|") + e + "|" + upper(e);
  std::string cases;
  std::vector<std::string> free;
  for (const OptionDescription& d : rows) {
    const Values values = valuesOf(d);
    if (values == Values::None) continue;
    std::string pattern = (d.shortName != 0 ? std::string("-") + d.shortName + " | " : "") + "--" + d.longName;
    if (values == Values::Anything) {
      // These values cannot be suggested. Their options share one branch that just returns, so
      // that option names are not offered where a value belongs.
      free.push_back(pattern);
      continue;
    }
    cases += "        " + pattern + ")\n            ";
    if (values == Values::Words) cases += "COMPREPLY=($(compgen -W " + singleQuoted(joined(d.choices, " ")) + " -- \"$cur\"))";
    if (values == Values::ImageFiles) cases += "_filedir '@(" + images + ")'";
    if (values == Values::JsonFiles) cases += "_filedir '@(json|JSON)'";
    cases += "\n            return\n            ;;\n";
  }
  // Left out when there are no such options, since a branch without a pattern is a syntax error in
  // bash.
  if (!free.empty()) cases += "        " + joined(free, " | ") + ")\n            return\n            ;;\n";
  // In the script, _init_completion -s splits --name=value and sets split. compgen then lists the
  // long names that $prev begins, and a single match replaces it. An exact name that also begins a
  // longer one has two matches, so it stays as typed and still reaches its own branch. "$split &&
  // return" keeps option names from being offered after an equals sign.
  return std::string("# bash completion for ") + program.name + "                    -*- shell-script -*-\n"
         "# Made from the option table by parquetta_completions when the program is built.\n"
         "\n" +
         program.function +
         "()\n"
         "{\n"
         "    local cur prev words cword split\n"
         "    _init_completion -s || return\n"
         "\n"
         "    # A long option may be shortened to any unambiguous beginning, its value too.\n"
         "    local option=$prev\n"
         "    if [[ $prev == --?* ]]; then\n"
         "        local -a matches=($(compgen -W " + singleQuoted(joined(longNames, " ")) + " -- \"$prev\"))\n"
         "        ((${#matches[@]} == 1)) && option=${matches[0]}\n"
         "    fi\n"
         "    case $option in\n" +
         cases +
         "    esac\n"
         "\n"
         "    $split && return\n"
         "\n"
         "    if [[ $cur == -* ]]; then\n"
         "        COMPREPLY=($(compgen -W " + singleQuoted(joined(names, " ")) + " -- \"$cur\"))\n"
         "    fi\n"
         "} &&\n"
         "    complete -F " + program.function + " " + program.name + "\n";
}

// `text` for a zsh _arguments description (in [...], where a ']' would end it) or
// message (between colons), with what would end it escaped.
std::string zshEscaped(const std::string& text, char ends) {
  // The backslash is escaped as well, so that one in the text is not read as an escape. With ']'
  // as the end, a]b becomes a\]b.
  std::string escaped;
  for (const char c : text) escaped += c == ends || c == '\\' ? std::string("\\") + c : std::string(1, c);
  return escaped;
}

// Each row becomes one _arguments spec: exclusions, names, [description], then :message:action if
// it takes a value. Text is escaped for _arguments first and quoted for the shell last, because
// the shell strips its quotes before _arguments reads the spec.
std::string zshScript(const Program& program) {
  std::string images;
  // Lower case is enough here, as (#i) in the glob ignores case.
  for (const std::string& e : imageExtensions()) images += (images.empty() ? "" : "|") + e;
  std::string specs;
  for (const OptionDescription& d : optionsOf(program)) {
    const Values values = valuesOf(d);
    // Appended piece by piece: GCC 12 warns wrongly (-Wrestrict) about "[" + a temporary.
    std::string description = "[";
    description += zshEscaped(summary(d.help), ']');
    description += "]";
    std::string argument;
    if (values != Values::None) {
      argument = ":";
      argument += zshEscaped(d.valueName, ':');
      argument += ":";
      if (values == Values::Words) argument += "(" + joined(d.choices, " ") + ")";
      if (values == Values::ImageFiles) argument += "_files -g \"*.(#i)(" + images + ")(-.)\"";
      if (values == Values::JsonFiles) argument += "_files -g \"*.(#i)json(-.)\"";
      // With a single space as the action, zsh shows the message and offers no matches.
      if (values == Values::Anything) argument += " ";
    }
    // These two exclude all other options and arguments, by "(- *)". Another option with a short
    // name excludes just its own two names.
    const bool ends = d.longName == "help" || d.longName == "version";
    std::string spec;
    if (d.shortName != 0) {
      const std::string s = std::string("-") + d.shortName;
      // The braces stay outside the quotes so that the shell expands them into two specs, as in
      // '(-o --output)'{-o+,--output=}. The + and = let the value be joined to the name or follow
      // as the next word.
      spec = "'(" + std::string(ends ? "- *" : s + " --" + d.longName) + ")'{" + s + (values != Values::None ? "+" : "") +
             ",--" + d.longName + (values != Values::None ? "=" : "") + "}" + singleQuoted(description + argument);
    } else {
      spec = singleQuoted(std::string(ends ? "(- *)" : "") + "--" + d.longName + (values != Values::None ? "=" : "") +
                          description + argument);
    }
    specs += " \\\n  " + spec;
  }
  return std::string("#compdef ") + program.name +
         "\n"
         "# zsh completion for " + program.name + ", made from the option table by parquetta_completions\n"
         "# when the program is built.\n"
         "\n"
         "_arguments -s -S" + specs + "\n";
}

std::string fishScript(const Program& program) {
  std::string images;
  // Every extension gets a leading space, which also parts the first from the function's name:
  // (__parquetta_files bmp png).
  for (const std::string& e : imageExtensions()) images += " " + e;
  std::string lines;
  for (const OptionDescription& d : optionsOf(program)) {
    std::string line = std::string("complete -c ") + program.name;
    if (d.shortName != 0) line += std::string(" -s ") + d.shortName;
    line += " -l " + d.longName;
    switch (valuesOf(d)) {
      case Values::None: break;
      case Values::Words: line += " -x -a " + singleQuoted(joined(d.choices, " ")); break;
      // The quotes keep fish from running the function when the script is loaded; it runs when the
      // value is completed. -x demands a value and rules out the ordinary file list.
      case Values::ImageFiles: line += " -x -a " + singleQuoted("(__parquetta_files" + images + ")"); break;
      case Values::JsonFiles: line += " -x -a " + singleQuoted("(__parquetta_files json)"); break;
      case Values::Anything: line += " -x"; break;
    }
    lines += line + " -d " + singleQuoted(summary(d.help)) + "\n";
  }
  // The function's expression accepts an extension or a slash at the end of a line or just before
  // a tab, because fish puts a candidate's description after a tab.
  return std::string("# fish completion for ") + program.name +
         ", made from the option table by parquetta_completions\n"
         "# when the program is built.\n"
         "\n"
         "# The files with one of the extensions given (in any case), and the folders.\n"
         "function __parquetta_files\n"
         "    set -l extensions (string join '|' -- $argv)\n"
         "    complete -C\"__fish_command_without_completions \"(commandline -ct) |\n"
         "        string match -rie -- \"(?:\\.(?:$extensions)|/)(?:\\t.*)?\\$\"\n"
         "end\n"
         "\n"
         "complete -c " + program.name + " -f\n" + lines;
}

// close() flushes the buffer and marks the stream if that fails, so the one test after it covers
// opening, writing and flushing. A folder that cannot be created raises an exception instead of
// returning false.
bool write(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file << text;
  file.close();
  if (file) return true;
  std::fprintf(stderr, "parquetta_completions: cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: parquetta_completions FOLDER\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  bool ok = true;
  for (const Program& program : {Program{"parquetta-render", "_parquetta_render", false},
                                 Program{"parquetta", "_parquetta", true}}) {
    // write stands to the left of && so that it runs even after an earlier failure: every file is
    // tried, and one failure is enough for exit status 1.
    ok = write(folder / "bash" / program.name, bashScript(program)) && ok;
    ok = write(folder / "zsh" / (std::string("_") + program.name), zshScript(program)) && ok;
    ok = write(folder / "fish" / (std::string(program.name) + ".fish"), fishScript(program)) && ok;
  }
  return ok ? 0 : 1;
}
