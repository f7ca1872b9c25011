// A gauge's mouse list as the host reads it: the rules a list must keep, hit testing, and what the host
// shows over a pixel.
//
// The form of a list: one RECT_PARENT row, any number of RECT_CHILD rows, one RECT_PARENT_END row, one
// RECT_LIST_END row, in this order. Frame rows carry no area (a RECT_PARENT_END row may hold a word in box y,
// which the host does not interpret), CURSOR_NONE, no flags, no handler; only the parent row may carry a
// help id. A child row carries an area of at least one pixel, the cursor CURSOR_UP, CURSOR_DOWN or
// CURSOR_HAND, MOUSE_LEFT_CLICK (alone or with MOUSE_BIT21), a handler, no help id, no event id and no
// api_data.
//
// Where the host leaves things open, the stand-in chooses: boxes are in pixels of the background bitmap, the
// gauge is shown at that size; the first child row in list order whose box holds a pixel wins; over a pixel
// no child row holds the host shows the parent row (the ordinary arrow, CURSOR_NONE); the help id shown is
// the child row's, or the parent's where the child has none.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "framework/mouse_rect.h"

namespace standin {

// More rows than any list of a gauge could need; a list that runs longer has lost its end.
inline constexpr std::size_t MAX_MOUSE_ROWS = 64;

// What breaks the form of a list, naming the row and the rule; empty when the list keeps every rule.
std::string mouse_list_problem(const gauge::MouseRect* list);

// The rows of a list that keeps the rules, its RECT_LIST_END row included.
std::span<const gauge::MouseRect> mouse_rows(const gauge::MouseRect* list);

// The first child row whose box holds the pixel, or null.
const gauge::MouseRect* hit_test(const gauge::MouseRect* list, std::int32_t x, std::int32_t y);

// What the host shows with the mouse over a pixel.
struct Hover {
    std::int32_t cursor = gauge::CURSOR_NONE;
    std::uint32_t help_id = 0;
    const gauge::MouseRect* row = nullptr;  // the child row under the pointer, or null
};
Hover hover(const gauge::MouseRect* list, std::int32_t x, std::int32_t y);

// Names as the records spell them: "RECT_CHILD", "CURSOR_HAND", "MOUSE_LEFT_CLICK | MOUSE_BIT21".
std::string rect_kind_name(std::int32_t kind);
std::string cursor_name(std::int32_t cursor);
std::string mouse_flags_name(std::uint32_t flags);

}  // namespace standin
