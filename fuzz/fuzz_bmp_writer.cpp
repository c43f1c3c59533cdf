// writeBmpFile followed by a reader of its own: both headers field by field and the pixel array
// row by row against the bitmap, for any size and any bytes, row padding included.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/bmp_writer.h"

namespace {

constexpr int kMaxSide = 160;

std::string g_folder;
std::string g_path;

void removeFolder() {
  unlink(g_path.c_str());
  rmdir(g_folder.c_str());
}

[[noreturn]] void fail(const char* what, int width, int height) {
  std::fprintf(stderr, "%d x %d: %s\n", width, height, what);
  std::abort();
}

std::uint32_t le32(const std::vector<std::uint8_t>& f, std::size_t at) {
  return f[at] | (f[at + 1] << 8) | (f[at + 2] << 16) | (std::uint32_t{f[at + 3]} << 24);
}
std::uint16_t le16(const std::vector<std::uint8_t>& f, std::size_t at) {
  return static_cast<std::uint16_t>(f[at] | (f[at + 1] << 8));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char folder[] = "/tmp/fuzz_bmp_writer.XXXXXX";
  if (mkdtemp(folder) == nullptr) std::abort();
  g_folder = folder;
  g_path = g_folder + "/out.bmp";
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange(1, kMaxSide);
  const int height = in.ConsumeIntegralInRange(1, kMaxSide);
  const std::vector<std::uint8_t> seed = in.ConsumeRemainingBytes<std::uint8_t>();

  platform::BitmapHandle bitmap = platform::Bitmap::create(width, height);
  if (!bitmap) fail("no bitmap", width, height);
  // Every byte of the memory, padding too: the writer copies the memory as it lies.
  if (!seed.empty())
    for (std::size_t i = 0; i < bitmap->byteSize(); ++i) bitmap->bits()[i] = seed[i % seed.size()];

  if (writeBmpFile(g_path.c_str(), bitmap.get()) != 1) fail("writeBmpFile failed", width, height);
  std::ifstream file(g_path, std::ios::binary);
  const std::vector<std::uint8_t> f{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};

  const std::size_t stride = (3 * static_cast<std::size_t>(width) + 3) / 4 * 4;
  const std::size_t imageBytes = stride * static_cast<std::size_t>(height);
  if (f.size() != 54 + imageBytes) fail("file size is not 54 + stride x height", width, height);
  if (f[0] != 'B' || f[1] != 'M') fail("bfType", width, height);
  if (le32(f, 2) != f.size()) fail("bfSize", width, height);
  if (le16(f, 6) != 0 || le16(f, 8) != 0) fail("bfReserved", width, height);
  if (le32(f, 10) != 54) fail("bfOffBits", width, height);
  if (le32(f, 14) != 40) fail("biSize", width, height);
  if (static_cast<std::int32_t>(le32(f, 18)) != width) fail("biWidth", width, height);
  if (static_cast<std::int32_t>(le32(f, 22)) != height) fail("biHeight", width, height);
  if (le16(f, 26) != 1 || le16(f, 28) != 24) fail("biPlanes or biBitCount", width, height);
  if (le32(f, 30) != 0) fail("biCompression", width, height);
  if (le32(f, 34) != imageBytes) fail("biSizeImage", width, height);
  if (le32(f, 38) != 300 || le32(f, 42) != 300) fail("resolution", width, height);
  if (le32(f, 46) != 0 || le32(f, 50) != 0) fail("biClrUsed or biClrImportant", width, height);
  // The first row in the file is the bottom row of the picture.
  for (int i = 0; i < height; ++i) {
    const std::uint8_t* row = bitmap->row(height - 1 - i);
    for (std::size_t b = 0; b < stride; ++b)
      if (f[54 + static_cast<std::size_t>(i) * stride + b] != row[b]) fail("a pixel-array byte differs", width, height);
  }
  return 0;
}
