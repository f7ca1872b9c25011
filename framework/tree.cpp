/*
 * Walks down an element tree's chain of first followers to reach the nth element, then sets or
 * clears draw-flag bits on it; a chain too short for n leaves every flag unchanged.
 */
#include "tree.h"

namespace gauge {

ElementHeader* nth_element(ElementHeader* start, std::uint32_t n) {
    ElementHeader* current = start;
    for (std::uint32_t step = 0; step < n; ++step) {
        // With start, a, b chained, n = 2 gives b and n = 3 gives null; n = 0 returns start
        // itself, even when start is null.
        if (current == nullptr || current->next_elements == nullptr || current->next_elements[0] == nullptr)
            return nullptr;
        current = current->next_elements[0];
    }
    return current;
}

void hide_nth_element(ElementHeader* start, std::uint32_t n, std::uint32_t bits) {
    if (ElementHeader* element = nth_element(start, n)) element->draw_flags |= bits;
}

void show_nth_element(ElementHeader* start, std::uint32_t n, std::uint32_t bits) {
    if (ElementHeader* element = nth_element(start, n)) element->draw_flags &= ~bits;
}

}  // namespace gauge
