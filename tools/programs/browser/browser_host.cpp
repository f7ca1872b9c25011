// The workbench's back end inside the browser: the panel that `gaugeview worker` runs for the workbench's
// server, run here in the page's own memory by the same panel and worker code. The page hands it the panel
// configuration's text and then the worker's command lines, one at a time; each answer is what the worker
// writes for it: record lines and picture bytes (RGBA, top row first), ending with the line "done".
// Besides, in lines of the same form: the workbench's tables of host variables and key event names, and the
// open panel laid out in its windows' design units, as the workbench's server gives them to the page.
#include <emscripten/emscripten.h>

#include <exception>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "host/loader/linked_module.h"
#include "panel.h"
#include "panel_config.h"
#include "tools/common/panel_layout.h"
#include "tools/common/worker_protocol.h"
#include "tools/programs/workbench/host_variables.h"
#include "tools/programs/workbench/key_events.h"
#include "worker.h"

// The page carries the bitmaps inside it, in this folder of its memory file system.
const char* standin::linked_bitmaps_folder() {
    return "/bitmaps";
}

namespace {

namespace protocol = worker_protocol;

std::unique_ptr<gaugeview::Panel> panel;
panel_file::PanelConfig config_read;  // the open panel's configuration
std::string answer;

// One line of tab-separated fields: texts as one field each, numbers as the worker writes them.
template <class... Fields>
void write_line(std::ostream& out, const Fields&... fields) {
    bool first = true;
    const auto field = [&](const auto& value) {
        if (!first) out << '\t';
        first = false;
        using Field = std::decay_t<decltype(value)>;
        if constexpr (std::is_same_v<Field, bool>)
            out << (value ? 1 : 0);
        else if constexpr (std::is_arithmetic_v<Field>)
            out << protocol::number_text(value);
        else
            out << protocol::field_text(value);
    };
    (field(fields), ...);
    out << '\n';
}

void write_variable(std::ostream& out, const char* word, const workbench::HostVariable& known) {
    write_line(out, word, known.token, known.name, known.host_unit, known.pilot_unit, known.host_per_pilot,
               known.minimum, known.maximum, known.step, known.initial);
}

std::size_t finish(std::ostringstream& out) {
    out << protocol::line<protocol::Record::done>() << "\n";
    answer = std::move(out).str();
    return answer.size();
}

}  // namespace

extern "C" {

// Closes any panel open and opens the one this configuration text places; the answer holds the start
// records. Returns the answer's size in bytes.
EMSCRIPTEN_KEEPALIVE std::size_t workbench_open(const char* config) {
    std::ostringstream out;
    panel.reset();
    try {
        config_read = gaugeview::parse_panel_config(config);
        panel = std::make_unique<gaugeview::Panel>(config_read, "");
        gaugeview::write_panel_start(*panel, out);
    } catch (const std::exception& error) {
        panel.reset();
        out << protocol::line<protocol::Record::fail>(std::string(error.what())) << "\n";
    }
    return finish(out);
}

// Carries out one command line of the worker's protocol on the open panel; returns the answer's size. After
// "quit" the panel is closed.
EMSCRIPTEN_KEEPALIVE std::size_t workbench_command(const char* line) {
    std::ostringstream out;
    if (!panel) {
        out << protocol::line<protocol::Record::fail>(std::string("no panel is open")) << "\n";
        return finish(out);
    }
    bool going_on = true;
    try {
        going_on = gaugeview::run_panel_command(*panel, line, out);
    } catch (const std::exception& error) {
        out << protocol::line<protocol::Record::fail>(std::string(error.what())) << "\n";
    }
    if (!going_on) panel.reset();
    return finish(out);
}

// The workbench's tables: "variable TOKEN NAME HOST_UNIT PILOT_UNIT HOST_PER_PILOT MIN MAX STEP INITIAL" for
// each host variable it knows, "unknown ..." the same for any other, "keyname EVENT NAME" for each key event
// it names. Returns the answer's size.
EMSCRIPTEN_KEEPALIVE std::size_t workbench_tables() {
    std::ostringstream out;
    for (const workbench::HostVariable& known : workbench::HOST_VARIABLES)
        write_variable(out, "variable", known);
    write_variable(out, "unknown", workbench::UNKNOWN_HOST_VARIABLE);
    for (const workbench::KeyEventName& known : workbench::KEY_EVENT_NAMES)
        write_line(out, "keyname", known.event, known.name);
    return finish(out);
}

// The open panel laid out as the simulator does, in each window's design units (the windows' background
// bitmaps are not in the page, so their sizes come from size_mm or the gauges):
//   size WINDOW WIDTH HEIGHT GIVEN LINE SIZE_LINE VISIBLE     each window of the configuration
//   unused WINDOW LINE KEY                                   a key of its section the workbench does not use
//   box GAUGE X Y WIDTH HEIGHT GIVEN_WIDTH GIVEN_HEIGHT KEY  a placed gauge's box
//   warning LINE WINDOW GAUGE KIND TEXT                      a warning for the panel builder (GAUGE -1: none)
// Returns the answer's size.
EMSCRIPTEN_KEEPALIVE std::size_t workbench_layout() {
    std::ostringstream out;
    if (!panel) {
        out << protocol::line<protocol::Record::fail>(std::string("no panel is open")) << "\n";
        return finish(out);
    }
    const auto& placements = config_read.placements;
    const auto& gauges = panel->gauges();
    // Each gauge of the panel found by the line that placed it.
    std::vector<std::optional<panel_file::GaugeFacts>> facts(placements.size());
    std::vector<int> gauge_of(placements.size(), -1);
    for (std::size_t p = 0; p < placements.size(); ++p)
        for (std::size_t i = 0; i < gauges.size(); ++i)
            if (gauges[i].placement.line == placements[p].line) {
                facts[p] = panel_file::GaugeFacts{gauges[i].background_width, gauges[i].background_height,
                                                  gauges[i].size_x_mm};
                gauge_of[p] = static_cast<int>(i);
                break;
            }
    const std::vector<std::optional<panel_file::Background>> backgrounds(config_read.windows.size());
    const panel_file::Layout layout = panel_file::lay_out(config_read, facts, backgrounds);
    for (std::size_t w = 0; w < config_read.windows.size(); ++w) {
        const panel_file::PanelWindow& window = config_read.windows[w];
        const panel_file::WindowSize& size = layout.windows[w];
        write_line(out, "size", window.id, size.width, size.height, size.given, window.line, window.size_line,
                   window.visible);
        for (const panel_file::UnusedKey& key : window.unused)
            write_line(out, "unused", window.id, key.line, key.key);
    }
    for (std::size_t p = 0; p < placements.size(); ++p) {
        if (gauge_of[p] < 0) continue;
        const panel_file::GaugeBox& box = layout.gauges[p];
        write_line(out, "box", gauge_of[p], box.x, box.y, box.width, box.height, box.given_width,
                   box.given_height, placements[p].key);
    }
    for (const panel_file::LayoutWarning& warning : layout.warnings)
        write_line(out, "warning", warning.line, warning.window,
                   warning.placement >= 0 ? gauge_of[warning.placement] : -1, warning.kind, warning.text);
    return finish(out);
}

// The bytes of the last answer, as many as the call returned.
EMSCRIPTEN_KEEPALIVE const char* workbench_answer() {
    return answer.data();
}

}  // extern "C"
