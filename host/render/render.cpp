#include "host/render/render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <span>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "framework/moving_image.h"
#include "framework/string_element.h"
#include "host/loader/module.h"
#include "host/render/text_box.h"

namespace standin {

using namespace gauge;

namespace {

constexpr Rgb BLACK = {0, 0, 0};

bool leaves_out(const ElementHeader& element, Rgb colour) {
    return (element.draw_flags & DRAW_TRANSPARENT) != 0 && colour == BLACK;
}

// The colours of one element under the panel's light.
struct Shade {
    double factor = 1.0;
    Shade(const ElementHeader& element, Light light)
        : factor(light == Light::night && (element.draw_flags & DRAW_BRIGHT) == 0 ? NIGHT_DIMMING : 1.0) {}
    Rgb operator()(Rgb colour) const {
        if (factor == 1.0) return colour;
        auto dim = [&](std::uint8_t part) { return static_cast<std::uint8_t>(std::lround(part * factor)); };
        return {dim(colour.red), dim(colour.green), dim(colour.blue)};
    }
};

// Columns [from, to) of one row.
struct Run {
    int from, to;
};

// Runs row by row: the runs of row y are runs[row_start[y]] up to runs[row_start[y + 1]].
struct RowRuns {
    std::vector<std::uint32_t> row_start;
    std::vector<Run> runs;

    // Builds them from a test on every pixel of a width x height box.
    template <class Paints>
    RowRuns(int width, int height, Paints paints) {
        row_start.reserve(static_cast<std::size_t>(height) + 1);
        for (int y = 0; y < height; ++y) {
            row_start.push_back(static_cast<std::uint32_t>(runs.size()));
            for (int x = 0; x < width;) {
                while (x < width && !paints(x, y)) ++x;
                const int from = x;
                while (x < width && paints(x, y)) ++x;
                if (x > from) runs.push_back({from, x});
            }
        }
        row_start.push_back(static_cast<std::uint32_t>(runs.size()));
    }
    RowRuns() = default;
    std::span<const Run> row(int y) const {
        return {runs.data() + row_start[y], runs.data() + row_start[static_cast<std::size_t>(y) + 1]};
    }
};

// A bitmap as one element paints it, worked out once for its light and transparency: its colours row by
// row (alpha 0 where DRAW_TRANSPARENT leaves pure black out) and the runs of each row that it paints, so
// that drawing is copying. Kept in a cache that the stand-in, which renders on one thread, fills as it
// meets bitmaps; each entry holds its bitmap, so that no other bitmap can come to the same address.
struct PaintedBitmap {
    std::shared_ptr<const Bitmap> bitmap;
    std::vector<Rgba> pixels;
    RowRuns runs;
    PixelBox opaque;  // the smallest box of the bitmap's pixels that holds every pixel it paints
};

// The cache stays small: a host draws a handful of trees, each of a handful of bitmaps.
constexpr std::size_t PAINTED_BITMAPS_KEPT = 256;

const PaintedBitmap& painted(const std::shared_ptr<const Bitmap>& bitmap, const ElementHeader& element,
                             const Shade& shade) {
    using Key = std::tuple<const Bitmap*, bool, double>;
    static std::map<Key, PaintedBitmap> cache;
    const bool transparent = (element.draw_flags & DRAW_TRANSPARENT) != 0;
    const Key key{bitmap.get(), transparent, shade.factor};
    if (auto found = cache.find(key); found != cache.end()) return found->second;
    if (cache.size() >= PAINTED_BITMAPS_KEPT) cache.clear();

    std::array<Rgba, 256> paints;
    for (std::size_t i = 0; i < paints.size(); ++i)
        paints[i] = transparent && bitmap->palette[i] == BLACK ? Rgba{} : opaque(shade(bitmap->palette[i]));
    PaintedBitmap entry{.bitmap = bitmap};
    entry.pixels.reserve(bitmap->indices.size());
    for (const std::uint8_t index : bitmap->indices) entry.pixels.push_back(paints[index]);
    const Rgba* pixels = entry.pixels.data();
    const int width = bitmap->width;
    entry.runs = RowRuns(width, bitmap->height, [&](int x, int y) {
        return pixels[static_cast<std::size_t>(y) * width + x].alpha != 0;
    });
    for (int y = 0; y < bitmap->height; ++y)
        for (const Run run : entry.runs.row(y))
            entry.opaque = entry.opaque | PixelBox{run.from, y, run.to, y + 1};
    return cache.emplace(key, std::move(entry)).first->second;
}

// Where a moving picture shows: a box of the canvas (right and bottom excluded), and in it the pixels that
// are open, as runs of each row of the box.
struct Window {
    int left = 0, top = 0, right = 0, bottom = 0;
    RowRuns open;
    bool empty() const { return left >= right || top >= bottom; }
};

// The bitmap with its top-left corner at (left, top), copied onto the canvas where it paints inside the
// clip (which lies inside the canvas), or only through the window when there is one.
void draw_bitmap(Picture& picture, const PixelBox& clip, const PaintedBitmap& painted, int left, int top,
                 const Window* window = nullptr) {
    const Bitmap& bitmap = *painted.bitmap;
    int x_from = std::max(left, clip.left), y_from = std::max(top, clip.top);
    int x_to = std::min(left + bitmap.width, clip.right), y_to = std::min(top + bitmap.height, clip.bottom);
    if (window != nullptr) {
        x_from = std::max(x_from, window->left), y_from = std::max(y_from, window->top);
        x_to = std::min(x_to, window->right), y_to = std::min(y_to, window->bottom);
    }
    // Copies the bitmap's columns [from, to) of row y, in canvas columns, cut to the clip.
    auto copy = [&](int y, int from, int to) {
        from = std::max(from, x_from), to = std::min(to, x_to);
        if (from >= to) return;
        const Rgba* source =
            &painted.pixels[static_cast<std::size_t>(y - top) * bitmap.width + (from - left)];
        std::memcpy(&picture.at(from, y), source, static_cast<std::size_t>(to - from) * sizeof(Rgba));
    };
    for (int y = y_from; y < y_to; ++y)
        for (const Run run : painted.runs.row(y - top)) {
            if (window == nullptr) {
                copy(y, run.from + left, run.to + left);
                continue;
            }
            for (const Run open : window->open.row(y - window->top))
                copy(y, std::max(run.from + left, open.from + window->left),
                     std::min(run.to + left, open.to + window->left));
        }
}

void draw_picture(Picture& picture, const PixelBox& clip, const ElementState& state, Light light) {
    if (!state.bitmap) return;
    const ElementHeader& element = *state.element;
    draw_bitmap(picture, clip, painted(state.bitmap, element, Shade(element, light)), element.position.x,
                element.position.y);
}

// Texel coordinates along a needle's rows in fixed point with 40 bits of fraction: whole numbers, so that a
// row costs no floating-point arithmetic, and fine enough that the 16-bit coordinates the pixels are
// sampled at, and the columns found, come out as with exact arithmetic.
using RowFixed = std::int64_t;
constexpr int ROW_FRACTION = 40;
constexpr RowFixed ROW_UNIT = RowFixed{1} << ROW_FRACTION;

RowFixed row_fixed(double value) {
    return std::llround(value * static_cast<double>(ROW_UNIT));
}

// Division rounded toward minus infinity.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    return a / b - static_cast<std::int64_t>(a % b != 0 && (a < 0) != (b < 0));
}

// The columns k from 0 to count where start + k * step lies strictly between low and high, give or take a
// column at each end (the pixels check the coordinate itself).
std::pair<int, int> columns_between(RowFixed start, RowFixed step, int low, int high, int count) {
    const RowFixed below = RowFixed{low} * ROW_UNIT - start, above = RowFixed{high} * ROW_UNIT - start;
    if (step == 0) return below < 0 && above > 0 ? std::pair{0, count} : std::pair{0, 0};
    // k * step between below and above; divided by a falling step the two bounds trade places.
    const std::int64_t a = step > 0 ? floor_div(below, step) : floor_div(above, step);
    const std::int64_t b = step > 0 ? -floor_div(-above, step) : -floor_div(-below, step);
    auto held = [&](std::int64_t k) { return static_cast<int>(std::clamp<std::int64_t>(k, 0, count)); };
    return {held(a), held(b + 1)};
}

// A 40-bit fixed-point coordinate as the 16-bit one the pixels are sampled at, rounded half away from zero.
std::int32_t sampled(RowFixed value) {
    constexpr RowFixed HALF = RowFixed{1} << (ROW_FRACTION - 17);
    return static_cast<std::int32_t>(value >= 0 ? (value + HALF) >> (ROW_FRACTION - 16)
                                                : -((-value + HALF) >> (ROW_FRACTION - 16)));
}

// The steps k from 0 to count at which the whole part of the fixed-point coordinate start + k * step (16
// bits of fraction) lies in [low, high), as [from, to).
std::pair<int, int> steps_within(std::int32_t start, std::int32_t step, int low, int high, int count) {
    const std::int64_t from = std::int64_t{low} * 65536 - start, to = std::int64_t{high} * 65536 - start;
    auto held = [&](std::int64_t k) { return static_cast<int>(std::clamp<std::int64_t>(k, 0, count)); };
    if (step == 0) return from <= 0 && to > 0 ? std::pair{0, count} : std::pair{0, 0};
    // k * step in [from, to): a rising coordinate from ceil(from / step) up to ceil(to / step), a falling
    // one from floor(to / step) + 1 up to floor(from / step) + 1.
    if (step > 0) return {held(-floor_div(-from, step)), held(-floor_div(-to, step))};
    return {held(floor_div(to, step) + 1), held(floor_div(from, step) + 1)};
}

// Where a needle lies on a picture of the given size for the value it shows: its direction, the box of pixels
// the turned bitmap covers, from which each row's texel coordinates are stepped, and the box of pixels its
// opaque texels may paint (both cut to the picture).
struct NeedlePlace {
    double c = 1, s = 0;  // the cosine and sine of its angle
    PixelBox box, paints;
};

NeedlePlace needle_place(const NeedleElement& needle, const PaintedBitmap& texels,
                         const std::vector<double>& shown, int width, int height) {
    NeedlePlace place;
    const double value = shown.empty() ? std::numeric_limits<double>::quiet_NaN() : shown.front();
    const double angle = needle_angle(needle, value);
    const double c = place.c = std::cos(angle), s = place.s = std::sin(angle);
    const double position_x = needle.header.position.x, position_y = needle.header.position.y;
    const double pivot_x = needle.header.pivot.x + 0.5, pivot_y = needle.header.pivot.y + 0.5;
    // The bounds on the picture of a box of the bitmap, turned, from its four corners.
    auto turned = [&](double left, double top, double right, double bottom) {
        double min_x = position_x, max_x = position_x, min_y = position_y, max_y = position_y;
        for (double corner_x : {left, right})
            for (double corner_y : {top, bottom}) {
                const double dx = corner_x - pivot_x, dy = corner_y - pivot_y;
                const double x = position_x + 0.5 + c * dx - s * dy, y = position_y + 0.5 + s * dx + c * dy;
                min_x = std::min(min_x, x), max_x = std::max(max_x, x);
                min_y = std::min(min_y, y), max_y = std::max(max_y, y);
            }
        return PixelBox{std::max(0, static_cast<int>(std::floor(min_x)) - 1),
                        std::max(0, static_cast<int>(std::floor(min_y)) - 1),
                        std::min(width, static_cast<int>(std::ceil(max_x)) + 1),
                        std::min(height, static_cast<int>(std::ceil(max_y)) + 1)};
    };
    const Bitmap& bitmap = *texels.bitmap;
    place.box = turned(0, 0, bitmap.width, bitmap.height);
    // A texel blends into the pixels whose texel square touches it: a texel's width round the opaque ones.
    const PixelBox& opaque = texels.opaque;
    if (!opaque.empty())
        place.paints =
            turned(opaque.left - 1, opaque.top - 1, opaque.right + 1, opaque.bottom + 1) & place.box;
    return place;
}

void draw_needle(Picture& picture, const PixelBox& clip, const ElementState& state, Light light) {
    if (!state.bitmap) return;
    const auto& needle = reinterpret_cast<const NeedleElement&>(*state.element);
    const Bitmap& bitmap = *state.bitmap;
    const PaintedBitmap& texels = painted(state.bitmap, needle.header, Shade(needle.header, light));
    const NeedlePlace place = needle_place(needle, texels, state.shown, picture.width, picture.height);
    const double c = place.c, s = place.s;
    const double position_x = needle.header.position.x, position_y = needle.header.position.y;
    // Pixel centres: the centre of the pivot pixel lands on the centre of the position pixel.
    const double pivot_x = needle.header.pivot.x + 0.5, pivot_y = needle.header.pivot.y + 0.5;
    // Each row is stepped from the turned bitmap's box, so that a pixel comes out the same whatever part of
    // the row is painted: only the columns near opaque texels, inside the clip.
    const int x_from = place.box.left, x_to = place.box.right;
    const PixelBox rows = place.paints & clip;
    if (x_from >= x_to || rows.empty()) return;
    const PixelBox& opaque = texels.opaque;

    // Texel coordinates in fixed point, 16 bits of fraction; blending weights in 8.
    constexpr double ONE = 65536.0;
    const auto step_u = static_cast<std::int32_t>(std::lround(c * ONE));
    const auto step_v = static_cast<std::int32_t>(std::lround(-s * ONE));
    const int width = bitmap.width, height = bitmap.height;
    // The texel coordinates of the box's top-left pixel, and how they move from column to column and from
    // row to row.
    const int top = place.box.top;
    const double dx = x_from - position_x, dy = top - position_y;
    const RowFixed u_top = row_fixed(pivot_x + c * dx + s * dy - 0.5),
                   v_top = row_fixed(pivot_y - s * dx + c * dy - 0.5);
    const RowFixed u_column = row_fixed(c), v_column = row_fixed(-s), u_row = row_fixed(s),
                   v_row = row_fixed(c);
    for (int y = rows.top; y < rows.bottom; ++y) {
        // Turn each picture pixel back into the needle bitmap (u, v: texel coordinates, stepping along the
        // row), then blend the opaque texels around it; only the columns whose texel square touches the
        // bitmap are visited.
        const RowFixed u_start = u_top + (y - top) * u_row, v_start = v_top + (y - top) * v_row;
        const auto [u_first, u_last] = columns_between(u_start, u_column, -1, width, x_to - x_from);
        const auto [v_first, v_last] = columns_between(v_start, v_column, -1, height, x_to - x_from);
        const int first = std::max(u_first, v_first), last = std::min(u_last, v_last);
        if (first >= last) continue;
        std::int32_t u = sampled(u_start + first * u_column);
        std::int32_t v = sampled(v_start + first * v_column);
        // Only the columns whose texel square touches an opaque texel, inside the clip, are painted; those
        // before them are stepped over as the stepping would reach them.
        const auto [u_from, u_to] = steps_within(u, step_u, opaque.left - 1, opaque.right, last - first);
        const auto [v_from, v_to] = steps_within(v, step_v, opaque.top - 1, opaque.bottom, last - first);
        const int from = std::max({first, first + u_from, first + v_from, rows.left - x_from});
        const int to = std::min({last, first + u_to, first + v_to, rows.right - x_from});
        if (from >= to) continue;
        u += (from - first) * step_u, v += (from - first) * step_v;
        for (int k = from; k < to; ++k, u += step_u, v += step_v) {
            const int u0 = u >> 16, v0 = v >> 16;  // floor, also below zero
            if (u0 < -1 || v0 < -1 || u0 >= width || v0 >= height) continue;
            const std::uint32_t fu = (static_cast<std::uint32_t>(u) >> 8) & 0xFF;
            const std::uint32_t fv = (static_cast<std::uint32_t>(v) >> 8) & 0xFF;
            std::uint32_t red = 0, green = 0, blue = 0, coverage = 0;
            for (int j = 0; j < 2; ++j) {
                const int tv = v0 + j;
                if (tv < 0 || tv >= height) continue;
                const std::uint32_t weight_v = j ? fv : 256 - fv;
                const Rgba* row = &texels.pixels[static_cast<std::size_t>(tv) * width];
                for (int i = 0; i < 2; ++i) {
                    const int tu = u0 + i;
                    if (tu < 0 || tu >= width || row[tu].alpha == 0) continue;
                    const std::uint32_t weight = (i ? fu : 256 - fu) * weight_v;
                    red += weight * row[tu].red, green += weight * row[tu].green,
                        blue += weight * row[tu].blue;
                    coverage += weight;
                }
            }
            if (coverage == 0) continue;
            if (coverage == 65536) {  // inside the needle: no division
                picture.at(x_from + k, y) = {static_cast<std::uint8_t>((red + 32768) >> 16),
                                             static_cast<std::uint8_t>((green + 32768) >> 16),
                                             static_cast<std::uint8_t>((blue + 32768) >> 16), 255};
                continue;
            }
            const Rgb colour = {static_cast<std::uint8_t>((red + coverage / 2) / coverage),
                                static_cast<std::uint8_t>((green + coverage / 2) / coverage),
                                static_cast<std::uint8_t>((blue + coverage / 2) / coverage)};
            paint_over(picture.at(x_from + k, y), colour, coverage, 65536);
        }
    }
}

// A value held to its range, as a whole pixel offset from the range's start. A reversed range holds nothing;
// a value that is not a number, or beyond any picture, shifts nothing.
int offset_in_range(double value, double low, double high) {
    if (low <= high) value = std::clamp(value, low, high);
    const double offset = value - low;
    return std::isfinite(offset) && std::abs(offset) < 1e6 ? static_cast<int>(std::lround(offset)) : 0;
}

// Whether `colour` is `reference` or a darker shade of it: every channel the same fraction of the
// reference's, from an eighth to the whole, give or take rounding. Only black is a shade of black.
bool shade_of(Rgb colour, Rgb reference) {
    constexpr double darkest = 1.0 / 8, brightest = 1.02, rounding = 1.5;
    const double r[] = {double(reference.red), double(reference.green), double(reference.blue)};
    const double c[] = {double(colour.red), double(colour.green), double(colour.blue)};
    const double length = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
    if (length == 0) return colour == reference;
    const double fraction = (c[0] * r[0] + c[1] * r[1] + c[2] * r[2]) / length;
    if (fraction < darkest || fraction > brightest) return false;
    for (int channel = 0; channel < 3; ++channel)
        if (std::abs(c[channel] - fraction * r[channel]) > rounding) return false;
    return true;
}

// The element whose next_elements array holds `element`, or null.
const ElementState* parent_of(const TreeState& tree, const ElementHeader* element) {
    for (const ElementState& state : tree.elements) {
        if (state.element->next_elements == nullptr) continue;
        for (ElementHeader* const* next = state.element->next_elements; *next != nullptr; ++next)
            if (*next == element) return &state;
    }
    return nullptr;
}

// The window of a moving picture (see render.h): its place on the canvas, and in it the pixels connected to
// the place's middle through the colour of the parent's bitmap there and its darker shades.
Window moving_window(const Picture& picture, const TreeState& tree, const ElementState& state) {
    const ElementHeader& element = *state.element;
    Window window;
    window.left = std::max(element.position.x, 0);
    window.top = std::max(element.position.y, 0);
    window.right = std::min(element.position.x + state.bitmap->width, picture.width);
    window.bottom = std::min(element.position.y + state.bitmap->height, picture.height);
    if (window.empty()) return window;
    const int width = window.right - window.left, height = window.bottom - window.top;

    const ElementState* parent = parent_of(tree, &element);
    const Bitmap* under = parent != nullptr ? parent->bitmap.get() : nullptr;
    const int middle_x = window.left + width / 2, middle_y = window.top + height / 2;
    // Pixel (x, y) of the canvas lies on the parent's pixel (x - offset_x, y - offset_y).
    const int offset_x = under != nullptr ? parent->element->position.x : 0;
    const int offset_y = under != nullptr ? parent->element->position.y : 0;
    auto under_parent = [&](int x, int y) {
        const int u = x - offset_x, v = y - offset_y;
        return u >= 0 && v >= 0 && u < under->width && v < under->height;
    };
    if (under == nullptr || !under_parent(middle_x, middle_y)) {
        window.open = RowRuns(width, height, [](int, int) { return true; });
        return window;
    }

    // Which palette entries of the parent may be window, then which pixels of the place: 2 marks a pixel
    // that may join, 1 one that has joined.
    const Rgb reference = under->colour_at(middle_x - offset_x, middle_y - offset_y);
    std::array<bool, 256> window_entry;
    for (std::size_t entry = 0; entry < window_entry.size(); ++entry)
        window_entry[entry] = shade_of(under->palette[entry], reference);
    std::vector<std::uint8_t> open(static_cast<std::size_t>(width) * height, 0);
    for (int y = window.top; y < window.bottom; ++y)
        for (int x = window.left; x < window.right; ++x)
            if (under_parent(x, y) && window_entry[under->index_at(x - offset_x, y - offset_y)])
                open[static_cast<std::size_t>(y - window.top) * width + (x - window.left)] = 2;

    const std::size_t middle =
        static_cast<std::size_t>(middle_y - window.top) * width + (middle_x - window.left);
    open[middle] = 1;
    std::vector<std::size_t> to_visit = {middle};
    auto join = [&](std::size_t at) {
        if (open[at] != 2) return;
        open[at] = 1;
        to_visit.push_back(at);
    };
    while (!to_visit.empty()) {
        const std::size_t at = to_visit.back();
        to_visit.pop_back();
        const std::size_t column = at % width;
        if (column > 0) join(at - 1);
        if (column + 1 < static_cast<std::size_t>(width)) join(at + 1);
        if (at >= static_cast<std::size_t>(width)) join(at - width);
        if (at + width < open.size()) join(at + width);
    }
    window.open = RowRuns(width, height,
                          [&](int x, int y) { return open[static_cast<std::size_t>(y) * width + x] == 1; });
    return window;
}

// The window of a moving picture, found once for its bitmap, its parent's bitmap and their places (see
// PaintedBitmap for the cache's terms).
const Window& cached_window(const Picture& picture, const TreeState& tree, const ElementState& state) {
    struct Entry {
        std::shared_ptr<const Bitmap> bitmap, parent_bitmap;
        Window window;
    };
    const ElementState* parent = parent_of(tree, state.element);
    const std::shared_ptr<const Bitmap> parent_bitmap = parent != nullptr ? parent->bitmap : nullptr;
    const ElementHeader& element = *state.element;
    using Key = std::tuple<const Bitmap*, const Bitmap*, int, int, int, int, int, int>;
    const Key key{state.bitmap.get(),
                  parent_bitmap.get(),
                  element.position.x,
                  element.position.y,
                  parent != nullptr ? parent->element->position.x : 0,
                  parent != nullptr ? parent->element->position.y : 0,
                  picture.width,
                  picture.height};
    static std::map<Key, Entry> cache;
    if (auto found = cache.find(key); found != cache.end()) return found->second.window;
    if (cache.size() >= PAINTED_BITMAPS_KEPT) cache.clear();
    Entry entry{state.bitmap, parent_bitmap, moving_window(picture, tree, state)};
    return cache.emplace(key, std::move(entry)).first->second.window;
}

void draw_moving(Picture& picture, const PixelBox& clip, const TreeState& tree, const ElementState& state,
                 Light light) {
    if (!state.bitmap) return;
    const auto& moving = reinterpret_cast<const MovingImageElement&>(*state.element);
    const Window& window = cached_window(picture, tree, state);
    if (window.empty()) return;
    const auto [x, y] = moving_offset(moving, state.shown);
    draw_bitmap(picture, clip, painted(state.bitmap, moving.header, Shade(moving.header, light)),
                moving.header.position.x - x, moving.header.position.y - y, &window);
}

Rgb colour_of(std::uint32_t colorref) {
    return {static_cast<std::uint8_t>(colorref & 0xFF), static_cast<std::uint8_t>((colorref >> 8) & 0xFF),
            static_cast<std::uint8_t>((colorref >> 16) & 0xFF)};
}

// The characters a text element shows: its text, at most char_count of them.
std::string shown_text(const ElementState& state) {
    const auto& string = reinterpret_cast<const StringElement&>(*state.element);
    std::string text = state.text();
    if (string.char_count > 0 && text.size() > static_cast<std::size_t>(string.char_count))
        text.resize(string.char_count);
    return text;
}

void draw_string(Picture& picture, const PixelBox& clip, const ElementState& state, Light light) {
    const auto& string = reinterpret_cast<const StringElement&>(*state.element);
    const Shade shade(string.header, light);
    const TextBox box = {string.header.position.x, string.header.position.y, string.width, string.height};
    const Rgb background = colour_of(string.background_color);
    const PixelBox fill = clip & PixelBox{box.x, box.y, box.x + box.width, box.y + box.height};
    if (!leaves_out(string.header, background) && !fill.empty())
        for (int y = fill.top; y < fill.bottom; ++y)
            std::fill_n(&picture.at(fill.left, y), fill.right - fill.left, opaque(shade(background)));
    draw_text(picture, box, shown_text(state), shade(colour_of(string.text_color)), string.text_format, clip);
}

// The pixels an element may paint on a picture of the given size.
PixelBox element_box(const ElementState& state, Light light, int width, int height) {
    const ElementHeader& element = *state.element;
    const PixelBox picture = {0, 0, width, height};
    const int x = element.position.x, y = element.position.y;
    switch (element.kind) {
        case ELEMENT_STATIC:
        case ELEMENT_ICON:
        case ELEMENT_MOVING:
            if (!state.bitmap) return {};
            return picture & PixelBox{x, y, x + state.bitmap->width, y + state.bitmap->height};
        case ELEMENT_NEEDLE: {
            if (!state.bitmap) return {};
            const PaintedBitmap& texels = painted(state.bitmap, element, Shade(element, light));
            return needle_place(reinterpret_cast<const NeedleElement&>(element), texels, state.shown, width,
                                height)
                .paints;
        }
        case ELEMENT_STRING: {
            const auto& string = reinterpret_cast<const StringElement&>(element);
            return picture & PixelBox{x, y, x + string.width, y + string.height};
        }
        default:
            return {};
    }
}

// Draws the elements drawn at the last draw_elements, each where it meets the clip.
void draw_elements(Picture& picture, const PixelBox& clip, const TreeState& tree, Light light) {
    for (std::size_t index : tree.drawn) {
        const ElementState& state = tree.elements.at(index);
        if ((element_box(state, light, picture.width, picture.height) & clip).empty()) continue;
        switch (state.element->kind) {
            case ELEMENT_STATIC:
            case ELEMENT_ICON:
                draw_picture(picture, clip, state, light);
                break;
            case ELEMENT_NEEDLE:
                draw_needle(picture, clip, state, light);
                break;
            case ELEMENT_MOVING:
                draw_moving(picture, clip, tree, state, light);
                break;
            case ELEMENT_STRING:
                draw_string(picture, clip, state, light);
                break;
            default:
                break;
        }
    }
}

}  // namespace

void paint_over(Rgba& pixel, Rgb colour, std::uint32_t part, std::uint32_t whole) {
    if (part == 0) return;
    if (part >= whole) {
        pixel = opaque(colour);
        return;
    }
    const std::uint32_t rest = whole - part;
    if (pixel.alpha == 255) {
        auto mix = [&](std::uint32_t top, std::uint32_t bottom) {
            return static_cast<std::uint8_t>((top * part + bottom * rest + whole / 2) / whole);
        };
        pixel = {mix(colour.red, pixel.red), mix(colour.green, pixel.green), mix(colour.blue, pixel.blue),
                 255};
        return;
    }
    // Over a pixel partly painted: the colours weighted by how much of each shows, in units of
    // 1 / (255 * whole), so that nothing is rounded before the end.
    const std::uint64_t top_share = std::uint64_t{part} * 255,
                        bottom_share = std::uint64_t{pixel.alpha} * rest;
    const std::uint64_t alpha = top_share + bottom_share;
    auto mix = [&](std::uint8_t top, std::uint8_t bottom) {
        return static_cast<std::uint8_t>((top * top_share + bottom * bottom_share + alpha / 2) / alpha);
    };
    pixel = {mix(colour.red, pixel.red), mix(colour.green, pixel.green), mix(colour.blue, pixel.blue),
             static_cast<std::uint8_t>((alpha + whole / 2) / whole)};
}

void Picture::clear(std::int32_t w, std::int32_t h) {
    width = std::max(w, 0), height = std::max(h, 0);
    pixels.resize(static_cast<std::size_t>(width) * height);
    // A gauge without a background has an empty picture, whose data may be no pointer at all.
    if (!pixels.empty()) std::memset(static_cast<void*>(pixels.data()), 0, pixels.size() * sizeof(Rgba));
}

std::pair<int, int> moving_offset(const MovingImageElement& moving, const std::vector<double>& shown) {
    const double x = shown.size() >= 1 ? shown[0] : moving.min_x;
    const double y = shown.size() >= 2 ? shown[1] : moving.min_y;
    return {offset_in_range(x, moving.min_x, moving.max_x), offset_in_range(y, moving.min_y, moving.max_y)};
}

double needle_angle(const NeedleElement& needle, double value) {
    const NonlinearityEntry* rows = needle.nonlinearity;
    const int count = needle.nonlinearity_count;
    if (rows == nullptr || count <= 0) return 0.0;
    auto angle_of = [&](int row) {
        return std::atan2(rows[row].y - needle.header.position.y, rows[row].x - needle.header.position.x);
    };
    if (std::isnan(value) || value <= rows[0].value) return angle_of(0);
    if (value >= rows[count - 1].value) return angle_of(count - 1);
    int row = 0;
    while (row + 2 < count && value >= rows[row + 1].value) ++row;
    const double from = angle_of(row);
    double sweep = angle_of(row + 1) - from;
    // The shorter way round: two rows never lie half a turn or more apart.
    if (sweep > std::numbers::pi) sweep -= 2 * std::numbers::pi;
    if (sweep <= -std::numbers::pi) sweep += 2 * std::numbers::pi;
    const double fraction = (value - rows[row].value) / (rows[row + 1].value - rows[row].value);
    return from + fraction * sweep;
}

PixelBox PixelBox::operator&(const PixelBox& other) const {
    return {std::max(left, other.left), std::max(top, other.top), std::min(right, other.right),
            std::min(bottom, other.bottom)};
}

PixelBox PixelBox::operator|(const PixelBox& other) const {
    if (empty()) return other;
    if (other.empty()) return *this;
    return {std::min(left, other.left), std::min(top, other.top), std::max(right, other.right),
            std::max(bottom, other.bottom)};
}

void render_into(Picture& picture, const TreeState& tree, Light light) {
    picture.clear(tree.picture.width, tree.picture.height);
    draw_elements(picture, {0, 0, picture.width, picture.height}, tree, light);
}

void render_box(Picture& picture, const TreeState& tree, Light light, PixelBox box) {
    box = box & PixelBox{0, 0, picture.width, picture.height};
    if (box.empty()) return;
    for (int y = box.top; y < box.bottom; ++y)
        std::memset(static_cast<void*>(&picture.at(box.left, y)), 0,
                    static_cast<std::size_t>(box.right - box.left) * sizeof(Rgba));
    draw_elements(picture, box, tree, light);
}

namespace {

template <class Value>
void append(std::vector<std::byte>& bytes, const Value& value) {
    static_assert(std::has_unique_object_representations_v<Value> || std::is_floating_point_v<Value>);
    const auto* first = reinterpret_cast<const std::byte*>(&value);
    bytes.insert(bytes.end(), first, first + sizeof(Value));
}

}  // namespace

void make_picture_key(PictureKey& key, const TreeState& tree, Light light) {
    key.light = light;
    key.width = std::max(tree.picture.width, 0), key.height = std::max(tree.picture.height, 0);
    key.parts.clear();
    key.bytes.clear();
    for (std::size_t index : tree.drawn) {
        const ElementState& state = tree.elements.at(index);
        const ElementHeader& element = *state.element;
        const std::size_t from = key.bytes.size();
        std::vector<std::byte>& bytes = key.bytes;
        append(bytes, element.kind);
        append(bytes, element.position);
        append(bytes, element.draw_flags & (DRAW_TRANSPARENT | DRAW_BRIGHT));
        append(bytes, state.bitmap.get());
        switch (element.kind) {
            case ELEMENT_NEEDLE:
                append(bytes, element.pivot);
                append(bytes, needle_angle(reinterpret_cast<const NeedleElement&>(element),
                                           state.shown.empty() ? std::numeric_limits<double>::quiet_NaN()
                                                               : state.shown.front()));
                break;
            case ELEMENT_MOVING: {
                const auto [x, y] =
                    moving_offset(reinterpret_cast<const MovingImageElement&>(element), state.shown);
                append(bytes, x);
                append(bytes, y);
                // The window is cut from the parent's bitmap where the parent lies.
                const ElementState* parent = parent_of(tree, &element);
                append(bytes, parent != nullptr ? parent->element->position : PixelPoint{});
                break;
            }
            case ELEMENT_STRING: {
                const auto& string = reinterpret_cast<const StringElement&>(element);
                append(bytes, string.width);
                append(bytes, string.height);
                append(bytes, string.text_color);
                append(bytes, string.background_color);
                append(bytes, string.text_format);
                const std::string text = shown_text(state);
                append(bytes, text.size());
                bytes.insert(bytes.end(), reinterpret_cast<const std::byte*>(text.data()),
                             reinterpret_cast<const std::byte*>(text.data() + text.size()));
                break;
            }
            default:
                break;
        }
        key.parts.push_back({.index = index,
                             .from = from,
                             .to = bytes.size(),
                             .box = element_box(state, light, key.width, key.height)});
    }
}

PixelBox changed_pixels(const PictureKey& before, const PictureKey& after) {
    const PixelBox whole = {0, 0, after.width, after.height};
    if (before.light != after.light || before.width != after.width || before.height != after.height)
        return whole;
    auto same = [&](const PictureKey::Part& a, const PictureKey::Part& b) {
        return a.box == b.box && a.to - a.from == b.to - b.from &&
               std::equal(before.bytes.begin() + a.from, before.bytes.begin() + a.to,
                          after.bytes.begin() + b.from);
    };
    // Both lists are in drawing order.
    PixelBox changed;
    auto a = before.parts.begin(), b = after.parts.begin();
    while (a != before.parts.end() || b != after.parts.end()) {
        if (b == after.parts.end() || (a != before.parts.end() && a->index < b->index)) {
            changed = changed | a++->box;  // hidden now
        } else if (a == before.parts.end() || b->index < a->index) {
            changed = changed | b++->box;  // shown now
        } else {
            if (!same(*a, *b)) changed = changed | a->box | b->box;
            ++a, ++b;
        }
    }
    return changed & whole;
}

Picture render(const TreeState& tree, Light light) {
    Picture picture;
    render_into(picture, tree, light);
    return picture;
}

Picture render(const Host& host, const Gauge& gauge, Light light) {
    return render(host.tree(gauge.root()), light);
}

}  // namespace standin
