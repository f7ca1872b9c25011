// The host's own knowledge of its variables, as far as the workbench shows them: what each token number
// is, in which unit the host hands it over, and a range for its slider. The workbench offers a control for
// every variable the placed gauges read, whether it is listed here or not; the list only names them and
// sets their ranges. `shown_factor` and `shown_unit`, where given, say what the raw value means in plain
// units beside the control.
#pragma once

#include <cstdint>
#include <span>

namespace workbench {

struct HostVariable {
    std::int32_t token;
    const char* name;
    const char* unit;
    double minimum, maximum, step;
    double initial;  // what the host holds when the panel starts
    double shown_factor = 0;
    const char* shown_unit = nullptr;
};

inline constexpr HostVariable HOST_VARIABLES[] = {
    {1, "tick counter", "ticks", 0, 100000, 1, 0},
    {31, "DME 1 distance", "nautical miles", -1, 200, 0.1, 0},
    {32, "DME 1 ground speed", "knots", -10, 400, 1, 0},
    {35, "DME 2 distance", "nautical miles", -1, 200, 0.1, 0},
    {36, "DME 2 ground speed", "knots", -10, 400, 1, 0},
    {61, "indicated airspeed", "knots", 0, 300, 1, 0},
    {65, "vertical speed", "1/256 m/s", -8000, 8000, 10, 0, 1 / 1.30048, "ft/min"},
    {350, "outside air temperature", "256 \u00b0C", -0.25, 0.25, 0.001, 0, 256, "\u00b0C"},
    {773, "avionics power", "0 off, 1 on", 0, 1, 1, 1},
};

// Variables the list does not know get a slider over this range; the number field takes any value.
inline constexpr HostVariable UNKNOWN_HOST_VARIABLE = {0, "host variable", "", -1000, 1000, 1, 0};

inline const HostVariable& host_variable(std::int32_t token) {
    for (const HostVariable& variable : HOST_VARIABLES)
        if (variable.token == token) return variable;
    return UNKNOWN_HOST_VARIABLE;
}

}  // namespace workbench
