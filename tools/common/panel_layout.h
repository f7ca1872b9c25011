// Where the simulator's panel system puts each gauge of a window, in the window's design units, and what a
// panel builder is warned of.
//
// A window's size_mm=W,H is its design space: every gauge's x, y, width and height on its lines are in
// those units, and the window (and its background bitmap) is that space scaled to the screen. A gauge line
// without a width takes the gauge's default width (size_x_mm of its header) in design units; a line without
// a height takes the height in proportion to the gauge's picture.
//
// The warnings:
//   outside       a gauge reaches past an edge of its window (or starts at a negative place)
//   overlap       two gauges of a window cover a common area
//   repeated-key  a gaugeNN key is given twice in a window
//   proportions   a gauge drawn with width and height whose shape is more than PROPORTIONS_TOLERANCE off its
//                 picture's (width / height against pixel width / pixel height)
//   background    the background bitmap named by file= is missing or cannot be read
//   size          the window's size_mm is missing, has a width alone or cannot be read, and the size used is
//                 taken from the background bitmap or the gauges
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "panel_document.h"

namespace panel_file {

inline constexpr double PROPORTIONS_TOLERANCE = 0.10;

// What the gauge itself says of its size: its picture's pixels and its default width.
struct GaugeFacts {
    int pixel_width = 0, pixel_height = 0;
    int size_x_mm = 0;
};

// A window's background bitmap as found beside the configuration.
struct Background {
    int width = 0, height = 0;  // pixels; 0 when it cannot be read
    std::string problem;        // why it cannot be read; empty when it can
};

struct GaugeBox {
    int x = 0, y = 0, width = 0, height = 0;  // design units
    bool given_width = false, given_height = false;
    bool known = false;  // false: the gauge's own size is not known (it did not load); the box is the line's
};

struct WindowSize {
    int width = 0, height = 0;  // design units; 0 x 0: nothing to tell it from
    bool given = false;         // both from size_mm
};

struct LayoutWarning {
    int line = 0;
    std::string window;
    int placement = -1;  // index into the configuration's placements; -1: the window as a whole
    std::string kind;
    std::string text;
    friend bool operator==(const LayoutWarning&, const LayoutWarning&) = default;
};

struct Layout {
    std::vector<GaugeBox> gauges;         // beside the configuration's placements
    std::vector<WindowSize> windows;      // beside its windows
    std::vector<LayoutWarning> warnings;  // by line
};

// The height of a gauge drawn `width` wide in the proportions of its picture, at least 1.
int proportional_height(int width, int pixel_width, int pixel_height);

// The width a gauge line without one comes to: the gauge's size_x_mm, or its picture's width without one.
int default_width(const GaugeFacts& facts);

// The width and height a gauge line comes to: the line's own, or the default width and the height in
// proportion.
GaugeBox resolve_box(const PanelPlacement& placed, const std::optional<GaugeFacts>& facts);

// `facts` is beside the configuration's placements (nothing for a gauge that did not load), `backgrounds`
// beside its windows (nothing for a window without file=).
Layout lay_out(const PanelConfig& config, const std::vector<std::optional<GaugeFacts>>& facts,
               const std::vector<std::optional<Background>>& backgrounds);

}  // namespace panel_file
