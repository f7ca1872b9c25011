// The panel configuration as the simulator reads it, as far as placing gauges goes: [WindowNN] sections
// whose gaugeNN lines place a gauge by module file name and title at a position, optionally at a size.
//
//   [Window Titles]
//   Window00=Main panel
//
//   [Window00]
//   gauge00=airspeed!K80 ASI, 10, 10         the gauge at its own size
//   gauge01=airtemp!WLM K80 Temp gauge, 320, 10, 120       120 pixels wide, height in proportion
//   gauge02=vertspeed!WLM K80 VSI, 450, 10, 100, 80        stretched to 100 x 80
//
// Section names and keys are read without regard to case; `//` and `;` start comments; every other key and
// section is the simulator's business and is passed over. A gauge line that cannot be used is reported
// with its line number, and the rest of the panel is read all the same. Lines end in CR LF, LF or CR alone,
// and a UTF-8 byte-order mark at the start is passed over: the simulator reads such files alike. A file in
// UTF-16 or UTF-32, or one without a line that places a gauge, is one error about the file as a whole.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugeview {

struct PanelWindow {
    std::string id;     // "00" for [Window00]
    std::string title;  // from [Window Titles], or "Window00"
    int line = 0;       // where its section starts
};

struct PanelPlacement {
    int line = 0;        // 1-based line of the gaugeNN line
    std::string window;  // the id of its window
    std::string key;     // "gauge00"
    std::string module;  // the module file name without .gau
    std::string title;   // the gauge title; empty when the line names the module alone
    int x = 0, y = 0;
    std::optional<int> width, height;
};

struct PanelLineError {
    int line = 0;  // 0: the file as a whole
    std::string text;
};

struct PanelConfig {
    std::vector<PanelWindow> windows;
    std::vector<PanelPlacement> placements;  // in file order
    std::vector<PanelLineError> errors;      // lines that cannot be used, in file order
};

// Sizes and positions beyond this many pixels are taken for typing slips.
inline constexpr int MAX_PANEL_PIXELS = 16384;

PanelConfig parse_panel_config(std::string_view text);

}  // namespace gaugeview
