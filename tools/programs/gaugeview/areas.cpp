/*
 * Draws a gauge's mouse areas over its rendered picture and prints its mouse rows as a table, both
 * from the same row list. The drawing outlines each child box and puts a label tab with its cursor
 * name near it, plus a frame for a help id on the parent row. Pixels outside the picture are
 * skipped, so boxes that reach past an edge are clipped instead of written out of bounds.
 */
#include "areas.h"

#include <iomanip>
#include <sstream>
#include <string>

#include "host/calls/mouse_list.h"
#include "host/render/text_box.h"

namespace gaugeview {

using namespace gauge;

namespace {

// Bright enough to read over every face of ours, and none of the gauges' own colours.
constexpr standin::Rgb AREA_COLOUR = {0, 255, 255};
// Black text on the cyan tab.
constexpr standin::Rgb LABEL_COLOUR = {0, 0, 0};
constexpr int LABEL_HEIGHT = 11;

// Paints a one-pixel border with the box's top-left corner at (left, top). It paints only points
// inside the picture, so a box partly off the picture is clipped.
void outline(standin::Picture& picture, int left, int top, int width, int height) {
    auto paint = [&](int x, int y) {
        if (picture.contains(x, y)) picture.at(x, y) = standin::opaque(AREA_COLOUR);
    };
    for (int x = left; x < left + width; ++x) {
        paint(x, top);
        paint(x, top + height - 1);
    }
    for (int y = top; y < top + height; ++y) {
        paint(left, y);
        paint(left + width - 1, y);
    }
}

int label_width(const std::string& text) {
    // Seven per character plus four, so "HAND" needs 4 × 7 + 4 = 32.
    return static_cast<int>(text.size()) * 7 + 4;
}

// A label on a filled tab with its top-left corner at (left, top).
void label(standin::Picture& picture, int left, int top, const std::string& text) {
    const int width = label_width(text);
    for (int y = top; y < top + LABEL_HEIGHT; ++y)
        for (int x = left; x < left + width; ++x)
            if (picture.contains(x, y)) picture.at(x, y) = standin::opaque(AREA_COLOUR);
    // The text starts two pixels into the tab, which leaves a margin on its left.
    standin::draw_text(picture, {left + 2, top, width - 2, LABEL_HEIGHT}, text, LABEL_COLOUR, 0);
}

std::string short_cursor(std::int32_t cursor) {
    std::string name = standin::cursor_name(cursor);
    // Drops the seven-character "CURSOR_" prefix, so "CURSOR_HAND" gives "HAND"; other names are
    // kept whole.
    return name.starts_with("CURSOR_") ? name.substr(7) : name;
}

std::string handler_kind(const MouseRect& row) {
    if (row.handler == nullptr) return "no handler";
    // Stepping handlers sit under MOUSE_BIT21 and clamp, so the host may call them again and again.
    if ((row.mouse_flags & MOUSE_BIT21) != 0) return "handler: steps a value, may repeat";
    return "handler: one action a click";
}

}  // namespace

void draw_areas(standin::Picture& picture, const MouseRect* list) {
    if (list == nullptr) return;
    // The first entry of the list is the gauge's parent row, so its help id applies to the whole
    // picture.
    if (list[0].help_id != 0) {
        outline(picture, 0, 0, picture.width, picture.height);
        label(picture, 1, 1, "help " + std::to_string(list[0].help_id));
    }
    for (const MouseRect& row : standin::mouse_rows(list)) {
        // Only child rows are outlined; the parent row and other kinds have no box drawn.
        if (row.kind != RECT_CHILD) continue;
        outline(picture, row.box.x, row.box.y, row.box.width, row.box.height);
        // Inside the box's top-left corner where the label fits, else just above the box.
        const std::string text = short_cursor(row.cursor);
        // A box too close to the top keeps its label inside, because a label above it would fall
        // off the picture. For example, "HAND" (32 wide) on a 30-wide box at y 40 does not fit
        // inside (32 > 28), so its label goes at y 29.
        if (label_width(text) <= row.box.width - 2 || row.box.y < LABEL_HEIGHT)
            label(picture, row.box.x + 1, row.box.y + 1, text);
        else
            label(picture, row.box.x, row.box.y - LABEL_HEIGHT, text);
    }
}

void list_mouse_rows(const MouseRect* list, std::ostream& out) {
    const auto rows = standin::mouse_rows(list);
    for (std::size_t index = 0; index < rows.size(); ++index) {
        const MouseRect& row = rows[index];
        std::ostringstream box;
        box << row.box.x << "," << row.box.y << " " << row.box.width << "x" << row.box.height;
        // std::left stays set on the stream until the std::right before the handler text. That
        // std::right also right-aligns the next row's index again.
        out << "    " << std::setw(2) << index << "  " << std::left << std::setw(17)
            << standin::rect_kind_name(row.kind) << "box " << std::setw(15) << box.str() << " "
            << std::setw(12) << standin::cursor_name(row.cursor) << " help " << std::setw(6) << row.help_id
            << " " << std::setw(31) << standin::mouse_flags_name(row.mouse_flags) << " " << std::right
            << handler_kind(row) << "\n";
    }
}

}  // namespace gaugeview
