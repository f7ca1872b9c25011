#include "png_encoder.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace workbench {

std::string encode_png(int width, int height, const std::string& rgba) {
    // Pictures go out at the update rate and are thrown away at the next change: speed beats size.
    stbi_write_png_compression_level = 3;
    std::string png;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            static_cast<std::string*>(context)->append(static_cast<const char*>(data), size);
        },
        &png, width, height, 4, rgba.data(), width * 4);
    return png;
}

}  // namespace workbench
