// The picture of a gauge as the host draws it: the elements drawn at the last draw_elements, painted in
// drawing order onto a canvas the size of the background bitmap.
//
// How the host turns the records into pixels, where the records leave it open:
// - Static pictures and icons: the bitmap's palette colours with its top-left corner on `position`; with
//   DRAW_TRANSPARENT, pure black (0, 0, 0) pixels are left out. An icon always shows its own bitmap: no icon
//   here has a value that would select another picture.
// - Needles: the calibration rows give angles (the direction of each row's point seen from `position`); a
//   value between two rows turns the needle linearly along the shorter arc between their angles, a value
//   beyond the first or last row holds the needle there, and a value that is not a number (or a needle not
//   updated yet) shows the first row. The needle bitmap points along +x; it is turned about `pivot` and
//   placed with `pivot` on `position`, sampled bilinearly from the opaque pixels so that its edges are
//   smooth.
// - Moving pictures are seen through a window. The element's place is its bitmap's size at `position`,
//   clipped to the background. The window is cut from the bitmap of the element's parent (the element whose
//   next_elements array holds it): starting at the middle pixel of the place, it takes in every pixel of the
//   place that is connected to the middle through pixels the parent paints in the middle pixel's colour or a
//   darker shade of it (each channel the same fraction of the middle's, an eighth to the whole, give or take
//   rounding). A screen with its darker bands toward the edge is thus a window, and the frame round it, and
//   whatever lies beyond the frame, are not. Without a parent bitmap under the middle pixel the window is
//   the whole place. Each value, held to its range, shifts the picture against its place by one pixel a
//   unit, rounded to the nearest pixel: the place shows the picture from column x - min_x and row y - min_y
//   on, so a falling vertical value moves the picture down.
// - Text: the box at `position` with the element's width and height is filled with background_color (left
//   out when DRAW_TRANSPARENT is set and the colour is pure black), then the text (at most char_count
//   characters) is drawn in text_color, anti-aliased, clipped to the box, honouring DT_CENTER, DT_RIGHT,
//   DT_VCENTER, DT_BOTTOM and DT_SINGLELINE. Every face name is drawn with the one font below, sized so that
//   a line fills the box's height.
// - The panel's light: by day every element is drawn in its own colours; at night the host dims every
//   element that does not carry DRAW_BRIGHT, so that the lit members of a lighting pair stand out. The
//   other draw flags (DRAW_ERASE, DRAW_BIT14) and the failure lists do not change the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "framework/moving_image.h"
#include "framework/needle.h"
#include "host/calls/host.h"

namespace standin {

class Gauge;

// Thrown when a picture cannot be made or stored; the text says what is missing or wrong.
class RenderError : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

struct Rgba {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::uint8_t alpha = 0;  // 0 where nothing was painted, 255 where an opaque pixel was
    friend bool operator==(const Rgba&, const Rgba&) = default;
};

inline Rgba opaque(Rgb colour) {
    return {colour.red, colour.green, colour.blue, 255};
}

// A box of a picture's pixels: columns [left, right) of rows [top, bottom).
struct PixelBox {
    int left = 0, top = 0, right = 0, bottom = 0;
    bool empty() const { return left >= right || top >= bottom; }
    // The pixels in both boxes.
    PixelBox operator&(const PixelBox& other) const;
    // The smallest box that holds both.
    PixelBox operator|(const PixelBox& other) const;
    friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// Paints `colour` over the pixel with a coverage of `part` out of `whole`: 0 leaves the pixel, `whole` gives
// the colour alone. `whole` is at most 65536. Integer arithmetic, each channel rounded to the nearest level;
// over an opaque pixel the result is exact.
void paint_over(Rgba& pixel, Rgb colour, std::uint32_t part, std::uint32_t whole);

struct Picture {
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::vector<Rgba> pixels;  // width * height, top row first

    Picture() = default;
    Picture(std::int32_t w, std::int32_t h) { clear(w, h); }
    // The picture at this size, transparent everywhere; the memory it has is used again.
    void clear(std::int32_t w, std::int32_t h);
    bool contains(int x, int y) const { return x >= 0 && y >= 0 && x < width && y < height; }
    Rgba& at(int x, int y) { return pixels[static_cast<std::size_t>(y) * width + x]; }
    const Rgba& at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The TrueType font that stands in for every face name (Liberation Sans is metric-compatible with Arial).
// The environment variable GAUGE_TEXT_FONT, when set, names another one.
inline constexpr const char* DEFAULT_TEXT_FONT =
    "/usr/share/fonts/truetype/liberation/LiberationSans-Regular.ttf";
std::string text_font_path();

enum class Light { day, night };
// How much of its brightness an element without DRAW_BRIGHT keeps at night.
inline constexpr double NIGHT_DIMMING = 0.3;

// The picture of an installed tree as its last draw_elements left it (transparent where nothing is drawn).
Picture render(const TreeState& tree, Light light = Light::day);
// The same, drawn into a picture that is kept from frame to frame, its memory used again.
void render_into(Picture& picture, const TreeState& tree, Light light = Light::day);
// Draws the pixels of `box` again and leaves the others: the picture must hold the tree's picture as an
// earlier render_into or render_box left it, at its size. The pixels come out as render_into makes them.
void render_box(Picture& picture, const TreeState& tree, Light light, PixelBox box);
// The same for a gauge driven through Gauge: render(host, gauge) after gauge.draw().
Picture render(const Host& host, const Gauge& gauge, Light light = Light::day);

// What the picture of an installed tree is made of: the light, the picture's size, and for each element
// drawn what the drawing above reads of it: its place, bitmap and the draw flags that change pixels; a
// needle's angle; a moving picture's offsets and its window's place; a text's box, colours, format and the
// characters shown. Two equal keys make the same picture. Host-owned words, values that change nothing
// drawn (a text callback's result, a needle's value beyond its scale) and hidden elements are not in it.
struct PictureKey {
    // An element drawn: its index in drawing order, its bytes [from, to) of `bytes`, and the pixels it may
    // paint.
    struct Part {
        std::size_t index = 0;
        std::size_t from = 0, to = 0;
        PixelBox box;
    };
    Light light = Light::day;
    std::int32_t width = 0, height = 0;
    std::vector<Part> parts;  // in drawing order
    std::vector<std::byte> bytes;
};
// Makes the key of the tree's picture under the light, using the key's memory again.
void make_picture_key(PictureKey& key, const TreeState& tree, Light light);
// The pixels in which the pictures of two keys may differ: the boxes, before and after, of the elements
// that changed, came or went; the whole picture when the light or the size changed. Empty when the keys
// make the same picture.
PixelBox changed_pixels(const PictureKey& before, const PictureKey& after);

// The whole pixels by which a moving picture is shifted for the values its callbacks returned (x, y): the
// picture changes only when these do.
std::pair<int, int> moving_offset(const gauge::MovingImageElement& moving, const std::vector<double>& shown);

// The needle's angle for a value, in radians: the direction from `position`, with x to the right and y
// down, so that a growing angle turns clockwise on the screen.
double needle_angle(const gauge::NeedleElement& needle, double value);

}  // namespace standin
