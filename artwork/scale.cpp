/*
 * Angles of a needle's scale, taken between pixel centres. Values between rows are interpolated on
 * the wrapped angle between the bracketing pair.
 */
#include "artwork/scale.h"

#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

namespace artwork {

double row_angle(PixelPoint position, const ScaleRow& row) {
    return direction(pixel_centre(position), pixel_centre({row.x, row.y}));
}

double scale_angle(PixelPoint position, std::span<const ScaleRow> rows, double value) {
    if (rows.empty() || value < rows.front().value || value > rows.back().value)
        throw std::out_of_range("a scale mark outside the calibration rows: " + std::to_string(value));
    std::size_t row = 0;
    while (row + 2 < rows.size() && value >= rows[row + 1].value) ++row;
    if (rows.size() == 1) return row_angle(position, rows[0]);
    const double from = row_angle(position, rows[row]);
    constexpr double turn = 2 * std::numbers::pi;
    // The difference is wrapped into [0, 2π), so the turn runs the positive way even across the ±π
    // seam.
    const double sweep = std::fmod(std::fmod(row_angle(position, rows[row + 1]) - from, turn) + turn, turn);
    const double fraction = (value - rows[row].value) / (rows[row + 1].value - rows[row].value);
    return from + fraction * sweep;
}

const ScaleRow& row_for(std::span<const ScaleRow> rows, double value) {
    for (const ScaleRow& row : rows)
        if (row.value == value) return row;
    throw std::logic_error("no calibration row for " + std::to_string(value));
}

Point numeral_centre(cairo_t* cr, const TextStyle& style, std::string_view text, Point from, double angle,
                     Point centre, double radius) {
    // How far the box reaches out from its middle toward the rim, seen along the ray.
    const InkSize ink = ink_size(cr, style, text);
    const double reach =
        ink.width / 2 * std::abs(std::cos(angle)) + ink.height / 2 * std::abs(std::sin(angle));
    return polar(from, angle, distance_to_circle(from, angle, centre, radius - reach));
}

}  // namespace artwork
