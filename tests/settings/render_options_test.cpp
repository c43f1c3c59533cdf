// SPDX-License-Identifier: MIT
#include "settings/render_options.h"
#include "settings/render_run.h"
#include "tests/support/arguments.h"

#include <getopt.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace platform;
using namespace settings;
using namespace pattern;
using namespace output;

namespace {

using testsupport::Args;

using testsupport::joined;

// Compares field by field with EXPECT macros, so a single run reports each listed field that
// differs, with name telling which command line was parsed. The tables below notice a change only
// in the fields listed here, so a new field needs its own line.
void expectSameOptions(const RenderOptions& got, const RenderOptions& want, const std::string& name) {
  EXPECT_EQ(got.width, want.width) << name << ": width";
  EXPECT_EQ(got.height, want.height) << name << ": height";
  EXPECT_EQ(got.text, want.text) << name << ": text";
  EXPECT_EQ(got.repeat, want.repeat) << name << ": repeat";
  EXPECT_EQ(got.shift, want.shift) << name << ": shift";
  EXPECT_EQ(got.fontFace, want.fontFace) << name << ": fontFace";
  EXPECT_EQ(got.fontColor, want.fontColor) << name << ": fontColor";
  EXPECT_EQ(got.lineColor, want.lineColor) << name << ": lineColor";
  // The message counts from 1, so a fault in swatches[0] reads as "swatch 1", matching the place
  // of the colour in the --swatches list.
  for (int i = 0; i < 8; ++i) EXPECT_EQ(got.swatches[i], want.swatches[i]) << name << ": swatch " << i + 1;
  EXPECT_EQ(got.drawText, want.drawText) << name << ": drawText";
  EXPECT_EQ(got.drawLines, want.drawLines) << name << ": drawLines";
  EXPECT_EQ(got.sync, want.sync) << name << ": sync";
  EXPECT_EQ(got.dpi, want.dpi) << name << ": dpi";
  EXPECT_EQ(got.output, want.output) << name << ": output";
  EXPECT_EQ(got.thumbnail, want.thumbnail) << name << ": thumbnail";
  // format holds what --format said, while outputFormat and thumbnailFormat hold what was settled
  // for the two files. The three can differ: -o out.png moves outputFormat to Png and leaves
  // format at its default.
  EXPECT_EQ(got.format, want.format) << name << ": format";
  EXPECT_EQ(got.outputFormat, want.outputFormat) << name << ": outputFormat";
  EXPECT_EQ(got.thumbnailFormat, want.thumbnailFormat) << name << ": thumbnailFormat";
  EXPECT_EQ(got.help, want.help) << name << ": help";
  EXPECT_EQ(got.version, want.version) << name << ": version";
  EXPECT_EQ(got.fontColorAuto, want.fontColorAuto) << name << ": fontColorAuto";
  EXPECT_EQ(got.labels, want.labels) << name << ": labels";
  EXPECT_EQ(got.cellMap, want.cellMap) << name << ": cellMap";
  EXPECT_EQ(got.cellSize.width, want.cellSize.width) << name << ": cellSize.width";
  EXPECT_EQ(got.cellSize.height, want.cellSize.height) << name << ": cellSize.height";
  EXPECT_EQ(got.origin, want.origin) << name << ": origin";
  EXPECT_EQ(got.marks, want.marks) << name << ": marks";
  EXPECT_EQ(got.subdivide, want.subdivide) << name << ": subdivide";
  EXPECT_EQ(got.depth, want.depth) << name << ": depth";
}

TEST(ParseRenderOptions, DefaultsAreTheDocumentDefaults) {
  const ParsedOptions parsed = parseRenderOptions({"-o", "out.bmp"});
  // Stops the test on a refusal, since the options checked below mean nothing if the line did not
  // parse.
  ASSERT_EQ(parsed.error, "");
  const RenderOptions& o = parsed.options;
  EXPECT_EQ(o.width, 512);
  EXPECT_EQ(o.height, 512);
  EXPECT_EQ(o.text, "12345678");
  EXPECT_EQ(o.repeat, 1);
  EXPECT_EQ(o.shift, 1);
  EXPECT_EQ(o.fontFace, "Times New Roman");
  EXPECT_EQ(o.fontColor, 0u);
  EXPECT_EQ(o.lineColor, 0u);
  // A COLORREF keeps red in its lowest byte, so these read backwards from #RRGGBB: 0x0080FF is red
  // FF, green 80, blue 00, which the help lists as #FF8000.
  const COLORREF swatches[8] = {0x0000FF, 0x0080FF, 0x00FFFF, 0x00FF00,
                                0xFFFF00, 0xFF0000, 0x800080, 0xFF00FF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(o.swatches[i], swatches[i]) << "swatch " << i + 1;
  EXPECT_TRUE(o.drawText);
  EXPECT_FALSE(o.sync);
  EXPECT_TRUE(o.drawLines);
  EXPECT_EQ(o.dpi, 96);
  EXPECT_EQ(o.output, "out.bmp");
  EXPECT_EQ(o.thumbnail, "");
  EXPECT_FALSE(o.help);
  EXPECT_FALSE(o.version);
}

// Each row gives the command line and the edits that turn a default RenderOptions into the
// expected result. Because the whole set of fields in expectSameOptions is compared, a row also
// fails if an option disturbs a field it has no business with.
TEST(ParseRenderOptions, GoodArguments) {
  struct Case {
    const char* name;
    Args args;
    std::function<void(RenderOptions&)> expect;  // changes from the defaults with -o out.bmp
  };
  const Case cases[] = {
      {"separate value", {"--width", "640", "-o", "out.bmp"}, [](RenderOptions& o) { o.width = 640; }},
      {"inline value", {"--width=640", "-o", "out.bmp"}, [](RenderOptions& o) { o.width = 640; }},
      {"every number",
       {"--width", "7", "--height=9", "--repeat", "3", "--shift", "0", "--dpi", "144", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // Five numbers in one line, some as separate words and some after '=', each with its own
         // value so that two swapped fields would show. The 0 for --shift is its lowest value,
         // while the other four start at 1.
         o.width = 7;
         o.height = 9;
         o.repeat = 3;
         o.shift = 0;
         o.dpi = 144;
       }},
      {"empty text", {"--text", "", "-o", "out.bmp"}, [](RenderOptions& o) { o.text = ""; }},
      {"empty inline text", {"--text=", "-o", "out.bmp"}, [](RenderOptions& o) { o.text = ""; }},
      {"text with '='", {"--text=a=b", "-o", "out.bmp"}, [](RenderOptions& o) { o.text = "a=b"; }},
      {"UTF-8 text to Windows-1252", {"--text", "\xC3\xA9\xE2\x82\xAC", "-o", "out.bmp"},
       [](RenderOptions& o) { o.text = "\xE9\x80"; }},
      {"255 characters", {"--text", std::string(255, 'x'), "-o", "out.bmp"},
       [](RenderOptions& o) { o.text = std::string(255, 'x'); }},
      {"font and colours",
       {"--font", "DejaVu Serif", "--font-color", "#102030", "--line-color=#A0b0C0", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // rgb takes red, green and blue in the order they are written after '#'. The mixed case
         // in #A0b0C0 shows that hex digits count in either case.
         o.fontFace = "DejaVu Serif";
         o.fontColor = rgb(0x10, 0x20, 0x30);
         o.lineColor = rgb(0xA0, 0xB0, 0xC0);
       }},
      {"eight swatches",
       {"--swatches", "#000001,#000100,#010000,#FFFFFF,#000000,#123456,#ABCDEF,#fedcba", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // The first three colours set one channel each to 1, so a mix-up of channels would show:
         // #000001 is blue alone and must give rgb(0, 0, 1). The last one is written in lower case
         // on the command line.
         const COLORREF s[8] = {rgb(0, 0, 1),          rgb(0, 1, 0),          rgb(1, 0, 0),
                                rgb(0xFF, 0xFF, 0xFF), rgb(0, 0, 0),          rgb(0x12, 0x34, 0x56),
                                rgb(0xAB, 0xCD, 0xEF), rgb(0xFE, 0xDC, 0xBA)};
         // Both sides are plain arrays, which cannot be assigned whole, so the eight values are
         // copied.
         std::copy(std::begin(s), std::end(s), o.swatches);
       }},
      {"no text, no lines", {"--no-text", "--no-lines", "-o", "out.bmp"},
       [](RenderOptions& o) {
         o.drawText = false;
         o.drawLines = false;
       }},
      {"new files synced", {"--sync", "-o", "out.bmp"}, [](RenderOptions& o) { o.sync = true; }},
      {"thumbnail, -o first", {"-o", "out.bmp", "--thumbnail", "thumb.bmp"},
       [](RenderOptions& o) { o.thumbnail = "thumb.bmp"; }},
      {"last value wins", {"--width", "5", "--width", "6", "-o", "out.bmp"}, [](RenderOptions& o) { o.width = 6; }},
      {"a .png name", {"-o", "out.png"},
       [](RenderOptions& o) {
         // With no --format, the ending of the name settles outputFormat, and format stays at its
         // default to show that the option was not given.
         o.output = "out.png";
         o.outputFormat = ImageFormat::Png;
       }},
      {"--format over the name", {"--format=PNG", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // Here the name ends in .bmp and --format=PNG still decides, in upper case as well as in
         // lower.
         o.format = ImageFormat::Png;
         o.outputFormat = ImageFormat::Png;
       }},
      // Assigned as a string, not a one-character literal, of which GCC 12 warns wrongly (-Wrestrict).
      {"standard output", {"-o", "-"}, [](RenderOptions& o) { o.output = std::string(1, '-'); }},
      {"standard output as PNG", {"-o", "-", "--format", "png"},
       [](RenderOptions& o) {
         // Standard output has no ending to go by, so PNG comes from --format alone. Without it,
         // as in the row above, outputFormat keeps its default.
         o.output = std::string(1, '-');
         o.format = ImageFormat::Png;
         o.outputFormat = ImageFormat::Png;
       }},
      {"the thumbnail by its own name", {"--format", "bmp", "--thumbnail", "t.Png", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // --format speaks for the -o file and not for the thumbnail, which follows its own
         // ending, read without regard to case: t.Png becomes Png although the format given is
         // bmp.
         o.format = ImageFormat::Bmp;
         o.thumbnail = "t.Png";
         o.thumbnailFormat = ImageFormat::Png;
       }},
      {"a dot only in a folder's name", {"-o", "v1.2/out"}, [](RenderOptions& o) { o.output = "v1.2/out"; }},
      {"a hidden file's leading dot", {"-o", ".png"}, [](RenderOptions& o) { o.output = ".png"; }},
      {"a palette sets the swatches and a contrasting font colour", {"--palette", "okabe-ito", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // Choosing this palette also turns on the automatic font colour, since no --font-color
         // was given. fontColor itself keeps its default value beside the flag.
         const COLORREF s[8] = {rgb(0x00, 0x00, 0x00), rgb(0xE6, 0x9F, 0x00), rgb(0x56, 0xB4, 0xE9),
                                rgb(0x00, 0x9E, 0x73), rgb(0xF0, 0xE4, 0x42), rgb(0x00, 0x72, 0xB2),
                                rgb(0xD5, 0x5E, 0x00), rgb(0xCC, 0x79, 0xA7)};
         std::copy(std::begin(s), std::end(s), o.swatches);
         o.fontColorAuto = true;
       }},
      {"swatches and font colour win over the palette", {"--swatches", "#000001,#000100,#010000,#FFFFFF,#000000,#123456,#ABCDEF,#fedcba",
        "--font-color", "#102030", "--palette=grayscale", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // The palette comes last on the line and still loses to --swatches and --font-color, so
         // precedence goes by the kind of option and not by position. The explicit font colour
         // also keeps fontColorAuto off.
         const COLORREF s[8] = {rgb(0, 0, 1),          rgb(0, 1, 0),          rgb(1, 0, 0),
                                rgb(0xFF, 0xFF, 0xFF), rgb(0, 0, 0),          rgb(0x12, 0x34, 0x56),
                                rgb(0xAB, 0xCD, 0xEF), rgb(0xFE, 0xDC, 0xBA)};
         std::copy(std::begin(s), std::end(s), o.swatches);
         o.fontColor = rgb(0x10, 0x20, 0x30);
       }},
      {"the default palette keeps the given font colour", {"--palette", "default", "-o", "out.bmp"},
       [](RenderOptions&) {}},
      {"auto font colour, the last one given wins", {"--font-color", "#102030", "--font-color=auto", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // "auto" raises the flag without clearing the colour given before it, so fontColor still
         // holds #102030. What the two options leave behind is both fields, not one of them.
         o.fontColor = rgb(0x10, 0x20, 0x30);
         o.fontColorAuto = true;
       }},
      {"a colour after auto", {"--font-color", "auto", "--palette", "pastel", "--font-color", "#000000", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // The later #000000 takes back the earlier auto, so fontColorAuto is expected to stay
         // false although a palette is chosen. That colour equals the default, so the parser must
         // go by whether an option was given, not by its value.
         const COLORREF s[8] = {rgb(0xFF, 0x80, 0x80), rgb(0xFF, 0xC0, 0x80), rgb(0xFF, 0xFF, 0x80),
                                rgb(0x80, 0xFF, 0x80), rgb(0x80, 0xFF, 0xFF), rgb(0x80, 0x80, 0xFF),
                                rgb(0xC0, 0x80, 0xC0), rgb(0xFF, 0x80, 0xFF)};
         std::copy(std::begin(s), std::end(s), o.swatches);
       }},
      {"labels and cell map", {"--labels", "coordinates", "--cell-map=cells.json", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // Coordinate labels turn on the automatic font colour even with no palette chosen; a
         // later row shows that an explicit --font-color keeps it off.
         o.labels = CellLabels::Coordinates;
         o.cellMap = "cells.json";
         o.fontColorAuto = true;  // the default with coordinate labels
       }},
      {"square cells across a wide image", {"--width", "2048", "--height", "1024", "--cells", "16", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // 2048 / 16 gives columns 128 wide. With no row count the cells are square, so the height
         // is 128 too and the 1024 pixels hold 8 rows.
         o.width = 2048;
         o.height = 1024;
         o.cellColumns = 16;
         o.cellSize = {128, 128};
       }},
      // 1000 / 3 rounds up to 334 (the last column 332), 700 / 2 to 350.
      {"columns and rows that do not divide", {"--width", "1000", "--height", "700", "--cells", "3x2", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // Rounding down would not keep the counts asked for: three columns of 333 cover 999
         // pixels and leave one over for a fourth. At 334 the third column takes what is left. The
         // rows divide evenly.
         o.width = 1000;
         o.height = 700;
         o.cellColumns = 3;
         o.cellRows = 2;
         o.cellSize = {334, 350};
       }},
      {"a cell size, square and not", {"--cell-size", "40", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // One number stands for both sides. givenCellWidth holds what was said, and cellSize the
         // result after the missing height is filled in, here 40 x 40.
         o.givenCellWidth = 40;
         o.cellSize = {40, 40};
       }},
      {"an oblong cell size", {"--cell-size=40x25", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // The width comes before the 'x' and the height after it; the unequal numbers would
         // expose a swap.
         o.givenCellWidth = 40;
         o.givenCellHeight = 25;
         o.cellSize = {40, 25};
       }},
      {"uv marks", {"--origin", "bottom-left", "--marks", "circles", "--subdivide", "4", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // These three settings stand apart from the grid options: none of them sets a cell size,
         // so cellSize must still have its default value.
         o.origin = LabelOrigin::BottomLeft;
         o.marks = CellMarks::Circles;
         o.subdivide = 4;
       }},
      {"a font colour given outright with coordinates", {"--labels", "coordinates", "--font-color", "#000000", "-o", "out.bmp"},
       [](RenderOptions& o) {
         // The font colour given is black, the same as the default, and it still switches off the
         // automatic colour that coordinate labels would bring. Only labels differs from the
         // defaults.
         o.labels = CellLabels::Coordinates;
       }},
      {"16 bits in a TIFF", {"--depth", "16", "-o", "out.tif"},
       [](RenderOptions& o) {
         // The name settles the format as Tiff, which accepts 16 bits; the same depth with a .bmp
         // name is refused.
         o.output = "out.tif";
         o.outputFormat = ImageFormat::Tiff;
         o.depth = imaging::SampleDepth::Sixteen;
       }},
      {"8 bits said outright", {"--depth=8", "-o", "out.bmp"}, [](RenderOptions&) {}},
      {"help without -o", {"--help"},
       [](RenderOptions& o) {
         // --help parses without a file name. The expected options start with output set to
         // out.bmp, so that has to be emptied again.
         o.help = true;
         o.output = "";
       }},
      {"version without -o", {"--version"},
       [](RenderOptions& o) {
         o.version = true;
         o.output = "";
       }},
  };
  // The checks are EXPECT and not ASSERT, so one failing row does not hide the rows after it.
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + " " + joined(c.args);
    const ParsedOptions parsed = parseRenderOptions(c.args);
    EXPECT_EQ(parsed.error, "") << name;
    // A fresh object for each row, so that the edits of one row cannot carry over into the next.
    // The output name is set first because c.expect may replace or empty it.
    RenderOptions want;
    want.output = "out.bmp";
    c.expect(want);
    expectSameOptions(parsed.options, want, name);
  }
}

// Asks only that the message name the culprit and stay on one line; the exact words are pinned in
// ExactMessages. Rewording a message therefore touches that table, while a new way to go wrong
// fits here.
TEST(ParseRenderOptions, BadArgumentsGiveOneLineNamingTheOption) {
  struct Case {
    Args args;
    // A piece of text that must occur somewhere in the error, usually the option. The rows about
    // grids that do not fit look for the count instead, such as "6 columns".
    const char* mentions;
  };
  // Many rows sit just past a limit: 256 characters of text where 255 pass, seven or nine swatches
  // where eight are wanted, five or seven hex digits where six are. The number rows cover empty,
  // signed, padded, trailing and too large input; 99999999999 exceeds a 32-bit int.
  const Case cases[] = {
      {{"--bogus", "-o", "out.bmp"}, "--bogus"},
      {{"stray", "-o", "out.bmp"}, "stray"},
      {{"--width", "640"}, "-o"},
      {{}, "-o"},
      {{"-o"}, "-o"},
      {{"-o", ""}, "-o"},
      {{"--width", "0", "-o", "out.bmp"}, "--width"},
      {{"--width", "-5", "-o", "out.bmp"}, "--width"},
      {{"--width", "abc", "-o", "out.bmp"}, "--width"},
      {{"--width", "12x", "-o", "out.bmp"}, "--width"},
      {{"--width", "", "-o", "out.bmp"}, "--width"},
      {{"--width", " 12", "-o", "out.bmp"}, "--width"},
      {{"--width", "99999999999", "-o", "out.bmp"}, "--width"},
      {{"--height=0", "-o", "out.bmp"}, "--height"},
      {{"--repeat", "0", "-o", "out.bmp"}, "--repeat"},
      {{"--shift", "-1", "-o", "out.bmp"}, "--shift"},
      {{"--dpi", "0", "-o", "out.bmp"}, "--dpi"},
      {{"--text", "\xE6\x97\xA5\xE6\x9C\xAC", "-o", "out.bmp"}, "--text"},
      {{"--text", "\xC3", "-o", "out.bmp"}, "--text"},  // cut-off UTF-8
      {{"--text", std::string(256, 'x'), "-o", "out.bmp"}, "--text"},
      {{"--font-color", "red", "-o", "out.bmp"}, "--font-color"},
      {{"--font-color", "#12345", "-o", "out.bmp"}, "--font-color"},
      {{"--font-color", "#1234567", "-o", "out.bmp"}, "--font-color"},
      {{"--font-color", "#12345G", "-o", "out.bmp"}, "--font-color"},
      {{"--line-color", "123456#", "-o", "out.bmp"}, "--line-color"},
      {{"--swatches", "#000001,#000002,#000003,#000004,#000005,#000006,#000007", "-o", "out.bmp"},
       "--swatches"},
      {{"--swatches", "#000001,#000002,#000003,#000004,#000005,#000006,#000007,#000008,#000009", "-o",
        "out.bmp"},
       "--swatches"},
      {{"--swatches", "#000001,#000002,#000003,#000004,#000005,#000006,#000007,", "-o", "out.bmp"},
       "--swatches"},
      {{"--no-text=1", "-o", "out.bmp"}, "--no-text"},
      {{"-o", "out.bmp", "--width"}, "--width"},
      {{"-o", "out.bmp", "--text"}, "--text"},
      {{"--cells", "0", "-o", "out.bmp"}, "--cells"},
      {{"--cells", "4x", "-o", "out.bmp"}, "--cells"},
      {{"--cells", "x4", "-o", "out.bmp"}, "--cells"},
      {{"--cells", "4x4x4", "-o", "out.bmp"}, "--cells"},
      {{"--cell-size", "-8", "-o", "out.bmp"}, "--cell-size"},
      {{"--cells", "16", "--repeat", "2", "-o", "out.bmp"}, "--repeat"},
      {{"--repeat", "2", "--cell-size", "32", "-o", "out.bmp"}, "--cell-size"},
      {{"--cells", "16", "--cell-size", "32", "-o", "out.bmp"}, "--cell-size"},
      // 10 pixels cannot be 6 equal columns (2 pixels make 5, 3 make 4); nor 600 columns in 512.
      {{"--width", "10", "--cells", "6", "-o", "out.bmp"}, "6 columns"},
      {{"--cells", "600", "-o", "out.bmp"}, "600 columns"},
      {{"--cells", "4x6", "--height", "10", "-o", "out.bmp"}, "6 rows"},
      {{"--origin", "bottom", "-o", "out.bmp"}, "--origin"},
      {{"--marks", "circle", "-o", "out.bmp"}, "--marks"},
      {{"--subdivide", "0", "-o", "out.bmp"}, "--subdivide"},
      {{"--subdivide", "257", "-o", "out.bmp"}, "--subdivide"},
  };
  for (const Case& c : cases) {
    const std::string name = joined(c.args);
    const ParsedOptions parsed = parseRenderOptions(c.args);
    // find returns npos when the text is absent. An empty error, from a line wrongly accepted,
    // fails this check too, since none of the mentions is empty.
    EXPECT_NE(parsed.error.find(c.mentions), std::string::npos)
        << name << ": the error '" << parsed.error << "' does not name " << c.mentions;
    // The message has to come without a line break. The test of renderMain then finds exactly one
    // newline on the error stream.
    EXPECT_EQ(parsed.error.find('\n'), std::string::npos) << name << ": more than one line";
  }
}

// The GNU forms of one and the same command line.
TEST(ParseRenderOptions, GnuFormsOfOptionsAndValues) {
  // Same shape as in GoodArguments: the row's words and the edits to the defaults they should
  // cause.
  struct Case {
    const char* name;
    Args args;
    std::function<void(RenderOptions&)> expect;  // changes from the defaults with -o out.bmp
  };
  // Shared by the rows that spell the same setting in different ways, so those spellings are held
  // to one and the same result.
  auto width300 = [](RenderOptions& o) { o.width = 300; };
  auto none = [](RenderOptions&) {};
  // A long option may be cut to a prefix that fits no other, so --w works while --width is the
  // only name with that start; a new option on w would break the row. A full name wins over longer
  // ones, as --font does over --font-color. An option that needs a value takes the next word
  // whatever it looks like, hence "-x" as text and "--width" as a file name.
  const Case cases[] = {
      {"-o FILE", {"-o", "out.bmp"}, none},
      {"-oFILE", {"-oout.bmp"}, none},
      {"--output FILE", {"--output", "out.bmp"}, none},
      {"--output=FILE", {"--output=out.bmp"}, none},
      {"--output abbreviated", {"--out", "out.bmp"}, none},
      {"--width abbreviated", {"--wid", "300", "-o", "out.bmp"}, width300},
      {"--width abbreviated, inline value", {"--wid=300", "-o", "out.bmp"}, width300},
      {"one-letter abbreviation that is unique", {"--w", "300", "-o", "out.bmp"}, width300},
      {"exact name beats a longer one", {"--font", "DejaVu Sans", "-o", "out.bmp"},
       [](RenderOptions& o) { o.fontFace = "DejaVu Sans"; }},
      {"-- ends the options", {"-o", "out.bmp", "--"}, none},
      {"a value that looks like an option", {"--text", "-x", "-o", "out.bmp"}, [](RenderOptions& o) { o.text = "-x"; }},
      {"a file named like an option", {"-o", "--width"}, [](RenderOptions& o) { o.output = "--width"; }},
      {"-o after the other options", {"--no-lines", "--width=300", "-oout.bmp"},
       [](RenderOptions& o) {
         // The file name is glued to -o and comes last, after a flag and an inline value, and the
         // result is the same as with -o first.
         o.drawLines = false;
         o.width = 300;
       }},
      {"-h", {"-h"},
       [](RenderOptions& o) {
         // As with --help, no -o is needed, so the starting output name is emptied; the
         // abbreviated rows below do the same.
         o.help = true;
         o.output = "";
       }},
      {"--hel", {"--hel"},
       [](RenderOptions& o) {
         o.help = true;
         o.output = "";
       }},
      {"--vers", {"--vers"},
       [](RenderOptions& o) {
         o.version = true;
         o.output = "";
       }},
  };
  for (const Case& c : cases) {
    const std::string name = std::string(c.name) + " " + joined(c.args);
    const ParsedOptions parsed = parseRenderOptions(c.args);
    EXPECT_EQ(parsed.error, "") << name;
    RenderOptions want;
    want.output = "out.bmp";
    c.expect(want);
    expectSameOptions(parsed.options, want, name);
  }
}

// The words of every refusal, the option spelled out as it was given (an abbreviation in full).
TEST(ParseRenderOptions, ExactMessages) {
  struct Case {
    Args args;
    // The whole message, compared for equality and not searched for a part, so a change in wording
    // or punctuation shows here.
    const char* message;
  };
  // In a cluster of short options the letter at fault is named together with the cluster: -hx
  // passes h and stops at x, and -width is read as a cluster starting with w. The ambiguity rows
  // fix the candidates and their order, so a new option that shares such a prefix changes those
  // messages. Some rows lack -o as well and still report the other fault, so the missing file name
  // is complained of last.
  const Case cases[] = {
      {{"--bogus", "-o", "out.bmp"}, "unknown option '--bogus' (see --help)"},
      {{"--bogus=3", "-o", "out.bmp"}, "unknown option '--bogus=3' (see --help)"},
      {{"-x", "-o", "out.bmp"}, "unknown option '-x' (see --help)"},
      {{"-hx"}, "unknown option '-x' in '-hx' (see --help)"},
      {{"-width", "3", "-o", "out.bmp"}, "unknown option '-w' in '-width' (see --help)"},
      {{"stray", "-o", "out.bmp"}, "unexpected argument 'stray' (see --help)"},
      {{"", "-o", "out.bmp"}, "unexpected argument '' (see --help)"},
      {{"-o", "out.bmp", "--", "more"}, "unexpected argument 'more' (see --help)"},
      {{"-o", "out.bmp", "--", "--width"}, "unexpected argument '--width' (see --help)"},
      {{"--f", "x", "-o", "out.bmp"}, "option '--f' is ambiguous: --font, --font-color, --format (see --help)"},
      {{"--no", "-o", "out.bmp"}, "option '--no' is ambiguous: --no-text, --no-lines (see --help)"},
      {{"--he"}, "option '--he' is ambiguous: --height, --help (see --help)"},
      {{"--=x", "-o", "out.bmp"}, "unknown option '--=x' (see --help)"},
      {{"--width", "640"}, "option -o FILE.bmp is missing"},
      {{}, "option -o FILE.bmp is missing"},
      {{"-o"}, "option -o needs a file name"},
      {{"-o", ""}, "option -o needs a file name"},
      {{"--output"}, "option --output needs a file name"},
      {{"--out="}, "option --output needs a file name"},
      {{"--thumbnail=", "-o", "out.bmp"}, "option --thumbnail needs a file name"},
      {{"-o", "out.bmp", "--wid"}, "option --width needs a number"},
      {{"--width", "0", "-o", "out.bmp"}, "option --width: '0' is not a whole number from 1 to 2147483647"},
      {{"--wi=12x", "-o", "out.bmp"}, "option --width: '12x' is not a whole number from 1 to 2147483647"},
      {{"--shift", "-1", "-o", "out.bmp"}, "option --shift: '-1' is not a whole number from 0 to 2147483647"},
      {{"--dpi", "2401", "-o", "out.bmp"}, "option --dpi: '2401' is not a whole number from 1 to 2400"},
      {{"-o", "out.bmp", "--text"}, "option --text needs a value"},
      {{"--text", "\xE6\x97\xA5", "-o", "out.bmp"},
       "option --text: the text holds a character that Windows-1252 cannot store"},
      {{"--text", "\xFF", "-o", "out.bmp"}, "option --text: the text is not valid UTF-8"},
      {{"--text", "a\xED\xA0\x80", "-o", "out.bmp"}, "option --text: the text is not valid UTF-8"},  // a surrogate
      {{"--font", "\xC0\xAF", "-o", "out.bmp"}, "option --font: the name is not valid UTF-8"},  // overlong
      {{"--text", std::string(256, 'x'), "-o", "out.bmp"}, "option --text: more than 255 characters"},
      {{"-o", "out.bmp", "--font"}, "option --font needs a face name"},
      {{"--font", "", "-o", "out.bmp"}, "option --font: the name must have 1 to 31 characters"},
      {{"--font", std::string(32, 'F'), "-o", "out.bmp"}, "option --font: the name must have 1 to 31 characters"},
      {{"-o", "out.bmp", "--font-color"}, "option --font-color needs a colour #RRGGBB or auto"},
      {{"-o", "out.bmp", "--palette=grey"},
       "option --palette: 'grey' is not a palette; the palettes are default, okabe-ito, grayscale, viridis, pastel, uv"},
      {{"--line-color", "red", "-o", "out.bmp"}, "option --line-color: 'red' is not a colour #RRGGBB"},
      {{"-o", "out.bmp", "--swatches"}, "option --swatches needs eight colours"},
      {{"--swatches", "#000001", "-o", "out.bmp"},
       "option --swatches: '#000001' is not eight colours #RRGGBB separated by commas"},
      {{"--no-text=1", "-o", "out.bmp"}, "option --no-text takes no value"},
      {{"--no-l=1", "-o", "out.bmp"}, "option --no-lines takes no value"},
      {{"--help=yes"}, "option --help takes no value"},
      {{"--version="}, "option --version takes no value"},
      // The first fault on the line is the one reported.
      {{"stray", "--bogus"}, "unexpected argument 'stray' (see --help)"},
      {{"--bogus", "stray"}, "unknown option '--bogus' (see --help)"},
      {{"--width", "0", "--height", "0"}, "option --width: '0' is not a whole number from 1 to 2147483647"},
      {{"--preset", "UV", "-o", "out.bmp"}, "option --preset: 'UV' is not a preset; the presets are uv"},
      {{"--line-width", "0", "-o", "out.bmp"}, "option --line-width: '0' is not a whole number from 1 to 2147483647"},
      {{"--line-width", "thick", "-o", "out.bmp"},
       "option --line-width: 'thick' is not a whole number from 1 to 2147483647"},
      // 512 / 16 = 32-pixel cells take lines up to 16 wide; the text's 64-pixel cells up to 32.
      {{"--preset", "uv", "--line-width", "17", "-o", "out.bmp"},
       "option --line-width: 17 pixels is wider than half a cell of 32 x 32 pixels"},
      {{"--line-width", "33", "-o", "out.bmp"}, "option --line-width: 33 pixels is wider than half a cell of 64 x 64 pixels"},
  };
  // A row passes only if the refusal matches word for word; a line accepted by mistake has an
  // empty error and fails as well.
  for (const Case& c : cases) {
    const ParsedOptions parsed = parseRenderOptions(c.args);
    EXPECT_EQ(parsed.error, c.message) << joined(c.args);
  }
}

// A preset is its options given first: whatever is given with it wins, and a grid given with it
// replaces the preset's grid instead of clashing with it.
TEST(ParseRenderOptions, APresetGoesUnderTheOptionsGivenWithIt) {
  // Takes the list by value, so the -o pair is added to a copy and the rows can leave it out.
  // Printing c.args afterwards shows only what the row itself gave.
  const auto parse = [](Args args) {
    args.insert(args.end(), {"-o", "out.png"});
    return parseRenderOptions(args);
  };
  // The uv preset written out by hand. It is the yardstick for the comparisons below, so a change
  // to what the preset holds has to be made here too.
  const ParsedOptions spelled = parse({"--cells", "16", "--labels", "coordinates", "--origin", "bottom-left",
                                       "--palette", "uv", "--font-color", "auto", "--subdivide", "4", "--marks",
                                       "circles,orientation", "--line-width", "auto"});
  // Were the written-out line refused, the comparisons that follow would be against options that
  // stand for nothing.
  ASSERT_EQ(spelled.error, "");
  // The preset as a separate word, after '=', and given twice with one name shortened. Giving it
  // twice must leave the same result as once.
  for (const Args& args : {Args{"--preset", "uv"}, Args{"--preset=uv"}, Args{"--pre", "uv", "--preset", "uv"}}) {
    const ParsedOptions parsed = parse(args);
    ASSERT_EQ(parsed.error, "") << joined(args);
    expectSameOptions(parsed.options, spelled.options, joined(args));
    // expectSameOptions does not look at the line width, so the width that "auto" works out to is
    // checked separately.
    EXPECT_EQ(lineWidthOf(parsed.options), 1) << joined(args);  // 512 pixels: one
  }
  // Unlike the tables above, a row here checks just the fields its own options bear on. That the
  // rest of the preset arrives is settled by the comparison with the written-out line.
  struct Case {
    Args args;
    std::function<void(const RenderOptions&)> check;
  };
  // Some rows give the preset last and others first, and the option beside it wins both times. The
  // automatic widths expected here come to one pixel for each 1024 of the height: 2 at 2048, 4 at
  // 4096 and 8 at 8192, with 1 at 512.
  const Case cases[] = {
      {{"--labels", "text", "--preset", "uv"}, [](const RenderOptions& o) { EXPECT_EQ(o.labels, CellLabels::Text); }},
      {{"--preset", "uv", "--marks", "none", "--subdivide", "1"},
       [](const RenderOptions& o) {
         // Values that mean "nothing extra" count as given too: none and 1 must replace the
         // preset's marks and its subdivision by 4.
         EXPECT_EQ(o.marks, CellMarks::None);
         EXPECT_EQ(o.subdivide, 1);
       }},
      {{"--swatches", "#000001,#000002,#000003,#000004,#000005,#000006,#000007,#000008", "--preset", "uv"},
       [](const RenderOptions& o) { EXPECT_EQ(o.swatches[7], rgb(0, 0, 8)); }},
      {{"--preset", "uv", "--font-color", "#123456"},
       [](const RenderOptions& o) {
         // An explicit colour has to do both things: store its value and turn off the automatic
         // colour that the preset asks for.
         EXPECT_FALSE(o.fontColorAuto);
         EXPECT_EQ(o.fontColor, rgb(0x12, 0x34, 0x56));
       }},
      {{"--preset", "uv", "--cell-size", "100"},
       [](const RenderOptions& o) {
         // The cell size takes the place of the preset's 16 columns. cellColumns must go back to
         // 0, since both together would be the clash that is refused when no preset is involved.
         EXPECT_EQ(o.cellSize.width, 100);
         EXPECT_EQ(o.cellColumns, 0);
       }},
      {{"--repeat", "2", "--preset", "uv"},
       [](const RenderOptions& o) {
         // --repeat belongs to the text's own cells, so the preset's grid gives way altogether and
         // cellSize is 0, meaning no grid apart from the text. The labels, which are no part of
         // the grid, still come from the preset.
         EXPECT_EQ(o.cellSize.width, 0);
         EXPECT_EQ(o.repeat, 2);
         EXPECT_EQ(o.labels, CellLabels::Coordinates);
       }},
      {{"--preset", "uv", "--width", "4096", "--height", "4096"},
       [](const RenderOptions& o) {
         // The preset gives a number of columns and not a size, so its cells grow with the image:
         // 4096 / 16 is 256, where 512 / 16 would be 32.
         EXPECT_EQ(o.cellSize.width, 256);
         EXPECT_EQ(lineWidthOf(o), 4);
       }},
      {{"--preset", "uv", "--width", "8192", "--height", "8192", "--line-width", "2"},
       [](const RenderOptions& o) { EXPECT_EQ(lineWidthOf(o), 2); }},
      // Lines scale by default with a grid given apart from the text, and not with the text's.
      {{"--cells", "8", "--width", "4096", "--height", "2048"}, [](const RenderOptions& o) { EXPECT_EQ(lineWidthOf(o), 2); }},
      {{"--repeat", "2", "--width", "4096", "--height", "4096"}, [](const RenderOptions& o) { EXPECT_EQ(lineWidthOf(o), 1); }},
      {{"--line-width", "auto", "--width", "8192", "--height", "8192"},
       [](const RenderOptions& o) { EXPECT_EQ(lineWidthOf(o), 8); }},
  };
  for (const Case& c : cases) {
    const ParsedOptions parsed = parse(c.args);
    // A refused line ends the test here, before the row's check looks at options that were not
    // properly filled.
    ASSERT_EQ(parsed.error, "") << joined(c.args);
    // The check functions do not know their command line, so the trace adds it to whatever failure
    // they report.
    SCOPED_TRACE(joined(c.args));
    c.check(parsed.options);
  }
  // Without a preset the grid options still clash as before.
  EXPECT_EQ(parse({"--cells", "16", "--cell-size", "100"}).error, "options --cells and --cell-size say the same thing: give one");
  // The same pairs of options pass when one of them comes from the preset; given outright by the
  // user, they are refused.
  EXPECT_EQ(parse({"--cells", "16", "--repeat", "2"}).error,
            "option --repeat cannot go with --cells: the cells are no longer runs of the text");
  // parseStartOptions applies a preset as well, here on a line with no -o.
  EXPECT_EQ(parseStartOptions({"--preset", "uv"}).options.labels, CellLabels::Coordinates);
  // Marks are a set, in either order; the message lists the words.
  for (const auto& [value, marks] : {std::pair{"orientation", CellMarks::Orientation},
                                     std::pair{"orientation,circles", CellMarks::CirclesAndOrientation},
                                     std::pair{"circles,orientation", CellMarks::CirclesAndOrientation},
                                     std::pair{"none", CellMarks::None}})
    EXPECT_EQ(parse({"--marks", value}).options.marks, marks) << value;
  // The list must be made of whole words with nothing empty between commas, and none cannot stand
  // beside another mark. The empty value is quoted in the message like the others, as ''.
  for (const char* bad : {"circles,", ",circles", "circle", "none,circles", ""})
    EXPECT_EQ(parse({"--marks", bad}).error,
              std::string("option --marks: '") + bad + "' is none of none, circles, orientation and circles,orientation");
}

// getopt keeps its place in process-wide state: a parse that stops inside a cluster of short
// options or after "--" must not leak into the next one, and the caller's own getopt state is
// left as it was.
TEST(ParseRenderOptions, EveryCallStartsAfresh) {
  // Each of these leaves getopt somewhere odd: inside "-hx", at a missing value, past "--".
  const Args leftovers[] = {{"-hx"}, {"-hxo"}, {"-o"}, {"--", "stray"}, {"--wid"}, {"-h", "-o", "out.bmp", "-Q"}};
  // optind is getopt's process-wide index of the next word. Its value on entry is kept, whatever
  // it is, to be compared after the last parse.
  const int optindBefore = optind;
  // Several rounds let the last state of one pass run into the first parse of the next, so the six
  // leftovers also follow one another in a circle.
  for (int round = 0; round < 3; ++round) {
    for (const Args& before : leftovers) {
      // The result does not matter; the call is made for the state in which it leaves getopt.
      static_cast<void>(parseRenderOptions(before));
      // Starts with a cluster, -h followed by -o with its value glued on, so a stale place inside
      // an earlier cluster or a wrong starting word would lose the h or the file name. The
      // shortened --wid checks that long options are read afresh too.
      const ParsedOptions good = parseRenderOptions({"-hoout.bmp", "--wid", "7"});
      EXPECT_EQ(good.error, "") << "after " << joined(before) << ", round " << round;
      EXPECT_TRUE(good.options.help) << "after " << joined(before);
      EXPECT_EQ(good.options.output, "out.bmp") << "after " << joined(before);
      EXPECT_EQ(good.options.width, 7) << "after " << joined(before);
      // The good parse in between has replaced the leftover state, so it is made again before the
      // failing line is tried.
      static_cast<void>(parseRenderOptions(before));
      const ParsedOptions bad = parseRenderOptions({"-o", "out.bmp", "-Q"});
      // The cluster part of the message must be absent: "-Q" stands alone here, and a remnant of
      // "-hx" from the call before must not appear.
      EXPECT_EQ(bad.error, "unknown option '-Q' (see --help)") << "after " << joined(before);
    }
  }
  // After 3 rounds of 6 leftovers with 4 parses each, 72 in all, the caller's index must be what
  // it was.
  EXPECT_EQ(optind, optindBefore);
}

TEST(RenderUsage, ListsEveryOptionWithItsRangeOrDefault) {
  const std::string usage = renderUsage();
  // Within 80 columns, so that it reads on any terminal (and help2man keeps its lines).
  std::size_t lineStart = 0;
  // The step moves lineStart just past the newline found and searches on from there, so end -
  // lineStart is the length of the line without its newline.
  for (std::size_t end = usage.find('\n'); end != std::string::npos; end = usage.find('\n', lineStart = end + 1))
    EXPECT_LE(end - lineStart, 80u) << usage.substr(lineStart, end - lineStart);
  // The help with each run of line breaks and indentation as one space: an option's help is
  // filled into lines, so its phrases may break anywhere (and a list too long for a line after
  // any comma, where the break stands for nothing).
  std::string flat;
  // A break after a comma vanishes: for "viridis,\n   pastel" i is set just before the 'p', the
  // loop's ++i lands on it, and flat gets "viridis,pastel". Other runs of blanks become one space,
  // and leading ones are dropped. If nothing follows the comma and its break, i becomes npos - 1,
  // and ++i then ends the loop.
  for (std::size_t i = 0; i < usage.size(); ++i)
    if (usage[i] != ' ' && usage[i] != '\n') flat += usage[i];
    else if (usage[i] == '\n' && !flat.empty() && flat.back() == ',') i = usage.find_first_not_of(' ', i + 1) - 1;
    else if (!flat.empty() && flat.back() != ' ') flat += ' ';
  // Each option's line, as far as it names the option, its value and its range or default.
  for (const char* line : {"-o, --output=FILE.bmp", "--width=N", "1 to 2147483647; default 512", "--height=N",
                           "--text=TEXT", "default \"12345678\"", "--repeat=N", "--shift=N", "0 to 2147483647; default 1",
                           "--font=FACE", "default \"Times New Roman\"", "--font-color=#RRGGBB", "--line-color=#RRGGBB",
                           "default #000000", "--swatches=C1,...,C8",
                           "#FF0000,#FF8000,#FFFF00,#00FF00,#00FFFF,#0000FF,#800080,#FF00FF", "--no-text", "--no-lines",
                           "--dpi=N", "1 to 2400; default 96", "--thumbnail=FILE.bmp", "--format=bmp|png|tiff|exr", "-h, --help", "--version",
                           "--font-color=#RRGGBB|auto", "--palette=NAME", "okabe-ito", "grayscale", "viridis", "pastel",
                           "--labels=text|coordinates", "--cell-map=FILE.json",
                           "--cells=C[xR]", "--cell-size=W[xH]", "--origin=top-left|bottom-left", "--marks=none|circles",
                           "--subdivide=N", "--depth=8|16", "default 8",
                           "Exit status:", "Examples:"})
    EXPECT_NE(flat.find(line), std::string::npos) << "the help lacks '" << line << "'";
  // Searched in usage and not in flat, because the line break and the indentation are what tell a
  // status entry from a digit elsewhere in the text.
  for (const char* status : {"\n  0  ", "\n  1  ", "\n  2  "})
    EXPECT_NE(usage.find(status), std::string::npos) << "the help lacks exit status '" << status << "'";
  // The examples are command lines that parse, each continued over lines that end in '\'.
  std::size_t examples = 0;
  // The leading newline and two spaces pick out lines that start with the program's name, and not
  // mentions of it within a sentence.
  for (std::size_t at = usage.find("\n  parquetta-render "); at != std::string::npos;
       at = usage.find("\n  parquetta-render ", at + 1)) {
    // Starts at at + 1, since at itself is a newline. While the character before the end is a
    // backslash, the example runs on and the next newline is taken instead, so the help has to end
    // each example with a newline.
    std::size_t end = usage.find('\n', at + 1);
    while (usage[end - 1] == '\\') end = usage.find('\n', end + 1);
    std::vector<std::string> words;
    std::string word;
    // The searched text is 20 characters long: a newline, two spaces, the 16 of the name and a
    // space. Starting at at + 20 therefore leaves just the arguments. The blank added at the end
    // closes the last word.
    for (const char ch : usage.substr(at + 20, end - at - 20) + " ") {
      // Dropping the backslash and the newline joins the lines; the blanks around them still part
      // the words. Words split at spaces alone, with no regard to quotes, so an example whose
      // value holds a space would come apart.
      if (ch == '\\' || ch == '\n') continue;
      if (ch != ' ') word += ch;
      else if (!word.empty()) words.push_back(std::exchange(word, ""));
    }
    // Parsed in earnest, so an example with a misspelt option or a clash of options fails here
    // with its words shown.
    EXPECT_EQ(parseRenderOptions(words).error, "") << joined(words);
    ++examples;
  }
  // Also guards the loop itself: if the indentation or the name changed, no example would be found
  // and none would fail. Adding an example to the help means raising this number.
  EXPECT_EQ(examples, 6u);
}

// What front ends are told about each option is what the parser does: the range and the choices
// are those it takes, and the default is what it does without the option.
TEST(RenderOptionDescriptions, AgreeWithTheParser) {
  // The shortest line that parses. The name ends in .bmp, which matters below, where some choices
  // are refused for that format.
  const Args image{"-o", "x.bmp"};
  const RenderOptions defaults = parseRenderOptions(image).options;
  const std::vector<OptionDescription> descriptions = renderOptionDescriptions();
  // As many descriptions as option names, so an option added without its description is caught
  // before the loop.
  ASSERT_EQ(descriptions.size(), renderOptionNames().size());
  // Adds the option to a copy of the shortest line, with '=' so that a value such as -1 or an
  // empty one still belongs to it. It works for -o's own row as well, because the last value given
  // wins.
  auto parsesWith = [&](const OptionDescription& d, const std::string& value) {
    Args args = image;
    args.push_back("--" + d.longName + "=" + value);
    return parseRenderOptions(args);
  };
  for (const OptionDescription& d : descriptions) {
    SCOPED_TRACE(d.longName);
    // Fails for a description whose kind was left unset, which would tell a front end nothing
    // about the value to ask for.
    EXPECT_NE(d.kind, OptionKind::Unset) << "the row says nothing of its value";
    EXPECT_FALSE(d.help.empty());
    EXPECT_EQ(d.help.find('\n'), std::string::npos);
    // The two checks go both ways: a whole-number option must have a minimum and the other kinds
    // must not, and the list of choices is filled for Choice and empty for the rest.
    EXPECT_EQ(d.minimum.has_value(), d.kind == OptionKind::Int);
    EXPECT_EQ(d.choices.empty(), d.kind != OptionKind::Choice);
    if (d.kind == OptionKind::Int) {
      // Both ends of the stated range must be accepted, and one step beyond either end refused, so
      // the description can be neither wider nor narrower than the parser there.
      EXPECT_EQ(parsesWith(d, std::to_string(*d.minimum)).error, "");
      EXPECT_EQ(parsesWith(d, std::to_string(*d.maximum)).error, "");
      // Widened before the step, because a maximum of 2147483647 plus 1 would overflow an int; as
      // a long long it gives 2147483648, which the parser must refuse.
      EXPECT_NE(parsesWith(d, std::to_string(static_cast<long long>(*d.minimum) - 1)).error, "");
      EXPECT_NE(parsesWith(d, std::to_string(static_cast<long long>(*d.maximum) + 1)).error, "");
    }
    for (const std::string& choice : d.choices) {
      const ParsedOptions parsed = parsesWith(d, choice);
      // --depth 16 and --color-tag srgb are refused for a .bmp, for the file's sake.
      if (!parsed.error.empty()) {
        // A choice may be refused for the format of the file but not as an unknown word, so the
        // message has to mention .bmp.
        EXPECT_NE(parsed.error.find(".bmp"), std::string::npos) << choice << ": " << parsed.error;
      }
    }
    if (d.kind == OptionKind::Choice) {
      // The list must also be closed: a word outside it is an error.
      EXPECT_NE(parsesWith(d, "nonesuch").error, "");
    }
    if (d.defaultValue) {
      const ParsedOptions parsed = parsesWith(d, *d.defaultValue);
      ASSERT_EQ(parsed.error, "") << *d.defaultValue;
      // Saying the default outright must leave the same options as saying nothing, including the
      // fields that are worked out from others, such as fontColorAuto.
      expectSameOptions(parsed.options, defaults, d.longName + "=" + *d.defaultValue);
    }
  }
}

// renderMain in-process, with the streams captured, for the paths that write no image.
TEST(RenderMain, StatusAndStreamsWithoutRendering) {
  struct Case {
    Args args;
    int status;
    const char* outHas;  // empty: nothing on out
    const char* errHas;  // empty: nothing on err
  };
  // Status 0 goes with text on out, and 2, for a faulty command line, with a message on err. The
  // other stream must stay empty in both cases.
  const Case cases[] = {
      {{"--help"}, 0, "-o FILE.bmp", ""},
      {{"--version"}, 0, "parquetta-render", ""},
      {{"--width", "0", "-o", "out.bmp"}, 2, "", "--width"},
      {{"--bogus"}, 2, "", "--bogus"},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv = {"parquetta-render"};
    // The pointers borrow the strings in c.args, which outlive the call.
    for (const std::string& a : c.args) argv.push_back(a.c_str());
    // Temporary files stand in for stdout and stderr; they have no name to clean up and disappear
    // when closed.
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    ASSERT_TRUE(out && err);
    const int status = renderMain(static_cast<int>(argv.size()), argv.data(), out, err);
    // Reads the stream to its end and closes it, so it can be called once for each file. Both are
    // read before the checks, which then work on plain strings.
    auto contents = [](std::FILE* f) {
      std::string text;
      // Goes back to the start, and is also what C requires between writing to a stream and
      // reading from it.
      std::rewind(f);
      char buffer[512];
      while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
      std::fclose(f);
      return text;
    };
    const std::string outText = contents(out);
    const std::string errText = contents(err);
    const std::string name = joined(c.args);
    EXPECT_EQ(status, c.status) << name;
    // The empty case needs its own branch, because a search for "" succeeds in any text and would
    // let stray output pass.
    if (*c.outHas == '\0') EXPECT_EQ(outText, "") << name;
    else EXPECT_NE(outText.find(c.outHas), std::string::npos) << name << ": out was '" << outText << "'";
    if (*c.errHas == '\0') {
      EXPECT_EQ(errText, "") << name;
    } else {
      EXPECT_NE(errText.find(c.errHas), std::string::npos) << name << ": err was '" << errText << "'";
      // One newline means one finished line: the parser's message, which has none of its own,
      // followed by a single line break.
      EXPECT_EQ(std::count(errText.begin(), errText.end(), '\n'), 1) << name << ": err was '" << errText << "'";
    }
  }
}

}  // namespace
