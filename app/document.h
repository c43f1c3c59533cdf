#pragma once
#include <string>

namespace app {

// The document operations with which the commands rebuild the image. Each works on the one
// record behind g_state, which must exist, and shows no message.

// Restores every pattern and font default and builds, renders and thumbnails a new 512 x 512
// image. 1 on success; 0 when no image can be made, and then the previous image stays (the
// requested size already reads 512 x 512).
int resetAll();

// Builds a new image of bitmapWidth x bitmapHeight, renders it and makes its thumbnail. 1 on
// success; 0 when a side is 0 or the image cannot be made, and then nothing changes.
int applyBitmapSize();

// Renders the pattern at the image's own size into its bitmap. 0 when there is no image yet,
// else 1 whether or not a pattern came out (when none did, the old bitmap stays).
int renderDocument();

// renderDocument, then buildThumbnail; the result is buildThumbnail's.
int refreshDocument();

// Rebuilds the thumbnail from the image's bitmap. 0 when there is no state or image bitmap
// (the old thumbnail then stays), else 1, also when no thumbnail bitmap could be made.
int buildThumbnail();

// Why a pattern image cannot be made, as the commands tell the user.
enum class ImageFault {
  none,
  tooLarge,     // past what a bitmap can hold (its byte size must fit 32 bits)
  noCells,      // a cell would be less than a pixel wide or high
  singleCell,   // one character, repeat 1: the pattern would be a single cell
  outOfMemory,  // the image's memory cannot be had
  notDrawn,     // the render gave nothing (no usable font, or memory ran out on the way)
};

// Whether a width x height image can be drawn with these pattern settings; `text` is the stored
// text, whose empty form counts as one character. Reads nothing else and allocates nothing.
ImageFault checkImage(int width, int height, int repeat, int shift, const char* text);

// The message for `fault`, naming the size and the cells as the command-line renderer's messages
// do; empty for none.
std::string imageFaultMessage(ImageFault fault, int width, int height, int repeat, const char* text);

}  // namespace app
