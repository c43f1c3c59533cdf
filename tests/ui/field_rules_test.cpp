// SPDX-License-Identifier: MIT
// What a typed field stores and shows after Apply reads it.
#include <gtest/gtest.h>

#include <QString>
#include <climits>
#include <cstring>
#include <ostream>
#include <string>

#include "tests/ui/standard_dialogs_fixture.h"
#include "ui/field_rules.h"

using namespace app;

namespace {

namespace id = res::id;

struct FieldCase {
  const char* name;
  int fieldId;
  QString typed;
  int storedNumber;        // Width, Height, Repeat, Shift
  std::string storedText;  // Text: the stored Windows-1252 bytes
  QString shown;           // the field after the command
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of the
// struct's raw bytes.
void PrintTo(const FieldCase& c, std::ostream* os) { *os << c.name; }

int storedNumberOf(int fieldId) {
  switch (fieldId) {
    case id::kWidth: return g_state->bitmapWidth;
    case id::kHeight: return g_state->bitmapHeight;
    case id::kRepeat: return g_state->repeat;
    case id::kShift: return g_state->shift;
  }
  // No case expects INT_MIN, so a number field added to the table without a branch here fails
  // instead of passing by chance.
  return INT_MIN;
}

// Defined ahead of kCases, which copies it: objects of one source file are initialised in the
// order of their definitions.
const QString k300(300, QChar('x'));

// The fixture starts at 512 x 512, so a stored 256 shows that a refused size was replaced and not
// just left alone. Shift tells an empty field, which gives 1, from one without a number, which
// gives 0.
const FieldCase kCases[] = {
    {"WidthZero", id::kWidth, "0", 256, "", "256"},
    {"WidthNegative", id::kWidth, "-5", 256, "", "256"},
    {"WidthNotANumber", id::kWidth, "abc", 256, "", "256"},
    {"WidthEmpty", id::kWidth, "", 256, "", "256"},
    {"WidthDigitsThenOther", id::kWidth, "640x480", 640, "", "640"},
    {"WidthLeadingBlanks", id::kWidth, "   320", 320, "", "320"},
    {"WidthPlusSign", id::kWidth, "+96", 96, "", "96"},
    {"WidthOverflowClamps", id::kWidth, "99999999999", INT_MAX, "", "2147483647"},
    {"WidthFullwidthDigitIsNoDigit", id::kWidth, QString::fromUtf8("\uFF17"), 256, "", "256"},
    {"HeightNegative", id::kHeight, "-1", 256, "", "256"},
    {"HeightTabBlank", id::kHeight, "\t200", 200, "", "200"},
    {"RepeatZero", id::kRepeat, "0", 1, "", "1"},
    {"RepeatNegative", id::kRepeat, "-2", 1, "", "1"},
    {"RepeatEmpty", id::kRepeat, "", 1, "", "1"},
    {"RepeatNotANumber", id::kRepeat, "x", 1, "", "1"},
    {"RepeatThree", id::kRepeat, "3", 3, "", "3"},
    {"ShiftNegative", id::kShift, "-3", 0, "", "0"},
    {"ShiftEmpty", id::kShift, "", 1, "", "1"},
    {"ShiftNotANumber", id::kShift, "x", 0, "", "0"},
    {"ShiftDigitsThenOther", id::kShift, " 7z", 7, "", "7"},
    {"TextEmpty", id::kText, "", 0, "", ""},
    {"TextPlain", id::kText, "AB", 0, "AB", "AB"},
    {"TextWindows1252", id::kText, QString::fromUtf8("é€ß"), 0, "\xE9\x80\xDF", QString::fromUtf8("é€ß")},
    {"TextWithoutCodePageByte", id::kText, QString::fromUtf8("a\u0100b"), 0, "a?b", "a?b"},
    {"TextBeyondTheBasicPlane", id::kText, QString::fromUtf8("\U0001F600!"), 0, "?!", "?!"},
    {"TextCutTo255", id::kText, k300, 0, std::string(255, 'x'), QString(255, QChar('x'))},
};

// Messages (a width past the bitmap limit, an empty text that makes one cell) are answered.
class FieldRules : public AnsweredDialogTest, public ::testing::WithParamInterface<FieldCase> {};

// Types one field, presses Apply and checks both ends: the value in the state and the text written
// back to the field. The other fields keep their defaults.
TEST_P(FieldRules, ApplyStoresAndShows) {
  const FieldCase& c = GetParam();
  type(c.fieldId, c.typed);
  click(id::kApply);
  EXPECT_EQ(shown(c.fieldId), c.shown);
  if (c.fieldId == id::kText) {
    EXPECT_EQ(std::string(g_state->text), c.storedText);
    const int length = static_cast<int>(c.storedText.size());
    // An empty text still counts as one character for the pattern, while the count field shows the
    // true length 0.
    EXPECT_EQ(g_state->textLength, length == 0 ? 1 : length);
    EXPECT_EQ(shown(id::kCount), QString::number(length));
  } else {
    EXPECT_EQ(storedNumberOf(c.fieldId), c.storedNumber);
  }
}

// The generator names each test after its row. GoogleTest takes only letters, digits and
// underscores there, and no name twice.
INSTANTIATE_TEST_SUITE_P(Fields, FieldRules, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The conversion on its own, where a NUL or the limits of int are easy to hand over.
TEST(DecimalValue, CLibraryConversionClampedToInt) {
  // The literal is split because "\034" would be read as one octal character. The explicit length
  // 5 carries the NUL and the digits after it into the string, and the conversion stops at the
  // NUL.
  EXPECT_EQ(ui::decimalValue(std::string("12\0" "34", 5)), 12);
  EXPECT_EQ(ui::decimalValue("-2147483648"), INT_MIN);
  EXPECT_EQ(ui::decimalValue("-99999999999"), INT_MIN);
  EXPECT_EQ(ui::decimalValue("2147483647"), INT_MAX);
  // A blank between the sign and the digits ends the number before it has begun, which gives 0.
  EXPECT_EQ(ui::decimalValue(" - 5"), 0);
  EXPECT_EQ(ui::decimalValue("\n\v\f\r 42"), 42);
}

}  // namespace
