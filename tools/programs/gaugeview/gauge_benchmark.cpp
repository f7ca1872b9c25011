// What a frame of each gauge costs the host stand-in in its busiest state, in units of the cheapest possible
// frame: a plain copy of the gauge's picture. A frame is what the panel does at every update: the tick
// counter steps on, the host variables move, the gauge is updated, generated and drawn, and its picture is
// brought up to date (drawn again only when something it shows changed). Both costs are the benchmark's own
// CPU time, measured in alternating rounds of the same run, so that a machine shared with other work moves
// both alike; the ratio is what counts, also under an emulator.
// `gauge_benchmark --help` tells how to run it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "host/render/frame.h"
#include "host/render/render.h"
#include "tools/common/cli.h"
#include "tools/programs/gaugeview/measured_modules.h"

namespace {

// The most a frame may cost, in copies of its picture, in any gauge's busiest state.
constexpr double GOAL_COPIES_PER_FRAME = 10.0;

// Host variables the busy states move.
constexpr std::int32_t AIRSPEED = 61;           // knots
constexpr std::int32_t VERTICAL_SPEED = 65;     // 256ths of a metre a second
constexpr std::int32_t AIR_TEMPERATURE = 350;   // units of 256 degrees Celsius
constexpr std::int32_t DME_POWER = 773;         // 1 on
constexpr std::int32_t DME1_DISTANCE = 31;      // nautical miles
constexpr std::int32_t DME1_GROUND_SPEED = 32;  // knots
constexpr std::int32_t DME2_DISTANCE = 35;
constexpr std::int32_t DME2_GROUND_SPEED = 36;

// CPU time this thread has used, in seconds.
double cpu_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

// A host variable that moves at every update: from `low` by `step`, turning back at `high` and at `low`.
struct Sweep {
    std::int32_t token;
    double low, high, step;
    double at(long update) const {
        const long steps = static_cast<long>(std::floor((high - low) / step));
        const long place = update % (2 * steps);
        return low + step * static_cast<double>(place <= steps ? place : 2 * steps - place);
    }
};

struct Click {
    int x, y;
};

// One busy state of a gauge: host variables set once, clicks after install, and host variables that move at
// every update.
struct BusyState {
    std::string title;
    std::string state;  // what the gauge shows, for the table
    std::vector<std::pair<std::int32_t, double>> tokens;
    std::vector<Click> clicks;
    std::vector<Sweep> sweeps;
};

// The states measured: each gauge at its busiest, where its picture changes at every update or as often as
// the gauge lets it; the DME heads also standing still with their windows lit.
std::vector<BusyState> busy_states() {
    const Click mode = {150, 160}, radar_off_button = {20, 55}, switch_on = {24, 15};
    std::vector<BusyState> states = {
        {.title = "K80 ASI", .state = "needle sweeping 0-260 kt", .sweeps = {{AIRSPEED, 0, 270, 0.7}}},
        {.title = "WLM K80 VSI",
         .state = "needle sweeping +-6000 fpm",
         .sweeps = {{VERTICAL_SPEED, -8000, 8000, 37}}},
        {.title = "WLM K80 Temp gauge",
         .state = "needle sweeping +-60 C",
         .sweeps = {{AIR_TEMPERATURE, -0.25, 0.25, 0.0011}}},
        {.title = "Harlan RDR-40 Weather Radar", .state = "on, weather moving", .clicks = {radar_off_button}},
    };
    struct Dme {
        const char* title;
        const char* switch_title;
        std::int32_t distance, ground_speed;
    };
    for (const Dme dme : {Dme{"dme1", "dme1vol", DME1_DISTANCE, DME1_GROUND_SPEED},
                          Dme{"dme2", "dme2vol", DME2_DISTANCE, DME2_GROUND_SPEED}}) {
        const std::vector<std::pair<std::int32_t, double>> powered = {
            {DME_POWER, 1}, {dme.distance, 25.7}, {dme.ground_speed, 150.4}};
        const std::vector<Sweep> moving = {{dme.distance, 5, 99.9, 0.1}, {dme.ground_speed, 60, 400, 1}};
        states.push_back(
            {.title = dme.title, .state = "KTS, standing", .tokens = powered, .clicks = {mode, mode}});
        states.push_back({.title = dme.title,
                          .state = "MIN, both texts moving",
                          .tokens = powered,
                          .clicks = {mode},
                          .sweeps = moving});
        states.push_back({.title = dme.title,
                          .state = "KTS, both texts moving",
                          .tokens = powered,
                          .clicks = {mode, mode},
                          .sweeps = moving});
        // The switch sends its event at every update.
        states.push_back({.title = dme.switch_title, .state = "on", .clicks = {switch_on}});
    }
    return states;
}

volatile unsigned copy_sink = 0;

struct Figures {
    double frame_seconds = 0;    // CPU time of one frame
    double drawing_seconds = 0;  // CPU time of a frame whose whole picture is drawn again
    double copy_seconds = 0;     // CPU time of one copy of the picture
    double drawn_share = 0;      // frames whose picture was drawn again, in part or whole
    int width = 0, height = 0;
    bool kept_right = true;  // the picture kept at the end is the one a fresh drawing gives
};

// Frames, frames that draw the whole picture again (as the first does, or one after the light changed), and
// copies, in alternating rounds of about `round` CPU seconds each until `seconds` have passed; each figure is
// the median of its rounds.
Figures measure(standin::Host& host, standin::Gauge gauge, const BusyState& busy, double seconds) {
    gauge.install();
    gauge.initialize();
    for (const auto& [token, value] : busy.tokens) host.set_token(token, value);
    standin::Frame frame;
    long update = 0;
    auto one_frame = [&] {
        host.advance_tick();
        for (const Sweep& sweep : busy.sweeps) host.set_token(sweep.token, sweep.at(update));
        ++update;
        gauge.update();
        gauge.generate(0);
        gauge.draw();
        frame.update(host.tree(gauge.root()), standin::Light::day);
    };
    // Settle: the first frames draw the picture and take the clicks.
    one_frame();
    for (const Click click : busy.clicks) {
        gauge.click(click.x, click.y);
        one_frame();
    }
    for (int i = 0; i < 20; ++i) one_frame();
    std::uint64_t drawn = 0;

    const standin::Picture& picture = frame.picture();
    std::vector<standin::Rgba> copy(picture.pixels.size());
    unsigned checksum = 0;
    auto one_copy = [&] {
        std::memcpy(copy.data(), picture.pixels.data(), copy.size() * sizeof(standin::Rgba));
        checksum += copy[checksum % copy.size()].alpha;
    };

    // A round runs its work in batches until it has taken `round` seconds; returns seconds a run.
    constexpr double round = 0.05;
    auto timed = [&](const std::function<void()>& work) {
        long runs = 0;
        const double start = cpu_seconds();
        for (;;) {
            for (int i = 0; i < 8; ++i) work();
            runs += 8;
            const double used = cpu_seconds() - start;
            if (used >= round) return used / static_cast<double>(runs);
        }
    };
    long counted_frames = 0;
    std::vector<double> frames, drawings, copies;
    const double start = cpu_seconds();
    while (cpu_seconds() - start < seconds || frames.size() < 3) {
        const long updates_before = update;
        const std::uint64_t drawings_before = frame.drawings();
        frames.push_back(timed(one_frame));
        counted_frames += update - updates_before;
        drawn += frame.drawings() - drawings_before;
        drawings.push_back(timed([&] {
            frame.forget();
            one_frame();
        }));
        copies.push_back(timed(one_copy));
    }
    copy_sink = checksum;  // keeps the copies from being optimised away
    const standin::Picture fresh = standin::render(host, gauge, standin::Light::day);
    const bool kept_right = fresh.width == picture.width && fresh.pixels == picture.pixels;
    gauge.kill();

    auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    return {.frame_seconds = median(frames),
            .drawing_seconds = median(drawings),
            .copy_seconds = median(copies),
            .drawn_share = static_cast<double>(drawn) / static_cast<double>(counted_frames),
            .width = picture.width,
            .height = picture.height,
            .kept_right = kept_right};
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine command(
        "gauge_benchmark",
        "What a frame of each gauge of the modules costs in its busiest state, in CPU time and in "
        "copies of its picture, beside the goal.");
    double seconds = 1.0;
    auto& app = command.app();
    app.add_option("--seconds", seconds, "how long each measurement runs (default 1)")
        ->type_name("S")
        ->check(cli::real_number(0.01, 3600));
    const gaugeview::MeasuredModules module_arguments(command);
    if (const auto status = command.parse_or_exit({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    const auto modules = module_arguments.modules();  // path, bitmaps
    std::printf(
        "%.1f s of CPU time a state, frames and picture copies in alternating rounds; under an emulator the\n"
        "times are the emulator's, the copies per frame still hold\n",
        seconds);
    std::printf("%-29s %-26s %-9s %6s %13s %13s %13s %6s\n", "gauge", "state", "pixels", "drawn",
                "us CPU/frame", "copies/frame", "whole redraw", "goal");
    const std::vector<BusyState> states = busy_states();
    int missed = 0, measured = 0;
    try {
        for (const auto& [path, folder] : modules) {
            std::vector<std::string> titles;
            {
                standin::Host host;
                titles = standin::Module::load(host, path, folder)->titles();
            }
            for (const std::string& title : titles) {
                bool any = false;
                for (const BusyState& busy : states) {
                    if (busy.title != title) continue;
                    any = true;
                    // Each state starts from a fresh instance: a module keeps its gauges' state.
                    standin::Host host;
                    auto module = standin::Module::load(host, path, folder);
                    const Figures figures = measure(host, module->gauge(title), busy, seconds);
                    const double copies = figures.frame_seconds / figures.copy_seconds;
                    const double drawing = figures.drawing_seconds / figures.copy_seconds;
                    const bool met = std::max(copies, drawing) <= GOAL_COPIES_PER_FRAME;
                    missed += !met, ++measured;
                    const std::string quoted = "\"" + title + "\"";
                    const std::string size =
                        std::to_string(figures.width) + " x " + std::to_string(figures.height);
                    std::printf("%-29s %-26s %-9s %5.0f%% %13.1f %13.1f %13.1f %3s %.0f%s\n", quoted.c_str(),
                                busy.state.c_str(), size.c_str(), 100 * figures.drawn_share,
                                figures.frame_seconds * 1e6, copies, drawing, "<=", GOAL_COPIES_PER_FRAME,
                                met ? "" : "  MISSED");
                    if (!figures.kept_right) {
                        std::printf("  the picture kept is not the gauge's picture\n");
                        ++missed;
                    }
                    std::fflush(stdout);
                }
                if (!any)
                    std::printf("%-29s has no busy state here; not measured\n",
                                ("\"" + title + "\"").c_str());
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "gauge_benchmark: " << error.what() << "\n";
        return 1;
    }
    std::printf("%d of %d states within the goal of %.0f copies a frame\n", measured - missed, measured,
                GOAL_COPIES_PER_FRAME);
    return 0;
}
