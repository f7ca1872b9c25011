/*
 * Serves a panel to the workbench's server over standard input and output, one command per line.
 * After argument parsing it reads the configuration, optionally writes the gauge palette, and
 * builds the Panel. It then writes a start report (windows, gauges, configuration errors, named
 * variables and token readers) ending in a done record. Each command line that follows gets its
 * records and then a done record. A failure becomes a fail record before the done instead of
 * ending the worker. Update and click write the tick first, then the gauges that stopped, then the
 * rest of the report.
 */
#include "worker.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "expectation.h"
#include "gaugeview.h"
#include "panel.h"
#include "steps.h"
#include "tools/common/cli.h"
#include "tools/common/worker_protocol.h"

namespace gaugeview {
namespace {

namespace fs = std::filesystem;
namespace protocol = worker_protocol;
using protocol::Command;
using protocol::Record;

// A value worker_protocol cannot read becomes a UsageError, which answer_panel_command turns into
// a fail record.
int whole(const std::string& text) {
    const auto value = protocol::number<int>(text);
    if (!value) throw UsageError("\"" + text + "\" is not a whole number");
    return *value;
}

double real(const std::string& text) {
    const auto value = protocol::number<double>(text);
    if (!value) throw UsageError("\"" + text + "\" is not a number");
    return *value;
}

// Writes the tokens read, key events, sounds and pictures, in that order. A picture record gives
// the byte count, pixels.size() times sizeof(standin::Rgba), and the raw pixels follow it at once,
// with no newline after them.
void write_report(const PanelReport& report, std::ostream& out) {
    for (const auto& [token, gauge] : report.tokens_read)
        out << protocol::line<Record::token>(token, gauge) << "\n";
    for (const KeyEvent& key : report.keys)
        out << protocol::line<Record::key>(key.gauge, key.event, key.value) << "\n";
    for (const PlayedSound& sound : report.sounds)
        out << protocol::line<Record::sound>(sound.gauge, sound.path) << "\n";
    for (const auto& [gauge, picture] : report.pictures) {
        const std::size_t bytes = picture.pixels.size() * sizeof(standin::Rgba);
        out << protocol::line<Record::picture>(gauge, picture.width, picture.height, bytes) << "\n";
        out.write(reinterpret_cast<const char*>(picture.pixels.data()), static_cast<std::streamsize>(bytes));
    }
}

// Each gauge that stopped during this report is written with the reason the panel keeps for it.
void write_stopped(const Panel& panel, const PanelReport& report, std::ostream& out) {
    for (int gauge : report.stopped)
        out << protocol::line<Record::stopped>(gauge, panel.gauges()[gauge].stopped) << "\n";
}

void write_start(const Panel& panel, std::ostream& out) {
    for (const PanelWindow& window : panel.windows())
        out << protocol::line<Record::window>(window.id, window.title) << "\n";
    // The index i written here is the number that later click, hover and shown commands use to
    // name the gauge.
    for (std::size_t i = 0; i < panel.gauges().size(); ++i) {
        const PlacedGauge& gauge = panel.gauges()[i];
        const PanelPlacement& placed = gauge.placement;
        out << protocol::line<Record::gauge>(i, placed.line, placed.window, placed.x, placed.y, gauge.width,
                                             gauge.height, gauge.background_width, gauge.background_height,
                                             placed.module, gauge.title)
            << "\n";
        out << protocol::line<Record::sizemm>(i, gauge.size_x_mm) << "\n";
    }
    for (const PanelLineError& error : panel.errors())
        out << protocol::line<Record::error>(error.line, error.text) << "\n";
    for (const auto& [name, gauge] : panel.named_vars())
        out << protocol::line<Record::var>(name, panel.named_var(name).value_or(0), gauge) << "\n";
    for (const auto& [token, readers] : panel.tokens())
        for (int gauge : readers) out << protocol::line<Record::token>(token, gauge) << "\n";
}

// Accepts any placed gauge, whether it is running or stopped.
int gauge_index(const Panel& panel, const std::string& text) {
    const int gauge = whole(text);
    if (gauge < 0 || gauge >= static_cast<int>(panel.gauges().size()))
        throw UsageError("no gauge " + text + " on the panel");
    return gauge;
}

// The tick token's value is cast to a 64-bit integer, so any fraction is cut off.
std::string tick_line(const Panel& panel) {
    return protocol::line<Record::tick>(static_cast<std::int64_t>(panel.token(standin::TICK_TOKEN)));
}

// Carries out one command line; false once the panel is to close.
bool command(Panel& panel, const std::string& line, std::ostream& out) {
    protocol::Message<Command> message;
    try {
        message = protocol::parse<Command>(line);
    } catch (const protocol::ProtocolError& error) {
        // Protocol errors are rewrapped so that, like every other failure, they end as a fail
        // record.
        throw UsageError(error.what());
    }
    const std::vector<std::string>& fields = message.fields;
    switch (message.kind) {
        case Command::update: {
            const PanelReport report = panel.update();
            out << tick_line(panel) << "\n";
            write_stopped(panel, report, out);
            write_report(report, out);
            break;
        }
        case Command::click: {
            const int gauge = gauge_index(panel, fields[0]);
            const int x = whole(fields[1]), y = whole(fields[2]);
            // The area's flags, read before its handler runs: MOUSE_BIT21 beside the click asks the host to
            // call the handler again for as long as the button is held.
            const standin::Hover area = panel.hover(gauge, x, y);
            const bool repeats = area.row != nullptr && (area.row->mouse_flags & gauge::MOUSE_BIT21) != 0;
            const PanelReport report = panel.click(gauge, x, y);
            out << tick_line(panel) << "\n";
            out << protocol::line<Record::clicked>(report.handled) << "\n";
            // A click only repeats when a handler took it, even if the area asks for repeats.
            out << protocol::line<Record::repeats>(report.handled && repeats) << "\n";
            write_stopped(panel, report, out);
            write_report(report, out);
            break;
        }
        case Command::hover: {
            const int gauge = gauge_index(panel, fields[0]);
            const standin::Hover shown = panel.hover(gauge, whole(fields[1]), whole(fields[2]));
            // The row is written as its index in the gauge's mouse list, taken by pointer
            // difference, or -1 when no area is under the point.
            const long row =
                shown.row != nullptr ? static_cast<long>(shown.row - panel.mouse_list(gauge)) : -1;
            out << protocol::line<Record::hover>(std::string(standin::cursor_name(shown.cursor)),
                                                 shown.help_id, row)
                << "\n";
            break;
        }
        case Command::set: {
            const int token = whole(fields[0]);
            const double value = real(fields[1]);
            // The value is checked before the panel sees it; a problem becomes a fail record.
            if (std::string problem = protocol::set_value_problem(token, value); !problem.empty())
                throw UsageError(problem);
            panel.set_token(token, value);
            break;
        }
        case Command::shown: {
            // A gauge that is not running writes no shown records.
            const standin::Gauge* running = panel.running(gauge_index(panel, fields[0]));
            if (running != nullptr)
                for (const std::string& stated : stated_expectations(*running))
                    out << protocol::line<Record::shown>(stated) << "\n";
            break;
        }
        case Command::var:
            panel.set_named_var(fields[0], whole(fields[1]));
            break;
        case Command::light:
            if (fields[0] != "day" && fields[0] != "night")
                throw UsageError("expected light day or light night");
            panel.set_light(fields[0] == "night" ? standin::Light::night : standin::Light::day);
            break;
        case Command::quit:
            // answer_panel_command still writes the done record for quit.
            return false;
    }
    return true;
}

}  // namespace

void write_palette(const fs::path& gauges_dir, std::ostream& out) {
    for (const PaletteGauge& gauge : gauge_palette(gauges_dir))
        out << protocol::line<Record::palette>(gauge.module, gauge.title, gauge.size_x_mm, gauge.width,
                                               gauge.height)
            << "\n";
}

// Writes the same start report that run_worker writes, for use outside this file.
void write_panel_start(const Panel& panel, std::ostream& out) {
    write_start(panel, out);
}

// Any std::exception becomes a fail record, and going_on stays true, so the worker keeps serving.
// For example, "click 9 1 1" on a three-gauge panel gives fail "no gauge 9 on the panel", then
// done.
bool answer_panel_command(Panel& panel, const std::string& line, std::ostream& out) {
    bool going_on = true;
    try {
        going_on = command(panel, line, out);
    } catch (const std::exception& error) {
        out << protocol::line<Record::fail>(std::string(error.what())) << "\n";
    }
    out << protocol::line<Record::done>() << "\n";
    return going_on;
}

int run_worker(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err) {
    cli::CommandLine arguments(
        "gaugeview worker",
        "Runs the panel a configuration places for the workbench's server, which speaks to "
        "it one command a line over standard input and output.");
    std::string config_path, gauges;
    arguments.app()
        .add_option("panel_configuration", config_path, "the panel.cfg whose gauges to run")
        ->type_name("PANEL_CONFIG")
        ->required()
        ->check(cli::existing_file("panel configuration"));
    arguments.when_missing(arguments.app()
                               .add_option("--gauges", gauges, "the folder of the .gau files")
                               ->type_name("DIR")
                               ->required()
                               ->check(cli::existing_folder("gauges folder")),
                           "no gauges folder given: add --gauges DIR");
    bool palette = false;
    arguments.app().add_flag("--palette", palette,
                             "first list every gauge of every module in the gauges folder, each loaded apart "
                             "from the panel");
    // The arguments come as the command line gave them, the command's name first.
    const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    // The command's own word was dropped above, so only the options are parsed; a status means the
    // run ends here with that exit code.
    if (const auto status = arguments.parse_or_exit(rest, out, err)) return *status;
    std::ifstream file(config_path, std::ios::binary);
    if (!file) {
        err << "gaugeview worker: " << config_path << ": cannot be read\n";
        // This error goes to err and happens before any protocol output.
        return EXIT_FAILED;
    }
    std::ostringstream text;
    text << file.rdbuf();

    // The modules are loaded for the list in a host of their own, which is gone before the panel's starts.
    if (palette) write_palette(gauges, out);
    Panel panel(parse_panel_config(text.str()), gauges);
    write_start(panel, out);
    // std::endl flushes, so the server sees the start report before the worker waits for its first
    // command.
    out << protocol::line<Record::done>() << std::endl;
    for (std::string line; std::getline(in, line);) {
        // Strips the '\r' of CRLF input. A blank line is skipped without a done record, so the
        // server must not send one and wait for an answer.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        const bool going_on = answer_panel_command(panel, line, out);
        // Flushes after each answer so that the server, reading up to done, never waits on
        // buffered output.
        out.flush();
        if (!going_on) break;
    }
    // Quit and end of input both end the worker successfully.
    return EXIT_OK;
}

}  // namespace gaugeview
