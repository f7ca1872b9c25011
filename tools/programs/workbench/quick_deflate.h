// A zlib stream made in one quick pass, for the pictures of the browser build, which has no zlib: one deflate
// block with the fixed Huffman codes, and repeats found through a table of the last place each four bytes
// were seen. Gauge pictures, stored as differences from the pixel to the left, are mostly long runs of
// zeros: this packs them about as well as a slower search, in time proportional to the bytes.
#pragma once

#include <cstddef>
#include <string>

namespace workbench {

// `data` as a zlib stream (deflate, 32 KB window, Adler-32 at its end), which any inflater reads.
std::string quick_zlib_stream(const unsigned char* data, std::size_t size);

}  // namespace workbench
