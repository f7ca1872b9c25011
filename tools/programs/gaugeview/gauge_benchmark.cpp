// How many update-and-draw cycles per second the host stand-in sustains for each gauge, with and without
// rendering the picture, beside the rate at which the same number of pixels is merely copied. The last
// column, copies per rendered cycle, is what a frame costs in units of the cheapest possible frame.
//
// usage: gauge_benchmark [--seconds S] [--bitmaps FOLDER] MODULE.gau|MODULE.so ...
// (--bitmaps applies to the .so modules after it.)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "host/render/render.h"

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
    double seconds = 1.0;
    std::string bitmaps;
    std::vector<std::pair<std::string, std::string>> modules;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--seconds" && i + 1 < argc) {
            seconds = std::stod(argv[++i]);
        } else if (arg == "--bitmaps" && i + 1 < argc) {
            bitmaps = argv[++i];
        } else if (!arg.starts_with("-")) {
            modules.emplace_back(arg, bitmaps);
        } else {
            std::cerr << "usage: gauge_benchmark [--seconds S] [--bitmaps FOLDER] MODULE.gau|MODULE.so ...\n";
            return 2;
        }
    }
    if (modules.empty()) {
        std::cerr << "usage: gauge_benchmark [--seconds S] [--bitmaps FOLDER] MODULE.gau|MODULE.so ...\n";
        return 2;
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
