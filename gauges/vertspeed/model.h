// What the vertical speed indicator means, written down apart from its sources: the dial's marks in feet per
// minute, the unit of the host's variable and its conversion, the limits, what "vsi_on" switches. The tests
// and the robustness tester hold the built module to it. The module never includes this file and this file
// never includes the module's headers: a check of the module against the constants it was built from could
// not fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vertspeed {

struct Model {
    static constexpr const char* module = "vertspeed";
    static constexpr const char* title = "WLM K80 VSI";

    // Host variable 65 is the vertical speed in 1/256 metre a second. A foot a minute is 0.3048 / 60 metre a
    // second, so 256 x 0.3048 / 60 (1.30048) host units make one foot a minute. The needle stops at 6000
    // feet a minute either way, and a value that is not a number reads as the fastest descent.
    static constexpr std::int32_t token = 65;
    static constexpr const char* unit = "ft/min";
    static constexpr double host_units_per_foot_a_minute = 256 * 0.3048 / 60;
    static constexpr double fastest_climb = 6000.0;
    static constexpr double fastest_descent = -6000.0;
    static constexpr double converted(double host) { return host / host_units_per_foot_a_minute; }
    static constexpr double host_value(double feet_a_minute) {
        return feet_a_minute * host_units_per_foot_a_minute;
    }
    static constexpr double shown(double host) {
        const double feet_a_minute = converted(host);
        if (feet_a_minute != feet_a_minute) return fastest_descent;
        if (feet_a_minute > fastest_climb) return fastest_climb;
        if (feet_a_minute < fastest_descent) return fastest_descent;
        return feet_a_minute;
    }
    // A division: arithmetic done elsewhere may round the last bits differently.
    static constexpr bool conversion_rounds = true;

    // The needle turns about (73, 73). Each mark: the pixel the needle points at, and the feet a minute it
    // reads. Zero is at 9 o'clock, climb clockwise over the top (2000 at 12 o'clock), descent underneath
    // (-2000 at 6 o'clock); the two ends meet near 3 o'clock.
    struct Mark {
        int x, y;
        double value;
    };
    static constexpr int centre_x = 73, centre_y = 73;
    // clang-format off
    static constexpr Mark marks[] = {
        {133,  80, -6000.0},
        {130,  92, -5000.0},
        {120, 110, -4000.0},
        {110, 119, -3500.0},
        { 98, 127, -3000.0},
        { 82, 131, -2500.0},
        { 67, 132, -2000.0},
        { 47, 126, -1500.0},
        { 28, 112, -1000.0},
        { 20, 102,  -700.0},
        { 15,  94,  -500.0},
        { 13,  85,  -300.0},
        { 12,  76,  -100.0},
        { 11,  71,     0.0},
        { 12,  67,   100.0},
        { 14,  58,   300.0},
        { 17,  50,   500.0},
        { 21,  42,   700.0},
        { 28,  31,  1000.0},
        { 47,  17,  1500.0},
        { 67,  12,  2000.0},
        { 83,  12,  2500.0},
        { 98,  16,  3000.0},
        {110,  23,  3500.0},
        {120,  33,  4000.0},
        {130,  50,  5000.0},
        {133,  63,  6000.0},
    };
    // clang-format on

    // "vsi_on" switches between two sets drawn alike: any value but 0 shows the first set, 0 the second, and
    // the picture stays the same. Drawing order: 0 background, 1 first face, 2 second face, 3 first needle,
    // 4 second needle.
    static constexpr const char* lighting = "vsi_on";
    static constexpr bool lit(std::int32_t vsi_on) { return vsi_on != 0; }
    static constexpr std::size_t lit_set[] = {1, 3};
    static constexpr std::size_t normal_set[] = {2, 4};
    static constexpr std::size_t needles[] = {3, 4};

    // No clickable area: over the whole gauge the host has only this help id.
    static constexpr std::uint32_t help_id = 41993;

    // What install and kill ask of the host, in order: the named variable comes before the elements.
    static constexpr const char* install_calls[] = {"register_named_var", "install_elements",
                                                    "install_mouse_rects", "register_mouse_rects"};
    static constexpr const char* kill_calls[] = {"kill_elements", "unregister_named_var",
                                                 "unregister_mouse_rects"};
};

}  // namespace vertspeed
