// A whole panel in the host stand-in: every gauge a panel configuration places, loaded from a gauges folder
// (each module once), installed, and run together as the simulator runs them: an update steps the tick
// counter (host variable 1) by one and updates, generates and draws every gauge. What each step changed is
// handed back: the pictures that look different now, the key events sent, the click sounds played and the
// host variables read for the first time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/calls/mouse_list.h"
#include "host/loader/module.h"
#include "host/render/render.h"
#include "panel_config.h"

namespace gaugeview {

struct PlacedGauge {
    PanelPlacement placement;
    std::string title;         // the gauge's own title (the module's only one when the line names none)
    int background_width = 0;  // the background bitmap, in which clicks are given
    int background_height = 0;
    int width = 0, height = 0;  // on the panel: the line's size, or the background's
    int size_x_mm = 0;          // the default width its header gives
    std::string stopped;        // why the gauge no longer runs; empty while it runs
};

// A gauge a module in the gauges folder offers, as a panel builder picks it to place.
struct PaletteGauge {
    std::string module;  // the file name without .gau
    std::string title;
    int size_x_mm = 0;
    int width = 0, height = 0;  // its background's pixels
};

// Every gauge of every module in the folder, modules by name. Each is loaded and installed in a host of its
// own, apart from any panel; a module or gauge that cannot be loaded or installed is left out.
std::vector<PaletteGauge> gauge_palette(const std::filesystem::path& gauges_dir);

struct KeyEvent {
    int gauge;
    std::uint32_t event;
    std::uint32_t value;
};

struct PlayedSound {
    int gauge;
    std::string path;  // as the gauge named it to the sound library, e.g. "Sound\K80tinytog.wav"
};

// What one step of the panel changed.
struct PanelReport {
    std::vector<std::pair<int, standin::Picture>> pictures;  // gauges that look different, with their picture
    std::vector<KeyEvent> keys;                              // in the order sent
    std::vector<PlayedSound> sounds;                         // plays the library answered with success
    std::vector<std::pair<std::int32_t, int>> tokens_read;   // (token, gauge) seen for the first time
    std::vector<int> stopped;                                // gauges that stopped in this step
    bool handled = false;                                    // click: a handler ran
};

class Panel {
  public:
    // Loads and installs every gauge the configuration places; a line that cannot be used becomes an error
    // and the rest of the panel runs.
    Panel(const PanelConfig& config, const std::filesystem::path& gauges_dir);
    ~Panel();
    Panel(const Panel&) = delete;
    Panel& operator=(const Panel&) = delete;

    const std::vector<PanelWindow>& windows() const { return windows_; }
    const std::vector<PlacedGauge>& gauges() const { return gauges_; }
    // The configuration's errors and the lines that could not be placed, by line.
    const std::vector<PanelLineError>& errors() const { return errors_; }
    // The host variables the gauges have read so far, each with the gauges that read it.
    const std::map<std::int32_t, std::set<int>>& tokens() const { return tokens_; }
    // The named variables the gauges registered, each with the gauge that did.
    const std::map<std::string, int>& named_vars() const { return named_vars_; }
    std::optional<std::int32_t> named_var(const std::string& name) const { return host_.named_var(name); }

    // One update of the whole panel.
    PanelReport update();
    // A left click at a pixel of a gauge's background, through the host's hit testing. Its effect shows at
    // the next update.
    PanelReport click(int gauge, int x, int y);
    // What the host shows over a pixel of a gauge's background.
    standin::Hover hover(int gauge, int x, int y) const;
    // The mouse list the host uses for a gauge now, or null.
    const gauge::MouseRect* mouse_list(int gauge) const;
    // A gauge as it runs, for what it shows; null for one that stopped or is not there.
    const standin::Gauge* running(int gauge) const;
    // The host the gauges run in.
    standin::Host& host() { return host_; }

    void set_token(std::int32_t token, double value) { host_.set_token(token, value); }
    double token(std::int32_t token) const { return host_.token(token); }
    // Throws a HostError for a name no gauge registered.
    void set_named_var(const std::string& name, std::int32_t value) { host_.set_named_var(name, value); }
    void set_light(standin::Light light) { light_ = light; }
    standin::Light light() const { return light_; }

  private:
    struct Running;
    struct Marks;

    void place(const PanelPlacement& placed, const std::filesystem::path& gauges_dir);
    standin::Module* module_for(const PanelPlacement& placed, const std::filesystem::path& gauges_dir);
    Marks marks();
    void collect(const Marks& since, int gauge, PanelReport& report);
    void forget_calls();
    void stop(int gauge, const std::string& why, PanelReport& report);
    void add_reader(std::int32_t token, int gauge, PanelReport* report);
    void picture_if_changed(int gauge, PanelReport& report);

    standin::Host host_;
    std::map<std::string, std::unique_ptr<standin::Module>> modules_;  // by lower-case module name
    std::map<std::string, std::string> module_errors_;                 // modules that could not be loaded
    std::vector<PanelWindow> windows_;
    std::vector<PlacedGauge> gauges_;
    std::vector<std::unique_ptr<Running>> running_;  // beside gauges_, null for a gauge that stopped
    std::vector<PanelLineError> errors_;
    std::map<std::int32_t, std::set<int>> tokens_;
    std::map<std::string, int> named_vars_;
    std::map<std::int32_t, std::string> sound_paths_;  // sound handles the library gave out, and their files
    standin::Light light_ = standin::Light::day;
};

}  // namespace gaugeview
