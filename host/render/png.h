// PNG files of rendered pictures.
#pragma once

#include <string>

#include "host/render/render.h"

namespace standin {

// Writes the picture as an 8-bit RGBA PNG. Throws a RenderError naming the file when it cannot.
void write_png(const Picture& picture, const std::string& path);
// Reads a PNG (any colour type) as RGBA. Throws a RenderError naming the file when it cannot.
Picture read_png(const std::string& path);

}  // namespace standin
