#include "output/png_segments.h"

namespace output::png {

void compressPending(Compressor& c, int level, std::size_t pixelBytes, PendingSegment& p) {
  p.error = c.prepare(level, pixelBytes);
  if (p.error != 0) return;
  p.deflated.clear();
  const DeflateOut sink{nullptr, nullptr, &p.deflated};
  const std::size_t rows = p.pixels.size() / pixelBytes;
  p.error = startSegment(c);
  for (std::size_t r = 0; r < rows && p.error == 0; ++r)
    p.error = encodeRow(c, p.pixels.data() + r * pixelBytes, pixelBytes, r == 0, sink);
  if (p.error == 0) p.error = endSegment(c, sink);
  p.adler = c.adler;
  p.filteredBytes = c.filteredBytes;
}

}  // namespace output::png
