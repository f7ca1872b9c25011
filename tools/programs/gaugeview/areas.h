// What a panel builder asks first about a gauge they did not write: where it reacts to the mouse.
#pragma once

#include <ostream>

#include "framework/mouse_rect.h"
#include "host/render/render.h"

namespace gaugeview {

// Outlines every child box of the list on the picture, labelled with its cursor (UP, DOWN, HAND); a gauge
// whose parent row carries a help id gets a frame round the whole picture, labelled with the id.
void draw_areas(standin::Picture& picture, const gauge::MouseRect* list);

// One line a row: its kind, box, cursor, help id, flags and what its handler does.
void list_mouse_rows(const gauge::MouseRect* list, std::ostream& out);

}  // namespace gaugeview
