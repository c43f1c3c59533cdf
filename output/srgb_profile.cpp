// SPDX-License-Identifier: MIT
#include "output/srgb_profile.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace output {

namespace {

class ProfileBytes {
 public:
  void put32(std::uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) bytes_.push_back(static_cast<std::uint8_t>(v >> shift));
  }
  void put16(std::uint16_t v) {
    bytes_.push_back(static_cast<std::uint8_t>(v >> 8));
    bytes_.push_back(static_cast<std::uint8_t>(v));
  }
  void putTag(const char (&signature)[5]) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(static_cast<std::uint8_t>(signature[i]));
  }
  // s15Fixed16Number, the profile's one kind of real number.
  void putFixed(double v) { put32(static_cast<std::uint32_t>(static_cast<std::int32_t>(std::lround(v * 65536.0)))); }
  void pad() {
    while (bytes_.size() % 4 != 0) bytes_.push_back(0);
  }
  void set32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (24 - 8 * i));
  }
  std::size_t size() const { return bytes_.size(); }
  std::vector<std::uint8_t>& bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

struct TagEntry {
  char signature[5];
  int element;  // which of the tag elements below holds its data
};

std::vector<std::uint8_t> buildProfile() {
  ProfileBytes p;
  // Header: 128 bytes, the size filled in at the end.
  p.put32(0);
  p.put32(0);                // no preferred colour management module
  p.put32(0x04300000);       // version 4.3
  p.putTag("mntr");
  p.putTag("RGB ");
  p.putTag("XYZ ");
  for (std::uint16_t v : {2026, 1, 1, 0, 0, 0}) p.put16(v);  // a fixed date keeps the bytes fixed
  p.putTag("acsp");
  for (int i = 0; i < 4; ++i) p.put32(0);  // platform, flags, manufacturer, model
  p.put32(0);
  p.put32(0);                // attributes (8 bytes)
  p.put32(0);                // perceptual intent
  p.putFixed(0.9642);        // the connection space's D50 white
  p.putFixed(1.0);
  p.putFixed(0.8249);
  p.put32(0);                // no creator
  for (int i = 0; i < 4; ++i) p.put32(0);  // no profile ID
  for (int i = 0; i < 7; ++i) p.put32(0);  // reserved

  const TagEntry tags[] = {{"desc", 0}, {"cprt", 1}, {"wtpt", 2}, {"chad", 3}, {"rXYZ", 4},
                           {"gXYZ", 5}, {"bXYZ", 6}, {"rTRC", 7}, {"gTRC", 7}, {"bTRC", 7}};
  constexpr int kElements = 8;
  p.put32(static_cast<std::uint32_t>(std::size(tags)));
  const std::size_t table = p.size();
  for (std::size_t i = 0; i < std::size(tags); ++i) {
    p.putTag(tags[i].signature);
    p.put32(0);
    p.put32(0);
  }

  std::array<std::size_t, kElements> offset{};
  std::array<std::size_t, kElements> length{};
  const auto text = [&p](const char* words) {
    p.putTag("mluc");
    p.put32(0);
    p.put32(1);   // one record
    p.put32(12);  // of 12 bytes
    p.put16('e' << 8 | 'n');
    p.put16('U' << 8 | 'S');
    std::size_t n = 0;
    while (words[n] != '\0') ++n;
    p.put32(static_cast<std::uint32_t>(2 * n));
    p.put32(28);
    for (std::size_t i = 0; i < n; ++i) p.put16(static_cast<std::uint16_t>(words[i]));
  };
  const auto xyz = [&p](double x, double y, double z) {
    p.putTag("XYZ ");
    p.put32(0);
    p.putFixed(x);
    p.putFixed(y);
    p.putFixed(z);
  };
  for (int e = 0; e < kElements; ++e) {
    offset[e] = p.size();
    switch (e) {
      case 0: text("sRGB"); break;
      case 1: text("No copyright, use freely"); break;
      case 2: xyz(0.9642, 1.0, 0.8249); break;
      case 3: {
        // Bradford adaptation from D65 to D50, row by row.
        p.putTag("sf32");
        p.put32(0);
        for (double v : {1.0478112, 0.0228866, -0.0501270, 0.0295424, 0.9904844, -0.0170491, -0.0092345,
                         0.0150436, 0.7521316})
          p.putFixed(v);
        break;
      }
      case 4: xyz(0.4360747, 0.2225045, 0.0139322); break;
      case 5: xyz(0.3850649, 0.7168786, 0.0971045); break;
      case 6: xyz(0.1430804, 0.0606169, 0.7141733); break;
      case 7:
        // Y = (aX + b)^g from X = d on, Y = cX below it: the sRGB curve.
        p.putTag("para");
        p.put32(0);
        p.put16(3);
        p.put16(0);
        for (double v : {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045}) p.putFixed(v);
        break;
    }
    length[e] = p.size() - offset[e];
    p.pad();
  }
  for (std::size_t i = 0; i < std::size(tags); ++i) {
    p.set32(table + 12 * i + 4, static_cast<std::uint32_t>(offset[tags[i].element]));
    p.set32(table + 12 * i + 8, static_cast<std::uint32_t>(length[tags[i].element]));
  }
  p.set32(0, static_cast<std::uint32_t>(p.size()));
  return std::move(p.bytes());
}

}  // namespace

std::span<const std::uint8_t> srgbIccProfile() {
  static const std::vector<std::uint8_t> profile = buildProfile();
  return profile;
}

}  // namespace output
