#pragma once
// The small picture of the image that the dialog shows: fits 178 x 144 and keeps the aspect.
#include "imaging/bitmaps.h"

inline constexpr int kThumbnailBoxWidth = 178;
inline constexpr int kThumbnailBoxHeight = 144;

// The thumbnail's size for a w x h image. The vertical scale is rounded to a 32-bit float, which
// shows: a 1000 x 1000 image gets 143 x 143. A side may come out 0 (999 x 1 gives 178 x 0).
BitmapSize thumbnailSize(int width, int height);

// The thumbnail of `image`: area-averaged when smaller on both axes, else the image stretched
// onto a new bitmap. Null when a side is 0 or memory for the bitmap or its reduction or stretch
// cannot be had.
BitmapHandle makeThumbnail(const Bitmap& image);
