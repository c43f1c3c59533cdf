// SPDX-License-Identifier: MIT
// The document renders into its bitmap through the band pipeline and reduces the thumbnail in
// the same pass: the bytes must be those of the whole-image path.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app_state.h"
#include "app/document.h"
#include "app/module_directory.h"
#include "imaging/thread_team.h"
#include "tests/support/bitmap_difference.h"
#include "tests/support/reference_pattern.h"

using namespace pattern;
using namespace app;

namespace {

// Runs three patterns under three thread counts and expects the same bytes from all three counts.
// The expected image and thumbnail come from the reference code in the test support, built before
// the document renders.
TEST(DocumentBands, ApplyAndRefreshGiveTheWholeImageAndItsThumbnail) {
  findModuleDirectory();
  struct Case { int width, height; const char* text; int repeat; int drawLines; };
  const Case cases[] = {{512, 512, "12345678", 1, 1}, {1500, 999, "xyz", 2, 1}, {2500, 300, "ABCD", 3, 0}};
  for (const char* threads : {"1", "2", "7"}) {
    imaging::setThreadCount(std::atoi(threads));
    for (const Case& c : cases) {
      const std::string name = std::to_string(c.width) + "x" + std::to_string(c.height) + ", " + threads + " threads";
      AppState state;
      // The document calls below take no arguments and work on the state this points to, so it is
      // set before the first of them.
      g_state = &state;
      state.bitmapWidth = c.width;
      state.bitmapHeight = c.height;
      std::strcpy(state.text, c.text);
      state.textLength = static_cast<int>(std::strlen(c.text));
      state.repeat = c.repeat;
      state.drawLines = c.drawLines;
      // Everything the case does not set, such as colours, font and shift, is copied from the
      // state, so both renderings start from the same defaults.
      PatternSettings spec;
      spec.fontFace = state.fontFace;
      spec.fontColor = state.fontColor;
      spec.drawText = state.drawText;
      spec.lineColor = state.lineColor;
      spec.drawLines = state.drawLines;
      spec.swatchColors = state.swatchColors;
      spec.repeat = state.repeat;
      spec.shift = state.shift;
      spec.textLength = state.textLength;
      spec.text = state.text;
      spec.width = c.width;
      spec.height = c.height;
      const platform::BitmapHandle expected = testsupport::referencePattern(spec);
      ASSERT_TRUE(expected) << name;
      // Reduced from the reference image and not from the document's, so an error in the
      // document's image cannot carry over into the expected thumbnail.
      const platform::BitmapHandle expectedThumbnail = testsupport::referenceThumbnail(*expected);
      ASSERT_TRUE(expectedThumbnail) << name;

      ASSERT_EQ(applyBitmapSize(), 1) << name;
      ASSERT_EQ(state.patternRendered, 1) << name;
      // firstDifference gives an empty string for equal bitmaps, so a failure prints where they
      // part.
      EXPECT_EQ(testsupport::firstDifference(*state.image.bitmap, *expected), "") << name << ": image";
      ASSERT_TRUE(state.thumbnail.bitmap) << name;
      EXPECT_EQ(testsupport::firstDifference(*state.thumbnail.bitmap, *expectedThumbnail), "") << name << ": thumbnail";

      // A thumbnail asked for again, without a render, comes from the bitmap itself.
      ASSERT_EQ(buildThumbnail(), 1) << name;
      ASSERT_TRUE(state.thumbnail.bitmap) << name;
      EXPECT_EQ(testsupport::firstDifference(*state.thumbnail.bitmap, *expectedThumbnail), "") << name << ": rebuilt";
      // Renders again with unchanged settings, which must reproduce both bitmaps.
      ASSERT_EQ(refreshDocument(), 1) << name;
      EXPECT_EQ(testsupport::firstDifference(*state.image.bitmap, *expected), "") << name << ": refreshed image";
      EXPECT_EQ(testsupport::firstDifference(*state.thumbnail.bitmap, *expectedThumbnail), "") << name << ": refreshed";
      // The state ends with this round of the loop, so the global must not go on pointing to it.
      g_state = nullptr;
    }
  }
  // The count outlives the loop; without this call the last one, 7, would stay set for later
  // tests.
  imaging::setThreadCount(0);
}

}  // namespace
