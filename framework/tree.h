// Walking an element tree and switching elements on and off.
#pragma once

#include "element.h"

namespace gauge {

// Sets or clears DRAW_HIDDEN, leaving every other bit as it is.
inline void set_hidden(ElementHeader& element, bool hidden) {
    element.draw_flags = hidden ? element.draw_flags | DRAW_HIDDEN : element.draw_flags & ~DRAW_HIDDEN;
}

// The element n steps down the first-follower chain from start, or null when the chain ends sooner.
ElementHeader* nth_element(ElementHeader* start, std::uint32_t n);

// Set (hide) or clear (show) `bits` in the draw_flags of the element n steps down the chain; nothing
// happens when the chain is shorter than n.
void hide_nth_element(ElementHeader* start, std::uint32_t n, std::uint32_t bits);
void show_nth_element(ElementHeader* start, std::uint32_t n, std::uint32_t bits);

}  // namespace gauge
