#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <utility>
#include <vector>

#include "framework/moving_image.h"
#include "framework/string_element.h"
#include "module.h"
#include "text_box.h"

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

// Where a moving picture shows: a box of the canvas (right and bottom excluded), and in it the pixels that
// are open.
struct Window {
    int left = 0, top = 0, right = 0, bottom = 0;
    std::vector<std::uint8_t> open;  // one byte a pixel of the box, row by row: 1 where the picture shows
    bool empty() const { return left >= right || top >= bottom; }
    bool shows(int x, int y) const {
        return open[static_cast<std::size_t>(y - top) * (right - left) + (x - left)] != 0;
    }
};

// The bitmap with its top-left corner at (left, top), drawn on the canvas, or only through the window when
// there is one. The palette is resolved once: what each entry paints under the light, and whether the
// element leaves it out.
void draw_bitmap(Picture& picture, const ElementHeader& element, const Shade& shade, const Bitmap& bitmap,
                 int left, int top, const Window* window = nullptr) {
    std::array<Rgba, 256> paints;
    std::array<bool, 256> left_out;
    for (std::size_t i = 0; i < paints.size(); ++i) {
        left_out[i] = leaves_out(element, bitmap.palette[i]);
        paints[i] = opaque(shade(bitmap.palette[i]));
    }
    int x_from = std::max(left, 0), y_from = std::max(top, 0);
    int x_to = std::min(left + bitmap.width, picture.width),
        y_to = std::min(top + bitmap.height, picture.height);
    if (window != nullptr) {
        x_from = std::max(x_from, window->left), y_from = std::max(y_from, window->top);
        x_to = std::min(x_to, window->right), y_to = std::min(y_to, window->bottom);
    }
    for (int y = y_from; y < y_to; ++y) {
        const std::uint8_t* indices = &bitmap.indices[static_cast<std::size_t>(y - top) * bitmap.width];
        Rgba* row = &picture.at(0, y);
        for (int x = x_from; x < x_to; ++x)
            if (const std::uint8_t index = indices[x - left];
                !left_out[index] && (window == nullptr || window->shows(x, y)))
                row[x] = paints[index];
    }
}

void draw_picture(Picture& picture, const ElementState& state, Light light) {
    if (!state.bitmap) return;
    const ElementHeader& element = *state.element;
    draw_bitmap(picture, element, Shade(element, light), *state.bitmap, element.position.x,
                element.position.y);
}

void draw_needle(Picture& picture, const ElementState& state, Light light) {
    if (!state.bitmap) return;
    const auto& needle = reinterpret_cast<const NeedleElement&>(*state.element);
    const Bitmap& bitmap = *state.bitmap;
    const double value = state.shown.empty() ? std::numeric_limits<double>::quiet_NaN() : state.shown.front();
    const double angle = needle_angle(needle, value);
    const Shade shade(needle.header, light);
    const double c = std::cos(angle), s = std::sin(angle);
    const double position_x = needle.header.position.x, position_y = needle.header.position.y;
    // Pixel centres: the centre of the pivot pixel lands on the centre of the position pixel.
    const double pivot_x = needle.header.pivot.x + 0.5, pivot_y = needle.header.pivot.y + 0.5;

    // The turned bitmap's bounds on the picture, from its four corners.
    double min_x = position_x, max_x = position_x, min_y = position_y, max_y = position_y;
    for (double corner_x : {0.0, static_cast<double>(bitmap.width)})
        for (double corner_y : {0.0, static_cast<double>(bitmap.height)}) {
            const double dx = corner_x - pivot_x, dy = corner_y - pivot_y;
            const double x = position_x + 0.5 + c * dx - s * dy, y = position_y + 0.5 + s * dx + c * dy;
            min_x = std::min(min_x, x), max_x = std::max(max_x, x);
            min_y = std::min(min_y, y), max_y = std::max(max_y, y);
        }
    const int x_from = std::max(0, static_cast<int>(std::floor(min_x)) - 1);
    const int y_from = std::max(0, static_cast<int>(std::floor(min_y)) - 1);
    const int x_to = std::min(picture.width, static_cast<int>(std::ceil(max_x)) + 1);
    const int y_to = std::min(picture.height, static_cast<int>(std::ceil(max_y)) + 1);

    for (int y = y_from; y < y_to; ++y) {
        // Turn each picture pixel back into the needle bitmap (u, v: texel coordinates, stepping along the
        // row), then blend the opaque texels around it.
        const double dx = x_from - position_x, dy = y - position_y;
        double u = pivot_x + c * dx + s * dy - 0.5, v = pivot_y - s * dx + c * dy - 0.5;
        for (int x = x_from; x < x_to; ++x, u += c, v -= s) {
            if (u <= -1 || v <= -1 || u >= bitmap.width || v >= bitmap.height) continue;
            const int u0 = static_cast<int>(std::floor(u)), v0 = static_cast<int>(std::floor(v));
            const double fu = u - u0, fv = v - v0;
            double red = 0, green = 0, blue = 0, coverage = 0;
            for (int j = 0; j < 2; ++j)
                for (int i = 0; i < 2; ++i) {
                    const int tu = u0 + i, tv = v0 + j;
                    if (tu < 0 || tv < 0 || tu >= bitmap.width || tv >= bitmap.height) continue;
                    const Rgb colour = bitmap.colour_at(tu, tv);
                    if (leaves_out(needle.header, colour)) continue;
                    const double weight = (i ? fu : 1 - fu) * (j ? fv : 1 - fv);
                    red += weight * colour.red, green += weight * colour.green, blue += weight * colour.blue;
                    coverage += weight;
                }
            if (coverage <= 1e-6) continue;
            const Rgb colour = {static_cast<std::uint8_t>(std::lround(red / coverage)),
                                static_cast<std::uint8_t>(std::lround(green / coverage)),
                                static_cast<std::uint8_t>(std::lround(blue / coverage))};
            paint_over(picture.at(x, y), shade(colour), static_cast<float>(coverage));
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
        window.open.assign(static_cast<std::size_t>(width) * height, 1);
        return window;
    }

    // Which palette entries of the parent may be window, then which pixels of the place: 2 marks a pixel
    // that may join, 1 one that has joined.
    const Rgb reference = under->colour_at(middle_x - offset_x, middle_y - offset_y);
    std::array<bool, 256> window_entry;
    for (std::size_t entry = 0; entry < window_entry.size(); ++entry)
        window_entry[entry] = shade_of(under->palette[entry], reference);
    window.open.assign(static_cast<std::size_t>(width) * height, 0);
    for (int y = window.top; y < window.bottom; ++y)
        for (int x = window.left; x < window.right; ++x)
            if (under_parent(x, y) && window_entry[under->index_at(x - offset_x, y - offset_y)])
                window.open[static_cast<std::size_t>(y - window.top) * width + (x - window.left)] = 2;

    const std::size_t middle =
        static_cast<std::size_t>(middle_y - window.top) * width + (middle_x - window.left);
    window.open[middle] = 1;
    std::vector<std::size_t> to_visit = {middle};
    auto join = [&](std::size_t at) {
        if (window.open[at] != 2) return;
        window.open[at] = 1;
        to_visit.push_back(at);
    };
    while (!to_visit.empty()) {
        const std::size_t at = to_visit.back();
        to_visit.pop_back();
        const std::size_t column = at % width;
        if (column > 0) join(at - 1);
        if (column + 1 < static_cast<std::size_t>(width)) join(at + 1);
        if (at >= static_cast<std::size_t>(width)) join(at - width);
        if (at + width < window.open.size()) join(at + width);
    }
    for (std::uint8_t& open : window.open)
        if (open == 2) open = 0;
    return window;
}

void draw_moving(Picture& picture, const TreeState& tree, const ElementState& state, Light light) {
    if (!state.bitmap) return;
    const auto& moving = reinterpret_cast<const MovingImageElement&>(*state.element);
    const Window window = moving_window(picture, tree, state);
    if (window.empty()) return;
    const auto [x, y] = moving_offset(moving, state.shown);
    draw_bitmap(picture, moving.header, Shade(moving.header, light), *state.bitmap,
                moving.header.position.x - x, moving.header.position.y - y, &window);
}

Rgb colour_of(std::uint32_t colorref) {
    return {static_cast<std::uint8_t>(colorref & 0xFF), static_cast<std::uint8_t>((colorref >> 8) & 0xFF),
            static_cast<std::uint8_t>((colorref >> 16) & 0xFF)};
}

void draw_string(Picture& picture, const ElementState& state, Light light) {
    const auto& string = reinterpret_cast<const StringElement&>(*state.element);
    const Shade shade(string.header, light);
    const TextBox box = {string.header.position.x, string.header.position.y, string.width, string.height};
    const Rgb background = colour_of(string.background_color);
    if (!leaves_out(string.header, background))
        for (int y = std::max(box.y, 0); y < std::min(box.y + box.height, picture.height); ++y)
            for (int x = std::max(box.x, 0); x < std::min(box.x + box.width, picture.width); ++x)
                picture.at(x, y) = opaque(shade(background));
    std::string text = state.text();
    if (string.char_count > 0 && text.size() > static_cast<std::size_t>(string.char_count))
        text.resize(string.char_count);
    draw_text(picture, box, text, shade(colour_of(string.text_color)), string.text_format);
}

}  // namespace

void paint_over(Rgba& pixel, Rgb colour, float coverage) {
    if (coverage <= 0) return;
    if (coverage >= 1) {
        pixel = opaque(colour);
        return;
    }
    const float below = pixel.alpha / 255.0f * (1 - coverage);
    const float alpha = coverage + below;
    auto mix = [&](std::uint8_t top, std::uint8_t bottom) {
        return static_cast<std::uint8_t>(std::lround((top * coverage + bottom * below) / alpha));
    };
    pixel = {mix(colour.red, pixel.red), mix(colour.green, pixel.green), mix(colour.blue, pixel.blue),
             static_cast<std::uint8_t>(std::lround(alpha * 255))};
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

Picture render(const TreeState& tree, Light light) {
    Picture picture(std::max(tree.picture.width, 0), std::max(tree.picture.height, 0));
    for (std::size_t index : tree.drawn) {
        const ElementState& state = tree.elements.at(index);
        switch (state.element->kind) {
            case ELEMENT_STATIC:
            case ELEMENT_ICON:
                draw_picture(picture, state, light);
                break;
            case ELEMENT_NEEDLE:
                draw_needle(picture, state, light);
                break;
            case ELEMENT_MOVING:
                draw_moving(picture, tree, state, light);
                break;
            case ELEMENT_STRING:
                draw_string(picture, state, light);
                break;
            default:
                break;
        }
    }
    return picture;
}

Picture render(const Host& host, const Gauge& gauge, Light light) {
    return render(host.tree(gauge.root()), light);
}

}  // namespace standin
