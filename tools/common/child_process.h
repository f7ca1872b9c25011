// Child processes: a function of this program run in a forked copy of it, or another program; the child's
// standard streams on pipes, in a file or shared with ours; its output read line by line or as a count of
// bytes, each read with a deadline; the child waited for, or killed. POSIX and Linux, for every build.
//
// No child outlives the process that started it: however that process ends (it returns, is stopped by a
// signal, crashes or is killed with SIGKILL), the system kills its children with SIGKILL, whichever thread
// started them.
//
// A parent that writes to a child's standard input ignores SIGPIPE, so that a child that is gone makes the
// write fail instead of ending the parent.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace subprocess {

using Clock = std::chrono::steady_clock;

// How a child ended: by exit with a status, or stopped by a signal; neither when another waited for it.
struct Ending {
    bool exited = false;
    int status = 0;  // when exited
    int signal = 0;  // when stopped by a signal
    // "exited with status 1", "killed by signal 11 (Segmentation fault)", "ended".
    std::string describe() const;
};

// Where one of the child's standard streams goes.
struct Stream {
    enum class Kind { inherit, pipe, file, null };
    Kind kind = Kind::inherit;
    std::string path;  // for a file, made anew (output and errors) or read (input)

    static Stream inherit() { return {}; }
    static Stream pipe() { return {Kind::pipe, {}}; }
    static Stream file(std::string path) { return {Kind::file, std::move(path)}; }
    static Stream null() { return {Kind::null, {}}; }
};

struct Options {
    Stream input, output, errors;    // standard input, output and error
    bool no_core_file = false;       // a child that crashes leaves no core file in the working folder
    bool close_other_files = false;  // the child keeps no descriptor of ours but its three streams
};

// Buffered reading from one end of a pipe. Each read waits at most until its deadline; a status says
// whether the bytes asked for are there, the time ran out, or the pipe was closed by the other end.
class PipeReader {
  public:
    enum class Status { ready, timeout, closed };

    PipeReader() = default;
    explicit PipeReader(int fd) : fd_(fd) {}

    int fd() const { return fd_; }
    bool closed() const { return closed_; }

    // Reads what the pipe holds, waiting until the deadline for the first byte: ready when bytes came,
    // closed at the end of the pipe.
    Status fill(Clock::time_point deadline);
    // A whole line from what was read, without its '\n'; nothing while it is incomplete.
    std::optional<std::string> take_line();
    // The next `count` bytes read; nothing while fewer are there.
    std::optional<std::string> take(std::size_t count);
    // Whatever was read and not taken.
    std::string take_rest();

    // The next line or `count` bytes, reading until the deadline.
    Status read_line(std::string& line, Clock::time_point deadline);
    Status read_bytes(std::size_t count, std::string& into, Clock::time_point deadline);
    // Everything up to the end of the pipe.
    std::string read_to_end();

    // Waits up to `timeout` until one of the readers has something to read or is at its end, and says which
    // are; closed readers are left out. A negative timeout waits as long as it takes.
    static std::vector<bool> wait_any(std::span<PipeReader* const> readers,
                                      std::chrono::milliseconds timeout);

  private:
    int fd_ = -1;
    bool closed_ = false;
    std::string buffer_;
    std::size_t start_ = 0;  // first byte of buffer_ not taken
};

class ChildProcess {
  public:
    // Runs `body` in a forked copy of this process, which ends with the status body returns (125 when it
    // throws, after saying why on its standard error). Our buffered output is written out first, so that
    // the child does not write it again. Throws std::runtime_error when no child can be made.
    static ChildProcess fork(const std::function<int()>& body, const Options& options = {});
    // Runs a program, command[0] looked up in PATH. A program that cannot be run ends the child with status
    // 127 after "cannot run PROGRAM" on its standard error.
    static ChildProcess spawn(const std::vector<std::string>& command, const Options& options = {});

    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;
    ~ChildProcess();  // kills a child that still runs, and waits for it

    pid_t pid() const { return pid_; }
    // Our ends of the pipes the options asked for.
    PipeReader& output() { return output_; }
    PipeReader& errors() { return errors_; }
    // Writes all of text to the child's standard input; false when the child no longer reads it.
    bool write(std::string_view text);
    // Closes our end of its standard input, so that the child reads to its end.
    void close_input();

    // Waits for the child to end.
    Ending wait();
    // How the child ended, if it does within `grace`.
    std::optional<Ending> wait_for(std::chrono::milliseconds grace);
    // Kills the child (SIGKILL) unless it has ended, and waits for it.
    Ending kill();
    // How the child ended, once it has been waited for.
    const std::optional<Ending>& ending() const { return ending_; }

  private:
    ChildProcess() = default;
    static ChildProcess start(const Options& options, const std::function<void()>& in_child);
    void close_all();

    pid_t pid_ = -1;
    int input_ = -1;
    PipeReader output_, errors_;
    std::optional<Ending> ending_;
};

// Runs `body` in a child with its standard output and error on pipes; returns what it wrote to each and how
// it ended.
struct Finished {
    std::string output, errors;
    Ending ending;
};
Finished run_captured(const std::function<int()>& body);

}  // namespace subprocess
