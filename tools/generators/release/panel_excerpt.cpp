// panel_excerpt: writes the sample panel.cfg lines of the release, one for every gauge of the shipped modules
// at its natural size (the size of its background picture, read from the module itself), laid out in rows.
#include <algorithm>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "tools/common/cli.h"

namespace {

// The window the sample lays the gauges out in: rows no wider than this, gauges and rows this far apart.
constexpr int WINDOW_WIDTH = 800;
constexpr int GAP = 10;

struct Placed {
    std::string module;  // the file name without ".gau"
    std::string title;
    int x = 0, y = 0, width = 0, height = 0;
};

std::vector<Placed> read_gauges(const std::vector<std::string>& paths) {
    std::vector<Placed> gauges;
    for (const std::string& path : paths) {
        standin::Host host;
        auto module = standin::Module::load(host, path);
        for (std::size_t i = 0; i < module->gauge_headers().size(); ++i) {
            standin::Gauge gauge = module->gauge(i);
            gauge.install();
            const auto [width, height] = gauge.size();
            gauge.kill();
            gauges.push_back(
                {std::filesystem::path(path).stem().string(), gauge.header().title, 0, 0, width, height});
        }
    }
    return gauges;
}

// A module's companion gauges follow the gauge they belong to: a title that begins with another gauge's title
// of the same module ("dme1vol", "dme1") comes right after it, so that each switch sits beside its head.
void group_companions(std::vector<Placed>& gauges) {
    std::vector<Placed> grouped;
    std::vector<bool> taken(gauges.size(), false);
    auto companion_of = [](const Placed& gauge, const Placed& owner) {
        return gauge.module == owner.module && gauge.title.size() > owner.title.size() &&
               gauge.title.starts_with(owner.title);
    };
    for (std::size_t i = 0; i < gauges.size(); ++i) {
        if (taken[i]) continue;
        grouped.push_back(gauges[i]);
        taken[i] = true;
        for (std::size_t j = i + 1; j < gauges.size(); ++j)
            if (!taken[j] && companion_of(gauges[j], gauges[i])) {
                grouped.push_back(gauges[j]);
                taken[j] = true;
            }
    }
    gauges = std::move(grouped);
}

// Left to right in the modules' order, a new row when the next gauge would pass the window's width.
std::pair<int, int> lay_out(std::vector<Placed>& gauges) {
    int x = GAP, y = GAP, row_height = 0, widest = 0;
    for (Placed& gauge : gauges) {
        if (x > GAP && x + gauge.width + GAP > WINDOW_WIDTH) {
            x = GAP;
            y += row_height + GAP;
            row_height = 0;
        }
        gauge.x = x;
        gauge.y = y;
        x += gauge.width + GAP;
        row_height = std::max(row_height, gauge.height);
        widest = std::max(widest, x);
    }
    return {widest, y + row_height + GAP};
}

std::string excerpt(const std::vector<Placed>& gauges, std::pair<int, int> window) {
    std::string text =
        "; K80 cockpit gauges: a sample panel window of an aircraft's panel.cfg that places every gauge of\n"
        "; this release at its natural size.\n"
        ";\n"
        ";   gaugeNN=MODULE!TITLE, X, Y, WIDTH, HEIGHT\n"
        ";\n"
        "; MODULE is the .gau file in the simulator's Gauges folder without \".gau\", TITLE the gauge's "
        "title\n"
        "; in it, written exactly as here. X and Y place the gauge's top-left corner in the window, WIDTH "
        "and\n"
        "; HEIGHT give its size. The sizes are the gauges' own pixels in a window whose size_mm is the size\n"
        "; of its background picture in pixels. To put the gauges on a panel of your own, copy the gaugeNN\n"
        "; lines into its [WindowNN] section, number them on from the gauges already there, and move them\n"
        "; where you want them.\n"
        "\n"
        "[Window Titles]\n"
        "Window00=K80 gauges\n"
        "\n"
        "[Window00]\n";
    text += "size_mm=" + std::to_string(window.first) + "," + std::to_string(window.second) + "\n";
    text += "visible=1\n";
    for (std::size_t i = 0; i < gauges.size(); ++i) {
        const Placed& gauge = gauges[i];
        char number[16];
        std::snprintf(number, sizeof number, "%02zu", i);
        text += "gauge" + std::string(number) + "=" + gauge.module + "!" + gauge.title + ", " +
                std::to_string(gauge.x) + ", " + std::to_string(gauge.y) + ", " +
                std::to_string(gauge.width) + ", " + std::to_string(gauge.height) + "\n";
    }
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine command("panel_excerpt",
                             "Writes the release's sample panel.cfg lines: every gauge of the modules at its "
                             "natural size, laid out in rows.");
    std::string out_path;
    std::vector<std::string> modules;
    command.app()
        .add_option("out", out_path, "the file to write")
        ->type_name("OUT")
        ->required()
        ->check(cli::not_empty("a file name"));
    command.app()
        .add_option("modules", modules, "the shipped modules, in the order of the panel")
        ->type_name("MODULE.gau")
        ->required()
        ->check(cli::existing_file("module"));
    if (const auto status = command.parse_or_exit({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    try {
        std::vector<Placed> gauges = read_gauges(modules);
        group_companions(gauges);
        const auto window = lay_out(gauges);
        std::ofstream out(out_path, std::ios::binary | std::ios::trunc);
        out << excerpt(gauges, window);
        out.close();
        if (!out) throw std::runtime_error("cannot write " + out_path);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "panel_excerpt: %s\n", error.what());
        return 1;
    }
    return 0;
}
