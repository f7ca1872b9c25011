/*
 * Turns a parsed PanelConfig, per-gauge picture facts and per-window backgrounds into gauge boxes,
 * window sizes and warnings. facts pairs with config.placements and backgrounds with
 * config.windows by index; a shorter vector leaves the rest unknown. Every box is resolved first;
 * then each window's size comes from size_mm, its background or its gauges' extent, and its gauges
 * are checked for repeated keys, reaching outside, overlap and stretched proportions. Warnings end
 * up in line order.
 */
#include "panel_layout.h"

#include <algorithm>
#include <cmath>

namespace panel_file {
namespace {

std::string named(const PanelPlacement& placed) {
    return placed.key + " \"" + (placed.title.empty() ? placed.module : placed.title) + "\"";
}

std::string size_text(int width, int height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

}  // namespace

// Keeps the picture's aspect ratio, rounded and at least 1; with no usable picture size the gauge
// is square. Example: width 120 for a 200 x 100 picture gives 60.
int proportional_height(int width, int pixel_width, int pixel_height) {
    if (pixel_width <= 0 || pixel_height <= 0) return width;
    return std::max(1, static_cast<int>(std::lround(double(width) * pixel_height / pixel_width)));
}

int default_width(const GaugeFacts& facts) {
    return facts.size_x_mm > 0 ? facts.size_x_mm : facts.pixel_width;
}

// Written sizes win; a missing height follows the width in the picture's proportions. Without
// facts, known is false, so lay_out skips the checks needing the picture.
GaugeBox resolve_box(const PanelPlacement& placed, const std::optional<GaugeFacts>& facts) {
    GaugeBox box{.x = placed.x,
                 .y = placed.y,
                 .given_width = placed.width.has_value(),
                 .given_height = placed.height.has_value(),
                 .known = facts.has_value()};
    const GaugeFacts own = facts.value_or(GaugeFacts{});
    box.width = placed.width ? *placed.width : default_width(own);
    box.height =
        placed.height ? *placed.height : proportional_height(box.width, own.pixel_width, own.pixel_height);
    return box;
}

Layout lay_out(const PanelConfig& config, const std::vector<std::optional<GaugeFacts>>& facts,
               const std::vector<std::optional<Background>>& backgrounds) {
    Layout layout;
    const auto& placements = config.placements;
    // Boxes come first because a window without size_mm is sized from them; layout.gauges stays
    // index-aligned with config.placements.
    for (std::size_t i = 0; i < placements.size(); ++i)
        layout.gauges.push_back(resolve_box(placements[i], i < facts.size() ? facts[i] : std::nullopt));
    auto warn = [&](int line, const std::string& window, int placement, const char* kind, std::string text) {
        layout.warnings.push_back({line, window, placement, kind, std::move(text)});
    };

    for (std::size_t w = 0; w < config.windows.size(); ++w) {
        const PanelWindow& window = config.windows[w];
        const std::optional<Background> background = w < backgrounds.size() ? backgrounds[w] : std::nullopt;
        if (background && !background->problem.empty())
            warn(window.file_line, window.id, -1, "background",
                 "the background bitmap " + window.file + " " + background->problem +
                     "; the window is shown without it");
        const bool has_picture =
            background && background->problem.empty() && background->width > 0 && background->height > 0;
        // The gauges' extent, for a window without a size to go on.
        int right = 0, bottom = 0;
        // The extent counts every gauge of the window, including those without facts.
        for (std::size_t i = 0; i < placements.size(); ++i)
            if (placements[i].window == window.id) {
                right = std::max(right, layout.gauges[i].x + layout.gauges[i].width);
                bottom = std::max(bottom, layout.gauges[i].y + layout.gauges[i].height);
            }
        WindowSize size;
        const std::string where = "[Window" + window.id + "]";
        if (window.size_width && window.size_height) {
            size = {*window.size_width, *window.size_height, true};
        } else if (window.size_width) {
            size.width = *window.size_width;
            // Example: size_mm=800 with a 1600 x 800 background gives 400; without a picture, the
            // lowest gauge's bottom.
            size.height = has_picture ? proportional_height(size.width, background->width, background->height)
                                      : std::max(1, bottom);
            warn(window.size_line, window.id, -1, "size",
                 "size_mm gives a width alone; the window is taken as " + size_text(size.width, size.height) +
                     (has_picture ? ", in the proportions of its background bitmap"
                                  : ", down to its lowest gauge"));
        } else {
            if (has_picture)
                size = {background->width, background->height, false};
            else
                size = {std::max(1, right), std::max(1, bottom), false};
            const std::string why =
                window.size_problem.empty() ? where + " has no size_mm=W,H" : window.size_problem;
            // The warning points at the size_mm line, or at the window's section when there is
            // none.
            warn(window.size_line > 0 ? window.size_line : window.line, window.id, -1, "size",
                 why + "; the window is taken as " + size_text(size.width, size.height) +
                     (has_picture ? ", its background bitmap's pixels" : ", the gauges' extent"));
        }
        layout.windows.push_back(size);

        // The window's gauges in file order, so each is compared only with earlier ones and each
        // pair once.
        std::vector<std::size_t> mine;
        for (std::size_t i = 0; i < placements.size(); ++i)
            if (placements[i].window == window.id) mine.push_back(i);
        for (std::size_t n = 0; n < mine.size(); ++n) {
            const std::size_t i = mine[n];
            const PanelPlacement& placed = placements[i];
            const GaugeBox& box = layout.gauges[i];
            const int index = static_cast<int>(i);
            // Runs before the known test, so gauges without facts are covered; break keeps one
            // warning, naming the first line with that key.
            for (std::size_t m = 0; m < n; ++m)
                if (placements[mine[m]].key == placed.key) {
                    warn(placed.line, window.id, index, "repeated-key",
                         placed.key + " is given again in " + where + " (first on line " +
                             std::to_string(placements[mine[m]].line) +
                             "): the simulator reads one line for a key; both are drawn here");
                    break;
                }
            if (!box.known) continue;
            if (box.x < 0 || box.y < 0 || box.x + box.width > size.width || box.y + box.height > size.height)
                warn(placed.line, window.id, index, "outside",
                     named(placed) + " at " + std::to_string(box.x) + ", " + std::to_string(box.y) + " (" +
                         size_text(box.width, box.height) + ") reaches outside its window of " +
                         size_text(size.width, size.height));
            for (std::size_t m = 0; m < n; ++m) {
                const GaugeBox& other = layout.gauges[mine[m]];
                if (!other.known) continue;
                // Boxes that only share an edge are apart, as each test uses >=.
                const bool apart = box.x >= other.x + other.width || other.x >= box.x + box.width ||
                                   box.y >= other.y + other.height || other.y >= box.y + box.height;
                if (!apart)
                    warn(placed.line, window.id, index, "overlap",
                         named(placed) + " overlaps " + named(placements[mine[m]]) + " (line " +
                             std::to_string(placements[mine[m]].line) + ")");
            }
            // box.known means facts had a value at index i.
            const GaugeFacts& own = *facts[i];
            if (box.given_width && box.given_height && own.pixel_width > 0 && own.pixel_height > 0) {
                // Example: 100 x 80 drawn for a 100 x 100 picture gives 1.25, reported as 25%
                // wider.
                const double shape =
                    (double(box.width) / box.height) / (double(own.pixel_width) / own.pixel_height);
                if (std::abs(shape - 1) > PROPORTIONS_TOLERANCE)
                    warn(placed.line, window.id, index, "proportions",
                         named(placed) + " is drawn at " + size_text(box.width, box.height) + ", " +
                             std::to_string(std::lround(std::abs(shape - 1) * 100)) + "% " +
                             (shape > 1 ? "wider" : "narrower") + " in proportion than its picture of " +
                             size_text(own.pixel_width, own.pixel_height) + " pixels");
            }
        }
    }
    std::stable_sort(layout.warnings.begin(), layout.warnings.end(),
                     [](const LayoutWarning& a, const LayoutWarning& b) { return a.line < b.line; });
    return layout;
}

}  // namespace panel_file
