// What the weather radar means, written down apart from its sources: the OFF button that switches it, the
// screen cover and the pushed-in button that show its state, and the weather picture that scrolls while it
// runs. The tests and the robustness tester hold the built module to it. The module never includes this
// file and this file never includes the module's headers: a check of the module against the constants it
// was built from could not fail.
#pragma once

#include <cstddef>
#include <cstdint>

namespace weatherradar {

struct Model {
    static constexpr const char* module = "weatherradar";
    static constexpr const char* title = "Harlan RDR-40 Weather Radar";

    // Drawing order: the face, then its three followers, each over the ones before: the weather picture,
    // the blank screen that covers it while the radar is off, and the OFF button pushed in.
    static constexpr std::size_t face = 0, weather_picture = 1, screen_cover = 2, pressed_button = 3;

    // The OFF button: its row in the mouse list, its box on the face, and a pixel inside it.
    static constexpr std::size_t power_row = 1;
    static constexpr int button_x = 10, button_y = 46, button_width = 40, button_height = 30;
    static constexpr int button_pixel_x = 20, button_pixel_y = 55;

    // The two icons' draw flags: drawn and erased, or that and hidden. Nothing else ever changes in them.
    static constexpr std::uint32_t icon_shown = 0x2;
    static constexpr std::uint32_t icon_hidden = 0x40000002;

    // The weather picture's vertical value, in pixels of its 0 to 622 range: 610 as loaded; while the radar
    // runs it falls by a tenth a update (the picture moves down a pixel every 10 updates) and starts again
    // from 610 when a step would reach zero or below, so it stays in (0, 610]. While off it stands. Its
    // horizontal value is the whole part of a variable that names no host variable and holds 0: 0.
    static constexpr double scroll_start = 610.0;
    static constexpr double scroll_step = 0.1;
    static constexpr double horizontal = 0.0;

    // The radar as the clicks on the OFF button and the updates leave it.
    struct Radar {
        bool off = true;       // as loaded
        bool clicked = false;  // until the first click the pushed-in button shows although the radar is off
        double scroll = scroll_start;

        void click() {
            off = !off;
            clicked = true;
        }
        // The vertical value an update shows.
        double update() {
            if (!off) {
                scroll -= scroll_step;
                if (scroll <= 0.0) scroll = scroll_start;
            }
            return scroll;
        }
        bool cover_shown() const { return off; }
        bool pressed_button_shown() const { return !clicked || !off; }
    };

    // What install and kill ask of the host, in order: the list goes before the elements at kill, so that
    // no click reaches the gauge once its elements are gone.
    static constexpr const char* install_calls[] = {"install_elements", "install_mouse_rects",
                                                    "register_mouse_rects"};
    static constexpr const char* kill_calls[] = {"unregister_mouse_rects", "kill_elements"};
};

}  // namespace weatherradar
