// What the outside air temperature gauge means, written down apart from its sources: the dial's marks in
// degrees Celsius, the unit of the host's variable and its conversion, the limits, which value of "oat_on"
// lights the gauge. The tests and the robustness tester hold the built module to it. The module never
// includes this file and this file never includes the module's headers: a check of the module against the
// constants it was built from could not fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace airtemp {

struct Model {
    static constexpr const char* module = "airtemp";
    static constexpr const char* title = "WLM K80 Temp gauge";

    // Host variable 350 is the outside air temperature in units of 256 degrees Celsius (0.1 reads 25.6 °C).
    // The needle stops at -60 and +60 °C, and a value that is not a number reads as the cold end.
    static constexpr std::int32_t token = 350;
    static constexpr const char* unit = "°C";
    static constexpr double degrees_per_host_unit = 256.0;
    static constexpr double coldest = -60.0;
    static constexpr double warmest = 60.0;
    static constexpr double converted(double host) { return host * degrees_per_host_unit; }
    static constexpr double host_value(double celsius) { return celsius / degrees_per_host_unit; }
    static constexpr double shown(double host) {
        const double celsius = converted(host);
        if (celsius != celsius) return coldest;
        if (celsius > warmest) return warmest;
        if (celsius < coldest) return coldest;
        return celsius;
    }
    // Times a power of two: exact.
    static constexpr bool conversion_rounds = false;

    // The needle turns about (126, 127). Each mark: the pixel the needle points at, and the degrees it reads;
    // -60 at about 8 o'clock, 0 just right of 12, +60 at about 4.
    struct Mark {
        int x, y;
        double value;
    };
    static constexpr int centre_x = 126, centre_y = 127;
    // clang-format off
    static constexpr Mark marks[] = {
        { 38, 186, -60.0},
        { 21, 144, -50.0},
        { 24,  98, -40.0},
        { 41,  64, -30.0},
        { 67,  39, -20.0},
        {110,  22, -10.0},
        {154,  24,   0.0},
        {184,  37,  10.0},
        {206,  57,  20.0},
        {224,  85,  30.0},
        {232, 117,  40.0},
        {229, 151,  50.0},
        {217, 183,  60.0},
    };
    // clang-format on

    // Only "oat_on" exactly 1 lights the gauge; 2 or -1 leave it normal. Drawing order: 0 background,
    // 1 lit face, 2 face, 3 lit needle, 4 needle.
    static constexpr const char* lighting = "oat_on";
    static constexpr bool lit(std::int32_t oat_on) { return oat_on == 1; }
    static constexpr std::size_t lit_set[] = {1, 3};
    static constexpr std::size_t normal_set[] = {2, 4};
    static constexpr std::size_t needles[] = {3, 4};

    // What install and kill ask of the host, in order: no mouse list, and the variable goes before the
    // elements at kill.
    static constexpr const char* install_calls[] = {"install_elements", "register_named_var"};
    static constexpr const char* kill_calls[] = {"unregister_named_var", "kill_elements"};
};

}  // namespace airtemp
