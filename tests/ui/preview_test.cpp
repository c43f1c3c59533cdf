// SPDX-License-Identifier: MIT
// The thumbnail panel, the preview window and the program's frame around them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPalette>
#include <QScreen>
#include <QTimer>
#include <array>

#include "imaging/bitmaps.h"
#include "tests/ui/dialog_fixture.h"
#include "tests/support/pixels.h"
#include "tests/ui/pixels.h"
#include "ui/bitmap_image.h"
#include "ui/preview_panel.h"

using namespace platform;
using namespace imaging;
using namespace app;
using namespace ui;

namespace {

namespace id = res::id;

// The scale is the smaller of the two ratios, and the spare space is halved with the fraction
// dropped. For 144x144 in 222x180 the ratios are about 1.54 and 1.25, so the picture becomes
// 180x180 with x = (222 - 180) / 2 = 21. For 178x89 in 178x144 the 55 spare rows put y at 27.
TEST(ThumbnailPlacement, ScaledToFitAndCentred) {
  struct Case { int pw, ph, tw, th; platform::Rect expected; } cases[] = {
      {178, 144, 144, 144, {17, 0, 144, 144}},  // the default image's thumbnail
      {178, 144, 178, 89, {0, 27, 178, 89}},    // 27 above, 28 below
      {222, 180, 144, 144, {21, 0, 180, 180}},  // scale 1.25
      {178, 144, 178, 144, {0, 0, 178, 144}},   // equal ratios
      {178, 144, 89, 72, {0, 0, 178, 144}},     // enlarged, equal ratios
  };
  for (const Case& c : cases) {
    const platform::Rect r = ui::thumbnailPlacement(c.pw, c.ph, c.tw, c.th);
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments. Comparing whole arrays makes a failure print all four values together.
    EXPECT_EQ((std::array{r.x, r.y, r.width, r.height}),
              (std::array{c.expected.x, c.expected.y, c.expected.width, c.expected.height}))
        << c.pw << "x" << c.ph << " " << c.tw << "x" << c.th;
  }
}

// Under desktop scaling the panel is made from the image at device resolution: an image of 2 x 2
// blocks, each its own colour, fitted into a device area of half its size shows every block as
// one device pixel (a thumbnail made at the logical size and stretched would repeat pixels and
// lose blocks), centred on the button face as the thumbnail is.
TEST(DevicePanel, EveryDevicePixelIsItsOwnAverage) {
  const int pw = 267, ph = 216;  // 178 x 144 at 1.5
  const int blocks = 216;
  platform::BitmapHandle image = platform::Bitmap::create(2 * blocks, 2 * blocks);
  ASSERT_TRUE(image);
  const auto colorOf = [](int bx, int by) { return rgb(static_cast<std::uint8_t>(bx), static_cast<std::uint8_t>(by), static_cast<std::uint8_t>((bx * 7 + by * 3) & 0xFF)); };
  for (int y = 0; y < 2 * blocks; ++y)
    for (int x = 0; x < 2 * blocks; ++x) testsupport::setPixel(*image, x, y, colorOf(x / 2, y / 2));
  const COLORREF face = rgb(0x12, 0x34, 0x56);
  const platform::BitmapHandle panel = composePreviewPanelFromImage(pw, ph, face, image.get());
  ASSERT_TRUE(panel);
  const platform::Rect at = thumbnailPlacement(pw, ph, 2 * blocks, 2 * blocks);
  ASSERT_EQ((std::array{at.x, at.y, at.width, at.height}), (std::array{25, 0, blocks, blocks}));
  for (int y = 0; y < ph; ++y)
    for (int x = 0; x < pw; ++x) {
      const bool inside = x >= at.x && x < at.x + at.width;
      ASSERT_EQ(testsupport::pixelAt(*panel, x, y), inside ? colorOf(x - at.x, y) : face) << x << "," << y;
    }
  // An image smaller than the area is stretched over its placement, as the thumbnail is.
  const platform::BitmapHandle small = composePreviewPanelFromImage(pw, ph, face, testsupport::bitmapOf(2, 1, {0x0000FF, 0xFF0000}).get());
  ASSERT_TRUE(small);
  EXPECT_EQ(testsupport::pixelAt(*small, 0, ph / 2), COLORREF{0x0000FF});
  EXPECT_EQ(testsupport::pixelAt(*small, pw - 1, ph / 2), COLORREF{0xFF0000});
}

class PanelTest : public DialogTest {
 protected:
  QWidget& panel() { return *dialog->control(id::kPreviewPanel); }
  // The panel's client area as it paints itself, inside the one-pixel edge.
  QImage client() { return grabbed(panel()).copy(1, 1, 178, 144); }
};

TEST_F(PanelTest, DefaultThumbnailAtSeventeenWithButtonFaceStrips) {
  // A colour no default palette is likely to hold shows that the strips follow the palette's
  // Button role. It has to be set before client() grabs the panel, since the grab paints with the
  // palette then in force.
  QPalette palette = QApplication::palette();
  palette.setColor(QPalette::Button, QColor(0x12, 0x34, 0x56));
  QApplication::setPalette(palette);
  const COLORREF face = rgb(0x12, 0x34, 0x56);

  const QImage picture = client();
  ASSERT_TRUE(g_state->thumbnail.bitmap);
  const platform::Bitmap& thumbnail = *g_state->thumbnail.bitmap;
  ASSERT_EQ(thumbnail.width(), 144);
  ASSERT_EQ(thumbnail.height(), 144);
  // At scale 1 the thumbnail is drawn unscaled, so its pixels must match exactly. The left edge is
  // (178 - 144) / 2 = 17.
  EXPECT_EQ(compareRegion(picture, 17, 0, thumbnail), "");
  // The picture covers columns 17 to 160, which leaves 17 columns of button face on each side: 0
  // to 16 and 161 to 177.
  for (int y = 0; y < 144; ++y) {
    for (int x = 0; x < 17; ++x) ASSERT_EQ(pixelOf(picture, x, y), face) << x << "," << y;
    for (int x = 161; x < 178; ++x) ASSERT_EQ(pixelOf(picture, x, y), face) << x << "," << y;
  }
  // The palette belongs to the whole application, so it is put back for the tests that follow.
  QApplication::setPalette(QPalette());
}

TEST_F(PanelTest, WithoutAnImageOnlyTheButtonFace) {
  // Only the thumbnail is dropped; the panel must then fill its whole client area, not just the
  // side strips.
  g_state->thumbnail.clear();
  const QImage picture = client();
  const COLORREF face = ui::buttonFaceColor();
  for (int y = 0; y < 144; ++y)
    for (int x = 0; x < 178; ++x) ASSERT_EQ(pixelOf(picture, x, y), face) << x << "," << y;
}

TEST_F(PanelTest, FollowsEveryCommandThatChangesTheImage) {
  // 356x178 is twice as wide as high, so halving it gives a 178x89 thumbnail that fills the
  // panel's width. It then starts at row 27, half of the 55 spare rows rounded down.
  type(id::kWidth, "356");
  type(id::kHeight, "178");
  click(id::kApply);
  ASSERT_TRUE(g_state->thumbnail.bitmap);
  const platform::Bitmap& thumbnail = *g_state->thumbnail.bitmap;
  ASSERT_EQ(thumbnail.width(), 178);
  ASSERT_EQ(thumbnail.height(), 89);
  EXPECT_EQ(compareRegion(client(), 0, 27, thumbnail), "");
}

TEST_F(DialogTest, PreviewOpensAtTopLeftWithTheImageAtItsOwnSize) {
  click(id::kPreview);
  ASSERT_EQ(g_previewWindowOpen, 1);
  ASSERT_TRUE(g_previewWindow);
  PreviewWindow& window = *g_previewWindow;
  EXPECT_TRUE(window.isVisible());
  EXPECT_EQ(window.windowTitle(), "Preview");
  const QList<QSize> iconSizes = window.windowIcon().availableSizes();
  EXPECT_TRUE(iconSizes.contains(QSize(16, 16)));
  EXPECT_TRUE(iconSizes.contains(QSize(32, 32)));
  // Without a parent widget the preview is a top-level window of its own, not a child of the
  // dialog.
  EXPECT_EQ(window.parentWidget(), nullptr);
  EXPECT_EQ(window.pos(), QPoint(0, 0));
  EXPECT_EQ(window.size(), QSize(512, 512));
  EXPECT_EQ(compareRegion(grabbed(window), 0, 0, *g_state->image.bitmap), "");
}

TEST_F(DialogTest, ApplyFitsTheOpenWindowToTheNewSizeWhereItIs) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  // Moved off the opening position, so that a window reopened or reset to (0, 0) by Apply would
  // fail the position check below.
  g_previewWindow->move(40, 30);
  type(id::kWidth, "300");
  type(id::kHeight, "200");
  click(id::kApply);
  ASSERT_EQ(g_previewWindowOpen, 1);
  EXPECT_EQ(g_previewWindow->size(), QSize(300, 200));
  EXPECT_EQ(g_previewWindow->pos(), QPoint(40, 30));
  EXPECT_EQ(compareRegion(grabbed(*g_previewWindow), 0, 0, *g_state->image.bitmap), "");
}

TEST_F(DialogTest, HandResizedWindowStretchesTheImageOverItsClientArea) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  g_previewWindow->resize(200, 300);
  platform::BitmapHandle expected = platform::Bitmap::create(200, 300);
  // The reference comes from the program's own stretching routine, so the window must paint the
  // same result pixel for pixel, in a shape that differs from the square image.
  stretchCopyBitmap(g_state->image.bitmap.get(), expected.get());
  EXPECT_EQ(compareRegion(grabbed(*g_previewWindow), 0, 0, *expected), "");

  dialog->button(id::kDrawLines)->click();  // the next change sets the size back
  EXPECT_EQ(g_previewWindow->size(), QSize(512, 512));
}

// A window that would not fit the work area is given what the work area holds, its frame kept on
// it, and shows the image at full size under scroll bars.
TEST(PreviewPlacement, FitsOrScrollsWithinTheWorkArea) {
  using Fit = PreviewWindow::Fit;
  const QRect work(0, 0, 1000, 700);
  const QSize frame(10, 30);  // room: 990 x 670
  // A bar is 16 thick and takes its room from the other direction. For 991x660 the width exceeds
  // 990, the bar below leaves 670 - 16 = 654 rows, and 660 no longer fits, so both bars appear and
  // the client takes the whole room. For 40000x16 the height is 16 + 16 = 32.
  struct Case { QSize image; Fit fit; QSize client; } cases[] = {
      {{512, 512}, Fit::Fitted, {512, 512}},
      {{990, 670}, Fit::Fitted, {990, 670}},      // exactly the room
      {{991, 100}, Fit::Scrolled, {990, 116}},    // too wide: a bar below
      {{100, 671}, Fit::Scrolled, {116, 670}},    // too tall: a bar beside
      {{991, 660}, Fit::Scrolled, {990, 670}},    // the bar below makes it too tall too
      {{26754, 26754}, Fit::Scrolled, {990, 670}},
      {{40000, 16}, Fit::Scrolled, {990, 32}},
  };
  for (const Case& c : cases) {
    const PreviewPlacement p = previewPlacement(c.image, work, frame, 16);
    EXPECT_EQ(p.fit, c.fit) << c.image.width() << "x" << c.image.height();
    EXPECT_EQ(p.client, c.client) << c.image.width() << "x" << c.image.height();
  }
}

TEST_F(DialogTest, ImageLargerThanTheWorkAreaIsScrolledAtFullSizeInAWindowOnIt) {
  type(id::kWidth, "40000");
  type(id::kHeight, "16");
  click(id::kApply);
  ASSERT_EQ(g_state->image.width, 40000);
  ASSERT_EQ(g_state->patternRendered, 1);
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  PreviewWindow& window = *g_previewWindow;
  const QRect work = window.screen()->availableGeometry();
  EXPECT_EQ(window.fit(), PreviewWindow::Fit::Scrolled);
  // The frame counts too: the window with its borders and title must lie on the work area, not
  // just its client area.
  EXPECT_TRUE(work.contains(window.frameGeometry())) << window.frameGeometry().width();
  EXPECT_EQ(window.frameGeometry().width(), work.width());
  EXPECT_EQ(window.view().size(), QSize(40000, 16));
  // Grabbing the inner view instead of the window paints all 40000 columns, including those
  // scrolled out of sight.
  EXPECT_EQ(compareRegion(grabbed(window.view()), 0, 0, *g_state->image.bitmap), "");
  // What the window shows is the image's left end at full size, the scroll bar below it.
  const QImage shownPart = grabbed(window);
  for (int y = 0; y < 16; ++y) {
    const std::uint8_t* row = g_state->image.bitmap->row(y);
    // Bitmap rows hold three bytes per pixel in the order blue, green, red, hence the reversed
    // indices. The loop can run over the full window width because a 16-row image needs no bar at
    // the side.
    for (int x = 0; x < window.width(); ++x)
      ASSERT_EQ(pixelOf(shownPart, x, y), rgb(row[3 * x + 2], row[3 * x + 1], row[3 * x])) << x << "," << y;
  }

  // Back to a size that fits: the design's window, the image stretched over it again.
  type(id::kWidth, "300");
  type(id::kHeight, "200");
  click(id::kApply);
  // The same window object changes mode, so the reference taken before Apply is still used here.
  EXPECT_EQ(window.fit(), PreviewWindow::Fit::Fitted);
  EXPECT_EQ(window.size(), QSize(300, 200));
  EXPECT_EQ(compareRegion(grabbed(window), 0, 0, *g_state->image.bitmap), "");
}

TEST_F(DialogTest, PreviewRestoresAMinimisedWindow) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  // A size other than the image's shows that the second Preview also refits the window, not merely
  // restores it.
  g_previewWindow->resize(100, 100);
  g_previewWindow->showMinimized();
  click(id::kPreview);
  EXPECT_FALSE(g_previewWindow->isMinimized());
  EXPECT_EQ(g_previewWindow->size(), QSize(512, 512));
}

TEST_F(DialogTest, ClosingTheWindowClearsTheFlagAndPreviewMakesANewOne) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  g_previewWindow->move(50, 50);
  g_previewWindow->close();
  EXPECT_EQ(g_previewWindowOpen, 0);
  // Closing clears the flag at once, but the object goes only when its deferred deletion is
  // delivered. No event loop is running here, so the test delivers it by hand; g_previewWindow
  // then becomes null by itself.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(g_previewWindow);

  resizePreviewWindow();  // nothing to fit
  EXPECT_FALSE(g_previewWindow);
  click(id::kPreview);
  ASSERT_EQ(g_previewWindowOpen, 1);
  ASSERT_TRUE(g_previewWindow);
  // The new window opens at the corner and does not inherit the closed one's (50, 50).
  EXPECT_EQ(g_previewWindow->pos(), QPoint(0, 0));
}

TEST_F(DialogTest, AClosedWindowAwaitingDeletionLeavesTheNewOnesFlag) {
  click(id::kPreview);
  g_previewWindow->close();  // deletion is still pending
  click(id::kPreview);
  // The old window is destroyed while its successor is already open. Its end must touch neither
  // the flag nor the pointer, which now describe the new window.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_EQ(g_previewWindowOpen, 1);
  ASSERT_TRUE(g_previewWindow);
  EXPECT_TRUE(g_previewWindow->isVisible());
}

TEST_F(DialogTest, ShutdownWithTheWindowOpenClosesItBeforeTheState) {
  click(id::kPreview);
  ASSERT_TRUE(g_previewWindow);
  bool stateAliveWhenWindowWent = false;
  // destroyed is emitted while the window is being torn down, so the lambda records whether
  // g_state still existed at that moment. Checking after shutDown() could not tell the order, as
  // both are gone by then.
  QObject::connect(g_previewWindow.data(), &QObject::destroyed,
                   [&] { stateAliveWhenWindowWent = g_state != nullptr; });
  dialog.reset();
  shutDown();
  EXPECT_TRUE(stateAliveWhenWindowWent);
  EXPECT_FALSE(g_previewWindow);
  EXPECT_EQ(g_previewWindowOpen, 0);
  EXPECT_EQ(g_state, nullptr);
  for (const platform::BitmapHandle& chip : g_colorChips) EXPECT_FALSE(chip);
}

// The whole program with its modal loop: Preview, then Quit.
TEST(Program, RunsTheDialogWithoutBlockingThePreviewAndEndsCleanly) {
  bool previewShown = false;
  bool dialogWindowModal = false;
  bool stateAliveWhenWindowWent = false;
  // runProgram() blocks until the dialog ends, so the clicks are queued beforehand and run once
  // its event loop turns. Results go into the outer flags, checked after it returns.
  QTimer::singleShot(0, [&] {
    auto* dialog = dynamic_cast<MainDialog*>(QApplication::activeModalWidget());
    ASSERT_NE(dialog, nullptr);
    dialogWindowModal = dialog->windowModality() == Qt::WindowModal;
    dialog->button(res::id::kPreview)->click();
    // Reaching this line with the preview visible shows that opening it did not start a loop of
    // its own.
    previewShown = g_previewWindow && g_previewWindow->isVisible();
    // The check lets the lambda go on to click Quit even if no preview appeared, so the program
    // still ends and the failure is reported below.
    if (g_previewWindow)
      QObject::connect(g_previewWindow.data(), &QObject::destroyed,
                       [&] { stateAliveWhenWindowWent = g_state != nullptr; });
    dialog->button(res::id::kQuit)->click();
  });
  EXPECT_EQ(runProgram(), 0);
  EXPECT_TRUE(dialogWindowModal);
  EXPECT_TRUE(previewShown);
  EXPECT_TRUE(stateAliveWhenWindowWent);
  EXPECT_EQ(g_state, nullptr);
  EXPECT_EQ(g_previewWindowOpen, 0);
}

}  // namespace
