// Debug views for looking at the artwork: every bitmap as a PNG, and each dial put together as the host
// draws it (pure black left out) with its needle at each calibration row, the row's point marked.
#pragma once

#include <string>
#include <vector>

#include "artwork/module_artwork.h"

namespace artwork {

void write_previews(const ModuleArtwork& module, const std::vector<Picture>& pictures,
                    const std::string& folder);

}  // namespace artwork
