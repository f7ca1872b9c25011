// The host's own knowledge of its variables, as far as the workbench shows them: what each token number
// is, in which unit the host hands it over, the unit a pilot reads it in, and the slider's range in that
// unit. The workbench offers a control for every variable the placed gauges read, whether it is listed here
// or not; the list only names them. The page sets and shows each value in its pilot unit, with the host's
// raw value beside it, and converts with the factor given here alone (it comes to the page in the state).
#pragma once

#include <cstdint>

namespace workbench {

struct HostVariable {
    std::int32_t token;
    const char* name;
    const char* host_unit;   // what one step of the raw value is, as the host hands it over
    const char* pilot_unit;  // what the value is set and read in on the page
    // The raw host value that makes one pilot unit: raw = pilot × host_per_pilot, pilot = raw ÷
    // host_per_pilot. Dividing is what the gauges themselves do with the vertical speed, and with a power
    // of two (the temperature) both ways are exact.
    double host_per_pilot;
    // The slider's range and step in pilot units: what the gauges that read the variable can show. A typed
    // value may go beyond it.
    double minimum, maximum, step;
    double initial;  // raw: what the host holds when the panel starts
};

// Each line a variable: raw unit, pilot unit, raw per pilot unit, then the slider.
inline constexpr HostVariable HOST_VARIABLES[] = {
    {1, "tick counter", "ticks", "ticks", 1, 0, 100000, 1, 0},
    // A negative distance means none is available: the DME shows dashes.
    {31, "DME 1 distance", "nautical miles", "NM", 1, -1, 200, 0.1, 0},
    {32, "DME 1 ground speed", "knots", "kt", 1, -10, 999, 1, 0},
    {35, "DME 2 distance", "nautical miles", "NM", 1, -1, 200, 0.1, 0},
    {36, "DME 2 ground speed", "knots", "kt", 1, -10, 999, 1, 0},
    {61, "indicated airspeed", "knots", "kt", 1, 0, 260, 1, 0},
    // Metres a second in 1/256ths: 1 ft/min = 0.3048 m / 60 s = 1.30048 of them.
    {65, "vertical speed", "1/256 m/s", "ft/min", 1.30048, -6000, 6000, 10, 0},
    // The raw value is the temperature in degrees Celsius divided by 256.
    {350, "outside air temperature", "\u00b0C \u00f7 256", "\u00b0C", 1.0 / 256, -60, 60, 0.5, 0},
    {773, "avionics power", "", "on/off", 1, 0, 1, 1, 1},  // 1 on, 0 off; any other value freezes the DMEs
};

// Variables the list does not know are shown raw, with a slider over this range.
inline constexpr HostVariable UNKNOWN_HOST_VARIABLE = {0, "host variable", "", "", 1, -1000, 1000, 1, 0};

inline const HostVariable& host_variable(std::int32_t token) {
    for (const HostVariable& variable : HOST_VARIABLES)
        if (variable.token == token) return variable;
    return UNKNOWN_HOST_VARIABLE;
}

}  // namespace workbench
