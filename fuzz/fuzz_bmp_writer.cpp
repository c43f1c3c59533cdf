// SPDX-License-Identifier: MIT
// writeBmpFile followed by a reader of its own: both headers field by field and the pixel array
// row by row against the bitmap, for any size and any bytes, row padding included. Then the same
// bytes once more through a SafeFile in pieces placed out of order, as a format that fills in
// its parts late does, which must give the same file.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "output/bmp_writer.h"
#include "output/safe_file.h"

namespace {

constexpr int kMaxSide = 160;

std::string g_folder;
std::string g_path;
std::string g_piecesPath;

void removeFolder() {
  unlink(g_path.c_str());
  unlink(g_piecesPath.c_str());
  rmdir(g_folder.c_str());
}

std::vector<std::uint8_t> readFile(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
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
  // In memory where there is a tmpfs: every commit syncs the file and its folder, which on a disk
  // would cost more than the rest of a run.
  char inMemory[] = "/dev/shm/fuzz_bmp_writer.XXXXXX";
  char onDisk[] = "/tmp/fuzz_bmp_writer.XXXXXX";
  const char* folder = mkdtemp(inMemory);
  if (folder == nullptr) folder = mkdtemp(onDisk);
  if (folder == nullptr) std::abort();
  g_folder = folder;
  g_path = g_folder + "/out.bmp";
  g_piecesPath = g_folder + "/pieces.bmp";
  std::atexit(removeFolder);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  const int width = in.ConsumeIntegralInRange(1, kMaxSide);
  const int height = in.ConsumeIntegralInRange(1, kMaxSide);
  const int pieces = in.ConsumeIntegralInRange(1, 8);
  std::uint32_t order = in.ConsumeIntegral<std::uint32_t>();
  const std::vector<std::uint8_t> seed = in.ConsumeRemainingBytes<std::uint8_t>();

  platform::BitmapHandle bitmap = platform::Bitmap::create(width, height);
  if (!bitmap) fail("no bitmap", width, height);
  // Every byte of the memory, padding too: the writer copies the memory as it lies.
  if (!seed.empty())
    for (std::size_t i = 0; i < bitmap->byteSize(); ++i) bitmap->bits()[i] = seed[i % seed.size()];

  if (output::writeBmpFile(g_path.c_str(), bitmap.get()) != 1)
    fail("writeBmpFile failed", width, height);
  const std::vector<std::uint8_t> f = readFile(g_path);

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

  // The pieces in an order drawn from the input (a permutation built by swaps).
  std::vector<int> sequence(static_cast<std::size_t>(pieces));
  for (int i = 0; i < pieces; ++i) sequence[static_cast<std::size_t>(i)] = i;
  for (int i = pieces - 1; i > 0; --i) {
    std::swap(sequence[static_cast<std::size_t>(i)], sequence[order % static_cast<std::uint32_t>(i + 1)]);
    order /= static_cast<std::uint32_t>(i + 1);
  }
  output::SafeFile again(g_piecesPath);
  if (!again.ok() || !again.seekable()) fail("no SafeFile", width, height);
  const std::size_t pieceBytes = (f.size() + static_cast<std::size_t>(pieces) - 1) / static_cast<std::size_t>(pieces);
  for (const int piece : sequence) {
    const std::size_t from = static_cast<std::size_t>(piece) * pieceBytes;
    if (from >= f.size()) continue;
    const std::size_t n = std::min(pieceBytes, f.size() - from);
    if (!again.writeAt(from, f.data() + from, n)) fail("SafeFile::writeAt failed", width, height);
  }
  if (!again.commit()) fail("SafeFile::commit failed", width, height);
  if (readFile(g_piecesPath) != f) fail("the pieces give another file", width, height);
  return 0;
}
