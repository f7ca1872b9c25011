// The gaugeview command; see gaugeview.h. Two commands take their own way: `worker` runs a panel for the
// workbench's server over standard input and output (worker.h) in this process, which the server watches
// itself; `serve` hands over to the workbench's server, a native program that starts this one again as its
// worker.
//
// The work runs in a child process. The host stand-in catches faults of a module's code, but code that
// damaged memory of the process without faulting, or an emulator that stops itself on a damaged
// instruction, can still end the process; the parent then says so in one line with status 1, instead of
// leaving the user a core dump and whatever the dying process printed.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "gaugeview.h"
#include "host/render/printable.h"
#include "tools/common/child_process.h"
#include "worker.h"

namespace {

int run(int argc, char** argv) {
    return gaugeview::run_gaugeview(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

int serve(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    char self[4096] = {};
    // The workbench's server is the command gaugeview-server beside gaugeview: build/bin/gaugeview names the
    // one beside it in GAUGEVIEW_SERVER, and this program looks beside itself when run by its own path.
    std::string found;
    if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
        found = std::string(self, std::strrchr(self, '/') + 1) + "gaugeview-server";
        args.push_back("--worker");
        args.push_back(self);
    }
    if (const char* chosen = std::getenv("GAUGEVIEW_SERVER")) found = chosen;
    const char* server = found.c_str();
    std::vector<char*> arguments;
    std::string name = "gaugeview-server";
    arguments.push_back(name.data());
    for (std::string& arg : args) arguments.push_back(arg.data());
    arguments.push_back(nullptr);
    if (*server != '\0') execv(server, arguments.data());
    std::cerr << "gaugeview: serve needs the workbench's server "
              << (*server != '\0' ? server : "(not built)")
              << ", which the native build makes: run tools/build\n";
    return gaugeview::EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string command = argc > 1 ? argv[1] : "";
    if (command == "worker") {
        std::ios::sync_with_stdio(false);
        return gaugeview::run_worker(std::vector<std::string>(argv + 1, argv + argc), std::cin, std::cout,
                                     std::cerr);
    }
    if (command == "serve") return serve(argc, argv);

    // What the worker says is passed on once it has ended well; a worker that was stopped may have printed
    // anything, the emulator's own last words included.
    subprocess::Finished worker;
    try {
        worker = subprocess::run_captured([&] { return run(argc, argv); });
    } catch (const std::exception&) {
        return run(argc, argv);
    }
    if (worker.ending.exited) {
        std::cout << worker.output;
        std::cerr << worker.errors;
        return worker.ending.status;
    }
    const int signal = worker.ending.signal;
    std::cerr << "gaugeview: " << standin::printable(gaugeview::module_named({argv + 1, argv + argc}))
              << ": the process running the gauge was stopped by signal " << signal << " ("
              << strsignal(signal) << "); a damaged module is the likely cause\n";
    return gaugeview::EXIT_FAILED;
}
