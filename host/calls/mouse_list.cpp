/*
 * Checks a gauge's mouse list against its form and answers what lies under a pixel.
 * mouse_list_problem walks the rows once, checking each with row_problem against the kind its
 * place demands. mouse_rows, hit_test and hover expect a list that passed that check, since they
 * stop only at RECT_LIST_END or the row cap. The name functions turn raw kinds, cursors and flag
 * words into the spellings the problem texts use, and fall back to the number for values they do
 * not know.
 */
#include "host/calls/mouse_list.h"

#include <iomanip>
#include <sstream>

namespace standin {

using namespace gauge;

namespace {

// The only cursors a child row may show; any other value, CURSOR_NONE included, fails the child
// checks.
bool is_child_cursor(std::int32_t cursor) {
    return cursor == CURSOR_UP || cursor == CURSOR_DOWN || cursor == CURSOR_HAND;
}

// The box is half-open: with x 10 and width 5 it holds pixels 10 to 14, not 15.
bool contains(const MouseBox& box, std::int32_t x, std::int32_t y) {
    // 64-bit sums: a box near the end of the 32-bit range must not wrap round.
    return x >= box.x && y >= box.y && std::int64_t{x} < std::int64_t{box.x} + box.width &&
           std::int64_t{y} < std::int64_t{box.y} + box.height;
}

// What is wrong with one row of the given place in the list, or an empty text.
std::string row_problem(const MouseRect& row, std::int32_t expected_kind) {
    // The kind is checked first, so a row in the wrong place is reported for that alone, whatever
    // else it carries.
    if (row.kind != expected_kind)
        return "is " + rect_kind_name(row.kind) + " where " + rect_kind_name(expected_kind) + " belongs";
    if (row.event_id != 0) return "has event_id " + std::to_string(row.event_id) + "; it must be 0";
    if (row.api_data != nullptr) return "has api_data set; it must be null";
    if (row.kind == RECT_CHILD) {
        if (row.box.width <= 0 || row.box.height <= 0)
            return "has a box of " + std::to_string(row.box.width) + " x " + std::to_string(row.box.height) +
                   " pixels; a child row needs an area";
        if (!is_child_cursor(row.cursor))
            return "has cursor " + std::to_string(row.cursor) +
                   "; a child row shows CURSOR_UP, CURSOR_DOWN or CURSOR_HAND";
        if (row.help_id != 0)
            return "has help_id " + std::to_string(row.help_id) + "; only the parent row carries one";
        if (row.mouse_flags != MOUSE_LEFT_CLICK && row.mouse_flags != (MOUSE_LEFT_CLICK | MOUSE_BIT21))
            return "has mouse_flags " + mouse_flags_name(row.mouse_flags) +
                   "; a child row takes MOUSE_LEFT_CLICK, alone or with MOUSE_BIT21";
        if (row.handler == nullptr) return "has no handler";
        return {};
    }
    // The frame rows.
    const bool box_empty = row.box.x == 0 && row.box.width == 0 && row.box.height == 0 &&
                           (row.kind == RECT_PARENT_END || row.box.y == 0);
    // A RECT_PARENT_END row passes with any box y; the other frame rows need x, y, width and
    // height all zero.
    if (!box_empty) return "has a box; the gauge's area is the host's to determine";
    if (row.cursor != CURSOR_NONE)
        return "has cursor " + std::to_string(row.cursor) + "; frame rows show CURSOR_NONE";
    // RECT_PARENT_END and RECT_LIST_END rows must have help_id 0; the parent row's help_id is not
    // checked.
    if (row.kind != RECT_PARENT && row.help_id != 0)
        return "has help_id " + std::to_string(row.help_id) + "; only the parent row carries one";
    if (row.mouse_flags != 0)
        return "has mouse_flags " + mouse_flags_name(row.mouse_flags) + "; frame rows take no events";
    if (row.handler != nullptr) return "has a handler; frame rows have none";
    return {};
}

}  // namespace

std::string mouse_list_problem(const MouseRect* list) {
    if (list == nullptr) return "there is no list";
    std::size_t row = 0;
    // Puts the row's index before its problem, so a text reads "row 3 has no handler".
    auto at = [&](std::size_t index, std::int32_t kind) -> std::string {
        if (auto text = row_problem(list[index], kind); !text.empty())
            return "row " + std::to_string(index) + " " + text;
        return {};
    };
    // Row 0 must be the parent; after this, row points at the first row past it.
    if (auto text = at(row++, RECT_PARENT); !text.empty())
        return text + " (a list opens with one RECT_PARENT row)";
    // Takes child rows up to the first row of another kind, and stops at the first child row that
    // fails. The MAX_MOUSE_ROWS cap keeps a list with no end from being read past 64 rows.
    while (row < MAX_MOUSE_ROWS && list[row].kind == RECT_CHILD)
        if (auto text = at(row++, RECT_CHILD); !text.empty()) return text;
    // Two rows must still fit after the children. With a parent and 62 children, row is 63, and 63
    // and 64 do not both fit within 64 rows.
    if (row >= MAX_MOUSE_ROWS - 1)
        return "no RECT_PARENT_END row within " + std::to_string(MAX_MOUSE_ROWS) + " rows";
    if (auto text = at(row++, RECT_PARENT_END); !text.empty())
        return text + " (the child rows are closed by one RECT_PARENT_END row)";
    // row is not advanced: the RECT_LIST_END row ends the check, and nothing after it is read.
    if (auto text = at(row, RECT_LIST_END); !text.empty())
        return text + " (a RECT_LIST_END row follows the RECT_PARENT_END row)";
    return {};
}

// Counts the rows before RECT_LIST_END and adds one so the span includes that row; meant for lists
// that passed mouse_list_problem.
std::span<const MouseRect> mouse_rows(const MouseRect* list) {
    std::size_t count = 0;
    while (count < MAX_MOUSE_ROWS && list[count].kind != RECT_LIST_END) ++count;
    return {list, count + 1};
}

const MouseRect* hit_test(const MouseRect* list, std::int32_t x, std::int32_t y) {
    // Frame rows are never hit. List order settles overlaps: of two child rows whose boxes
    // overlap, the earlier one is returned.
    for (const MouseRect& row : mouse_rows(list))
        if (row.kind == RECT_CHILD && contains(row.box, x, y)) return &row;
    return nullptr;
}

Hover hover(const MouseRect* list, std::int32_t x, std::int32_t y) {
    // Starts from the arrow and the parent row's help id; a pixel no child row holds keeps both.
    Hover shown{.cursor = CURSOR_NONE, .help_id = list[0].help_id};
    if (const MouseRect* row = hit_test(list, x, y)) {
        shown.cursor = row->cursor;
        // A child help id of 0 keeps the parent's: parent 7 with child 0 shows 7, while a child
        // with 9 shows 9.
        if (row->help_id != 0) shown.help_id = row->help_id;
        shown.row = row;
    }
    return shown;
}

std::string rect_kind_name(std::int32_t kind) {
    switch (kind) {
        case RECT_LIST_END:
            return "RECT_LIST_END";
        case RECT_PARENT:
            return "RECT_PARENT";
        case RECT_CHILD:
            return "RECT_CHILD";
        case RECT_PARENT_END:
            return "RECT_PARENT_END";
        default:
            // A value outside the four kinds keeps its number, e.g. "kind 9".
            return "kind " + std::to_string(kind);
    }
}

std::string cursor_name(std::int32_t cursor) {
    switch (cursor) {
        case CURSOR_NONE:
            return "CURSOR_NONE";
        case CURSOR_UP:
            return "CURSOR_UP";
        case CURSOR_DOWN:
            return "CURSOR_DOWN";
        case CURSOR_HAND:
            return "CURSOR_HAND";
        default:
            // Same fallback as for kinds: an unknown cursor is shown by its number.
            return "cursor " + std::to_string(cursor);
    }
}

std::string mouse_flags_name(std::uint32_t flags) {
    std::string text;
    // Names each known bit once and clears it, so whatever is left in flags afterwards has no
    // name.
    auto take = [&](std::uint32_t bit, const char* name) {
        if ((flags & bit) == 0) return;
        text += (text.empty() ? "" : " | ") + std::string(name);
        flags &= ~bit;
    };
    take(MOUSE_LEFT_CLICK, "MOUSE_LEFT_CLICK");
    take(MOUSE_BIT21, "MOUSE_BIT21");
    // Leftover bits follow the named ones in upper-case hex; a word with no bits at all gives "0".
    if (flags != 0) {
        std::ostringstream rest;
        rest << "0x" << std::hex << std::uppercase << flags;
        text += (text.empty() ? "" : " | ") + rest.str();
    }
    return text.empty() ? "0" : text;
}

}  // namespace standin
