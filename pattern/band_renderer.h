// SPDX-License-Identifier: MIT
#pragma once
// The pattern as a stream of bands of rows, top to bottom, for sinks that never need the whole
// image at once (a file writer, the thumbnail reduction) and for the document's bitmap.
//
// Each distinct cell is drawn on the master tile and reduced once, on the calling thread (one
// tile, one font: they are not for concurrent use); cells at their own pixels too large to keep
// whole are instead drawn into each band by the worker composing it, each with a font of its
// own. Workers then compose bands from the reduced cells, the grid lines included, each pixel exactly what a render of the whole image gives;
// the calling thread hands the bands to `take` strictly in order, so sinks see one band at a
// time, top to bottom, whatever the thread count. The output is the same for every band height
// and every thread count.
#include <cstddef>

#include "imaging/band.h"
#include "imaging/function_ref.h"
#include "pattern/pattern_fit.h"
#include "pattern/pattern_settings.h"
#include "platform/bitmap.h"

namespace pattern {

// A sink's take: true to go on, false to stop the render (the sink keeps its reason).
using TakeBand = imaging::FunctionRef<bool(const imaging::Band&)>;

enum class PatternCheck {
  drawable,       // a grid of cells that renderPatternBands draws
  badParameters,  // a null pointer, a side below 1, repeat below 1, shift or textLength below 0
  noCells,        // a cell side comes out 0: the image is too small for repeat x textLength cells
  singleCell,     // the pattern would be one cell (one character, repeat 1; or a given cell size
                  // as large as the image)
};

// What renderPatternBands would make of `spec`, worked out without drawing or allocating.
PatternCheck checkPattern(const PatternSettings& spec);

// Renders `spec` in bands of `bandRows` picture rows (the last band holds what is left) and
// hands each to `take`, top to bottom, on the calling thread. Rows of more than 8 MiB come as
// pieces of one row instead (Band::isPiece), left to right, so that memory stays a few MiB deep
// at any size; sinks that need whole rows refuse them. `threads` is the number of
// threads that compose bands; 1 composes on the calling thread alone, and so does 0 (the
// program's rule, imaging::threadCount) unless every cell is drawn afresh (coordinate labels),
// which takes the count for drawing. A band is valid only during its call; its memory is placed
// for a fast copy to `copyOrigin` (imaging::kCopyAlignment: a sink's copy origin, 0 when none). Returns 1 when every band was taken; 0
// when the pattern is not drawable, a part of the drawing (tile, font, a cell) cannot be had, or
// `take` refused a band (no band follows a refusal). Workers are joined before it returns.
int renderPatternBands(const PatternSettings& spec, int bandRows, int threads, TakeBand take,
                       std::size_t copyOrigin = 0);

// The same, composing straight into `target` (which must be spec.width x spec.height, with the
// settings at 8 bits): each band is handed to `take` once its rows in `target` are final;
// `threads` 0 takes the count for drawing with coordinate labels and the general count
// otherwise. On 0 the target's content is undefined.
int renderPatternInto(const PatternSettings& spec, platform::Bitmap& target, int bandRows, int threads,
                      TakeBand take);

// Every row in pieces of at most `pieceBytes` bytes (at least one pixel each), top to bottom and
// left to right: what renderPatternBands does with rows too wide to hold, each piece placed for
// its copy to `copyOrigin` as bands are. 1 when every piece was taken.
int renderPatternPieces(const PatternSettings& spec, std::size_t pieceBytes, TakeBand take, std::size_t copyOrigin = 0);

// Band height for rows of `width` pixels: about `bytes` of memory per band, at least one row.
int bandRowsFor(int width, int height, std::size_t bytes);

}  // namespace pattern
