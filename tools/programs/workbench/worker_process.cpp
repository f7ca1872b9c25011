#include "worker_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>

#include "terminal_text.h"

namespace workbench {
namespace {

constexpr std::size_t KEPT_LINES = 12;
constexpr std::size_t KEPT_LINE_BYTES = 2000;  // of each line kept for the page
constexpr std::size_t LONGEST_LINE = 64 << 10;

void close_fd(int& fd) {
    if (fd >= 0) ::close(fd);
    fd = -1;
}

}  // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string>& command, std::string prefix) {
    int input[2], output[2], error[2];
    if (::pipe2(input, O_CLOEXEC) != 0 || ::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(error, O_CLOEXEC) != 0)
        throw WorkerLost(std::string("cannot make pipes for the worker: ") + std::strerror(errno));
    std::vector<char*> argv;
    for (const std::string& arg : command) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ < 0) throw WorkerLost(std::string("cannot start the worker: ") + std::strerror(errno));
    if (pid_ == 0) {
        ::dup2(input[0], 0);
        ::dup2(output[1], 1);
        ::dup2(error[1], 2);
        ::close_range(3, ~0U, 0);  // the server's sockets stay the server's
        // A gauge that crashes its worker leaves no core file behind in the user's folder.
        const rlimit no_core{0, 0};
        ::setrlimit(RLIMIT_CORE, &no_core);
        ::execvp(argv[0], argv.data());
        for (const char* part : {"cannot run ", static_cast<const char*>(argv[0]), "\n"})
            [[maybe_unused]] auto written = ::write(2, part, std::strlen(part));
        ::_exit(127);
    }
    ::close(input[0]);
    ::close(output[1]);
    ::close(error[1]);
    to_worker_ = input[1];
    from_worker_ = output[0];
    const int errors = error[0];
    error_reader_ = std::thread([this, errors, prefix = std::move(prefix)] {
        // Each line goes to the terminal behind the prefix (once: the worker's own lines carry it already),
        // escaped and cut to a line; a line that never ends is taken in parts.
        const auto take = [&](const std::string& line) {
            say(std::cerr, line.starts_with(prefix) ? line : prefix + line);
            std::lock_guard lock(words_mutex_);
            words_.push_back(line.substr(0, KEPT_LINE_BYTES));
            if (words_.size() > KEPT_LINES) words_.pop_front();
        };
        std::string pending;
        char chunk[4096];
        for (ssize_t got; (got = ::read(errors, chunk, sizeof chunk)) != 0;) {
            if (got < 0) {
                if (errno == EINTR) continue;
                break;
            }
            pending.append(chunk, static_cast<std::size_t>(got));
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                take(pending.substr(0, end));
            if (pending.size() > LONGEST_LINE) {
                take(pending);
                pending.clear();
            }
        }
        if (!pending.empty()) take(pending);
        ::close(errors);
    });
}

WorkerProcess::~WorkerProcess() {
    end();
    if (error_reader_.joinable()) error_reader_.join();
}

void WorkerProcess::send(const std::string& line) {
    const std::string text = line + "\n";
    for (std::size_t sent = 0; sent < text.size();) {
        // A worker that is gone closes the pipe; MSG_NOSIGNAL has no equal for pipes, so SIGPIPE is ignored
        // by the server as a whole.
        const ssize_t wrote = ::write(to_worker_, text.data() + sent, text.size() - sent);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            throw WorkerLost("the worker stopped reading: " + ending());
        }
        sent += static_cast<std::size_t>(wrote);
    }
}

bool WorkerProcess::fill(std::chrono::steady_clock::time_point deadline) {
    if (start_ > 0 && start_ * 2 > buffer_.size()) {
        buffer_.erase(0, start_);
        start_ = 0;
    }
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd watched{.fd = from_worker_, .events = POLLIN, .revents = 0};
        const int ready = ::poll(&watched, 1, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) return false;
        char chunk[1 << 16];
        const ssize_t got = ::read(from_worker_, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) throw WorkerLost("the worker ended: " + ending());
        buffer_.append(chunk, static_cast<std::size_t>(got));
        return true;
    }
}

std::string WorkerProcess::read_line(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (const auto end = buffer_.find('\n', start_); end != std::string::npos) {
            std::string line = buffer_.substr(start_, end - start_);
            start_ = end + 1;
            return line;
        }
        if (!fill(deadline))
            throw WorkerLost("the worker did not answer within " +
                             std::to_string(timeout.count() / 1000.0).substr(0, 4) + " s");
    }
}

void WorkerProcess::read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (buffer_.size() - start_ < count)
        if (!fill(deadline)) throw WorkerLost("the worker stopped in the middle of a picture");
    into.assign(buffer_, start_, count);
    start_ += count;
}

std::string WorkerProcess::ending() {
    if (ended_) return *ended_;
    int status = 0;
    // Give a worker that closed its output a moment to finish dying, so that its end can be told.
    for (int tries = 0; tries < 50; ++tries) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            if (WIFEXITED(status))
                ended_ = "exited with status " + std::to_string(WEXITSTATUS(status));
            else if (WIFSIGNALED(status))
                ended_ = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                         ::strsignal(WTERMSIG(status)) + ")";
            else
                ended_ = "ended";
            return *ended_;
        }
        if (done < 0) return *(ended_ = "ended");
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return "still running";
}

std::string WorkerProcess::end() {
    if (!ended_ && pid_ > 0) {
        close_fd(to_worker_);
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
        if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
            ended_ = "killed by signal " + std::to_string(WTERMSIG(status)) + " (" +
                     ::strsignal(WTERMSIG(status)) + ")";
        else if (WIFEXITED(status))
            ended_ = "exited with status " + std::to_string(WEXITSTATUS(status));
        else
            ended_ = "stopped by the server";
    }
    close_fd(to_worker_);
    close_fd(from_worker_);
    // The worker is gone, so its standard error is at its end: what it said last is all read.
    if (error_reader_.joinable()) error_reader_.join();
    return ended_.value_or("ended");
}

std::string WorkerProcess::last_words() const {
    std::lock_guard lock(words_mutex_);
    std::string text;
    for (const std::string& line : words_) text += (text.empty() ? "" : "\n") + line;
    return text;
}

}  // namespace workbench
