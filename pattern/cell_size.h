#pragma once
// The size of every cell of a pattern, in image pixels; edge cells are clipped to the image.
namespace pattern {

struct CellSize {
  int width = 0;
  int height = 0;
};

}  // namespace pattern
