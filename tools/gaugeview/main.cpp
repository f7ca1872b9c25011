// The gaugeview command; see gaugeview.h. Two commands take their own way: `worker` runs a panel for the
// workbench server over standard input and output (worker.h), and `serve` hands over to the workbench
// server, a native program that starts this one again as its worker.
#include <unistd.h>

#include <climits>
#include <iostream>

#include "gaugeview.h"
#include "worker.h"

namespace {

int serve(std::vector<std::string> args) {
#ifdef GAUGE_NATIVE_GAUGEVIEW
    const char* server = GAUGE_NATIVE_GAUGEVIEW;
#else
    const char* server = "";
#endif
    if (const char* chosen = std::getenv("GAUGEVIEW_SERVER")) server = chosen;
    char self[PATH_MAX] = {};
    if (const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1); length > 0) {
        args.push_back("--worker");
        args.push_back(self);
    }
    std::vector<char*> argv;
    std::string name = "gaugeview";
    argv.push_back(name.data());
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    if (*server != '\0') ::execv(server, argv.data());
    std::cerr << "gaugeview: serve needs the workbench server " << (*server != '\0' ? server : "(not built)")
              << ", which the native build makes: run tools/build\n";
    return gaugeview::EXIT_FAILED;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (!args.empty() && args[0] == "worker") {
        std::ios::sync_with_stdio(false);
        return gaugeview::run_worker(args, std::cin, std::cout, std::cerr);
    }
    if (!args.empty() && args[0] == "serve") return serve(args);
    return gaugeview::run_gaugeview(args, std::cout, std::cerr);
}
