// The areas of a gauge that react to the mouse, and the handlers they call.
#pragma once

#include "boundary.h"
#include "dial_geometry.h"

namespace gauge {

enum RectKind : std::int32_t {
    RECT_LIST_END = 0,    // last row of every list
    RECT_PARENT = 1,      // first row: the gauge as a whole
    RECT_CHILD = 2,       // one clickable area with its handler
    RECT_PARENT_END = 3,  // closes the parent's group
};

enum CursorCode : std::int32_t {
    CURSOR_NONE = -1,
    CURSOR_UP = 1,    // the handler raises a value or switches something on
    CURSOR_DOWN = 2,  // the handler lowers a value or switches something off
    CURSOR_HAND = 5,  // the handler toggles, selects a mode or starts a test
};

enum MouseFlag : std::uint32_t {
    MOUSE_LEFT_CLICK = 0x20000000,
    MOUSE_BIT21 = 0x00200000,  // only beside MOUSE_LEFT_CLICK, on handlers that step and clamp
};

// The host's record of where a mouse event happened. Handlers never read it.
struct MousePoint {
    std::int32_t x;
    std::int32_t y;
};

// Changes module state only and returns 0, whatever `point` and `flags` hold.
using MouseHandler = std::int32_t(GAUGE_CALL*)(MousePoint* point, std::uint32_t flags);

#pragma pack(push, 4)
struct MouseRect {
    std::int32_t kind;          // RectKind
    MouseBox box;               // RECT_CHILD: the area; other rows 0, 0, 0, 0
    std::int32_t cursor;        // CursorCode
    std::uint32_t help_id;      // host help identifier, 0 for none
    std::uint32_t mouse_flags;  // MouseFlag bits that call the handler
    std::uint32_t event_id;     // 0
    MouseHandler handler;       // RECT_CHILD rows only
    void* api_data;             // null
};
#pragma pack(pop)
static_assert(sizeof(MouseRect) == 44);
static_assert(offsetof(MouseRect, kind) == 0);
static_assert(offsetof(MouseRect, box) == 4);
static_assert(offsetof(MouseRect, cursor) == 20);
static_assert(offsetof(MouseRect, help_id) == 24);
static_assert(offsetof(MouseRect, mouse_flags) == 28);
static_assert(offsetof(MouseRect, event_id) == 32);
static_assert(offsetof(MouseRect, handler) == 36);
static_assert(offsetof(MouseRect, api_data) == 40);

// The frame rows that every list has; gauges put their RECT_CHILD rows between the first and the last two.
constexpr MouseRect parent_rect(std::uint32_t help_id = 0) {
    return {.kind = RECT_PARENT, .box = {}, .cursor = CURSOR_NONE, .help_id = help_id};
}
constexpr MouseRect parent_end_rect(MouseBox box = {}) {
    return {.kind = RECT_PARENT_END, .box = box, .cursor = CURSOR_NONE};
}
constexpr MouseRect list_end_rect() {
    return {.kind = RECT_LIST_END, .box = {}, .cursor = CURSOR_NONE};
}

}  // namespace gauge
