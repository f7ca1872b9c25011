// What the airspeed indicator means, written down apart from its sources: the dial's marks in knots, what
// the host's variable holds, where the needle stops, which value of "asi1_on" lights the gauge, how the
// speed bug steps. The tests and the robustness tester hold the built module to it. The module never
// includes this file and this file never includes the module's headers: a check of the module against the
// constants it was built from could not fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace airspeed {

struct Model {
    static constexpr const char* module = "airspeed";
    static constexpr const char* title = "K80 ASI";

    // Host variable 61 is the airspeed, already in knots. The needle stops at the top of the dial, 260
    // knots; nothing holds the bottom: below 50 knots the needle heads for its unmarked rest point at 0,
    // and a value that is not a number reaches the host as it is.
    static constexpr std::int32_t token = 61;
    static constexpr const char* unit = "knots";
    static constexpr double fastest = 260.0;
    static constexpr double converted(double knots) { return knots; }
    static constexpr double host_value(double knots) { return knots; }
    static constexpr double shown(double host) {
        return converted(host) > fastest ? fastest : converted(host);
    }
    static constexpr bool conversion_rounds = false;

    // The dial turns about (150, 150). Each mark: the pixel the needle points at, and the knots it reads.
    // 0 is the rest point at about 4 o'clock; 70 at 6 o'clock, 120 at 9, 170 at 12, 240 at 3.
    struct Mark {
        int x, y;
        double value;
    };
    static constexpr int centre_x = 150, centre_y = 150;
    // clang-format off
    static constexpr Mark marks[] = {
        {253, 216,   0.0},
        {226, 245,  50.0},
        {192, 267,  60.0},
        {150, 272,  70.0},
        {105, 262,  80.0},
        { 67, 237,  90.0},
        { 38, 199, 100.0},
        { 29, 165, 110.0},
        { 29, 132, 120.0},
        { 39, 100, 130.0},
        { 59,  70, 140.0},
        { 84,  48, 150.0},
        {114,  32, 160.0},
        {150,  26, 170.0},
        {180,  31, 180.0},
        {210,  43, 190.0},
        {231,  59, 200.0},
        {248,  75, 210.0},
        {260,  97, 220.0},
        {270, 122, 230.0},
        {271, 145, 240.0},
        {269, 174, 250.0},
        {260, 203, 260.0},
    };
    // clang-format on

    // Any value of "asi1_on" but 0 lights the gauge: the lit face, needle and bug show instead of the
    // normal ones. Drawing order: 0 background, 1 lit face, 2 face, 3 lit needle, 4 needle, 5 lit bug, 6 bug.
    static constexpr const char* lighting = "asi1_on";
    static constexpr bool lit(std::int32_t asi1_on) { return asi1_on != 0; }
    static constexpr std::size_t lit_set[] = {1, 3, 5};
    static constexpr std::size_t normal_set[] = {2, 4, 6};
    static constexpr std::size_t needles[] = {3, 4};  // show the airspeed
    static constexpr std::size_t bugs[] = {5, 6};     // show the speed bug's setting

    // The speed bug, in knots: 50 as loaded, one step of 10 a click on a half of its knob (the left half
    // lowers it, the right raises it), never below 50 nor above 260. Only a new load resets it.
    static constexpr std::int32_t bug_at_load = 50;
    static constexpr std::int32_t bug_slowest = 50;
    static constexpr std::int32_t bug_fastest = 260;
    static constexpr std::int32_t bug_step = 10;
    static constexpr std::int32_t bug_lowered(std::int32_t bug) {
        return bug - bug_step < bug_slowest ? bug_slowest : bug - bug_step;
    }
    static constexpr std::int32_t bug_raised(std::int32_t bug) {
        return bug + bug_step > bug_fastest ? bug_fastest : bug + bug_step;
    }
    // The rows of the mouse list that hold the knob's halves, and a pixel inside each half.
    static constexpr std::size_t bug_down_row = 1, bug_up_row = 2;
    static constexpr int knob_left_x = 45, knob_left_y = 270;
    static constexpr int knob_right_x = 72, knob_right_y = 270;

    // What install and kill ask of the host, in order.
    static constexpr const char* install_calls[] = {"install_elements", "register_named_var",
                                                    "install_mouse_rects", "register_mouse_rects"};
    static constexpr const char* kill_calls[] = {"kill_elements", "unregister_named_var",
                                                 "unregister_mouse_rects"};
};

}  // namespace airspeed
