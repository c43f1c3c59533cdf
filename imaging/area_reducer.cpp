// SPDX-License-Identifier: MIT
#include "imaging/area_reducer.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/allocation.h"

namespace imaging {

// What one destination column receives from each source row, in source order: the part of a
// pixel that straddles in from the left, the pixels that lie wholly inside, the part of a pixel
// that straddles out to the right. The counter walk that finds them is the reduction's own, so
// every boundary and every weight is the same value it computes.
struct AreaReducer::ColumnPlan {
  std::uint32_t first = 0;     // first whole pixel
  std::uint32_t count = 0;     // whole pixels
  std::int64_t left = -1;      // pixel straddling in from the left, or -1
  std::int64_t right = -1;     // pixel straddling out to the right, or -1
  double leftShare = 0.0;      // gx of `left`, at double precision
  double rightShare = 0.0;     // 1 - gx of `right`, at double precision
  float leftCorner = 0.0f;     // gx of `left` rounded to float, for a straddling row
  float rightCorner = 0.0f;    // 1 - gx of `right` rounded to float
};

namespace {

using ColumnPlan = AreaReducer::ColumnPlan;

// Each accumulator cell keeps four floats (blue, green, red and one unused lane), so that the
// whole pixels of a cell are added as one vector; the lanes are independent float additions.
typedef float Lanes __attribute__((vector_size(16)));
constexpr std::size_t kLanes = 4;
// Cells whose whole pixels are added side by side, so that the chains of additions, each of
// which must stay in order, overlap in time.
constexpr std::size_t kGroup = 8;
// Rows whose steps are worked out before the threads take them.
constexpr std::uint32_t kStepRows = 256;
// Below this many source pixels per row a band's work is too small to share.
constexpr std::uint32_t kShareWidth = 2048;

Lanes loadLanes(const float* p) noexcept {
  Lanes v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
void storeLanes(float* p, Lanes v) noexcept { std::memcpy(p, &v, sizeof v); }

// cell = cell + byte * weight at double precision, rounded back to float.
void addWeighted(float* cell, const std::uint8_t* pixel, double weight) noexcept {
  for (std::size_t k = 0; k < 3; ++k)
    cell[k] = static_cast<float>(static_cast<double>(cell[k]) + static_cast<double>(pixel[k]) * weight);
}

// A row that lies inside one destination row. A whole pixel adds its bytes unweighted: adding
// a byte to a float at double precision and rounding to float is exactly the float addition,
// since a double carries more than twice a float's digits.
void addPlainRow(const std::uint8_t* in, float* asFloat, float* acc, const ColumnPlan* plan,
                 std::size_t columns) noexcept {
  for (std::size_t c0 = 0; c0 < columns; c0 += kGroup) {
    const std::size_t n = columns - c0 < kGroup ? columns - c0 : kGroup;
    const ColumnPlan* p = plan + c0;
    float* cells = acc + c0 * kLanes;
    // Converted a group at a time, so that the floats are still in the nearest cache when read.
    std::size_t begin = SIZE_MAX, end = 0;
    for (std::size_t i = 0; i < n; ++i)
      if (p[i].count > 0) {
        begin = std::min<std::size_t>(begin, 3 * static_cast<std::size_t>(p[i].first));
        end = 3 * (static_cast<std::size_t>(p[i].first) + p[i].count);
      }
    for (std::size_t i = begin; i < end; ++i) asFloat[i] = static_cast<float>(in[i]);
    std::uint32_t common = p[0].count;
    for (std::size_t i = 0; i < n; ++i) {
      if (p[i].left >= 0) addWeighted(cells + i * kLanes, in + 3 * p[i].left, p[i].leftShare);
      if (p[i].count < common) common = p[i].count;
    }
    if (n == kGroup) {
      Lanes a[kGroup];
      const float* from[kGroup];
      for (std::size_t i = 0; i < kGroup; ++i) {
        a[i] = loadLanes(cells + i * kLanes);
        from[i] = asFloat + 3 * static_cast<std::size_t>(p[i].first);
      }
      for (std::uint32_t j = 0; j < common; ++j)
        for (std::size_t i = 0; i < kGroup; ++i) a[i] += loadLanes(from[i] + 3 * static_cast<std::size_t>(j));
      for (std::size_t i = 0; i < kGroup; ++i) storeLanes(cells + i * kLanes, a[i]);
    } else {
      common = 0;
    }
    for (std::size_t i = 0; i < n; ++i) {
      float* cell = cells + i * kLanes;
      if (common < p[i].count) {
        Lanes a = loadLanes(cell);
        const float* from = asFloat + 3 * static_cast<std::size_t>(p[i].first);
        for (std::uint32_t j = common; j < p[i].count; ++j) a += loadLanes(from + 3 * static_cast<std::size_t>(j));
        storeLanes(cell, a);
      }
      if (p[i].right >= 0) addWeighted(cell, in + 3 * p[i].right, p[i].rightShare);
    }
  }
}

// A row of whole blocks (AreaReducer::wholeBlocks_): each cell's bytes summed as integers and
// added at once. Every sum along the way is an integer below 2^24, which a float holds exactly,
// so the cell is the same float as the pixel-by-pixel additions of addPlainRow make.
void addWholeBlockRow(const std::uint8_t* in, float* acc, const ColumnPlan* plan, std::size_t columns) noexcept {
  for (std::size_t c = 0; c < columns; ++c) {
    const std::uint8_t* pixel = in + 3 * static_cast<std::size_t>(plan[c].first);
    std::uint32_t blue = 0, green = 0, red = 0;
    std::uint32_t j = 0;
    // Sixteen pixels at a time, each byte of the 48 into a 16-bit sum of its own (which the
    // compiler adds as vectors), at most 257 runs before the sums are gathered by channel, so
    // that none passes 65535.
    constexpr std::uint32_t kRun = 16;
    constexpr std::uint32_t kMostRuns = 257;
    while (plan[c].count - j >= kRun) {
      std::uint16_t sums[3 * kRun] = {};
      for (std::uint32_t runs = 0; runs < kMostRuns && plan[c].count - j >= kRun; ++runs, j += kRun, pixel += 3 * kRun)
        for (std::uint32_t i = 0; i < 3 * kRun; ++i) sums[i] = static_cast<std::uint16_t>(sums[i] + pixel[i]);
      for (std::uint32_t i = 0; i < 3 * kRun; i += 3) {
        blue += sums[i];
        green += sums[i + 1];
        red += sums[i + 2];
      }
    }
    for (; j < plan[c].count; ++j, pixel += 3) {
      blue += pixel[0];
      green += pixel[1];
      red += pixel[2];
    }
    float* cell = acc + c * kLanes;
    cell[0] += static_cast<float>(blue);
    cell[1] += static_cast<float>(green);
    cell[2] += static_cast<float>(red);
  }
}

// A row that straddles destination rows r (weight wy0) and r + 1 (wy1). A pixel that also
// straddles uses the float corner weights wy * wx.
void addStraddlingRow(const std::uint8_t* in, float* top, float* below, float wy0, float wy1,
                      const ColumnPlan* plan, std::size_t columns) noexcept {
  for (std::size_t c = 0; c < columns; ++c) {
    const ColumnPlan& p = plan[c];
    float* t = top + c * kLanes;
    float* b = below + c * kLanes;
    if (p.left >= 0) {
      const std::uint8_t* pixel = in + 3 * p.left;
      addWeighted(t, pixel, wy0 * p.leftCorner);
      addWeighted(b, pixel, wy1 * p.leftCorner);
    }
    const std::uint8_t* pixel = in + 3 * static_cast<std::size_t>(p.first);
    for (std::uint32_t j = 0; j < p.count; ++j, pixel += 3) {
      addWeighted(t, pixel, wy0);
      addWeighted(b, pixel, wy1);
    }
    if (p.right >= 0) {
      const std::uint8_t* pixel = in + 3 * p.right;
      addWeighted(t, pixel, wy0 * p.rightCorner);
      addWeighted(b, pixel, wy1 * p.rightCorner);
    }
  }
}

// One source row's place in the walk down the destination rows.
struct RowStep {
  const std::uint8_t* in;
  std::size_t r;        // destination row it adds to (and r + 1 when it straddles)
  bool straddles;
  float wy0, wy1;
};

}  // namespace

AreaReducer::~AreaReducer() { release(); }

void AreaReducer::release() noexcept {
  std::free(acc_);
  acc_ = nullptr;
  delete[] plan_;
  plan_ = nullptr;
  std::free(asFloat_);
  asFloat_ = nullptr;
  started_ = false;
}

bool AreaReducer::begin(std::uint32_t sourceWidth, std::uint32_t sourceHeight, std::uint32_t width,
                        std::uint32_t height, int threads) {
  release();
  sw_ = sourceWidth;
  sh_ = sourceHeight;
  w_ = width & 0xFFFFu;
  h_ = height & 0xFFFFu;
  v_ = 0;
  r_ = 0;
  rowsTaken_ = 0;
  // Only a reduction (or a same-size copy) is defined: then a source pixel touches at most two
  // destination columns and rows, which the plans rely on.
  if (w_ < 1 || h_ < 1 || w_ > sw_ || h_ > sh_) return false;
  constexpr std::uint64_t kExactFloat = std::uint64_t{1} << 24;
  wholeBlocks_ = sw_ % w_ == 0 && sh_ % h_ == 0 &&
                 std::uint64_t{255} * (sw_ / w_) * (sh_ / h_) < kExactFloat;

  // Stripes of whole groups of columns, at least one group each.
  int parts = 1;
  if (threads > 1 && sw_ >= kShareWidth)
    parts = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(threads), (w_ + kGroup - 1) / kGroup));
  if (parts < 1) parts = 1;

  const std::size_t cells = kLanes * static_cast<std::size_t>(w_) * h_;
  acc_ = static_cast<float*>(platform::allocateZeroedBlock(cells, sizeof(float)));
  plan_ = platform::makeArray<ColumnPlan>(w_).release();
  // One converted source row per stripe, and one float more for the unused lane of the last
  // pixel; zeroed, as the unused lane may read a float that no group converted.
  const std::size_t rowFloats = std::size_t{3} * sw_ + 1;
  asFloat_ = static_cast<float*>(platform::allocateZeroedBlock(rowFloats * static_cast<std::size_t>(parts), sizeof(float)));
  if (acc_ == nullptr || plan_ == nullptr || asFloat_ == nullptr) {
    release();
    return false;
  }
  if (parts > 1) parts = std::min(parts, team_.start(parts - 1));
  parts_ = parts;

  std::uint32_t u = 0;
  std::size_t c = 0;
  for (std::uint32_t sx = 0; sx < sw_; ++sx) {
    u += w_;
    if (u > sw_) {
      assert(c + 1 < w_);
      const double gx = static_cast<double>(u - sw_) / w_;
      plan_[c].right = sx;
      plan_[c].rightShare = 1.0 - gx;
      plan_[c].rightCorner = static_cast<float>(1.0 - gx);
      plan_[c + 1].left = sx;
      plan_[c + 1].leftShare = gx;
      plan_[c + 1].leftCorner = static_cast<float>(gx);
      ++c;
    } else {
      if (plan_[c].count == 0) plan_[c].first = sx;
      ++plan_[c].count;
    }
    if (u >= sw_) {
      u -= sw_;
      if (u == 0) ++c;  // the pixel ended exactly on a column boundary
    }
  }
  assert(c == w_);
  started_ = true;
  return true;
}

bool AreaReducer::take(const Band& band) {
  auto nothing = [] {};
  return take(band, nothing);
}

bool AreaReducer::take(const Band& band, FunctionRef<void()> meanwhile) {
  if (band.isPiece() || band.width < 0 || static_cast<std::uint32_t>(band.width) != sw_ || band.top < 0 ||
      static_cast<std::uint32_t>(band.top) != rowsTaken_ || band.rows < 1) {
    meanwhile();
    return false;
  }
  return takeRows(band.row(band.top), -static_cast<std::ptrdiff_t>(band.stride),
                  static_cast<std::uint32_t>(band.rows), meanwhile);
}

bool AreaReducer::takeRows(const std::uint8_t* first, std::ptrdiff_t step, std::uint32_t count) {
  auto nothing = [] {};
  return takeRows(first, step, count, nothing);
}

bool AreaReducer::takeRows(const std::uint8_t* first, std::ptrdiff_t step, std::uint32_t count,
                           FunctionRef<void()> meanwhile) {
  bool pending = true;  // meanwhile not run yet
  auto runMeanwhile = [&] {
    if (pending) meanwhile();
    pending = false;
  };
  if (!started_ || count > sh_ - rowsTaken_) {
    runMeanwhile();
    return false;
  }
  const std::size_t accRow = kLanes * w_;
  RowStep steps[kStepRows];
  while (count > 0) {
    const std::uint32_t n = count < kStepRows ? count : kStepRows;
    // The walk down the rows: v counts where the current source row ends inside the current
    // destination row, exactly as one pass over the whole picture would.
    for (std::uint32_t i = 0; i < n; ++i) {
      v_ += h_;
      RowStep& s = steps[i];
      s.in = first + static_cast<std::ptrdiff_t>(i) * step;
      s.r = r_;
      s.straddles = v_ > sh_;
      s.wy0 = s.wy1 = 0.0f;
      if (s.straddles) {
        assert(r_ + 1 < h_);
        const double gy = static_cast<double>(v_ - sh_) / h_;
        s.wy0 = static_cast<float>(1.0 - gy);
        s.wy1 = static_cast<float>(gy);
        ++r_;
      } else if (v_ == sh_) {
        ++r_;
      }
      if (v_ >= sh_) v_ -= sh_;
    }
    // Each stripe of columns takes the rows in order, so every cell's sum keeps its order.
    auto stripe = [&](int part) {
      const std::size_t groups = (w_ + kGroup - 1) / kGroup;
      const std::size_t c0 = std::min<std::size_t>(w_, groups * part / parts_ * kGroup);
      const std::size_t c1 = std::min<std::size_t>(w_, groups * (part + 1) / parts_ * kGroup);
      if (c0 >= c1) return;
      float* asFloat = asFloat_ + (std::size_t{3} * sw_ + 1) * static_cast<std::size_t>(part);
      for (std::uint32_t i = 0; i < n; ++i) {
        const RowStep& s = steps[i];
        float* top = acc_ + s.r * accRow + c0 * kLanes;
        if (s.straddles)
          addStraddlingRow(s.in, top, top + accRow, s.wy0, s.wy1, plan_ + c0, c1 - c0);
        else if (wholeBlocks_)
          addWholeBlockRow(s.in, top, plan_ + c0, c1 - c0);
        else
          addPlainRow(s.in, asFloat, top, plan_ + c0, c1 - c0);
      }
    };
    if (parts_ > 1) {
      team_.run(parts_, stripe, runMeanwhile);
    } else {
      runMeanwhile();
      stripe(0);
    }
    first += static_cast<std::ptrdiff_t>(n) * step;
    count -= n;
    rowsTaken_ += n;
  }
  runMeanwhile();
  return true;
}

template <typename Put>
bool AreaReducer::writeMeans(Put put) {
  assert(r_ == h_);
  const std::size_t accRow = kLanes * w_;
  const double products = static_cast<double>(static_cast<std::uint64_t>(w_) * h_) /
                          static_cast<double>(static_cast<std::uint64_t>(sw_) * sh_);
  const double scale = static_cast<float>(products);
  for (std::size_t y = 0; y < h_; ++y) {
    const float* row = acc_ + y * accRow;
    for (std::size_t x = 0; x < w_; ++x)
      for (std::size_t k = 0; k < 3; ++k) put(x, y, k, scale * static_cast<double>(row[kLanes * x + k]));
  }
  release();
  return true;
}

bool AreaReducer::finish(RgbRaster& destination) {
  destination.pixels = nullptr;
  if (!started_ || rowsTaken_ != sh_) return false;
  if (allocateRaster(w_, h_, destination) == nullptr) return false;
  return writeMeans([&](std::size_t x, std::size_t y, std::size_t k, double mean) {
    destination.pixels[y * destination.stride + 3 * x + k] = roundMeanTo8(mean);
  });
}

bool AreaReducer::finish(WideRaster& destination) {
  destination.samples = nullptr;
  if (!started_ || rowsTaken_ != sh_) return false;
  const std::size_t rowSamples = std::size_t{3} * w_;
  destination.samples = static_cast<std::uint16_t*>(platform::allocateBlock(rowSamples * h_ * sizeof(std::uint16_t)));
  if (destination.samples == nullptr) return false;
  destination.width = w_;
  destination.height = h_;
  return writeMeans([&](std::size_t x, std::size_t y, std::size_t k, double mean) {
    destination.samples[y * rowSamples + 3 * x + k] = roundMeanTo16(mean);
  });
}

}  // namespace imaging
