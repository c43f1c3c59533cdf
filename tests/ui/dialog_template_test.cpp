// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "res/dialog_template.h"
#include "res/version.h"
#include "ui/dialog_units.h"

namespace {

using res::ControlKind;

TEST(DialogTemplate, FortyEightControlsWithTheirOwnIds) {
  const res::DialogTemplate& t = res::mainDialogTemplate();
  ASSERT_EQ(t.controls.size(), 48u);
  std::set<int> ids;
  for (const res::ControlTemplate& c : t.controls)
    if (c.id != res::id::kNone) {
      EXPECT_TRUE(ids.insert(c.id).second) << "duplicate id " << c.id;
    }
  // The commands, the panel and the fields: every id the dialog addresses.
  const std::set<int> expected = {2,   201, 202, 203, 204, 206,  211,  212,  301,  302,  303,
                                  304, 305, 306, 307, 308, 402,  3006, 3010, 3011, 3012, 3013,
                                  3014, 3015, 4001, 4002};
  EXPECT_EQ(ids, expected);
  EXPECT_EQ(t.controls.front().id, res::id::kSave);  // the first tab stop takes the focus
}

// The caption gives the project's version and ends in its one home address, which --help gives as well.
TEST(DialogTemplate, CaptionEndsInTheHomeAddress) {
  EXPECT_STREQ(res::mainDialogTemplate().caption, "Parquetta v" PARQUETTA_VERSION " - https://parquetta.github.io/");
}

TEST(DialogTemplate, DialogUnitsGiveTheClientSizes) {
  const res::DialogTemplate& t = res::mainDialogTemplate();
  EXPECT_EQ(ui::dialogUnitsToPixelsX(t.width), 536);   // 357 * 6 / 4 = 535.5
  EXPECT_EQ(ui::dialogUnitsToPixelsY(t.height), 497);  // 306 * 13 / 8 = 497.25
  const res::ControlTemplate* panel = nullptr;
  for (const res::ControlTemplate& c : t.controls)
    if (c.id == res::id::kPreviewPanel) panel = &c;
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(panel->kind, ControlKind::OwnerDrawPanel);
  // With its one-pixel edge the panel's client area is the thumbnail box, 178 x 144.
  EXPECT_EQ(ui::dialogUnitsToPixelsX(panel->width), 180);
  EXPECT_EQ(ui::dialogUnitsToPixelsY(panel->height), 146);
  EXPECT_EQ(ui::dialogUnitsToPixelsX(panel->x), 23);   // 22.5 rounds away from zero
  EXPECT_EQ(ui::dialogUnitsToPixelsY(panel->y), 33);   // 32.5 likewise
}

TEST(DialogTemplate, EveryControlLiesInsideTheDialog) {
  const res::DialogTemplate& t = res::mainDialogTemplate();
  for (const res::ControlTemplate& c : t.controls) {
    EXPECT_GE(c.x, 0) << c.text << " " << c.id;
    EXPECT_GE(c.y, 0) << c.text << " " << c.id;
    EXPECT_LE(c.x + c.width, t.width) << c.text << " " << c.id;
    EXPECT_LE(c.y + c.height, t.height) << c.text << " " << c.id;
  }
}

}  // namespace
