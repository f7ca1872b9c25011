/*
 * Starts child processes, either by forking a function or by running a command, and reads their
 * pipes with deadlines. Each standard stream is inherited, piped, or sent to a file or /dev/null.
 * start opens those ends, forks through ForkingThread, moves the child's ends onto descriptors 0
 * to 2 in the child, and keeps the parent's ends. PipeReader buffers one pipe and hands out lines
 * or byte counts. wait, wait_for and kill reap the child once and cache its Ending, and the
 * destructor kills a child that has not been reaped.
 */
#include "tools/common/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

namespace subprocess {
namespace {

// Resets to -1, so a second call never closes a descriptor number that has since been reused.
void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Milliseconds for poll until the deadline: 0 once it has passed, -1 for a deadline that never comes.
int poll_timeout(Clock::time_point deadline) {
    if (deadline == Clock::time_point::max()) return -1;
    // Rounds up, so 0.4 ms left waits 1 ms rather than reporting a timeout before the deadline. It
    // is clamped to INT_MAX for poll's int argument.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

[[noreturn]] void cannot(const std::string& what) {
    throw std::runtime_error("cannot " + what + ": " + std::strerror(errno));
}

// The descriptors of one of the child's streams: the child's end, and ours for a pipe.
struct Ends {
    int child = -1;
    int parent = -1;
};

Ends open_stream(const Stream& stream, bool child_reads) {
    Ends ends;
    switch (stream.kind) {
        case Stream::Kind::inherit:
            break;
        case Stream::Kind::pipe: {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0) cannot("make a pipe for a child process");
            // fds[0] is the read end. For stdin the child gets it and we keep the write end; for
            // output the roles swap. O_CLOEXEC keeps these out of exec'd programs, while the dup2
            // copies on 0 to 2 in the child do not carry the flag.
            ends = child_reads ? Ends{fds[0], fds[1]} : Ends{fds[1], fds[0]};
            break;
        }
        case Stream::Kind::file:
        case Stream::Kind::null: {
            const char* path = stream.kind == Stream::Kind::null ? "/dev/null" : stream.path.c_str();
            ends.child = child_reads ? ::open(path, O_RDONLY | O_CLOEXEC)
                                     : ::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
            if (ends.child < 0) cannot("open " + std::string(path) + " for a child process");
            break;
        }
    }
    return ends;
}

// Linux sends a child the signal asked for with PR_SET_PDEATHSIG when the thread that forked it ends, not
// the process. So children are forked on the main thread, or on a thread kept for the purpose that lives
// as long as the process: a worker started from a thread that ends soon after lives on with the program.
class ForkingThread {
  public:
    // Runs `make` (which forks and returns the child's id, or -1 with errno) on the forking thread.
    static pid_t fork_with(const std::function<pid_t()>& make) {
        // True only on the main thread, which already lives as long as the process.
        if (::gettid() == ::getpid()) return make();
        // Made once and never destroyed: its thread waits on it until the process ends.
        static ForkingThread* const thread = new ForkingThread;
        return thread->run(make);
    }

  private:
    ForkingThread() {
        std::thread([this] { serve(); }).detach();
    }

    pid_t run(const std::function<pid_t()>& make) {
        // callers_ queues callers so that only one task_ is outstanding. mutex_ guards the handoff
        // of task_, pid_ and error_ with serve.
        const std::lock_guard one_at_a_time(callers_);
        std::unique_lock lock(mutex_);
        task_ = &make;
        changed_.notify_all();
        // The result comes back when serve clears task_. errno is per-thread, so the forking
        // thread's value is copied into this one.
        changed_.wait(lock, [&] { return task_ == nullptr; });
        errno = error_;
        return pid_;
    }

    [[noreturn]] void serve() {
        for (;;) {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [&] { return task_ != nullptr; });
            // The pointer stays valid because run's caller blocks until task_ is cleared. The lock
            // is not held while make runs.
            const std::function<pid_t()>* make = task_;
            lock.unlock();
            const pid_t pid = (*make)();
            // errno is saved before locking can change it.
            const int error = errno;
            lock.lock();
            pid_ = pid;
            error_ = error;
            task_ = nullptr;
            changed_.notify_all();
        }
    }

    std::mutex callers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    const std::function<pid_t()>* task_ = nullptr;
    pid_t pid_ = -1;
    int error_ = 0;
};

}  // namespace

// Status 3 gives "exited with status 3". Signal 0 covers a status that is neither an exit nor a
// signal, and a failed wait.
std::string Ending::describe() const {
    if (exited) return "exited with status " + std::to_string(status);
    if (signal == 0) return "ended";
    return "killed by signal " + std::to_string(signal) + " (" + ::strsignal(signal) + ")";
}

PipeReader::Status PipeReader::fill(Clock::time_point deadline) {
    if (closed_ || fd_ < 0) return Status::closed;
    // Compacts only once the consumed prefix exceeds half the buffer: 600 taken of 1000 erases,
    // 400 of 1000 does not. This keeps copying amortised.
    if (start_ > 0 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    for (;;) {
        pollfd watched{.fd = fd_, .events = POLLIN, .revents = 0};
        // The timeout is recomputed on each retry after EINTR.
        const int ready = ::poll(&watched, 1, poll_timeout(deadline));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means timeout; other poll errors are reported as a timeout too.
        if (ready <= 0) return Status::timeout;
        char chunk[1 << 16];
        // One read per fill, so this returns ready after any data arrives, even without a full
        // line.
        const ssize_t got = ::read(fd_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        // End of file and read errors both close the reader for good. Buffered data is kept for
        // the take_ calls.
        if (got <= 0) {
            closed_ = true;
            return Status::closed;
        }
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return Status::ready;
    }
}

std::optional<std::string> PipeReader::take_line() {
    // Splits at '\n' and drops it. An unfinished line stays buffered.
    const std::size_t end = buffer_.find('\n', start_);
    if (end == std::string::npos) return std::nullopt;
    std::string line = buffer_.substr(start_, end - start_);
    start_ = end + 1;
    return line;
}

std::optional<std::string> PipeReader::take(std::size_t count) {
    // start_ never passes buffer_.size(), so this subtraction cannot wrap.
    if (buffer_.size() - start_ < count) return std::nullopt;
    std::string bytes = buffer_.substr(start_, count);
    start_ += count;
    return bytes;
}

// Also returns an unfinished last line that take_line would not.
std::string PipeReader::take_rest() {
    std::string rest = buffer_.substr(start_);
    buffer_.clear();
    start_ = 0;
    return rest;
}

PipeReader::Status PipeReader::read_line(std::string& line, Clock::time_point deadline) {
    for (;;) {
        // Buffered lines are returned before reading, so they still come out after the pipe
        // closed. A final line without '\n' only comes out through take_rest.
        if (auto taken = take_line()) {
            line = std::move(*taken);
            return Status::ready;
        }
        if (const Status status = fill(deadline); status != Status::ready) return status;
    }
}

PipeReader::Status PipeReader::read_bytes(std::size_t count, std::string& into, Clock::time_point deadline) {
    for (;;) {
        if (auto taken = take(count)) {
            into = std::move(*taken);
            return Status::ready;
        }
        if (const Status status = fill(deadline); status != Status::ready) return status;
    }
}

// Blocks with no deadline until end of file or a read error.
std::string PipeReader::read_to_end() {
    while (fill(Clock::time_point::max()) != Status::closed) {
    }
    return take_rest();
}

std::vector<bool> PipeReader::wait_any(std::span<PipeReader* const> readers,
                                       std::chrono::milliseconds timeout) {
    std::vector<pollfd> watched;
    for (const PipeReader* reader : readers)
        watched.push_back({.fd = reader->closed_ ? -1 : reader->fd_, .events = POLLIN, .revents = 0});
    const int wait =
        timeout.count() < 0 ? -1 : static_cast<int>(std::min<long long>(timeout.count(), INT_MAX));
    // EINTR restarts with the full timeout. Other errors leave every revents 0, so the result is
    // all false.
    while (::poll(watched.data(), watched.size(), wait) < 0 && errno == EINTR) {
    }
    std::vector<bool> ready;
    for (const pollfd& each : watched)
        ready.push_back(each.fd >= 0 && (each.revents & (POLLIN | POLLHUP | POLLERR)));
    return ready;
}

ChildProcess ChildProcess::start(const Options& options, const std::function<void()>& in_child) {
    Ends ends[3];
    try {
        ends[0] = open_stream(options.input, true);
        ends[1] = open_stream(options.output, false);
        ends[2] = open_stream(options.errors, false);
    } catch (...) {
        for (Ends& each : ends) {
            close_fd(each.child);
            close_fd(each.parent);
        }
        throw;
    }
    // Known before the fork: the child of a program with threads may only make plain system calls.
    rlimit files{};
    ::getrlimit(RLIMIT_NOFILE, &files);
    // Caps the fallback close loop below at 65536 descriptors.
    const int open_files =
        files.rlim_cur == RLIM_INFINITY || files.rlim_cur > 65536 ? 65536 : static_cast<int>(files.rlim_cur);
    const pid_t parent = ::getpid();
    // Captures by reference are sound because fork_with blocks until the parent's side returns.
    // The child works on its own copy of memory.
    const pid_t pid = ForkingThread::fork_with([&]() -> pid_t {
        const pid_t forked = ::fork();
        if (forked != 0) return forked;
        // The child ends with its parent however the parent ends (a signal, a crash, SIGKILL), also when the
        // parent ended before this line ran.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(126);
        // Stream index 0, 1, 2 is the target descriptor. Inherited streams have -1, so the child
        // keeps the parent's.
        for (int stream = 0; stream < 3; ++stream)
            if (ends[stream].child >= 0) ::dup2(ends[stream].child, stream);
        // Skips 0 to 2: an end that already had one of those numbers would otherwise undo its
        // dup2.
        for (const Ends& each : ends)
            for (int fd : {each.child, each.parent})
                if (fd > 2) ::close(fd);
        // If close_range fails, descriptors are closed one by one up to open_files.
        if (options.close_other_files && ::close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < open_files; ++fd) ::close(fd);
        if (options.no_core_file) {
            const rlimit no_core{0, 0};
            ::setrlimit(RLIMIT_CORE, &no_core);
        }
        in_child();
        ::_exit(127);
    });
    // errno here comes from the forking thread through fork_with.
    if (pid < 0) {
        for (Ends& each : ends) {
            close_fd(each.child);
            close_fd(each.parent);
        }
        cannot("start a child process");
    }
    ChildProcess child;
    child.pid_ = pid;
    child.input_ = ends[0].parent;
    child.output_ = PipeReader(ends[1].parent);
    child.errors_ = PipeReader(ends[2].parent);
    // Our copies of the child's ends must go. Holding an output pipe's write end would keep end of
    // file from ever arriving.
    for (Ends& each : ends) close_fd(each.child);
    return child;
}

ChildProcess ChildProcess::fork(const std::function<int()>& body, const Options& options) {
    // Flushed before forking, so buffered output is not written twice, once by each process.
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    return start(options, [&] {
        // 125 is the status when body throws a std::exception, whose message goes to stderr.
        int status = 125;
        try {
            status = body();
        } catch (const std::exception& error) {
            std::fprintf(stderr, "%s\n", error.what());
        }
        std::cout.flush();
        std::cerr.flush();
        std::fflush(nullptr);
        // _Exit skips atexit handlers and static destructors, which belong to the parent; streams
        // were flushed by hand just above.
        std::_Exit(status);
    });
}

ChildProcess ChildProcess::spawn(const std::vector<std::string>& command, const Options& options) {
    if (command.empty()) throw std::invalid_argument("a child process needs a program to run");
    std::vector<char*> argv;
    // Pointers into command, which outlives start; execvp searches PATH for argv[0].
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    return start(options, [&] {
        ::execvp(argv[0], argv.data());
        // Reached only when execvp fails. Plain write is used, then status 127.
        for (const char* part : {"cannot run ", static_cast<const char*>(argv[0]), "\n"})
            [[maybe_unused]] auto written = ::write(STDERR_FILENO, part, std::strlen(part));
        ::_exit(127);
    });
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      input_(std::exchange(other.input_, -1)),
      output_(std::exchange(other.output_, PipeReader())),
      errors_(std::exchange(other.errors_, PipeReader())),
      ending_(std::exchange(other.ending_, std::nullopt)) {}

// Kills and reaps the current child before taking over other's.
ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        if (pid_ > 0 && !ending_) kill();
        close_all();
        pid_ = std::exchange(other.pid_, -1);
        input_ = std::exchange(other.input_, -1);
        output_ = std::exchange(other.output_, PipeReader());
        errors_ = std::exchange(other.errors_, PipeReader());
        ending_ = std::exchange(other.ending_, std::nullopt);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (pid_ > 0 && !ending_) kill();
    close_all();
}

// The readers' descriptors are closed through a copy, then each reader is reset to empty.
void ChildProcess::close_all() {
    close_fd(input_);
    for (PipeReader* reader : {&output_, &errors_}) {
        int fd = reader->fd();
        close_fd(fd);
        *reader = PipeReader();
    }
}

// Loops over partial writes. Returns false on an error, for example when the child has closed its
// stdin.
bool ChildProcess::write(std::string_view text) {
    for (std::size_t sent = 0; sent < text.size();) {
        const ssize_t wrote = ::write(input_, text.data() + sent, text.size() - sent);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0) return false;
        sent += static_cast<std::size_t>(wrote);
    }
    return true;
}

void ChildProcess::close_input() {
    close_fd(input_);
}

namespace {

Ending ending_of(int status) {
    if (WIFEXITED(status)) return {.exited = true, .status = WEXITSTATUS(status)};
    return {.exited = false, .signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0};
}

}  // namespace

Ending ChildProcess::wait() {
    if (ending_) return *ending_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0)
        if (errno != EINTR) return *(ending_ = Ending{});
    return *(ending_ = ending_of(status));
}

// Polls with WNOHANG every 10 ms. nullopt means the grace ran out and the child is left running
// and unreaped.
std::optional<Ending> ChildProcess::wait_for(std::chrono::milliseconds grace) {
    const auto deadline = Clock::now() + grace;
    for (;;) {
        if (ending_) return ending_;
        int status = 0;
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) return ending_ = ending_of(status);
        if (done < 0 && errno != EINTR) return ending_ = Ending{};
        if (Clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

Ending ChildProcess::kill() {
    // Signals only an unreaped child, since after reaping the pid may belong to another process.
    if (!ending_) ::kill(pid_, SIGKILL);
    return wait();
}

Finished run_captured(const std::function<int()>& body) {
    // stdin is inherited, and output and errors are piped.
    ChildProcess child = ChildProcess::fork(body, {.output = Stream::pipe(), .errors = Stream::pipe()});
    PipeReader* readers[] = {&child.output(), &child.errors()};
    std::string said[2];
    while (!readers[0]->closed() || !readers[1]->closed()) {
        const std::vector<bool> ready = PipeReader::wait_any(readers, std::chrono::milliseconds(-1));
        for (int i = 0; i < 2; ++i)
            if (ready[i] && readers[i]->fill(Clock::now()) != PipeReader::Status::timeout)
                said[i] += readers[i]->take_rest();
    }
    // Reaped only after both pipes closed.
    return {std::move(said[0]), std::move(said[1]), child.wait()};
}

}  // namespace subprocess
