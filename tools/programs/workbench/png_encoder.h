// Pictures for the page: RGBA pixels, top row first, as PNG bytes.
#pragma once

#include <string>

namespace workbench {

std::string encode_png(int width, int height, const std::string& rgba);

}  // namespace workbench
