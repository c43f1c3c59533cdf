// SPDX-License-Identifier: MIT
#include "pattern/cell_marks.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "pattern/palette.h"
#include "pattern/wide_canvas.h"
#include "platform/allocation.h"
#include "platform/draw.h"

namespace pattern {

namespace {

std::uint8_t mix(std::uint8_t a, std::uint8_t b, double t) noexcept {
  return static_cast<std::uint8_t>(std::lround(a + (b - a) * t));
}

std::uint8_t mix255(std::uint8_t a, std::uint8_t b, int alpha) noexcept {
  return static_cast<std::uint8_t>((a * (255 - alpha) + b * alpha + 127) / 255);
}

// For each pixel of [from, to) of [0, side): the part of it that lies in odd squares of n, each
// pixel's parts summed square by square in order, as for the whole side. False when the room
// for them cannot be had.
bool oddShare(int side, int n, int from, int to, std::vector<double>& share) noexcept {
  if (!platform::reserveRoom(share, static_cast<std::size_t>(to - from))) return false;
  share.assign(static_cast<std::size_t>(to - from), 0.0);  // within the room reserved
  // Squares before k ended a pixel or more before `from`: they share nothing with the range.
  long long first = static_cast<long long>(from) * n / side - 1;
  first = first < 1 ? 1 : first | 1;
  for (long long k = first; k < n; k += 2) {
    const double start = static_cast<double>(k) * side / n;
    const double end = static_cast<double>(k + 1) * side / n;
    if (start >= to) break;
    for (int p = std::max(static_cast<int>(std::floor(start)), from); p < to && p < end; ++p)
      share[static_cast<std::size_t>(p - from)] += std::min<double>(p + 1, end) - std::max<double>(p, start);
  }
  return true;
}

// The byte blend of coverage in `color` over a bitmap's pixel.
struct ByteBlend {
  const ByteCanvas& target;
  std::uint8_t ink[3];
  ByteBlend(const ByteCanvas& t, platform::COLORREF color) noexcept
      : target(t), ink{platform::blueOf(color), platform::greenOf(color), platform::redOf(color)} {}
  void operator()(int px, int py, int alpha) const noexcept {
    std::uint8_t* p = target.row(py) + 3 * static_cast<std::size_t>(px);
    for (int c = 0; c < 3; ++c) p[c] = mix255(p[c], ink[c], alpha);
  }
};

// The same at 16 bits (blendSample).
struct WideBlend {
  const WideCanvas& target;
  unsigned ink[3];
  WideBlend(const WideCanvas& t, platform::COLORREF color) noexcept
      : target(t), ink{platform::blueOf(color), platform::greenOf(color), platform::redOf(color)} {}
  void operator()(int px, int py, int alpha) const noexcept {
    std::uint16_t* p = target.row(py) + 3 * static_cast<std::size_t>(px);
    for (int c = 0; c < 3; ++c) blendSample(p[c], static_cast<unsigned>(alpha), ink[c]);
  }
};

// The circle's coverage of each pixel it touches, handed to blend(px, py, alpha) (alpha 0..255)
// in target coordinates, clipped to a target of targetWidth x targetHeight.
template <typename Blend>
void coverCircle(int targetWidth, int targetHeight, int x, int y, CellSize cell, MarkFrame frame, Blend blend) noexcept {
  const double areaW = cell.width - frame.before - frame.after, areaH = cell.height - frame.before - frame.after;
  const double diameter = std::min(areaW, areaH);
  const double stroke = std::max(frame.stroke, 1);
  if (diameter < stroke) return;
  // The stroke's centre line lies half a stroke inside the inscribed circle's edge.
  const double cx = frame.before + areaW / 2, cy = frame.before + areaH / 2;
  const double r = diameter / 2 - stroke / 2;
  const double inner = std::max(r - stroke / 2, 0.0), outer = r + stroke / 2;
  const double inner2 = inner * inner, outer2 = outer * outer;
  const int top = static_cast<int>(std::floor(cy - outer)), bottom = static_cast<int>(std::ceil(cy + outer));
  // Only the cell's rows and columns inside the target are visited.
  const int rowFrom = static_cast<int>(std::max<long long>({top, 0, -static_cast<long long>(y)}));
  const int rowTo = static_cast<int>(std::min<long long>({bottom, cell.height, static_cast<long long>(targetHeight) - y}));
  const int columnFrom = static_cast<int>(std::max<long long>(0, -static_cast<long long>(x)));
  const int columnTo = static_cast<int>(std::min<long long>(cell.width, static_cast<long long>(targetWidth) - x));
  for (int cyPix = rowFrom; cyPix < rowTo; ++cyPix) {
    const long long py = static_cast<long long>(y) + cyPix;
    const double dyMid = cyPix + 0.5 - cy;
    // Only pixels whose centre lies within a pixel of the stroke can be touched: on this row, the
    // spans from the inner to the outer radius on either side of the centre.
    const double far = outer + 1, near = inner - 1;
    const double halfFar = std::sqrt(std::max(far * far - dyMid * dyMid, 0.0));
    const double halfNear = near > 0 && near * near > dyMid * dyMid ? std::sqrt(near * near - dyMid * dyMid) : 0.0;
    const int spans[2][2] = {
        {static_cast<int>(std::floor(cx - halfFar - 0.5)), static_cast<int>(std::ceil(cx - halfNear + 0.5))},
        {static_cast<int>(std::floor(cx + halfNear - 0.5)), static_cast<int>(std::ceil(cx + halfFar + 0.5))}};
    for (int side = 0; side < 2; ++side) {
      // The right span starts where the left one ended, so no pixel is blended twice.
      const int from = std::max({spans[side][0], columnFrom, side == 1 ? spans[0][1] : 0});
      for (int cxPix = from; cxPix < std::min(spans[side][1], columnTo); ++cxPix) {
      const long long px = static_cast<long long>(x) + cxPix;
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double dx = cxPix + (sx + 0.5) / 4 - cx, dy = cyPix + (sy + 0.5) / 4 - cy;
          const double d2 = dx * dx + dy * dy;
          hits += d2 >= inner2 && d2 <= outer2;
        }
      if (hits == 0) continue;
      blend(static_cast<int>(px), static_cast<int>(py), (hits * 255 + 8) / 16);
      }
    }
  }
}

// The orientation mark's coverage, handed on as coverCircle hands on the circle's.
template <typename Blend>
void coverOrientationMark(int targetWidth, int targetHeight, int x, int y, CellSize cell, MarkFrame frame,
                          LabelOrigin origin, Blend blend) noexcept {
  // In the area inside the lines, as a fraction s of its shorter side from its bottom-left
  // corner: the shaft from (m, m) to (m + l, m), the half-head from the tip back to
  // (m + l - h, m + h). Kept this small, it stays outside the inscribed circle.
  const double areaW = cell.width - frame.before - frame.after, areaH = cell.height - frame.before - frame.after;
  const double side = std::min(areaW, areaH);
  const double stroke = std::max(frame.stroke, 1);
  if (side < 8 * stroke) return;
  const double m = 0.03 * side + stroke / 2, l = 0.17 * side, h = 0.07 * side;
  // Cell pixel coordinates, y downward; the mark's v upward from the area's bottom edge, or
  // downward from its top edge when rows count down.
  const bool up = origin == LabelOrigin::BottomLeft;
  const double left = frame.before, edge = up ? frame.before + areaH : frame.before;
  const double dir = up ? -1 : 1;
  const double segments[2][4] = {{left + m, edge + dir * m, left + m + l, edge + dir * m},
                                 {left + m + l, edge + dir * m, left + m + l - h, edge + dir * (m + h)}};
  const double half = stroke / 2, half2 = half * half;
  const int x0 = static_cast<int>(std::floor(left + m - half)), x1 = static_cast<int>(std::ceil(left + m + l + half));
  const double yA = edge + dir * (m - half), yB = edge + dir * (m + h + half);
  const int y0 = static_cast<int>(std::floor(std::min(yA, yB))), y1 = static_cast<int>(std::ceil(std::max(yA, yB)));
  const int rowFrom = static_cast<int>(std::max<long long>({y0, 0, -static_cast<long long>(y)}));
  const int rowTo = static_cast<int>(std::min<long long>({y1, cell.height, static_cast<long long>(targetHeight) - y}));
  const int columnFrom = static_cast<int>(std::max<long long>({x0, 0, -static_cast<long long>(x)}));
  const int columnTo = static_cast<int>(std::min<long long>({x1, cell.width, static_cast<long long>(targetWidth) - x}));
  for (int cy = rowFrom; cy < rowTo; ++cy) {
    const long long py = static_cast<long long>(y) + cy;
    for (int cx = columnFrom; cx < columnTo; ++cx) {
      const long long px = static_cast<long long>(x) + cx;
      int hits = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          const double qx = cx + (sx + 0.5) / 4, qy = cy + (sy + 0.5) / 4;
          bool inside = false;
          for (const auto& s : segments) {
            // Distance to the segment, its ends squared off by the stroke's round caps.
            const double dx = s[2] - s[0], dy = s[3] - s[1];
            const double t = std::clamp(((qx - s[0]) * dx + (qy - s[1]) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
            const double ex = qx - (s[0] + t * dx), ey = qy - (s[1] + t * dy);
            inside = inside || ex * ex + ey * ey <= half2;
          }
          hits += inside;
        }
      if (hits == 0) continue;
      blend(static_cast<int>(px), static_cast<int>(py), (hits * 255 + 8) / 16);
    }
  }
}

// The marks of `marks` over a target of `targetWidth` x `targetHeight`, through `blend` at either depth.
template <typename Blend>
void coverMarks(int targetWidth, int targetHeight, int x, int y, CellSize cell, CellMarks marks, MarkFrame frame,
                LabelOrigin origin, Blend blend) noexcept {
  if (hasMark(marks, CellMarks::Circles)) coverCircle(targetWidth, targetHeight, x, y, cell, frame, blend);
  if (hasMark(marks, CellMarks::Orientation))
    coverOrientationMark(targetWidth, targetHeight, x, y, cell, frame, origin, blend);
}

// The checker of `n` x `n` squares of a cell at (x, y), clipped to the target, at either depth:
// `plain` is the swatch's pixel, `pixelAt(t, pixel)` writes the pixel that mixes the swatch and
// its shade by t. False when the squares' shares cannot be had.
template <typename Canvas, typename Sample, typename PixelAt>
bool paintChecker(const Canvas& target, int x, int y, CellSize cell, int n, const Sample (&plain)[3],
                  PixelAt pixelAt) noexcept {
  const int x0 = std::max(x, 0), x1 = static_cast<int>(std::min<long long>(static_cast<long long>(x) + cell.width, target.width));
  const int y0 = std::max(y, 0), y1 = static_cast<int>(std::min<long long>(static_cast<long long>(y) + cell.height, target.height));
  if (x0 >= x1 || y0 >= y1) return true;
  const std::size_t rowBytes = 3 * sizeof(Sample) * static_cast<std::size_t>(x1 - x0);
  const auto at = [&](int py, int px) { return target.row(py) + 3 * static_cast<std::size_t>(px); };
  // One row filled, the others copied from it: filling each row anew would copy a few bytes at
  // a time from those just written, several times slower.
  if (n <= 1) {
    if constexpr (sizeof(Sample) == 1) {
      platform::fillPixels(at(y0, x0), plain, static_cast<std::size_t>(x1 - x0));
    } else {
      for (int px = x0; px < x1; ++px) std::memcpy(at(y0, px), plain, sizeof plain);
    }
    for (int py = y0 + 1; py < y1; ++py) std::memcpy(at(py, x0), at(y0, x0), rowBytes);
    return true;
  }
  std::vector<double> across, down;
  if (!oddShare(cell.width, n, x0 - x, x1 - x, across) || !oddShare(cell.height, n, y0 - y, y1 - y, down)) return false;
  for (int py = y0; py < y1; ++py) {
    const double fy = down[static_cast<std::size_t>(py - y0)];
    // Rows inside one band of squares are alike: copy the one above.
    if (py > y0 && fy == down[static_cast<std::size_t>(py - 1 - y0)]) {
      std::memcpy(at(py, x0), at(py - 1, x0), rowBytes);
      continue;
    }
    // Pixels of one share across are alike: a run of them, most of a square, is worked out once.
    double runFx = -1;
    Sample pixel[3] = {};
    for (int px = x0; px < x1; ++px) {
      const double fx = across[static_cast<std::size_t>(px - x0)];
      if (fx != runFx) {
        // The shade covers the odd column squares of even rows and the even ones of odd rows.
        pixelAt(fx * (1 - fy) + (1 - fx) * fy, pixel);
        runFx = fx;
      }
      std::memcpy(at(py, px), pixel, sizeof pixel);
    }
  }
  return true;
}

}  // namespace

platform::COLORREF subdivisionShade(platform::COLORREF swatch) noexcept {
  const bool light = relativeLuminance(swatch) > 0.8;
  const std::uint8_t toward = light ? 0 : 255;
  const double t = light ? 0.2 : 0.25;
  return platform::rgb(mix(platform::redOf(swatch), toward, t), mix(platform::greenOf(swatch), toward, t),
                       mix(platform::blueOf(swatch), toward, t));
}

bool fillSubdivided(platform::Bitmap& target, int x, int y, CellSize cell, platform::COLORREF swatch,
                    int n) noexcept {
  return fillSubdivided(canvasOf(target), x, y, cell, swatch, n);
}

bool fillSubdivided(const ByteCanvas& target, int x, int y, CellSize cell, platform::COLORREF swatch, int n) noexcept {
  const std::uint8_t base[3] = {platform::blueOf(swatch), platform::greenOf(swatch), platform::redOf(swatch)};
  const platform::COLORREF shadeColor = n > 1 ? subdivisionShade(swatch) : swatch;
  const std::uint8_t shade[3] = {platform::blueOf(shadeColor), platform::greenOf(shadeColor), platform::redOf(shadeColor)};
  return paintChecker(target, x, y, cell, n, base, [&](double t, std::uint8_t* pixel) {
    for (int c = 0; c < 3; ++c) pixel[c] = mix(base[c], shade[c], t);
  });
}

void drawInscribedCircle(platform::Bitmap& target, int x, int y, CellSize cell, MarkFrame frame,
                         platform::COLORREF color) noexcept {
  const ByteCanvas canvas = canvasOf(target);
  coverCircle(canvas.width, canvas.height, x, y, cell, frame, ByteBlend(canvas, color));
}

void drawOrientationMark(platform::Bitmap& target, int x, int y, CellSize cell, MarkFrame frame, LabelOrigin origin,
                         platform::COLORREF color) noexcept {
  const ByteCanvas canvas = canvasOf(target);
  coverOrientationMark(canvas.width, canvas.height, x, y, cell, frame, origin, ByteBlend(canvas, color));
}

void drawCellMarks(platform::Bitmap& target, int x, int y, CellSize cell, CellMarks marks, MarkFrame frame,
                   LabelOrigin origin, platform::COLORREF color) noexcept {
  drawCellMarks(canvasOf(target), x, y, cell, marks, frame, origin, color);
}

void drawCellMarks(const ByteCanvas& target, int x, int y, CellSize cell, CellMarks marks, MarkFrame frame,
                   LabelOrigin origin, platform::COLORREF color) noexcept {
  coverMarks(target.width, target.height, x, y, cell, marks, frame, origin, ByteBlend(target, color));
}

void blendCoverage(platform::Bitmap& target, int x, int y, const platform::Bitmap& coverage,
                   platform::COLORREF color) noexcept {
  blendCoverage(canvasOf(target), x, y, coverage, color);
}

void blendCoverage(const ByteCanvas& target, int x, int y, const platform::Bitmap& coverage,
                   platform::COLORREF color) noexcept {
  const std::uint8_t ink[3] = {platform::blueOf(color), platform::greenOf(color), platform::redOf(color)};
  const int rowFrom = static_cast<int>(std::max<long long>(0, -static_cast<long long>(y)));
  const int rowTo = static_cast<int>(std::min<long long>(coverage.height(), static_cast<long long>(target.height) - y));
  for (int cyPix = rowFrom; cyPix < rowTo; ++cyPix) {
    const long long py = static_cast<long long>(y) + cyPix;
    const std::uint8_t* from = coverage.row(cyPix);
    std::uint8_t* row = target.row(static_cast<int>(py));
    for (int cxPix = 0; cxPix < coverage.width(); ++cxPix) {
      const int alpha = from[3 * static_cast<std::size_t>(cxPix) + 1];
      const long long px = static_cast<long long>(x) + cxPix;
      if (alpha == 0 || px < 0 || px >= target.width) continue;
      std::uint8_t* p = row + 3 * static_cast<std::size_t>(px);
      for (int c = 0; c < 3; ++c) p[c] = mix255(p[c], ink[c], alpha);
    }
  }
}

WideColor subdivisionShadeWide(platform::COLORREF swatch, WideColor wide) noexcept {
  const bool light = relativeLuminance(swatch) > 0.8;
  const double t = light ? 0.2 : 0.25;
  const platform::COLORREF bytes = subdivisionShade(swatch);
  const std::uint8_t shade[3] = {platform::blueOf(bytes), platform::greenOf(bytes), platform::redOf(bytes)};
  WideColor out;
  for (int c = 0; c < 3; ++c) {
    const double from = wide.sample[c], toward = light ? 0 : 65535;
    out.sample[c] = sampleNear(static_cast<unsigned>(std::lround(from + (toward - from) * t)), shade[c]);
  }
  return out;
}

bool fillSubdividedWide(const WideCanvas& target, int x, int y, CellSize cell, platform::COLORREF swatch, WideColor wide,
                        int n) noexcept {
  const std::uint8_t base[3] = {platform::blueOf(swatch), platform::greenOf(swatch), platform::redOf(swatch)};
  const platform::COLORREF shadeColor = n > 1 ? subdivisionShade(swatch) : swatch;
  const std::uint8_t shade[3] = {platform::blueOf(shadeColor), platform::greenOf(shadeColor), platform::redOf(shadeColor)};
  const WideColor wideShade = n > 1 ? subdivisionShadeWide(swatch, wide) : wide;
  return paintChecker(target, x, y, cell, n, wide.sample, [&](double t, std::uint16_t* pixel) {
    for (int c = 0; c < 3; ++c) {
      const double from = wide.sample[c], to = wideShade.sample[c];
      pixel[c] = sampleNear(static_cast<unsigned>(std::lround(from + (to - from) * t)), mix(base[c], shade[c], t));
    }
  });
}

void drawCellMarksWide(const WideCanvas& target, int x, int y, CellSize cell, CellMarks marks, MarkFrame frame,
                       LabelOrigin origin, platform::COLORREF color) noexcept {
  coverMarks(target.width, target.height, x, y, cell, marks, frame, origin, WideBlend(target, color));
}

void blendCoverageWide(const WideCanvas& target, int x, int y, const platform::Bitmap& coverage,
                       platform::COLORREF color) noexcept {
  const WideBlend blend(target, color);
  const int rowFrom = static_cast<int>(std::max<long long>(0, -static_cast<long long>(y)));
  const int rowTo = static_cast<int>(std::min<long long>(coverage.height(), static_cast<long long>(target.height) - y));
  for (int cyPix = rowFrom; cyPix < rowTo; ++cyPix) {
    const long long py = static_cast<long long>(y) + cyPix;
    const std::uint8_t* from = coverage.row(cyPix);
    for (int cxPix = 0; cxPix < coverage.width(); ++cxPix) {
      const int alpha = from[3 * static_cast<std::size_t>(cxPix) + 1];
      const long long px = static_cast<long long>(x) + cxPix;
      if (alpha == 0 || px < 0 || px >= target.width) continue;
      blend(static_cast<int>(px), static_cast<int>(py), alpha);
    }
  }
}

}  // namespace pattern
