// The page's own files, built into the server so that it serves them and nothing from the disk.
#pragma once

#include <span>
#include <string_view>

namespace workbench {

struct PageAsset {
    const char* path;  // "/", "/workbench.js", ...
    std::string_view content;
    const char* content_type;
};

std::span<const PageAsset> page_assets();

}  // namespace workbench
