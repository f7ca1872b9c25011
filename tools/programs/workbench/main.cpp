// The panel workbench's server, which `gaugeview serve` hands over to: a web server on this machine that
// shows a panel configuration's gauges live and lets a panel builder drive them. The gauges run in the i386
// gaugeview as a worker (under qemu-i386 where the machine needs it).
#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "http_server.h"
#include "tools/common/cli.h"
#include "workbench.h"
#include "worker_command.h"
#include "worker_process.h"

namespace {

namespace fs = std::filesystem;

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

int serve(std::vector<std::string> args) {
    // `gaugeview serve ...` passes its arguments on as they are, the command's name included.
    if (!args.empty() && args[0] == "serve") args.erase(args.begin());
    cli::CommandLine command(
        "gaugeview serve",
        "Runs every gauge the panel configuration places, from the .gau files in DIR, and "
        "serves a page that shows the panel live and lets you drive it. Open the address it "
        "prints in a browser.");
    ServeOptions options;
    options.worker = linux32_gaugeview();
    std::string config, gauges, root;
    int rate = static_cast<int>(options.bench.rate);
    auto& app = command.app();
    app.add_option("panel_configuration", config, "the panel.cfg whose gauges to show")
        ->type_name("PANEL_CONFIG")
        ->required()
        ->check(cli::existing_file("panel configuration"));
    command.when_missing(
        app.add_option("--gauges", gauges, "the folder of the .gau files (the simulator's Gauges folder)")
            ->type_name("DIR")
            ->required()
            ->check(cli::existing_folder("gauges folder")),
        "no gauges folder given: add --gauges DIR");
    app.add_option(
           "--root", root,
           "the simulator's folder, where the gauges' sound files are found (default: the folder above "
           "DIR)")
        ->type_name("DIR")
        ->check(cli::existing_folder("folder"));
    app.add_option("--listen", options.listen,
                   "the address to listen on (default 127.0.0.1, this machine only)")
        ->type_name("ADDR")
        ->check(cli::not_empty("an address"));
    app.add_option("--port", options.port, "the port (default 8080; 0 picks a free one)")
        ->type_name("N")
        ->check(cli::whole_number(0, 65535));
    app.add_option("--rate", rate, "panel updates a second (default 18, the simulator's)")
        ->type_name("N")
        ->check(cli::whole_number(static_cast<long long>(workbench::MIN_RATE),
                                  static_cast<long long>(workbench::MAX_RATE)));
    app.add_flag("--read-only", options.bench.read_only,
                 "show the panel without letting the page edit or save the configuration");
    app.add_option("--worker", options.worker, "the i386 gaugeview that runs the gauges")
        ->type_name("PATH")
        ->check(cli::not_empty("a program"));
    if (const auto status = command.parse_or_exit(args, std::cout, std::cerr)) return *status;
    options.bench.rate = rate;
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

    workbench::Workbench bench(
        options.bench,
        workbench::worker_processes(workbench::worker_command(options.worker), options.bench.gauges_dir));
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
    return serve({argv + 1, argv + argc});
}
