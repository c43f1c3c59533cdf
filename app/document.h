#pragma once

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

}  // namespace app
