// The host's key events that the workbench can name, by number: what a gauge asks of the simulator when it
// sends one. The page shows the name beside the number in its log of key events; an event not listed here
// is shown by its number alone.
#pragma once

#include <cstdint>

namespace workbench {

struct KeyEventName {
    std::uint32_t event;
    const char* name;
};

inline constexpr KeyEventName KEY_EVENT_NAMES[] = {
    {65834, "DME 1 audio off"},
    {65835, "DME 2 audio off"},
    {65839, "DME 1 audio on"},
    {65840, "DME 2 audio on"},
};

// The event's name, or nullptr for one the list does not know.
inline const char* key_event_name(std::uint32_t event) {
    for (const KeyEventName& known : KEY_EVENT_NAMES)
        if (known.event == event) return known.name;
    return nullptr;
}

}  // namespace workbench
