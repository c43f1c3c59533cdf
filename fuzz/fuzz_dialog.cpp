// SPDX-License-Identifier: MIT
// The dialog's commands without the widgets: typed field text goes through the field rules into
// AppState, then Apply, Preview, the two check boxes and Reset All run the document operations,
// in any order. After every command the document must still hold an image with its bitmap, a
// failed Apply must keep the previous image, and the stored values must show and read back as
// themselves (what loadControls writes, the next read must give again).
//
// Every cell that a render draws costs a 256 x 256 tile and its reduction, whatever the image's
// size, so the runs are kept small: each input starts from the defaults applied at 4 x 4
// (copied from one real start-up and Apply per process, not rendered again), made images are
// kept to about a thousand pixels, and Reset All, which renders 512 x 512, is a rare last command.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/document.h"
#include "pattern/thumbnail.h"
#include "platform/bitmap.h"
#include "platform/codepage.h"
#include "ui/field_rules.h"

namespace {

// Sizes that get made are kept to these, so that a run of many commands stays small: a side up to
// 600 (so that wide and tall strips still reach the thumbnail's reduction), at most kMaxMadeArea
// pixels in all (so that at most 32 characters fit along the shorter side, and with them at most
// 32 distinct cells to draw). Sizes whose bitmap is past the drawing layer's limit are kept as
// typed: they are refused before any memory is asked for, which is exactly what must be checked.
constexpr int kMaxMadeSide = 600;
constexpr long long kMaxMadeArea = 32 * 32;
constexpr int kStartSide = 4;
constexpr int kMaxCommands = 8;

[[noreturn]] void fail(const char* what) {
  const app::AppState& s = *app::g_state;
  std::fprintf(stderr, "%s (requested %d x %d, image %d x %d, repeat %d, shift %d, textLength %d)\n", what,
               s.bitmapWidth, s.bitmapHeight, s.image.width, s.image.height, s.repeat, s.shift, s.textLength);
  std::abort();
}

bool pastTheLimit(long long width, long long height) {
  const long long stride = (3 * width + 3) / 4 * 4;
  return stride > static_cast<long long>(platform::kMaxBitmapBytes) / height;
}

void boundSize(int& width, int& height) {
  if (pastTheLimit(width, height) || pastTheLimit(height, width)) return;
  if (width > kMaxMadeSide) width = width % kMaxMadeSide + 1;
  if (height > kMaxMadeSide) height = height % kMaxMadeSide + 1;
  if (static_cast<long long>(width) * height <= kMaxMadeArea) return;
  int& longer = width >= height ? width : height;
  const int shorter = width >= height ? height : width;
  longer = longer % static_cast<int>(kMaxMadeArea / shorter) + 1;
}

// Characters as a user may type them: any code point, surrogates and those without a
// Windows-1252 byte included.
std::u32string typed(FuzzedDataProvider& in) {
  std::u32string text;
  const std::size_t length = in.ConsumeIntegralInRange<std::size_t>(0, 300);
  for (std::size_t i = 0; i < length && in.remaining_bytes() > 0; ++i) {
    switch (in.ConsumeIntegralInRange(0, 3)) {
      case 0: text += static_cast<char32_t>(in.ConsumeIntegralInRange(0x20, 0x7E)); break;
      case 1: text += static_cast<char32_t>(in.ConsumeIntegralInRange(0x00, 0xFF)); break;
      case 2: text += static_cast<char32_t>(in.ConsumeIntegralInRange(0x100, 0xFFFF)); break;
      default: text += static_cast<char32_t>(in.ConsumeIntegralInRange(0x10000, 0x10FFFF)); break;
    }
  }
  return text;
}

// A number field: mostly decimal text, sometimes anything.
std::u32string typedNumber(FuzzedDataProvider& in) {
  if (in.ConsumeBool()) return typed(in);
  const std::string digits = std::to_string(in.ConsumeIntegral<long long>());
  std::u32string text(static_cast<std::size_t>(in.ConsumeIntegralInRange(0, 2)), U' ');
  for (char c : digits) text += static_cast<char32_t>(c);
  return text;
}

std::u32string shownNumber(int value) {
  std::u32string text;
  for (char c : std::to_string(value)) text += static_cast<char32_t>(c);
  return text;
}

std::u32string shownText(const char* bytes) {
  std::u32string text;
  for (const char* p = bytes; *p != '\0'; ++p) text += platform::windows1252ToUnicode(static_cast<unsigned char>(*p));
  return text;
}

// readBitmapSize then readPatternOptions, as Apply, Preview and Save run them.
void readFields(FuzzedDataProvider& in) {
  app::AppState& s = *app::g_state;
  int width = ui::bitmapSideFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  int height = ui::bitmapSideFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  boundSize(width, height);
  s.bitmapWidth = width;
  s.bitmapHeight = height;
  const int repeat = ui::repeatFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  const int shift = ui::shiftFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  const std::string text = ui::fieldBytesFromUnicode(typed(in));
  app::copyField(s.text, sizeof s.text, text.c_str());
  const int length = static_cast<int>(std::strlen(s.text));
  s.textLength = length == 0 ? 1 : length;
  s.repeat = repeat;
  s.shift = shift;
}

// What loadControls shows must read back as the stored value.
void checkFieldsReadBack() {
  const app::AppState& s = *app::g_state;
  if (s.bitmapWidth < 1 || s.bitmapHeight < 1) fail("a stored side below 1");
  if (s.repeat < 1 || s.shift < 0) fail("repeat below 1 or shift below 0");
  const std::size_t length = strnlen(s.text, sizeof s.text);
  if (length > ui::kFieldCharacters) fail("text not terminated within 255 characters");
  if (s.textLength != (length == 0 ? 1 : static_cast<int>(length))) fail("textLength is not the text's length");
  if (ui::bitmapSideFromField(ui::fieldBytesFromUnicode(shownNumber(s.bitmapWidth))) != s.bitmapWidth ||
      ui::bitmapSideFromField(ui::fieldBytesFromUnicode(shownNumber(s.bitmapHeight))) != s.bitmapHeight)
    fail("a shown side reads back as another");
  if (ui::repeatFromField(ui::fieldBytesFromUnicode(shownNumber(s.repeat))) != s.repeat ||
      ui::shiftFromField(ui::fieldBytesFromUnicode(shownNumber(s.shift))) != s.shift)
    fail("a shown repeat or shift reads back as another");
  if (ui::fieldBytesFromUnicode(shownText(s.text)) != std::string(s.text)) fail("the shown text reads back as another");
}

void checkDocument() {
  const app::AppState& s = *app::g_state;
  if (s.hasImage != 1) fail("hasImage is not 1");
  if (!s.image.pixels || !s.image.bitmap) fail("the image lost its buffer or bitmap");
  if (s.image.bitmap->width() != s.image.width || s.image.bitmap->height() != s.image.height)
    fail("the image's bitmap is not the image's size");
  const imaging::BitmapSize box = pattern::thumbnailSize(s.image.width, s.image.height);
  if (box.width > 0 && box.height > 0) {
    if (!s.thumbnail.bitmap) fail("no thumbnail for an image that has one");
    if (s.thumbnail.bitmap->width() != box.width || s.thumbnail.bitmap->height() != box.height)
      fail("the thumbnail is not the size that fits the box");
  }
  if (s.thumbnail.pixels) fail("the thumbnail holds a buffer");
}

struct Snapshot {
  const platform::Bitmap* image;
  const platform::Bitmap* thumbnail;
  int width;
  int height;
};

Snapshot snapshot() {
  const app::AppState& s = *app::g_state;
  return {s.image.bitmap.get(), s.thumbnail.bitmap.get(), s.image.width, s.image.height};
}

// The document every input starts from: start-up's defaults, then Apply at kStartSide, done for
// real once per process. At that size the default text's cells come out 0 pixels wide, so the
// start draws nothing and the commands draw only what the input's own fields make fit.
const app::AppState& startState() {
  static app::AppState* const made = [] {
    auto* state = new app::AppState;
    app::g_state = state;
    if (app::resetAll() != 1) fail("start-up could not build the default image");
    if (state->image.width != 512 || state->image.height != 512)
      fail("start-up did not make 512 x 512");
    state->bitmapWidth = kStartSide;
    state->bitmapHeight = kStartSide;
    if (app::applyBitmapSize() != 1) fail("the start image could not be made");
    checkDocument();
    app::g_state = nullptr;
    return state;
  }();
  return *made;
}

// Puts `state` back to what start-up and Apply at kStartSide leave, without rendering again. The
// record itself lives for the whole process: a new one would look up its font through fontconfig
// for every input, whose allocations cost more than everything else a run does under the
// sanitizers. Its font is the one start-up made; no command but Reset All (which makes a new one
// from the same defaults) touches it.
void startDocument(app::AppState& state) {
  const app::AppState& start = startState();
  std::memcpy(state.lastSavePath, start.lastSavePath, sizeof state.lastSavePath);
  std::memcpy(state.saveDirectory, start.saveDirectory, sizeof state.saveDirectory);
  state.fontColor = start.fontColor;
  std::memcpy(state.fontStyle, start.fontStyle, sizeof state.fontStyle);
  std::memcpy(state.fontFace, start.fontFace, sizeof state.fontFace);
  state.fontHeight = start.fontHeight;
  state.drawText = start.drawText;
  std::memcpy(state.swatchColors, start.swatchColors, sizeof state.swatchColors);
  state.textLength = start.textLength;
  state.repeat = start.repeat;
  state.shift = start.shift;
  std::memcpy(state.text, start.text, sizeof state.text);
  state.drawLines = start.drawLines;
  state.lineColor = start.lineColor;

  const imaging::PixelImage& from = start.image;
  state.renderedThumbnail.reset();
  state.image.clear();
  state.thumbnail.clear();
  if (state.image.create(from.width, from.height, 24) != 1) fail("the start image could not be copied");
  std::memcpy(state.image.pixels.get(), from.pixels.get(), static_cast<std::size_t>(from.byteSize));
  if (state.image.uploadToBitmap() != 1) fail("the start image could not be copied");
  state.bitmapWidth = from.width;
  state.bitmapHeight = from.height;
  state.hasImage = 1;
  state.patternRendered = start.patternRendered;
  if (app::buildThumbnail() != 1) fail("the start thumbnail could not be made");
}

enum class Command { Apply, Preview, DrawLines, DrawText, ResetAll };

// Reset All draws 512 x 512, as much as all the other commands of a run together, so it comes
// up one time in 64 and ends the run.
Command nextCommand(FuzzedDataProvider& in) {
  const int pick = in.ConsumeIntegral<std::uint8_t>();
  if (pick >= 252) return Command::ResetAll;
  return static_cast<Command>(pick % 4);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  startState();
  static app::AppState* const record = new app::AppState;
  app::AppState& state = *record;
  app::g_state = &state;
  startDocument(state);
  checkDocument();

  for (int command = 0; command < kMaxCommands && in.remaining_bytes() > 0; ++command) {
    switch (nextCommand(in)) {
      case Command::Apply: {
        readFields(in);
        checkFieldsReadBack();
        const Snapshot before = snapshot();
        if (app::applyBitmapSize() == 1) {
          // A size whose pattern cannot be drawn (a single cell, cells under a pixel) keeps the
          // previous image whole; any other Apply makes the image at the size asked for.
          const Snapshot after = snapshot();
          const bool kept = state.patternRendered == 0 && after.image == before.image &&
                            after.thumbnail == before.thumbnail && after.width == before.width &&
                            after.height == before.height;
          if (!kept && (state.image.width != state.bitmapWidth || state.image.height != state.bitmapHeight))
            fail("Apply made an image of another size");
        } else {
          const Snapshot after = snapshot();
          if (after.image != before.image || after.thumbnail != before.thumbnail || after.width != before.width ||
              after.height != before.height)
            fail("a failed Apply changed the image");
          if (!pastTheLimit(state.bitmapWidth, state.bitmapHeight)) fail("Apply refused a size that can be made");
        }
        break;
      }
      case Command::Preview: {  // the fields are read, the image keeps its size
        readFields(in);
        checkFieldsReadBack();
        const Snapshot before = snapshot();
        app::refreshDocument();
        if (state.image.width != before.width || state.image.height != before.height)
          fail("Preview changed the image's size");
        break;
      }
      case Command::DrawLines:
        state.drawLines = in.ConsumeBool() ? 1 : 0;
        app::refreshDocument();
        break;
      case Command::DrawText:
        state.drawText = in.ConsumeBool() ? 1 : 0;
        app::refreshDocument();
        break;
      case Command::ResetAll:
        if (app::resetAll() != 1) fail("Reset All could not build the default image");
        if (state.image.width != 512 || state.image.height != 512) fail("Reset All did not make 512 x 512");
        // What follows it would run at 512 x 512, where a long text draws hundreds of cells per
        // command; the same commands from the small start cover the same code.
        command = kMaxCommands;
        break;
    }
    checkDocument();
  }
  app::g_state = nullptr;
  return 0;
}
