#include "worker.h"

#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gaugeview.h"
#include "panel.h"
#include "steps.h"
#include "tools/common/cli.h"

namespace gaugeview {
namespace {

namespace fs = std::filesystem;

// A field holds no tab and no line end.
std::string field(std::string text) {
    for (char& c : text)
        if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    return text;
}

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

int whole(const std::string& text) {
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw UsageError("\"" + text + "\" is not a whole number");
    return value;
}

double real(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size())
        throw UsageError("\"" + text + "\" is not a number");
    return value;
}

void write_report(const PanelReport& report, std::ostream& out) {
    for (const auto& [token, gauge] : report.tokens_read) out << "token\t" << token << "\t" << gauge << "\n";
    for (const KeyEvent& key : report.keys)
        out << "key\t" << key.gauge << "\t" << key.event << "\t" << key.value << "\n";
    for (const PlayedSound& sound : report.sounds)
        out << "sound\t" << sound.gauge << "\t" << field(sound.path) << "\n";
    for (const auto& [gauge, picture] : report.pictures) {
        const std::size_t bytes = picture.pixels.size() * sizeof(standin::Rgba);
        out << "picture\t" << gauge << "\t" << picture.width << "\t" << picture.height << "\t" << bytes
            << "\n";
        out.write(reinterpret_cast<const char*>(picture.pixels.data()), static_cast<std::streamsize>(bytes));
    }
}

void write_stopped(const Panel& panel, const PanelReport& report, std::ostream& out) {
    for (int gauge : report.stopped)
        out << "stopped\t" << gauge << "\t" << field(panel.gauges()[gauge].stopped) << "\n";
}

void write_start(const Panel& panel, std::ostream& out) {
    for (const PanelWindow& window : panel.windows())
        out << "window\t" << field(window.id) << "\t" << field(window.title) << "\n";
    for (std::size_t i = 0; i < panel.gauges().size(); ++i) {
        const PlacedGauge& gauge = panel.gauges()[i];
        const PanelPlacement& placed = gauge.placement;
        out << "gauge\t" << i << "\t" << placed.line << "\t" << field(placed.window) << "\t" << placed.x
            << "\t" << placed.y << "\t" << gauge.width << "\t" << gauge.height << "\t"
            << gauge.background_width << "\t" << gauge.background_height << "\t" << field(placed.module)
            << "\t" << field(gauge.title) << "\n";
    }
    for (const PanelLineError& error : panel.errors())
        out << "error\t" << error.line << "\t" << field(error.text) << "\n";
    for (const auto& [name, gauge] : panel.named_vars())
        out << "var\t" << field(name) << "\t" << panel.named_var(name).value_or(0) << "\t" << gauge << "\n";
    for (const auto& [token, readers] : panel.tokens())
        for (int gauge : readers) out << "token\t" << token << "\t" << gauge << "\n";
}

int gauge_index(const Panel& panel, const std::string& text) {
    const int gauge = whole(text);
    if (gauge < 0 || gauge >= static_cast<int>(panel.gauges().size()))
        throw UsageError("no gauge " + text + " on the panel");
    return gauge;
}

// Carries out one command line; false once the panel is to close.
bool command(Panel& panel, const std::string& line, std::ostream& out) {
    const auto fields = split_tabs(line);
    const std::string& name = fields[0];
    auto expect = [&](std::size_t count, const char* form) {
        if (fields.size() != count) throw UsageError(std::string("expected ") + form);
    };
    if (name == "update") {
        expect(1, "update");
        const PanelReport report = panel.update();
        out << "tick\t" << static_cast<std::int64_t>(panel.token(standin::TICK_TOKEN)) << "\n";
        write_stopped(panel, report, out);
        write_report(report, out);
    } else if (name == "click") {
        expect(4, "click GAUGE X Y");
        const PanelReport report =
            panel.click(gauge_index(panel, fields[1]), whole(fields[2]), whole(fields[3]));
        out << "tick\t" << static_cast<std::int64_t>(panel.token(standin::TICK_TOKEN)) << "\n";
        out << "clicked\t" << (report.handled ? 1 : 0) << "\n";
        write_stopped(panel, report, out);
        write_report(report, out);
    } else if (name == "hover") {
        expect(4, "hover GAUGE X Y");
        const int gauge = gauge_index(panel, fields[1]);
        const standin::Hover shown = panel.hover(gauge, whole(fields[2]), whole(fields[3]));
        const long row = shown.row != nullptr ? static_cast<long>(shown.row - panel.mouse_list(gauge)) : -1;
        out << "hover\t" << standin::cursor_name(shown.cursor) << "\t" << shown.help_id << "\t" << row
            << "\n";
    } else if (name == "set") {
        expect(3, "set TOKEN VALUE");
        const int token = whole(fields[1]);
        if (token <= 0) throw UsageError("host variables are numbered from 1");
        panel.set_token(token, real(fields[2]));
    } else if (name == "var") {
        expect(3, "var NAME VALUE");
        panel.set_named_var(fields[1], whole(fields[2]));
    } else if (name == "light") {
        expect(2, "light day|night");
        if (fields[1] != "day" && fields[1] != "night") throw UsageError("expected light day or light night");
        panel.set_light(fields[1] == "night" ? standin::Light::night : standin::Light::day);
    } else if (name == "quit") {
        return false;
    } else {
        throw UsageError("unknown command \"" + name + "\"");
    }
    return true;
}

}  // namespace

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
    // The arguments come as the command line gave them, the command's name first.
    const std::vector<std::string> rest(args.empty() ? args.begin() : args.begin() + 1, args.end());
    if (const auto status = arguments.parse_or_exit(rest, out, err)) return *status;
    std::ifstream file(config_path, std::ios::binary);
    if (!file) {
        err << "gaugeview worker: " << config_path << ": cannot be read\n";
        return EXIT_FAILED;
    }
    std::ostringstream text;
    text << file.rdbuf();

    Panel panel(parse_panel_config(text.str()), gauges);
    write_start(panel, out);
    out << "done" << std::endl;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        bool going_on = true;
        try {
            going_on = command(panel, line, out);
        } catch (const std::exception& error) {
            out << "fail\t" << field(error.what()) << "\n";
        }
        out << "done" << std::endl;
        if (!going_on) break;
    }
    return EXIT_OK;
}

}  // namespace gaugeview
