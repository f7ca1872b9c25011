// The gaugeview command; see gaugeview.h. Two commands take their own way: `worker` runs a panel for the
// workbench's server over standard input and output (worker.h) in this process, which the server watches
// itself; `serve` hands over to the workbench's server, a native program that starts this one again as its
// worker.
//
// The work runs in a child process. The host stand-in catches faults of a module's code, but code that
// damaged memory of the process without faulting, or an emulator that stops itself on a damaged
// instruction, can still end the process; the parent then says so in one line with status 1, instead of
// leaving the user a core dump and whatever the dying process printed.
//
// The child writes its report and its messages straight to our standard output and error, a line at a
// time as it goes. What else reaches its standard error (an emulator's last words, a register dump) comes
// to the parent, which passes it on only when the child ended by itself. The child ends with the parent,
// however the parent ends.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <vector>

#include "gaugeview.h"
#include "host/render/printable.h"
#include "tools/common/child_process.h"
#include "worker.h"

namespace {

int run(int argc, char** argv, std::ostream& out, std::ostream& err) {
    return gaugeview::run_gaugeview(std::vector<std::string>(argv + 1, argv + argc), out, err);
}

// Output to a file descriptor, written out at the end of every line, so that a reader sees each line of a
// long run as soon as it is said.
class LineWriter : public std::streambuf {
  public:
    explicit LineWriter(int fd) : fd_(fd) {}
    ~LineWriter() override { sync(); }

  protected:
    int_type overflow(int_type c) override {
        if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
        pending_ += traits_type::to_char_type(c);
        if (c == '\n' && sync() != 0) return traits_type::eof();
        return c;
    }
    std::streamsize xsputn(const char* text, std::streamsize count) override {
        pending_.append(text, static_cast<std::size_t>(count));
        if (pending_.find('\n') != std::string::npos && sync() != 0) return 0;
        return count;
    }
    int sync() override {
        std::size_t sent = 0;
        while (sent < pending_.size()) {
            const ssize_t wrote = ::write(fd_, pending_.data() + sent, pending_.size() - sent);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                pending_.clear();
                return -1;
            }
            sent += static_cast<std::size_t>(wrote);
        }
        pending_.clear();
        return 0;
    }

  private:
    int fd_;
    std::string pending_;
};

// Signals by which a process ends when the code it runs goes wrong, rather than by someone's hand.
bool crash_signal(int signal) {
    for (int crash : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGABRT, SIGSYS})
        if (signal == crash) return true;
    return false;
}

// At most this much of what else the child wrote to its standard error is kept to be passed on.
constexpr std::size_t KEPT_LAST_WORDS = 1 << 20;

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

    // The child's messages go to our standard error through a descriptor of their own.
    const int messages = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    std::optional<subprocess::ChildProcess> child;
    try {
        child = subprocess::ChildProcess::fork(
            [&] {
                LineWriter out_lines(STDOUT_FILENO), err_lines(messages >= 0 ? messages : STDERR_FILENO);
                std::ostream out(&out_lines), err(&err_lines);
                return run(argc, argv, out, err);
            },
            {.errors = subprocess::Stream::pipe()});
    } catch (const std::exception&) {
        if (messages >= 0) ::close(messages);
        return run(argc, argv, std::cout, std::cerr);
    }
    if (messages >= 0) ::close(messages);
    std::string last_words;
    subprocess::PipeReader& errors = child->errors();
    while (errors.fill(subprocess::Clock::time_point::max()) != subprocess::PipeReader::Status::closed) {
        const std::string read = errors.take_rest();
        last_words.append(read, 0, KEPT_LAST_WORDS - std::min(KEPT_LAST_WORDS, last_words.size()));
    }
    const subprocess::Ending ending = child->wait();
    if (ending.exited) {
        std::cerr << last_words;
        return ending.status;
    }
    // A reader of our output that went away ended the child at its next line; there is no one to tell.
    if (ending.signal == SIGPIPE) return gaugeview::EXIT_FAILED;
    const int signal = ending.signal;
    std::cerr << "gaugeview: " << standin::printable(gaugeview::module_named({argv + 1, argv + argc}))
              << ": the process running the gauge was stopped by signal " << signal << " ("
              << strsignal(signal) << ")"
              << (crash_signal(signal) ? "; a damaged module is the likely cause" : "") << "\n";
    return gaugeview::EXIT_FAILED;
}
