// The gaugeview command; see gaugeview.h. Two commands take their own way: `worker` runs a panel for the
// workbench's server over standard input and output (worker.h) in this process, which the server watches
// itself; `serve` hands over to the workbench's server, a native program that starts this one again as its
// worker.
//
// The work runs in a child process. The host stand-in catches faults of a module's code, but code that
// damaged memory of the process without faulting, or an emulator that stops itself on a damaged
// instruction, can still end the process; the parent then says so in one line with status 1, instead of
// leaving the user a core dump and whatever the dying process printed.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "gaugeview.h"
#include "host/render/printable.h"
#include "worker.h"

namespace {

int run(int argc, char** argv) {
    return gaugeview::run_gaugeview(std::vector<std::string>(argv + 1, argv + argc), std::cout, std::cerr);
}

int serve(int argc, char** argv) {
#ifdef GAUGE_NATIVE_SERVER
    const char* server = GAUGE_NATIVE_SERVER;
#else
    const char* server = "";
#endif
    if (const char* chosen = std::getenv("GAUGEVIEW_SERVER")) server = chosen;
    std::vector<std::string> args(argv + 1, argv + argc);
    char self[4096] = {};
    if (readlink("/proc/self/exe", self, sizeof self - 1) > 0) {
        args.push_back("--worker");
        args.push_back(self);
    }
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

    int output[2], errors[2];
    if (pipe(output) != 0) return run(argc, argv);
    if (pipe(errors) != 0) {
        close(output[0]);
        close(output[1]);
        return run(argc, argv);
    }
    std::cout.flush();
    const pid_t worker = fork();
    if (worker < 0) {
        for (int fd : {output[0], output[1], errors[0], errors[1]}) close(fd);
        return run(argc, argv);
    }
    if (worker == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(errors[1], STDERR_FILENO);
        for (int fd : {output[0], output[1], errors[0], errors[1]}) close(fd);
        const int status = run(argc, argv);
        std::cout.flush();
        std::cerr.flush();
        std::_Exit(status);
    }
    close(output[1]);
    close(errors[1]);
    // What the worker says is passed on once it has ended well; a worker that was stopped may have printed
    // anything, the emulator's own last words included.
    std::string said[2];
    pollfd pipes[2] = {{output[0], POLLIN, 0}, {errors[0], POLLIN, 0}};
    for (int open = 2; open > 0;) {
        if (poll(pipes, 2, -1) < 0) {
            if (errno == EINTR) continue;
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (pipes[i].fd < 0 || pipes[i].revents == 0) continue;
            char chunk[4096];
            const ssize_t got = read(pipes[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                said[i].append(chunk, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                close(pipes[i].fd);
                pipes[i].fd = -1;
                --open;
            }
        }
    }
    int status = 0;
    while (waitpid(worker, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) {
        std::cout << said[0];
        std::cerr << said[1];
        return WEXITSTATUS(status);
    }
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    std::cerr << "gaugeview: " << standin::printable(gaugeview::module_named({argv + 1, argv + argc}))
              << ": the process running the gauge was stopped by signal " << signal << " ("
              << strsignal(signal) << "); a damaged module is the likely cause\n";
    return gaugeview::EXIT_FAILED;
}
