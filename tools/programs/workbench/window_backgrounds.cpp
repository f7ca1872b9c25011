#include "window_backgrounds.h"

#include <algorithm>

#include "artwork/bitmap.h"
#include "png_encoder.h"
#include "tools/common/text.h"

namespace workbench {
namespace {

namespace fs = std::filesystem;

// A background is a window's picture: a few megabytes at most.
constexpr std::uintmax_t MAX_BACKGROUND_BYTES = 32u << 20;

std::optional<fs::path> find_file(const fs::path& folder, std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    const fs::path exact = folder / name;
    std::error_code error;
    if (fs::exists(exact, error)) return exact;
    const fs::path wanted(name);
    fs::path where = folder / wanted.parent_path();
    const std::string file = common::lower(wanted.filename().string());
    for (const auto& entry : fs::directory_iterator(where, error))
        if (common::lower(entry.path().filename().string()) == file) return entry.path();
    return std::nullopt;
}

// The bitmap at `path` as PNG, with its size; throws what makes it unreadable.
WindowBackground read_bitmap(const fs::path& path) {
    if (std::string reason = standin::unreadable_file_reason(path.string(), MAX_BACKGROUND_BYTES);
        !reason.empty())
        throw std::runtime_error(reason);
    const standin::ColourBitmap picture =
        standin::parse_colour_bmp_file(standin::read_file(path.string(), MAX_BACKGROUND_BYTES));
    std::string rgba;
    rgba.reserve(picture.pixels.size() * 4);
    for (const standin::Rgb& pixel : picture.pixels)
        rgba.append({static_cast<char>(pixel.red), static_cast<char>(pixel.green),
                     static_cast<char>(pixel.blue), static_cast<char>(0xff)});
    WindowBackground background;
    background.png = std::make_shared<const std::string>(encode_png(picture.width, picture.height, rgba));
    background.facts.width = picture.width;
    background.facts.height = picture.height;
    return background;
}

// Reads the bitmap at `path` into `background`; returns why it could not, or an empty text. Kept apart, with
// nothing to clean up in its handler, as the browser build's compiler otherwise lays out this exception
// handling differently from one run to the next, and the build would not give the same bytes twice.
[[gnu::noinline]] std::string read_into(const fs::path& path, WindowBackground& background) {
    try {
        background = read_bitmap(path);
    } catch (const std::exception& error) {
        return error.what();
    }
    return {};
}

WindowBackground read_background(const fs::path& folder, const std::string& name) {
    const auto path = find_file(folder, name);
    WindowBackground background;
    if (!path) {
        background.facts.problem = "is not in " + folder.string();
        return background;
    }
    if (std::string why = read_into(*path, background); !why.empty()) {
        if (why.starts_with(path->string() + ": ")) why.erase(0, path->string().size() + 2);
        background.facts.problem = "cannot be read: " + why;
    }
    return background;
}

}  // namespace

std::vector<std::optional<WindowBackground>> read_backgrounds(const panel_file::PanelConfig& config,
                                                              const fs::path& folder) {
    std::vector<std::optional<WindowBackground>> backgrounds;
    for (const panel_file::PanelWindow& window : config.windows)
        backgrounds.push_back(window.file.empty() ? std::nullopt
                                                  : std::optional(read_background(folder, window.file)));
    return backgrounds;
}

}  // namespace workbench
