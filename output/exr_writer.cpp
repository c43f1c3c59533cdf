/*
 * Turns 8-bit BGR bands into linear half floats and passes them to the OpenEXR library in batches
 * of lines. begin sizes the batch and opens the library's file over a stream that writes to the
 * SafeFile; take converts rows into the batch and calls flushLines when it is full; finish sends
 * the rest and closes the library's file. Rows have to arrive strictly in order, since nextRow is
 * the only row accepted. The first failure is kept in error_ and makes later calls return false.
 */
#include "output/exr_writer.h"

#include <Iex.h>
#include <ImfChannelList.h>
#include <ImfChromaticities.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfIO.h>
#include <ImfOutputFile.h>
#include <ImfStandardAttributes.h>
#include <ImfThreading.h>
#include <half.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "imaging/thread_team.h"
#include "output/safe_file.h"
#include "platform/allocation.h"

namespace output {

namespace {

constexpr int kLinesPerBlock = 16;  // of ZIP compression
constexpr std::size_t kLineBufferBytes = 16 << 20;
// The library keeps two blocks a thread, each with its pixels and its compressed bytes: the
// threads it gets are as many as fit this, so that the widest pictures stay within memory.
constexpr std::size_t kLibraryBufferBytes = 64 << 20;

// One entry for each 8-bit value, so that converting a pixel costs three lookups and no pow. Value
// 10 is 0.0392 and takes the straight part, giving 0.0392 / 12.92 = 0.0030; from 11 (0.0431) on
// the power curve applies, up to 1.0 at 255.
struct HalfTable {
  std::uint16_t bits[256];
  HalfTable() {
    for (int v = 0; v < 256; ++v) {
      const double c = v / 255.0;
      const double linear = c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
      bits[v] = half(static_cast<float>(linear)).bits();
    }
  }
};

const HalfTable& halfTable() {
  // Built on the first call; the language makes that initialisation happen once even when several
  // threads arrive together.
  static const HalfTable table;
  return table;
}

// The library's output, onto the SafeFile at offsets. A failed write throws, as the library
// expects, after keeping the file's errno.
class SafeFileStream final : public Imf::OStream {
 public:
  explicit SafeFileStream(SafeFile& file) : Imf::OStream(file.path().c_str()), file_(file) {}

  void write(const char c[], int n) override {
    if (closing_) throw Iex::IoExc("abandoned");
    // After one failed write the later ones throw without touching the file, and error_ keeps the
    // first code, with EIO standing in when the file gives none.
    if (error_ != 0 || n < 0 || !file_.writeAt(position_, c, static_cast<std::size_t>(n))) {
      if (error_ == 0) error_ = file_.error() != 0 ? file_.error() : EIO;
      throw Iex::IoExc("write failed");
    }
    // Moves on only after a successful write, so tellp matches what the file has taken.
    position_ += static_cast<std::uint64_t>(n);
  }
  std::uint64_t tellp() override { return position_; }
  // Only the position is recorded; the next write hands it to writeAt, which is how the library
  // can go back to fill in its table.
  void seekp(std::uint64_t pos) override { position_ = pos; }

  int error() const noexcept { return error_; }
  // An abandoned file: what the library still writes goes nowhere.
  void close() noexcept { closing_ = true; }

 private:
  SafeFile& file_;
  bool closing_ = false;
  std::uint64_t position_ = 0;
  int error_ = 0;
};

}  // namespace

std::uint16_t linearHalfOfSrgb(std::uint8_t v) noexcept { return halfTable().bits[v]; }

// What lasts from begin to finish. The library's file in out writes through stream, so stream is
// declared first and is destroyed after it.
struct ExrWriterState {
  explicit ExrWriterState(SafeFile& file) : stream(file) {}
  ~ExrWriterState() {
    // Abandoned before finish(): the library's last writes are refused.
    stream.close();
    // Nothing may be thrown out of a destructor, and the refused writes do throw. After a
    // successful finish out is already null and this does nothing.
    try {
      out.reset();
    } catch (...) {
    }
  }

  SafeFileStream stream;
  std::unique_ptr<Imf::OutputFile> out;
  int width = 0;
  int height = 0;
  std::size_t lineHalves = 0;  // 3 * width
  int batchRows = kLinesPerBlock;
  int batchTop = 0;  // first picture row held in `lines`
  // The one row take accepts next; rows batchTop to nextRow - 1 are complete in the buffer.
  int nextRow = 0;
  // Columns of row nextRow gathered so far from pieces; 0 between rows.
  int pieceEnd = 0;
  platform::Block<std::uint16_t> lines;  // batchRows lines of red, green, blue halves

  // Valid only for y from batchTop to batchTop + batchRows - 1.
  std::uint16_t* lineAt(int y) { return lines.get() + static_cast<std::size_t>(y - batchTop) * lineHalves; }
};

namespace {

void toLinearHalves(const std::uint8_t* bgr, std::uint16_t* rgb, int pixels) {
  const std::uint16_t* table = halfTable().bits;
  for (int x = 0; x < pixels; ++x, bgr += 3, rgb += 3) {
    // The bands hold blue first, the file's lines red first, hence the crossed indices.
    rgb[0] = table[bgr[2]];
    rgb[1] = table[bgr[1]];
    rgb[2] = table[bgr[0]];
  }
}

}  // namespace

ExrWriter::ExrWriter(const ExrSettings& settings) noexcept : settings_(settings) {}
ExrWriter::~ExrWriter() = default;

bool ExrWriter::begin(SafeFile& file, imaging::ImageSize size) {
  if (error_.failed()) return false;
  // A state_ already set means begin has succeeded before; one writer makes one file.
  if (state_ != nullptr || size.width < 1 || size.height < 1) return error_.fail(EINVAL);
  if (!file.ok()) return error_.fail(file.error());
  if (!file.seekable())
    return error_.fail(ESPIPE, "an OpenEXR file needs a regular file, not a pipe or a device");
  std::unique_ptr<ExrWriterState> s;
  try {
    s = std::make_unique<ExrWriterState>(file);
  } catch (...) {
    return error_.fail(ENOMEM, "out of memory");
  }
  s->width = size.width;
  s->height = size.height;
  s->lineHalves = 3 * static_cast<std::size_t>(size.width);
  // Three halves make 6 bytes a pixel.
  const std::size_t blockBytes = static_cast<std::size_t>(kLinesPerBlock) * 6 * static_cast<std::size_t>(size.width);
  // Four such buffers are counted per thread. At width 10000 a block is 960000 bytes, so 64 MiB
  // allow 17 threads; at 100000 they allow one. The clamp keeps at least one and at most what the
  // settings give.
  const int threads = static_cast<int>(std::clamp<std::size_t>(kLibraryBufferBytes / (4 * blockBytes), 1,
                                                                static_cast<std::size_t>(imaging::threadCount(settings_.threads))));
  // Enough blocks for every thread twice over, within the buffer's budget, whole blocks only.
  const std::size_t lineBytes = 2 * s->lineHalves;
  // At width 10000 a line is 60000 bytes, so 16 MiB hold 279 rows, cut to 272 below to end on a
  // block boundary. However wide the picture, one block of 16 rows is kept.
  const std::size_t budgetRows = std::max<std::size_t>(kLinesPerBlock, kLineBufferBytes / lineBytes);
  const std::size_t wanted = static_cast<std::size_t>(2 * threads * kLinesPerBlock);
  s->batchRows = static_cast<int>(std::min(wanted, budgetRows / kLinesPerBlock * kLinesPerBlock));
  s->batchRows = std::min(s->batchRows, size.height);
  s->lines.reset(static_cast<std::uint16_t*>(platform::allocateBlock(lineBytes * s->batchRows)));
  if (s->lines == nullptr) return error_.fail(ENOMEM, "out of memory");
  try {
    // The library's pool is shared by the whole process, so it is only ever enlarged here.
    if (Imf::globalThreadCount() < threads) Imf::setGlobalThreadCount(threads);
    Imf::Header header(size.width, size.height);
    header.compression() = Imf::ZIP_COMPRESSION;
    header.lineOrder() = Imf::INCREASING_Y;
    for (const char* channel : {"R", "G", "B"}) header.channels().insert(channel, Imf::Channel(Imf::HALF));
    if (settings_.chromaticities) Imf::addChromaticities(header, Imf::Chromaticities());  // Rec. 709, D65
    s->out = std::make_unique<Imf::OutputFile>(s->stream, header, threads);
  } catch (const std::bad_alloc&) {
    return error_.fail(ENOMEM, "out of memory");
  } catch (...) {
    return error_.fail(s->stream.error() != 0 ? s->stream.error() : EIO,
                       s->stream.error() != 0 ? nullptr : "the OpenEXR library could not start the file");
  }
  // Set only when everything has succeeded; on the failures above, s cleans up on its own.
  state_ = std::move(s);
  return true;
}

bool ExrWriter::take(const imaging::Band& band) {
  if (error_.failed()) return false;
  ExrWriterState* s = state_.get();
  if (s == nullptr || band.width != s->width || band.top != s->nextRow || band.rows < 1 ||
      band.top + band.rows > s->height)
    return error_.fail(EINVAL);
  if (band.isPiece()) {
    // A piece has to start exactly where the last one ended, which rules out gaps and overlaps.
    if (band.rows != 1 || band.left != s->pieceEnd || band.columns < 1 || band.left + band.columns > s->width)
      return error_.fail(EINVAL);
    toLinearHalves(band.bits, s->lineAt(band.top) + 3 * static_cast<std::size_t>(band.left), band.columns);
    s->pieceEnd += band.columns;
    if (s->pieceEnd < s->width) return true;
    s->pieceEnd = 0;
    ++s->nextRow;
    return s->nextRow - s->batchTop < s->batchRows || flushLines();
  }
  // A whole band cannot start while a row is still partly gathered.
  if (s->pieceEnd != 0) return error_.fail(EINVAL);
  for (int y = band.top; y < band.top + band.rows; ++y) {
    toLinearHalves(band.row(y), s->lineAt(y), s->width);
    ++s->nextRow;
    // Flushing inside the loop lets a band be taller than the batch: flushLines moves batchTop,
    // and lineAt then starts again at the top of the buffer.
    if (s->nextRow - s->batchTop == s->batchRows && !flushLines()) return false;
  }
  return true;
}

// Hands the lines held to the library, which compresses their blocks on its threads.
bool ExrWriter::flushLines() {
  ExrWriterState* s = state_.get();
  const int rows = s->nextRow - s->batchTop;
  if (rows == 0) return true;
  try {
    Imf::FrameBuffer frame;
    // The three channels lie interleaved, so each slice starts c halves in and steps 6 bytes. The
    // origin (0, batchTop) ties the buffer's first line to that picture row.
    const std::size_t pixelBytes = 3 * sizeof(std::uint16_t);
    const std::size_t lineBytes = s->lineHalves * sizeof(std::uint16_t);
    const char* channels[3] = {"R", "G", "B"};
    for (int c = 0; c < 3; ++c)
      frame.insert(channels[c], Imf::Slice::Make(Imf::HALF, s->lines.get() + c, IMATH_NAMESPACE::V2i(0, s->batchTop),
                                                 s->width, rows, pixelBytes, lineBytes));
    s->out->setFrameBuffer(frame);
    s->out->writePixels(rows);
  } catch (const std::bad_alloc&) {
    return error_.fail(ENOMEM, "out of memory");
  } catch (...) {
    return error_.fail(s->stream.error() != 0 ? s->stream.error() : EIO,
                       s->stream.error() != 0 ? nullptr : "the OpenEXR library refused the lines");
  }
  // The buffer is empty again, and the next row goes to its start.
  s->batchTop = s->nextRow;
  return true;
}

bool ExrWriter::finish() {
  if (error_.failed()) return false;
  ExrWriterState* s = state_.get();
  if (s == nullptr || s->nextRow != s->height) return error_.fail(EINVAL);
  if (!flushLines()) return false;
  try {
    s->out.reset();  // writes the table of blocks
  } catch (...) {
    return error_.fail(s->stream.error() != 0 ? s->stream.error() : EIO);
  }
  // The library's destructor lets no exception out, so a failed write of the table shows only in
  // the error the stream kept.
  if (s->stream.error() != 0) return error_.fail(s->stream.error());
  return true;
}

bool encodeExrBitmap(SafeFile& file, const platform::Bitmap& bitmap, imaging::SinkError& error) {
  ExrWriter writer;
  // The whole bitmap goes in as a single band, which take splits into batches.
  const bool ok = writer.begin(file, {bitmap.width(), bitmap.height()}) && writer.take(imaging::bandOf(bitmap)) &&
                  writer.finish();
  error = writer.error();
  return ok;
}

}  // namespace output
