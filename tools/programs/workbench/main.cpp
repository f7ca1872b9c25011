// The panel workbench's server, which `gaugeview serve` hands over to: a web server on this machine that
// shows a panel configuration's gauges live and lets a panel builder drive them. The gauges run in the i386
// gaugeview as a worker (under qemu-i386 where the machine needs it).
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "workbench.h"
#include "worker_command.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* USAGE =
    "usage: gaugeview serve PANEL_CONFIG --gauges DIR [options]\n"
    "Runs every gauge the panel configuration places, from the .gau files in DIR, and serves a page that\n"
    "shows the panel live and lets you drive it. Open the address it prints in a browser.\n"
    "  --gauges DIR     the folder of the .gau files (the simulator's Gauges folder)\n"
    "  --root DIR       the simulator's folder, where the gauges' sound files are found (default: the\n"
    "                   folder above DIR)\n"
    "  --listen ADDR    the address to listen on (default 127.0.0.1, this machine only)\n"
    "  --port N         the port (default 8080; 0 picks a free one)\n"
    "  --rate N         panel updates a second (default 18, the simulator's)\n"
    "  --worker PATH    the i386 gaugeview that runs the gauges\n";

// The i386 gaugeview: GAUGEVIEW_WORKER, or the gaugeview beside this program (both in build/bin).
std::string linux32_gaugeview() {
    if (const char* chosen = std::getenv("GAUGEVIEW_WORKER")) return chosen;
    return workbench::beside_this_program("gaugeview");
}

struct ServeOptions {
    workbench::Options bench;
    std::string listen = "127.0.0.1";
    int port = 8080;
    std::string worker;
};

int usage_error(const std::string& text) {
    std::cerr << "gaugeview serve: " << text << " (see gaugeview serve --help)\n";
    return 2;
}

int serve(const std::vector<std::string>& args) {
    ServeOptions options;
    options.worker = linux32_gaugeview();
    std::string config, gauges, root;
    // `gaugeview serve ...` passes its arguments on as they are, the command's name included.
    for (std::size_t i = !args.empty() && args[0] == "serve" ? 1 : 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << USAGE;
            return 0;
        }
        if (!arg.starts_with("-")) {
            if (!config.empty())
                return usage_error("unexpected argument \"" + arg + "\": give one panel configuration");
            config = arg;
            continue;
        }
        if (i + 1 == args.size()) return usage_error(arg + " needs a value");
        const std::string& value = args[++i];
        auto whole = [&](int& into, int low, int high) {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), into);
            return error == std::errc() && end == value.data() + value.size() && into >= low && into <= high;
        };
        if (arg == "--gauges") {
            gauges = value;
        } else if (arg == "--root") {
            root = value;
        } else if (arg == "--listen") {
            options.listen = value;
        } else if (arg == "--port") {
            if (!whole(options.port, 0, 65535)) return usage_error("--port takes a number from 0 to 65535");
        } else if (arg == "--rate") {
            int rate = 0;
            if (!whole(rate, static_cast<int>(workbench::MIN_RATE), static_cast<int>(workbench::MAX_RATE)))
                return usage_error("--rate takes a whole number of updates a second from 1 to 100");
            options.bench.rate = rate;
        } else if (arg == "--worker") {
            options.worker = value;
        } else {
            return usage_error("unknown option " + arg);
        }
    }
    if (config.empty()) return usage_error("no panel configuration given");
    if (gauges.empty()) return usage_error("no gauges folder given: add --gauges DIR");
    if (!fs::is_regular_file(config)) {
        std::cerr << "gaugeview serve: " << config << ": no such panel configuration\n";
        return 1;
    }
    if (!fs::is_regular_file(options.worker)) {
        std::cerr << "gaugeview serve: " << options.worker
                  << ": no such program; the i386 gaugeview runs the gauges (run tools/build)\n";
        return 1;
    }
    options.bench.config_path = fs::absolute(config).lexically_normal().string();
    options.bench.gauges_dir = fs::absolute(gauges).lexically_normal().string();
    options.bench.root_dir =
        fs::absolute(root.empty() ? fs::path(options.bench.gauges_dir).parent_path() : fs::path(root))
            .lexically_normal()
            .string();
    options.bench.worker_command = workbench::worker_command(options.worker);
    if (const std::string problem = workbench::folders_problem(options.bench, !root.empty());
        !problem.empty()) {
        std::cerr << "gaugeview serve: " << problem << "\n";
        return 1;
    }

    // SIGINT and SIGTERM end the server through a thread of their own; a worker that went away must not
    // take the server with it through SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t endings;
    sigemptyset(&endings);
    sigaddset(&endings, SIGINT);
    sigaddset(&endings, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &endings, nullptr);

    workbench::Workbench bench(options.bench);
    workbench::HttpServer server(bench);
    const int port = server.bind(options.listen, options.port);
    if (port < 0) {
        std::cerr << "gaugeview serve: " << server.bind_error() << "\n";
        return 1;
    }
    bench.start();
    const std::string host =
        options.listen.find(':') != std::string::npos ? "[" + options.listen + "]" : options.listen;
    std::cout << "gaugeview: serving " << config << " at http://" << host << ":" << port << "/ (Ctrl-C ends)"
              << std::endl;
    std::thread ender([&] {
        int signal = 0;
        sigwait(&endings, &signal);
        bench.stop();  // releases the event streams, which the server waits for
        server.stop();
    });
    server.serve();
    bench.stop();
    // The server may also have stopped by itself; the signal thread is released with a signal of its own.
    ::kill(::getpid(), SIGTERM);
    ender.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return serve(std::vector<std::string>(argv + 1, argv + argc));
}
