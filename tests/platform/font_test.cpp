#include "platform/font.h"
#include <gtest/gtest.h>
#include <cstdio>
namespace platform {
TEST(FontProbe, Names) {
  for (const char* name : {"Times New Roman", "No Such Face 123", "Arial", "Liberation Sans", "DejaVu Sans", "", "Courier New", "Nimbus Roman", "Fixed"}) {
    FontDescription d; d.height = -256; d.weight = 700; d.pitchAndFamily = kFamilyRoman;
    std::snprintf(d.faceName, sizeof d.faceName, "%s", name);
    auto f = Font::create(d);
    ASSERT_NE(f, nullptr) << name;
    std::printf("%-20s -> %s em %d ascent %d\n", name, f->familyName(), f->emHeight(), f->ascent());
  }
}
}
