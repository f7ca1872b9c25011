// The shapes the dial gauges repeat: the two members of a lighting pair, which differ only in their
// followers, their flags, their failure list and their own copy of a calibration table.
#pragma once

#include "icon.h"
#include "needle.h"

namespace gauge {

// A face picture: an icon with one picture and no source variable.
constexpr IconElement face_icon(std::int32_t bitmap_id, GaugeHeader* gauge,
                                ElementHeader* const* next_elements, std::uint32_t draw_flags,
                                const FailureRecord* failures = nullptr) {
    return {
        .header =
            {
                .kind = ELEMENT_ICON,
                .bitmap_id = bitmap_id,
                .gauge = gauge,
                .next_elements = next_elements,
                .failures = failures,
                .draw_flags = draw_flags,
            },
        .icon_mode = 0,
        .image_count = 1,
    };
}

// What both needles of a pair share.
struct DialNeedle {
    std::int32_t bitmap_id;
    PixelPoint position;  // the dial centre on the background
    PixelPoint pivot;     // the point of the needle bitmap that stays on position
    GaugeHeader* gauge;
    std::int32_t token_id;  // the host variable the needle shows, 0 for none
    UpdateCallback update_callback;
    std::int32_t aux_pair[2];
};

// One needle of a pair, with its own calibration rows.
template <std::size_t Rows>
constexpr NeedleElement dial_needle(const DialNeedle& needle, const Calibration<Rows>& scale,
                                    ElementHeader* const* next_elements, std::uint32_t draw_flags,
                                    const FailureRecord* failures) {
    return {
        .header =
            {
                .kind = ELEMENT_NEEDLE,
                .bitmap_id = needle.bitmap_id,
                .position = needle.position,
                .pivot = needle.pivot,
                .gauge = needle.gauge,
                .next_elements = next_elements,
                .failures = failures,
                .draw_flags = draw_flags,
            },
        .source_var = {.token_id = needle.token_id},
        .update_callback = needle.update_callback,
        .aux_pair = {needle.aux_pair[0], needle.aux_pair[1]},
        .nonlinearity = scale.data(),
        .nonlinearity_count = static_cast<std::int32_t>(Rows),
        .needle_option = 0,
    };
}

}  // namespace gauge
