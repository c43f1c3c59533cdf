// SPDX-License-Identifier: MIT
// PngEncoder on any picture of a few distinct rows (so that segments repeat), cut into bands
// anywhere and some rows in pieces, with any segment size, cache and thread count: libpng must decode exactly the
// picture, and zlib must find the image data whole, its Adler-32 included.
#include <fuzzer/FuzzedDataProvider.h>
#include <png.h>
#include <stdlib.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/png_encoder.h"
#include "output/safe_file.h"
#include "imaging/band.h"
#include "platform/bitmap.h"

namespace {

// Draws a small picture and encoder settings from the fuzzer's bytes, hands the picture over as
// bands and single-row pieces, commits the file and reads it back from disk. Two checks follow:
// zlib inflates the joined IDAT data, then libpng decodes the pixels for comparison with the
// bitmap. A mismatch ends in fail(), whose abort the fuzzer reports as a crash. The output path is
// set once per process, before the first input, and every run writes to it.
constexpr int kMaxSide = 96;

// Globals because an atexit handler takes no arguments.
std::string g_folder;
std::string g_path;

void removeFolder() {
  // The file goes first, since rmdir removes only an empty folder.
  unlink(g_path.c_str());
  rmdir(g_folder.c_str());
}

[[noreturn]] void fail(const char* what, int width, int height) {
  std::fprintf(stderr, "%d x %d: %s\n", width, height, what);
  std::abort();
}

// Big-endian, as PNG stores lengths: 00 00 01 02 gives 258. The caller must make sure that at + 3
// is inside f. The first byte is widened before its shift, because 128 or more shifted by 24 does
// not fit an int.
std::uint32_t be32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return (std::uint32_t{f[at]} << 24) | (f[at + 1] << 16) | (f[at + 2] << 8) | f[at + 3];
}

// True when the joined IDAT data inflates to exactly `expected` bytes and ends the stream.
bool imageDataIsWhole(const std::vector<std::uint8_t>& f, std::size_t expected) {
  std::vector<std::uint8_t> data;
  // Chunks start after the 8-byte signature; each takes 12 bytes (length, type, CRC) besides its
  // data.
  for (std::size_t at = 8; at + 12 <= f.size();) {
    const std::uint32_t length = be32(f, at);
    if (at + 12 + length > f.size()) return false;
    if (f[at + 4] == 'I' && f[at + 5] == 'D' && f[at + 6] == 'A' && f[at + 7] == 'T')
      data.insert(data.end(), f.begin() + static_cast<std::ptrdiff_t>(at + 8),
                  f.begin() + static_cast<std::ptrdiff_t>(at + 8 + length));
    at += 12 + length;
  }
  // One byte spare, so that a stream that is too long shows up as expected + 1 bytes instead of
  // seeming to fit.
  std::vector<std::uint8_t> out(expected + 1);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = data.data();
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  // Z_STREAM_END comes only after the checksum has matched; input left over means bytes behind the
  // end of the stream.
  const bool whole = r == Z_STREAM_END && out.size() - z.avail_out == expected && z.avail_in == 0;
  inflateEnd(&z);
  return whole;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz_png_encoder.XXXXXX";
  // mkdtemp writes the unique name into the array itself, so parallel fuzzer processes do not
  // share a folder.
  if (mkdtemp(folder) == nullptr) std::abort();
  g_folder = folder;
  g_path = g_folder + "/out.png";
  // abort skips atexit handlers, so after a failure the folder and any file in it stay for
  // inspection.
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  // The order of the draws gives saved inputs their meaning. Once the bytes run out each draw
  // returns its minimum, so an empty input makes a 1 x 1 picture.
  const int width = in.ConsumeIntegralInRange(1, kMaxSide);
  const int height = in.ConsumeIntegralInRange(1, kMaxSide);
  output::PngEncoderTuning tuning;
  tuning.segmentRows = in.ConsumeIntegralInRange(0, 6);
  tuning.threads = in.ConsumeIntegralInRange(1, 3);
  tuning.level = in.ConsumeIntegralInRange(0, 9);
  const std::size_t cacheChoices[] = {0, 64, 4096, 1 << 20};
  tuning.cacheBytes = cacheChoices[in.ConsumeIntegralInRange(0, 3)];
  const int kinds = in.ConsumeIntegralInRange(1, 4);
  std::vector<int> cuts;  // band heights, used in turn; 0: the next row in pieces
  for (int i = 0; i < 4; ++i) cuts.push_back(in.ConsumeIntegralInRange(0, height));
  // At least 1, or the loop over pieces would never advance.
  const int pieceWidth = in.ConsumeIntegralInRange(1, width);
  // Rows in pieces are cut into parts: the encoder's own (a row or 1 MiB), or a few pixels,
  // from what is drawn already, so that saved inputs keep their meaning.
  tuning.partBytes = cuts[0] % 2 == 0 ? 0 : 3 * static_cast<std::size_t>(1 + (pieceWidth + kinds) % 9);
  const std::vector<std::uint8_t> seed = in.ConsumeBytes<std::uint8_t>(64);
  const std::vector<std::uint8_t> rowKinds = in.ConsumeRemainingBytes<std::uint8_t>();

  platform::BitmapHandle bitmap = platform::Bitmap::create(width, height);
  if (!bitmap) fail("no bitmap", width, height);
  for (int y = 0; y < height; ++y) {
    // A row's bytes depend only on its kind, so rows of equal kind are identical. With kinds 3, a
    // byte of 7 gives kind 1.
    const int kind = rowKinds.empty() ? 0 : rowKinds[static_cast<std::size_t>(y) % rowKinds.size()] % kinds;
    std::uint8_t* row = bitmap->row(y);
    for (int i = 0; i < 3 * width; ++i)
      row[i] = seed.empty() ? static_cast<std::uint8_t>(kind * 77 + i)
                            : static_cast<std::uint8_t>(seed[static_cast<std::size_t>(i + kind) % seed.size()] + kind);
  }

  {
    output::SafeFile file(g_path);
    output::PngEncoder encoder(tuning);
    bool ok = encoder.begin(file, {width, height});
    // Both branches move top on, so the loop ends even when all cuts are 0. Height 10 with cuts 4,
    // 0, 3, 0 gives rows 0-3, row 4 in pieces, rows 5-7, row 8 in pieces, then row 9 as a band
    // clipped to one row.
    for (int top = 0, cut = 0; ok && top < height; ++cut) {
      if (cuts[static_cast<std::size_t>(cut) % cuts.size()] == 0) {
        for (int left = 0; ok && left < width; left += pieceWidth)
          ok = encoder.take(imaging::pieceOf(*bitmap, top, left, std::min(pieceWidth, width - left)));
        ++top;
        continue;
      }
      imaging::Band band;
      band.width = width;
      band.imageHeight = height;
      band.top = top;
      band.rows = std::min(cuts[static_cast<std::size_t>(cut) % cuts.size()], height - top);
      band.stride = bitmap->stride();
      // Rows are stored bottom-up and a band's bits start at its lowest row: height 10, top 4 and
      // 3 rows skip 3 strides, to row 6.
      band.bits = bitmap->bits() + static_cast<std::size_t>(height - top - band.rows) * bitmap->stride();
      ok = encoder.take(band);
      top += band.rows;
    }
    if (!(ok && encoder.finish() && file.commit())) fail("the encoder or the file failed", width, height);
  }

  std::ifstream file(g_path, std::ios::binary);
  const std::vector<std::uint8_t> f{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Each row is one filter byte plus three bytes per pixel: 5 x 2 pixels make 32 bytes.
  if (!imageDataIsWhole(f, static_cast<std::size_t>(height) * (1 + 3 * static_cast<std::size_t>(width))))
    fail("zlib does not find the image data whole", width, height);

  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, f.data(), f.size())) fail("libpng cannot read the header", width, height);
  // Set after the header is read, which fills in the file's own format.
  image.format = PNG_FORMAT_RGB;
  std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) fail("libpng cannot read the pixels", width, height);
  // Must precede the pixel loop, which indexes rgb by the drawn size.
  if (static_cast<int>(image.width) != width || static_cast<int>(image.height) != height) fail("size", width, height);
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* row = bitmap->row(y);
    for (int x = 0; x < width; ++x) {
      const std::uint8_t* p = rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
      // The bitmap holds blue-green-red, libpng returns red-green-blue.
      if (p[0] != row[3 * x + 2] || p[1] != row[3 * x + 1] || p[2] != row[3 * x]) fail("a pixel differs", width, height);
    }
  }
  return 0;
}
