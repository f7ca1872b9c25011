// A picture as the modules ship it: palette indices, one byte a pixel, and the palette they index; the same
// record the host stand-in reads the bitmaps into.
#pragma once

#include "artwork/bitmap.h"
#include "artwork/palette.h"

namespace artwork {

using IndexedImage = standin::Bitmap;

}  // namespace artwork
