// The workbench's back end inside the browser: the panel that `gaugeview worker` runs for the workbench's
// server, run here in the page's own memory by the same panel and worker code. The page hands it the panel
// configuration's text and then the worker's command lines, one at a time; each answer is what the worker
// writes for it: record lines and picture bytes (RGBA, top row first), ending with the line "done".
#include <emscripten/emscripten.h>

#include <exception>
#include <memory>
#include <sstream>
#include <string>

#include "host/loader/linked_module.h"
#include "panel.h"
#include "panel_config.h"
#include "tools/common/worker_protocol.h"
#include "worker.h"

// The page carries the bitmaps inside it, in this folder of its memory file system.
const char* standin::linked_bitmaps_folder() {
    return "/bitmaps";
}

namespace {

namespace protocol = worker_protocol;

std::unique_ptr<gaugeview::Panel> panel;
std::string answer;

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
        panel = std::make_unique<gaugeview::Panel>(gaugeview::parse_panel_config(config), "");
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

// The bytes of the last answer, as many as the call returned.
EMSCRIPTEN_KEEPALIVE const char* workbench_answer() {
    return answer.data();
}

}  // extern "C"
