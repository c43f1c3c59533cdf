// SPDX-License-Identifier: MIT
#pragma once
#include <string>

#include "pattern/cell_grid.h"

namespace app {

struct AppState;

// The document operations with which the commands rebuild the image. Each works on the one
// record behind g_state, which must exist, and shows no message.

// Restores every pattern, font and option default and builds, renders and thumbnails a new
// 512 x 512 image. 1 when the settings are the defaults; 0 when the new image's memory cannot be
// had, and then nothing but the requested size (512 x 512) changes. A pattern that cannot be
// drawn (patternRendered 0) keeps the previous image.
int resetAll();

// Builds a new image of bitmapWidth x bitmapHeight, renders it and makes its thumbnail; the
// previous image is given up only once the new one is drawn in full. 1 when it was attempted:
// with patternRendered 0 nothing came out and the previous image and thumbnail stay as they
// were (the first image of all is then black). 0 when a side is 0 or the new image's memory
// cannot be had, and then nothing changes.
int applyBitmapSize();

// Renders the pattern at the image's own size into a new bitmap that replaces the image's once
// it is whole. 0 when there is no image yet, else 1 whether or not a pattern came out (when none
// did, the old bitmap stays).
int renderDocument();

// The cell size that the state's grid request gives a width x height image, as
// PatternSettings::cellSize takes it: 0 x 0 for the text's grid or a request that cannot be met
// there (checkImage says why).
pattern::CellSize requestedCellSize(const AppState& state, int width, int height);

// renderDocument, then buildThumbnail; the result is buildThumbnail's.
int refreshDocument();

// 1 when the image's bitmap and thumbnail hold the pattern that the state's settings give at the
// image's size (the last render drew them from equal settings), else 0.
int documentIsCurrent();
// refreshDocument unless documentIsCurrent: the same image either way, without drawing a second
// one beside the image when nothing changed. 1 when there is nothing to do, else refreshDocument's.
int refreshChangedDocument();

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
  gridBothGiven,  // both the cells and the cell size are asked for
  gridColumns,    // the width cannot be the columns asked for, of equal cells
  gridRows,       // the height cannot be the rows asked for, of equal cells
};

// Whether a width x height image can be drawn with these pattern settings; `text` is the stored
// text, whose empty form counts as one character, and `grid` the cells asked for apart from it.
// Reads nothing else and allocates nothing.
ImageFault checkImage(int width, int height, int repeat, int shift, const char* text,
                      const pattern::GridRequest& grid = {});

// The message for `fault`, naming the size and the cells as the command-line renderer's messages
// do, and that the previous image is kept; empty for none.
std::string imageFaultMessage(ImageFault fault, int width, int height, int repeat, const char* text,
                              const pattern::GridRequest& grid = {});

}  // namespace app
