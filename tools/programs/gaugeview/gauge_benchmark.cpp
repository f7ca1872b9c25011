// How many update-and-draw cycles per second the host stand-in sustains for each gauge, with and without
// rendering the picture, beside the rate at which the same number of pixels is merely copied. The last
// column, copies per rendered cycle, is what a frame costs in units of the cheapest possible frame.
// `gauge_benchmark --help` tells how to run it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "host/render/render.h"
#include "tools/common/cli.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile unsigned copy_sink = 0;

// Runs `work` in growing batches until `seconds` have passed; returns runs per second.
template <class Work>
double rate(double seconds, Work&& work) {
    long runs = 0;
    long batch = 1;
    const auto start = Clock::now();
    for (;;) {
        for (long i = 0; i < batch; ++i) work();
        runs += batch;
        const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
        if (elapsed >= seconds) return runs / elapsed;
        batch *= 2;
    }
}

void measure(standin::Host& host, standin::Gauge gauge, double seconds) {
    gauge.install();
    gauge.initialize();
    auto cycle = [&] {
        gauge.update();
        gauge.generate(0);
        gauge.draw();
    };
    cycle();
    const double cycles = rate(seconds, cycle);
    const double rendered = rate(seconds, [&] {
        cycle();
        standin::render(host, gauge);
    });

    const standin::Picture picture = standin::render(host, gauge);
    std::vector<standin::Rgba> copy(picture.pixels.size());
    unsigned checksum = 0;
    const double copies = rate(seconds, [&] {
        std::memcpy(copy.data(), picture.pixels.data(), copy.size() * sizeof(standin::Rgba));
        checksum += copy[checksum % copy.size()].alpha;
    });
    copy_sink = checksum;  // keeps the copies from being optimised away
    gauge.kill();

    const std::string title = std::string("\"") + gauge.header().title + "\"";
    const std::string size = std::to_string(picture.width) + " x " + std::to_string(picture.height);
    std::printf("%-32s %-11s %14.0f %14.0f %14.0f %12.1f\n", title.c_str(), size.c_str(), cycles, rendered,
                copies, copies / rendered);
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine command(
        "gauge_benchmark",
        "How many update-and-draw cycles a second the host stand-in sustains for each gauge "
        "of the modules, with and without rendering the picture, beside the rate of merely "
        "copying its pixels.");
    double seconds = 1.0;
    std::string bitmaps;
    auto& app = command.app();
    app.add_option("--seconds", seconds, "how long each measurement runs (default 1)")
        ->type_name("S")
        ->check(cli::real_number(0.01, 3600));
    const CLI::Option* folders =
        app.add_option("--bitmaps", "the folder of the NNNN.bmp files of the .so modules after it")
            ->type_name("DIR")
            ->take_all()
            ->check(cli::existing_folder("folder of bitmaps"));
    // Declared last, so that a malformed option is said before a missing file.
    std::vector<std::string> paths;
    const CLI::Option* files = app.add_option("modules", paths, "the modules to measure, every gauge of each")
                                   ->type_name("MODULE.gau|MODULE.so")
                                   ->required()
                                   ->check(cli::existing_file("module"));
    if (const auto status = command.parse_or_exit({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    std::vector<std::pair<std::string, std::string>> modules;  // path, bitmaps
    for (const auto& [option, value] : command.in_order()) {
        if (option == folders) bitmaps = value;
        if (option == files) modules.emplace_back(value, bitmaps);
    }
    std::printf(
        "%.1f s a measurement; under an emulator the rates are the emulator's, the ratios still hold\n",
        seconds);
    std::printf("%-32s %-11s %14s %14s %14s %12s\n", "gauge", "pixels", "update+draw/s", "+render/s",
                "copies/s", "copies/frame");
    try {
        for (const auto& [path, folder] : modules) {
            standin::Host host;
            auto module = standin::Module::load(host, path, folder);
            for (std::size_t i = 0; i < module->gauge_headers().size(); ++i)
                measure(host, module->gauge(i), seconds);
        }
    } catch (const std::exception& error) {
        std::cerr << "gauge_benchmark: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
