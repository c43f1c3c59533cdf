// The dialog's commands without the widgets: typed field text goes through the field rules into
// AppState, then Apply, Preview, the two check boxes and Reset All run the document operations,
// in any order. After every command the document must still hold an image with its bitmap, a
// failed Apply must keep the previous image, and the stored values must show and read back as
// themselves (what loadControls writes, the next read must give again).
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

// Sides that get made are kept to this, so that a run of many commands stays small. Sides whose
// bitmap is past the drawing layer's limit are kept as typed: they are refused before any memory
// is asked for, which is exactly what must be checked.
constexpr int kMaxMadeSide = 600;
constexpr int kMaxCommands = 8;

[[noreturn]] void fail(const char* what) {
  const AppState& s = *g_state;
  std::fprintf(stderr, "%s (requested %d x %d, image %d x %d, repeat %d, shift %d, textLength %d)\n", what,
               s.bitmapWidth, s.bitmapHeight, s.image.width, s.image.height, s.repeat, s.shift, s.textLength);
  std::abort();
}

bool pastTheLimit(long long width, long long height) {
  const long long stride = (3 * width + 3) / 4 * 4;
  return stride > static_cast<long long>(platform::kMaxBitmapBytes) / height;
}

int boundedSide(int side, int other) {
  if (side <= kMaxMadeSide || pastTheLimit(side, other) || pastTheLimit(other, side)) return side;
  return side % kMaxMadeSide + 1;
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
  AppState& s = *g_state;
  const int width = ui::bitmapSideFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  const int height = ui::bitmapSideFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  s.bitmapWidth = boundedSide(width, height);
  s.bitmapHeight = boundedSide(height, width);
  const int repeat = ui::repeatFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  const int shift = ui::shiftFromField(ui::fieldBytesFromUnicode(typedNumber(in)));
  const std::string text = ui::fieldBytesFromUnicode(typed(in));
  copyField(s.text, sizeof s.text, text.c_str());
  const int length = static_cast<int>(std::strlen(s.text));
  s.textLength = length == 0 ? 1 : length;
  s.repeat = repeat;
  s.shift = shift;
}

// What loadControls shows must read back as the stored value.
void checkFieldsReadBack() {
  const AppState& s = *g_state;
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
  const AppState& s = *g_state;
  if (s.hasImage != 1) fail("hasImage is not 1");
  if (!s.image.pixels || !s.image.bitmap) fail("the image lost its buffer or bitmap");
  if (s.image.bitmap->width() != s.image.width || s.image.bitmap->height() != s.image.height)
    fail("the image's bitmap is not the image's size");
  const BitmapSize box = thumbnailSize(s.image.width, s.image.height);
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
  const AppState& s = *g_state;
  return {s.image.bitmap.get(), s.thumbnail.bitmap.get(), s.image.width, s.image.height};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  AppState state;
  g_state = &state;
  if (resetAll() != 1) fail("start-up could not build the default image");

  for (int command = 0; command < kMaxCommands && in.remaining_bytes() > 0; ++command) {
    switch (in.ConsumeIntegralInRange(0, 4)) {
      case 0: {  // Apply
        readFields(in);
        checkFieldsReadBack();
        const Snapshot before = snapshot();
        if (applyBitmapSize() == 1) {
          if (state.image.width != state.bitmapWidth || state.image.height != state.bitmapHeight)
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
      case 1: {  // Preview: the fields are read, the image keeps its size
        readFields(in);
        checkFieldsReadBack();
        const Snapshot before = snapshot();
        refreshDocument();
        if (state.image.width != before.width || state.image.height != before.height)
          fail("Preview changed the image's size");
        break;
      }
      case 2:  // Draw lines
        state.drawLines = in.ConsumeBool() ? 1 : 0;
        refreshDocument();
        break;
      case 3:  // Draw text
        state.drawText = in.ConsumeBool() ? 1 : 0;
        refreshDocument();
        break;
      default:  // Reset All
        if (resetAll() != 1) fail("Reset All could not build the default image");
        if (state.image.width != 512 || state.image.height != 512) fail("Reset All did not make 512 x 512");
        break;
    }
    checkDocument();
  }
  g_state = nullptr;
  return 0;
}
