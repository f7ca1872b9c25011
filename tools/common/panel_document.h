// A panel configuration file as a document that keeps every byte, and what the workbench reads from it.
//
//   [Window Titles]
//   Window00=Main panel
//
//   [Window00]
//   file=main.bmp                        the window's background bitmap, beside the configuration
//   size_mm=800,400                      the window's design space: every gauge's place and size below
//   visible=1                            0: the window is not open when the flight starts
//   gauge00=airspeed!K80 ASI, 10, 10                    at the gauge's default width (its size_x_mm)
//   gauge01=airtemp!WLM K80 Temp gauge, 320, 10, 120    120 units wide, height in proportion
//   gauge02=vertspeed!WLM K80 VSI, 450, 10, 100, 80     stretched to 100 x 80 units
//
// Section names and keys are read without regard to case; `//` and `;` start comments; every other key and
// section is the simulator's business: it is kept as it is and, inside a window, listed as not used here.
// A gauge line that cannot be used is reported with its line number, and the rest of the panel is read all
// the same. Lines end in CR LF, LF or CR alone, and a UTF-8 byte-order mark at the start is passed over: the
// simulator reads such files alike. A file in UTF-16 or UTF-32, or one without a line that places a gauge,
// is one error about the file as a whole.
//
// The document is the file's bytes cut into lines, each with its own line end. Changing a gauge's line,
// adding one or removing one touches that line alone; the bytes of a document without changes are the file.
// Plain C++ without calls to the system, so that every build that reads a panel can take it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace panel_file {

// A key of a window's section that the workbench does not use, such as position= or ident=.
struct UnusedKey {
    int line = 0;
    std::string key;  // as written
};

struct PanelWindow {
    std::string id;     // "00" for [Window00]
    std::string title;  // from [Window Titles], or "Window00"
    int line = 0;       // where its (first) section starts
    // size_mm=W,H: the design space in whose units the window's gauges are placed. A width alone leaves the
    // height to be found; a value that cannot be read leaves both unset and says why in size_problem.
    std::optional<int> size_width, size_height;
    int size_line = 0;  // 0: no size_mm line
    std::string size_problem;
    std::string file;     // the background bitmap's name, as file= gives it; empty for none
    int file_line = 0;    // 0: no file= line
    bool visible = true;  // visible=0 hides the window until the pilot opens it
    std::vector<UnusedKey> unused;
};

struct PanelPlacement {
    int line = 0;        // 1-based line of the gaugeNN line
    std::string window;  // the id of its window
    std::string key;     // "gauge00", in lower case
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

// Sizes and positions beyond this many units are taken for typing slips.
inline constexpr int MAX_PANEL_PIXELS = 16384;

// A gauge line's place and size, as an edit writes them: a width or height left out is left out of the line.
struct GaugePlace {
    int x = 0, y = 0;
    std::optional<int> width, height;
};

class PanelDocument {
  public:
    explicit PanelDocument(std::string_view bytes = {});

    // The file's bytes as they stand after the edits: without edits, the bytes it was made from.
    std::string bytes() const;
    // What the simulator and the workbench read from it.
    const PanelConfig& config() const { return config_; }

    int line_count() const { return static_cast<int>(lines_.size()); }
    // A line's text without its line end; line numbers start at 1.
    const std::string& line(int number) const;

    // Each edit throws std::invalid_argument, with nothing changed, when it cannot be made: no such gauge
    // line, no such window, a value that the line cannot hold.
    //
    // Writes the place and size into the gauge line at `number`, keeping its key, its module and title, its
    // spacing and whatever follows the size (a comment, extra fields).
    void place_gauge(int number, const GaugePlace& place);
    // Appends "gaugeNN=NAMES, x, y[, width[, height]]" to the window's section with the next free gaugeNN
    // key, after its last gauge line (or at the end of the section), in the file's own line end. Returns its
    // line.
    int add_gauge(const std::string& window, const std::string& names, const GaugePlace& place);
    // Removes the gauge line at `number`, line end and all.
    void remove_gauge(int number);

    // The next gaugeNN key free in the window: one past the highest number there, at least two digits.
    std::string next_gauge_key(const std::string& window) const;

  private:
    struct Line {
        std::string text;  // without its line end
        std::string end;   // "\r\n", "\n", "\r" or "" (the last line without one)
    };
    void read();
    const PanelPlacement& placement_at(int number) const;

    std::string mark_;  // a UTF-8 byte-order mark, kept as it was
    std::vector<Line> lines_;
    PanelConfig config_;
};

// The configuration as the simulator and the workbench read it.
PanelConfig parse_panel_config(std::string_view text);

// "module!title, x, y[, width[, height]]" for a gauge line's value, as an added line writes it.
std::string gauge_value(const std::string& names, const GaugePlace& place);

}  // namespace panel_file
