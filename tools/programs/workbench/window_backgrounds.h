// The windows' background bitmaps: the BMP files that file= names beside the configuration, 8 bits a pixel
// with a palette or 24 bits, read by the server and kept as PNG for the page.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/common/panel_layout.h"

namespace workbench {

struct WindowBackground {
    panel_file::Background facts;            // its size, or why it cannot be read
    std::shared_ptr<const std::string> png;  // null when it cannot be read
};

// Beside the configuration's windows: nothing for a window without file=. The file is found in `folder`
// without regard to case, as Windows finds it.
std::vector<std::optional<WindowBackground>> read_backgrounds(const panel_file::PanelConfig& config,
                                                              const std::filesystem::path& folder);

}  // namespace workbench
