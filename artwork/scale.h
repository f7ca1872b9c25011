// A dial's scale as its needle reads it: the angles of the calibration rows and of the values between them,
// and where numerals sit inside the ring of marks.
#pragma once

#include <span>
#include <string_view>

#include "artwork/canvas.h"
#include "artwork/dial_types.h"
#include "artwork/text.h"

namespace artwork {

// The direction (radians, y down) from the needle's position to the point of `row`.
double row_angle(PixelPoint position, const ScaleRow& row);

// The direction in which the needle shows `value`: between two rows it turns clockwise in proportion to the
// value, as the host does. Throws std::out_of_range for a value outside the rows.
double scale_angle(PixelPoint position, std::span<const ScaleRow> rows, double value);

// The row for `value`; throws std::logic_error when there is none.
const ScaleRow& row_for(std::span<const ScaleRow> rows, double value);

// Where to centre `text` so that it stands on the ray from `from` at `angle` and its inked box just stays
// inside the circle of `radius` about `centre`, close under the marks that end there.
Point numeral_centre(cairo_t* cr, const TextStyle& style, std::string_view text, Point from, double angle,
                     Point centre, double radius);

}  // namespace artwork
