// SPDX-License-Identifier: MIT
#include "app/document.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/app_state.h"
#include "app/module_directory.h"
#include "pattern/thumbnail.h"
#include "tests/support/allocation_sweep.h"
#include "tests/support/pixels.h"

using namespace platform;
using namespace pattern;
using namespace app;

namespace {

using testsupport::pixelAt;

// Gives each test its own AppState and publishes it through g_state, because the document
// functions take no arguments and find their state there. A test works on the same object through
// state(), so a field it sets is what the next document call reads.
class Document : public ::testing::Test {
 protected:
  void SetUp() override {
    // The module directory is looked up before the state is constructed; keep this order.
    findModuleDirectory();
    state_ = new AppState;
    g_state = state_;
  }
  void TearDown() override {
    // The global is cleared before the object goes, so g_state is not left pointing at a deleted
    // state.
    g_state = nullptr;
    delete state_;
  }
  AppState& state() { return *state_; }

 private:
  AppState* state_ = nullptr;
};

TEST_F(Document, ResetAllRestoresEveryDefaultAndBuildsTheDefaultImage) {
  AppState& s = state();
  // The fields are moved off their defaults first, since a check after the reset would otherwise
  // pass even if the reset wrote nothing.
  s.repeat = 5;
  s.shift = 0;
  s.swatchColors[3] = 0x123456;
  std::strcpy(s.text, "xy");
  s.textLength = 2;
  s.lineColor = 0xFFFFFF;
  s.drawLines = 0;
  s.fontColor = 0x00FF00;
  s.drawText = 0;
  std::strcpy(s.fontFace, "DejaVu Sans");
  std::strcpy(s.fontStyle, "Italic");
  s.fontHeight = -20;
  std::strcpy(s.saveDirectory, "/somewhere/");
  std::strcpy(s.lastSavePath, "/somewhere/a.bmp");

  ASSERT_EQ(resetAll(), 1);
  EXPECT_EQ(s.hasImage, 1);
  EXPECT_EQ(s.repeat, 1);
  EXPECT_EQ(s.shift, 1);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(s.swatchColors[i], kDefaultSwatchColors[i]) << "swatch " << i;
  EXPECT_STREQ(s.text, "12345678");
  EXPECT_EQ(s.textLength, 8);
  EXPECT_EQ(s.lineColor, 0u);
  EXPECT_EQ(s.drawLines, 1);
  EXPECT_EQ(s.fontColor, 0u);
  EXPECT_EQ(s.drawText, 1);
  EXPECT_STREQ(s.fontFace, "Times New Roman");
  EXPECT_STREQ(s.fontStyle, "Bold");
  EXPECT_EQ(s.fontHeight, -64);
  EXPECT_TRUE(s.textFont);
  EXPECT_STREQ(s.saveDirectory, "/somewhere/");  // the paths are not defaults
  EXPECT_STREQ(s.lastSavePath, "/somewhere/a.bmp");

  // These are ASSERTs because the lines below dereference the bitmap; a null handle has to end the
  // test here.
  ASSERT_TRUE(s.image.pixels);
  ASSERT_TRUE(s.image.bitmap);
  EXPECT_EQ(s.image.bitmap->width(), 512);
  EXPECT_EQ(s.image.bitmap->height(), 512);
  EXPECT_EQ(pixelAt(*s.image.bitmap, 3, 3), kDefaultSwatchColors[0]);   // cell 0 is red
  EXPECT_EQ(pixelAt(*s.image.bitmap, 0, 3), 0u);                        // a black grid line
  ASSERT_TRUE(s.thumbnail.bitmap);
  EXPECT_EQ(s.thumbnail.bitmap->width(), 144);
  EXPECT_EQ(s.thumbnail.bitmap->height(), 144);
  EXPECT_FALSE(s.thumbnail.pixels);
}

TEST_F(Document, ApplyBitmapSizeRebuildsAtTheRequestedSizeAndKeepsThePatternFields) {
  AppState& s = state();
  ASSERT_EQ(resetAll(), 1);
  std::strcpy(s.text, "ABC");
  s.textLength = 3;
  s.bitmapWidth = 300;
  s.bitmapHeight = 200;
  ASSERT_EQ(applyBitmapSize(), 1);
  EXPECT_EQ(s.image.width, 300);
  EXPECT_EQ(s.image.bitmap->width(), 300);
  EXPECT_EQ(s.image.bitmap->height(), 200);
  // The thumbnail keeps the 3:2 shape: at 178 wide the height is 178 * 200 / 300 = 118.67, which
  // comes out as 118.
  EXPECT_EQ(s.thumbnail.bitmap->width(), 178);
  EXPECT_EQ(s.thumbnail.bitmap->height(), 118);
  EXPECT_STREQ(s.text, "ABC");
}

TEST_F(Document, AFailedRebuildKeepsThePreviousImageAndThumbnail) {
  AppState& s = state();
  ASSERT_EQ(resetAll(), 1);
  // The raw addresses serve as identity: an equal pointer later means the very same bitmap was
  // kept, not an equal copy.
  const Bitmap* image = s.image.bitmap.get();
  const Bitmap* thumbnail = s.thumbnail.bitmap.get();

  struct Size { int w, h; };
  // Zero in either dimension, a negative width and sizes too big to build. 46341 x 46341 is
  // 2147488281 pixels, just past the 32-bit signed maximum of 2147483647, while 2147483647 x 1
  // fits as a pixel count but not as a byte count at three bytes per pixel.
  const Size sizes[] = {{0, 100}, {100, 0}, {100000, 100000}, {2147483647, 1}, {46341, 46341}, {-5, 10}};
  for (const Size& size : sizes) {
    s.bitmapWidth = size.w;
    s.bitmapHeight = size.h;
    EXPECT_EQ(applyBitmapSize(), 0) << size.w << " x " << size.h;
    EXPECT_EQ(s.image.bitmap.get(), image) << size.w << " x " << size.h;
    EXPECT_EQ(s.thumbnail.bitmap.get(), thumbnail) << size.w << " x " << size.h;
    EXPECT_EQ(s.hasImage, 1);
    EXPECT_EQ(s.bitmapWidth, size.w);  // the request stays as stored
  }
}

TEST_F(Document, RefreshRendersAtTheImagesOwnSizeNotTheRequestedOne) {
  AppState& s = state();
  ASSERT_EQ(resetAll(), 1);
  // Only the request changes here; without applyBitmapSize() the image stays 512 wide. The new
  // swatch colour proves that the refresh did draw.
  s.bitmapWidth = 640;
  s.swatchColors[0] = 0x00FF00;
  ASSERT_EQ(refreshDocument(), 1);
  EXPECT_EQ(s.image.bitmap->width(), 512);
  EXPECT_EQ(pixelAt(*s.image.bitmap, 3, 3), 0x00FF00u);
}

TEST_F(Document, ARenderThatProducesNothingKeepsTheOldBitmap) {
  AppState& s = state();
  ASSERT_EQ(resetAll(), 1);
  const Bitmap* before = s.image.bitmap.get();
  std::strcpy(s.text, "A");  // a single cell is refused
  s.textLength = 1;
  // The result is 1 although nothing was drawn, so patternRendered is the field that tells a kept
  // bitmap from a new one.
  EXPECT_EQ(renderDocument(), 1);
  EXPECT_EQ(s.image.bitmap.get(), before);
  EXPECT_EQ(s.patternRendered, 0);
  EXPECT_EQ(buildThumbnail(), 1);
}

// Returns a copy, so a snapshot stays valid after a later render replaces the bitmap.
std::vector<std::uint8_t> bytesOf(const Bitmap& bitmap) { return {bitmap.bits(), bitmap.bits() + bitmap.byteSize()}; }

// A render that runs out of memory part-way is a render that produced nothing: the image keeps
// its previous bitmap, pixel for pixel, and the new pattern is taken only when it came out whole.
// The thumbnail follows whatever bitmap the image then holds, or is missing.
TEST_F(Document, ARenderThatRunsOutOfMemoryKeepsThePreviousBitmap) {
  AppState& s = state();
  s.bitmapWidth = 96;
  s.bitmapHeight = 64;
  ASSERT_EQ(resetAll(), 1);
  ASSERT_EQ(applyBitmapSize(), 1);
  ASSERT_EQ(s.patternRendered, 1);
  const Bitmap* previous = s.image.bitmap.get();
  const std::vector<std::uint8_t> previousBytes = bytesOf(*previous);

  s.swatchColors[0] = rgb(1, 2, 3);  // the next pattern differs from the previous one
  std::vector<std::uint8_t> renderedBytes;
  // An unconstrained run counts the allocations, which sets the failure points for the sweep
  // below, and records what a complete render looks like.
  const std::uint64_t count = testsupport::countAllocations([&] {
    ASSERT_EQ(refreshDocument(), 1);
    renderedBytes = bytesOf(*s.image.bitmap);
  });
  // If both pictures were equal, the sweep could not tell a kept bitmap from a new one.
  ASSERT_NE(renderedBytes, previousBytes);

  int kept = 0;
  for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
    // Back to the previous picture, through a render that is not constrained.
    s.swatchColors[0] = kDefaultSwatchColors[0];
    ASSERT_EQ(refreshDocument(), 1);
    ASSERT_EQ(bytesOf(*s.image.bitmap), previousBytes);
    // Fetched again on each pass, because the restoring refresh may have put a different bitmap
    // object in place.
    previous = s.image.bitmap.get();

    s.swatchColors[0] = rgb(1, 2, 3);
    {
      // The failure is armed for this block only; the checks after it allocate too, in bytesOf()
      // and makeThumbnail(), and must not be hit.
      testsupport::ArmedFailure armed(injection);
      EXPECT_EQ(refreshDocument(), 1) << injection.name();
    }
    ASSERT_TRUE(s.image.bitmap) << injection.name();
    if (s.patternRendered == 0) {
      ++kept;
      EXPECT_EQ(s.image.bitmap.get(), previous) << injection.name();
      EXPECT_EQ(bytesOf(*s.image.bitmap), previousBytes) << injection.name();
    } else {
      EXPECT_EQ(bytesOf(*s.image.bitmap), renderedBytes) << injection.name();
    }
    // The thumbnail may be missing because its own allocation can fail after a good render. When
    // present, it must equal one made afresh from the bitmap now held.
    if (s.thumbnail.bitmap) {
      const BitmapHandle expected = makeThumbnail(*s.image.bitmap);
      ASSERT_TRUE(expected);
      EXPECT_EQ(bytesOf(*s.thumbnail.bitmap), bytesOf(*expected)) << injection.name();
    }
  }
  // Shows that at least one injected failure really stopped a render; otherwise the kept branch
  // would never have been tested.
  EXPECT_GT(kept, 0);
}

// Apply and Reset All draw the new image before they give up the old one: memory that runs out
// anywhere on the way (the new record, the pattern, its thumbnail) leaves the previous image and
// its thumbnail as they were, pixel for pixel and at their size; otherwise the new image is whole.
TEST_F(Document, ARebuildThatFailsPartWayKeepsThePreviousImage) {
  AppState& s = state();
  // Each case pairs the field changes with the command that acts on them. The lambdas capture
  // nothing, so they convert to plain function pointers.
  struct Case {
    const char* name;
    void (*change)(AppState&);
    int (*run)();
    int width, height;  // of the new image
  } cases[] = {
      {"apply at a new size", [](AppState& t) { t.bitmapWidth = 70; t.bitmapHeight = 50; }, applyBitmapSize, 70, 50},
      {"apply with a grid apart from the text",
       [](AppState& t) {
         t.bitmapWidth = 72;
         t.bitmapHeight = 40;
         // Six columns and no row count: 72 / 6 gives square cells of 12 pixels, and three whole
         // rows take 36 of the 40 pixels of height.
         t.grid = {6, 0, 0, 0};
         t.marks = CellMarks::Circles;
       },
       applyBitmapSize, 72, 40},
      {"reset all", [](AppState&) {}, resetAll, 512, 512},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A small image that is not the defaults' (made without Reset All, which would draw 512 x 512).
    const auto previousPicture = [&] {
      // Earlier passes leave changed fields behind, so the small picture is built up from the
      // defaults every time.
      s.setPatternDefaults();
      s.setOptionDefaults();
      s.bitmapWidth = 96;
      s.bitmapHeight = 64;
      s.swatchColors[0] = rgb(1, 2, 3);
      ASSERT_EQ(applyBitmapSize(), 1);
      ASSERT_EQ(s.patternRendered, 1);
      // Comes after the 96 x 64 image is built, so the state already holds the new request while
      // the image is still the old one.
      c.change(s);
    };
    previousPicture();
    std::vector<std::uint8_t> newBytes;
    const std::uint64_t count = testsupport::countAllocations([&] {
      ASSERT_EQ(c.run(), 1);
      newBytes = bytesOf(*s.image.bitmap);
    });
    ASSERT_EQ(s.image.width, c.width);

    int kept = 0;
    for (const testsupport::Injection& injection : testsupport::injectionsFor(count)) {
      previousPicture();
      const Bitmap* previous = s.image.bitmap.get();
      const std::vector<std::uint8_t> previousBytes = bytesOf(*previous);
      const std::vector<std::uint8_t> previousThumbnail = bytesOf(*s.thumbnail.bitmap);
      int result = 0;
      {
        testsupport::ArmedFailure armed(injection);
        result = c.run();
      }
      ASSERT_TRUE(s.image.bitmap) << injection.name();
      EXPECT_EQ(s.hasImage, 1);
      // A rebuild can fail in two ways: the command returns 0, or it returns 1 with no pattern
      // drawn. Both must leave the old image.
      if (result == 0 || s.patternRendered == 0) {
        ++kept;
        EXPECT_EQ(s.image.bitmap.get(), previous) << injection.name();
        EXPECT_EQ(s.image.width, 96) << injection.name();
        EXPECT_EQ(bytesOf(*s.image.bitmap), previousBytes) << injection.name();
        // Here the thumbnail must exist, since the old one is kept along with its image; only a
        // new image may be without one.
        ASSERT_TRUE(s.thumbnail.bitmap) << injection.name();
        EXPECT_EQ(bytesOf(*s.thumbnail.bitmap), previousThumbnail) << injection.name();
      } else {
        EXPECT_EQ(s.image.width, c.width) << injection.name();
        EXPECT_EQ(bytesOf(*s.image.bitmap), newBytes) << injection.name();
        if (s.thumbnail.bitmap) {
          const BitmapHandle expected = makeThumbnail(*s.image.bitmap);
          ASSERT_TRUE(expected);
          EXPECT_EQ(bytesOf(*s.thumbnail.bitmap), bytesOf(*expected)) << injection.name();
        }
      }
    }
    EXPECT_GT(kept, 0);
  }
}

TEST_F(Document, CheckBoxStatesCountOnlyWhenExactlyOne) {
  AppState& s = state();
  ASSERT_EQ(resetAll(), 1);
  // 2 is nonzero but not 1, so a plain truth test would draw text and lines. With both off, cell 0
  // is one solid square of 512 / 8 = 64 pixels a side.
  s.drawText = 2;
  s.drawLines = 2;
  ASSERT_EQ(refreshDocument(), 1);
  // No glyph and no line: every pixel of cell 0 is its swatch.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) ASSERT_EQ(pixelAt(*s.image.bitmap, x, y), kDefaultSwatchColors[0]) << x << "," << y;
}

// Uses no fixture, since g_state must start out null. A null state and a fresh state without an
// image both give 0.
TEST(DocumentWithoutState, ThumbnailNeedsAStateAndAnImage) {
  g_state = nullptr;
  EXPECT_EQ(buildThumbnail(), 0);
  AppState state;
  g_state = &state;
  EXPECT_EQ(buildThumbnail(), 0);
  EXPECT_EQ(refreshDocument(), 0);
  // Cleared before the local state goes out of scope, so later tests do not find a dangling
  // pointer.
  g_state = nullptr;
}

}  // namespace
