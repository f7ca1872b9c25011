/*
 * Converts between Picture and PNG through stb. write_png codes the pixels into memory, then hands
 * the bytes to write_whole_file. read_png lets stb decode any PNG into four channels and copies
 * the result into a Picture.
 */
#include "host/render/png.h"

#include <cstring>
#include <vector>

#include "host/render/output_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#include <stb/stb_image.h>

namespace standin {

static_assert(sizeof(Rgba) == 4, "pictures are handed to the PNG coder as packed RGBA bytes");

void write_png(const Picture& picture, const std::string& path) {
    if (picture.width <= 0 || picture.height <= 0)
        throw RenderError("cannot write " + path + ": the picture is empty");
    std::vector<std::byte> bytes;
    // Has no captures, so it converts to the plain function pointer stb takes; the vector arrives
    // through the context pointer.
    auto append = [](void* context, void* data, int size) {
        auto* out = static_cast<std::vector<std::byte>*>(context);
        const auto* first = static_cast<const std::byte*>(data);
        out->insert(out->end(), first, first + size);
    };
    // The row stride is width * 4 bytes, with rows packed one after another; stb returns 0 when
    // coding fails.
    if (stbi_write_png_to_func(append, &bytes, picture.width, picture.height, 4, picture.pixels.data(),
                               picture.width * 4) == 0)
        throw RenderError("cannot write " + path + ": the picture cannot be coded as PNG");
    try {
        write_whole_file(path, bytes);
    } catch (const std::runtime_error& error) {
        // Rethrown as RenderError, keeping the "cannot write PATH: reason" text.
        throw RenderError(error.what());
    }
}

Picture read_png(const std::string& path) {
    int width = 0, height = 0, channels = 0;
    // Asking for 4 channels makes stb convert grey, palette and RGB files to RGBA; channels
    // receives the file's own count and is not used.
    stbi_uc* data = stbi_load(path.c_str(), &width, &height, &channels, 4);
    if (data == nullptr) throw RenderError("cannot read " + path + " as a PNG: " + stbi_failure_reason());
    Picture picture(width, height);
    std::memcpy(picture.pixels.data(), data, static_cast<std::size_t>(width) * height * 4);
    // Freed only after the copy, since the pixels point into stb's buffer.
    stbi_image_free(data);
    return picture;
}

}  // namespace standin
