// SPDX-License-Identifier: MIT
#include "app/cell_map.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <memory>
#include <new>

#include "pattern/cell_labels.h"
#include "pattern/renderer.h"
#include "platform/allocation.h"
#include "platform/codepage.h"

namespace app {

using namespace output;


namespace {

// Collects text in a block and hands it to the file whenever the block is full.
class BlockWriter {
 public:
  BlockWriter(SafeFile& file, char* block, std::size_t size) noexcept : file_(file), block_(block), size_(size) {}

  void put(const char* text, std::size_t n) noexcept {
    while (n > 0 && ok_) {
      if (used_ == size_) flush();
      const std::size_t take = std::min(n, size_ - used_);
      std::memcpy(block_ + used_, text, take);
      used_ += take;
      text += take;
      n -= take;
    }
  }
  void put(const char* text) noexcept { put(text, std::strlen(text)); }
  void put(long long value) noexcept {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long magnitude = negative ? 0ULL - static_cast<unsigned long long>(value) : value;
    do {
      digits[sizeof digits - 1 - n++] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude > 0);
    if (negative) digits[sizeof digits - 1 - n++] = '-';
    put(digits + sizeof digits - n, static_cast<std::size_t>(n));
  }
  // The shortest decimal that reads back as `value` (0 to 1 here): JSON has no form for more.
  void putDouble(double value) noexcept {
    char digits[32];
    const auto [end, ec] = std::to_chars(digits, digits + sizeof digits, value);
    if (ec == std::errc()) put(digits, static_cast<std::size_t>(end - digits));
  }
  // A JSON string of UTF-8 text: quote, backslash and the controls below U+0020 escaped.
  void putString(const char* utf8, std::size_t n) noexcept {
    static constexpr char kHex[] = "0123456789ABCDEF";
    put("\"", 1);
    for (std::size_t i = 0; i < n; ++i) {
      const auto c = static_cast<unsigned char>(utf8[i]);
      if (c == '"' || c == '\\') {
        const char escaped[2] = {'\\', static_cast<char>(c)};
        put(escaped, 2);
      } else if (c < 0x20) {
        const char escaped[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
        put(escaped, 6);
      } else {
        put(utf8 + i, 1);
      }
    }
    put("\"", 1);
  }
  bool finish() noexcept {
    if (ok_ && used_ > 0) flush();
    return ok_;
  }

 private:
  void flush() noexcept {
    ok_ = file_.append(block_, used_);
    used_ = 0;
  }

  SafeFile& file_;
  char* block_;
  std::size_t size_;
  std::size_t used_ = 0;
  bool ok_ = true;
};

// The UTF-8 bytes of a Windows-1252 byte; none for NUL, which shows nothing.
std::size_t utf8OfByte(unsigned char byte, char (&out)[4]) noexcept {
  if (byte == 0) return 0;
  const char32_t c = platform::windows1252ToUnicode(byte);
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  out[0] = static_cast<char>(0xE0 | (c >> 12));
  out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[2] = static_cast<char>(0x80 | (c & 0x3F));
  return 3;
}

void putField(BlockWriter& out, const char* name, long long value, bool last = false) noexcept {
  out.put("  \"");
  out.put(name);
  out.put("\": ");
  out.put(value);
  out.put(last ? "\n" : ",\n");
}

// A cell's label as the picture draws it: none without text, its coordinates, or its character.
void putLabel(BlockWriter& out, const CellMapSpec& spec, const pattern::CellGrid& g, int column, int row, int index) noexcept {
  if (!spec.drawText) {
    out.putString("", 0);
  } else if (spec.labels == pattern::CellLabels::Coordinates) {
    const pattern::CoordinateLabel label = pattern::gridLabel(g, spec.origin, column, row);
    out.putString(label.text, label.length);
  } else {
    char utf8[4];
    out.putString(utf8, utf8OfByte(static_cast<unsigned char>(spec.text[index]), utf8));
  }
}

// A swatch as a JSON string "#RRGGBB".
void putSwatch(BlockWriter& out, platform::COLORREF swatch) noexcept {
  static constexpr char kHex[] = "0123456789ABCDEF";
  const unsigned channels[3] = {platform::redOf(swatch), platform::greenOf(swatch), platform::blueOf(swatch)};
  char hex[10] = {'"', '#'};
  for (int c = 0; c < 3; ++c) {
    hex[2 + 2 * c] = kHex[channels[c] >> 4];
    hex[3 + 2 * c] = kHex[channels[c] & 15];
  }
  hex[8] = '"';
  out.put(hex, 9);
}

// Where a cell is and what it shows: one pixel rectangle (x, y, width, height) of tile
// (tileU, tileV) of the grid `g`.
struct CellPlace {
  int tileU, tileV, column, row, index;
  long long x, y, width, height;
};

// The cell's UV bounds. Pixel counts over the side, each one correctly rounded quotient
// (1 - y / height would round twice). In a set, UV space runs from 0 to the tiles across and
// down: the tile's place added to its own bounds (each a whole number plus the quotient, exact
// for the sizes images have).
void putUvBounds(BlockWriter& out, const pattern::CellGrid& g, const CellPlace& c) noexcept {
  const double uv[4] = {c.tileU + static_cast<double>(c.x) / g.width,
                        c.tileV + static_cast<double>(g.height - c.y - c.height) / g.height,
                        c.tileU + static_cast<double>(c.x + c.width) / g.width,
                        c.tileV + static_cast<double>(g.height - c.y) / g.height};
  static constexpr const char* kUvNames[4] = {", \"u0\": ", ", \"v0\": ", ", \"u1\": ", ", \"v1\": "};
  for (int k = 0; k < 4; ++k) {
    out.put(kUvNames[k]);
    out.putDouble(uv[k]);
  }
}

// One cell's object in the "cells" array.
void putCell(BlockWriter& out, const CellMapSpec& spec, const pattern::CellGrid& g, const platform::COLORREF* swatches,
             const CellPlace& c, bool set) noexcept {
  if (set) {
    out.put("\"tile\": ");
    out.put(g.tile.number);
    out.put(", ");
  }
  out.put("\"column\": ");
  out.put(c.column);
  out.put(", \"row\": ");
  out.put(c.row);
  out.put(", \"x\": ");
  out.put(c.x);
  out.put(", \"y\": ");
  out.put(c.y);
  out.put(", \"width\": ");
  out.put(c.width);
  out.put(", \"height\": ");
  out.put(c.height);
  out.put(", \"index\": ");
  out.put(c.index);
  out.put(", \"label\": ");
  putLabel(out, spec, g, c.column, c.row, c.index);
  out.put(", \"swatch\": ");
  putSwatch(out, swatches[std::min(c.index, pattern::kSwatchCount - 1)]);
  putUvBounds(out, g, c);
  out.put("}", 1);
}

// Every cell of tile (tileU, tileV) of a set, or of the one grid, row by row; `first` says
// whether no cell has been written yet.
void putTileCells(BlockWriter& out, const CellMapSpec& spec, int tileU, int tileV, bool set, bool& first) noexcept {
  const int across = set ? spec.tilesAcross : 1, down = set ? std::max(spec.tilesDown, 1) : 1;
  pattern::CellGrid g = spec.grid;
  const platform::COLORREF* swatches = spec.swatches;
  if (set) {
    g.tile = {1001 + tileU + 10 * tileV, tileU, tileV, across, down, spec.grid.tile.numberInLabels};
    swatches = spec.tileSwatches + static_cast<std::size_t>(pattern::kSwatchCount) * (tileV * across + tileU);
  }
  int rowStart = 0;
  for (int row = 0; row < g.rows; ++row, rowStart = pattern::nextRowStart(g, rowStart)) {
    // A grid anchored at the bottom cuts its top row short from above.
    const long long top = g.cellTop(row);
    const long long y = std::max(top, 0LL);
    const long long height = std::min<long long>(top + g.cell.height, g.height) - y;
    for (int column = 0; column < g.columns; ++column) {
      const long long x = static_cast<long long>(column) * g.cell.width;
      const CellPlace place{tileU, tileV, column, row, pattern::cellIndexInRow(g, rowStart, column),
                            x, y, std::min<long long>(g.cell.width, g.width - x), height};
      out.put(first ? "\n    {" : ",\n    {");
      first = false;
      putCell(out, spec, g, swatches, place, set);
    }
  }
}

}  // namespace

bool writeCellMap(SafeFile& file, const CellMapSpec& spec) noexcept {
  constexpr std::size_t kBlock = 1 << 16;
  std::unique_ptr<char[]> block = platform::makeArray<char>(kBlock);
  if (!block) return false;
  BlockWriter out(file, block.get(), kBlock);
  const bool set = spec.tilesAcross > 0;
  const int across = set ? spec.tilesAcross : 1, down = set ? std::max(spec.tilesDown, 1) : 1;

  out.put("{\n");
  putField(out, "width", spec.grid.width);
  putField(out, "height", spec.grid.height);
  putField(out, "cell_width", spec.grid.cell.width);
  putField(out, "cell_height", spec.grid.cell.height);
  putField(out, "columns", spec.grid.columns);
  putField(out, "rows", spec.grid.rows);
  if (set) {
    putField(out, "tiles_across", across);
    putField(out, "tiles_down", down);
  }
  out.put("  \"cells\": [");
  bool first = true;
  // A set's tiles in the order of their numbers, each its own grid and swatches.
  for (int tileV = 0; tileV < down; ++tileV)
    for (int tileU = 0; tileU < across; ++tileU) putTileCells(out, spec, tileU, tileV, set, first);
  out.put(!first ? "\n  ]\n}\n" : "]\n}\n");
  return out.finish();
}

}  // namespace app
