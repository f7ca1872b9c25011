// How much memory a long run takes: for each gauge, the peak memory of a process that runs only that gauge,
// after a thousand update cycles, after a hundred thousand and after ten million (update, generate, draw, as
// gaugeview runs them), with the host stand-in as the tests use it, its call log on. The call log keeps the
// latest 10,000 calls: it fills within the first hundred thousand cycles, and from there a run whose memory
// stays flat shows the same peak. The gauges run side by side, one process each, as many at a time as there
// are processors. `gauge_memory --help` tells how to run it; under qemu-i386 ten million cycles take minutes.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <limits>
#include <string>
#include <vector>

#include "host/loader/module.h"
#include "tools/common/child_process.h"
#include "tools/common/cli.h"
#include "tools/programs/gaugeview/measured_modules.h"

namespace {

double peak_megabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024.0;  // kilobytes on Linux
}

// By then the host's call log has reached its limit and drops its oldest calls as new ones come.
constexpr long long FILLED_LOG_CYCLES = 100'000;

// Runs the gauge and prints its line.
void measure(standin::Host& host, standin::Gauge gauge, long long cycles) {
    gauge.install();
    gauge.initialize();
    long long done = 0;
    auto run_to = [&](long long count) {
        for (; done < count; ++done) {
            host.advance_tick();
            gauge.update();
            gauge.generate(0);
            gauge.draw();
        }
    };
    const auto start = std::chrono::steady_clock::now();
    run_to(std::min(1000LL, cycles));
    const double after_thousand = peak_megabytes();
    run_to(std::min(FILLED_LOG_CYCLES, cycles));
    const double after_log_filled = peak_megabytes();
    run_to(cycles);
    const double after_all = peak_megabytes();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    gauge.kill();
    std::printf("%-32s %12.1f %14.1f %12.1f %12zu %12zu %10.0f\n", ("\"" + gauge.title() + "\"").c_str(),
                after_thousand, after_log_filled, after_all, host.calls().size(), host.key_events().size(),
                seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    cli::CommandLine command(
        "gauge_memory",
        "The peak memory of a process that runs one gauge, after a thousand update cycles, after a "
        "hundred thousand (by then the host's call log is full) and after many more, for every gauge of "
        "the modules; a run whose memory stays flat shows the same peak in the last two columns. Under "
        "qemu-i386 ten million cycles take minutes.");
    long long cycles = 10'000'000;
    auto& app = command.app();
    app.add_option("--cycles", cycles, "update cycles in all (default 10000000)")
        ->type_name("N")
        ->check(cli::whole_number(1, std::numeric_limits<long long>::max()));
    const gaugeview::MeasuredModules module_arguments(command);
    if (const auto status = command.parse_or_exit({argv + 1, argv + argc}, std::cout, std::cerr))
        return *status;
    const auto modules = module_arguments.modules();  // path, bitmaps
    std::printf(
        "peak memory (MB) of a process running one gauge, after 1000, 100000 and %lld update cycles; "
        "the host keeps its latest %zu calls\n",
        cycles, standin::Host::DEFAULT_CALL_LOG_LIMIT);
    std::printf("%-32s %12s %14s %12s %12s %12s %10s\n", "gauge", "after 1000", "after 100000", "after all",
                "calls kept", "key events", "seconds");
    // Each gauge in a child of its own, whose line comes back through a pipe and is printed in order.
    std::vector<subprocess::ChildProcess> running;
    const long processors = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
    bool failed = false;
    auto finish_oldest = [&] {
        subprocess::ChildProcess run = std::move(running.front());
        running.erase(running.begin());
        std::fputs(run.output().read_to_end().c_str(), stdout);
        std::fflush(stdout);
        const subprocess::Ending ending = run.wait();
        failed = failed || !ending.exited || ending.status != 0;
    };
    for (const auto& [path, folder] : modules) {
        std::size_t gauges = 0;
        try {
            standin::Host host;
            gauges = standin::Module::load(host, path, folder)->gauge_headers().size();
        } catch (const std::exception& error) {
            std::cerr << "gauge_memory: " << error.what() << "\n";
            return 1;
        }
        for (std::size_t i = 0; i < gauges; ++i) {
            if (static_cast<long>(running.size()) == processors) finish_oldest();
            running.push_back(subprocess::ChildProcess::fork(
                [&, i] {
                    try {
                        standin::Host host;
                        auto module = standin::Module::load(host, path, folder);
                        measure(host, module->gauge(i), cycles);
                    } catch (const std::exception& error) {
                        std::cerr << "gauge_memory: " << error.what() << "\n";
                        return 1;
                    }
                    return 0;
                },
                {.output = subprocess::Stream::pipe()}));
        }
    }
    while (!running.empty()) finish_oldest();
    return failed ? 1 : 0;
}
