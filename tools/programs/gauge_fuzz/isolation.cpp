#include "isolation.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

namespace fuzz {
namespace {

using Clock = std::chrono::steady_clock;

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        if (wrote <= 0) _exit(120);  // the parent is gone
        done += static_cast<std::size_t>(wrote);
    }
}

// A child at work on the jobs first, first + step, first + 2 step, ...
struct Worker {
    pid_t pid = -1;
    int fd = -1;
    std::string error_file;
    std::size_t next_job = 0;  // the first job this child was given
    std::size_t step = 1;
    std::optional<std::size_t> running;  // the job it has started and not finished
    Clock::time_point started;
    std::string buffer;
    bool done = false;
};

// The child: runs its jobs and reports each on the pipe, "S <job>\n" when it starts and
// "D <job> <bytes>\n<payload>" when it is done.
[[noreturn]] void work(int fd, std::size_t first, std::size_t step, std::size_t count, std::size_t limit,
                       const std::function<std::string(std::size_t)>& job) {
    std::size_t ran = 0;
    for (std::size_t index = first; index < count; index += step) {
        if (limit != 0 && ran == limit) break;
        write_all(fd, "S " + std::to_string(index) + "\n");
        std::string payload;
        try {
            payload = job(index);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the job threw: %s\n", error.what());
            std::fflush(stderr);
            _exit(121);
        }
        write_all(fd, "D " + std::to_string(index) + " " + std::to_string(payload.size()) + "\n" + payload);
        ++ran;
    }
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(0);
}

std::string tail_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t keep = 4000;
    return text.size() > keep ? "..." + text.substr(text.size() - keep) : text;
}

}  // namespace

std::string ending_rule(const IsolatedResult& result) {
    if (result.ending == IsolatedResult::Ending::hung) return "a hang";
    if (result.output.find("runtime error") != std::string::npos) return "undefined behaviour";
    return result.cause.starts_with("signal") ? "a crash (" + result.cause + ")"
                                              : "an exit (" + result.cause + ")";
}

std::vector<IsolatedResult> run_isolated(std::size_t count,
                                         const std::function<std::string(std::size_t)>& job,
                                         const IsolationOptions& options) {
    std::vector<IsolatedResult> results(count);
    if (count == 0) return results;
    const std::size_t processes = std::max<std::size_t>(1, std::min(options.processes, count));
    std::fflush(stdout);
    std::fflush(stderr);
    static int generation = 0;

    auto spawn = [&](Worker& worker, std::size_t first) {
        worker.next_job = first;
        worker.running.reset();
        worker.buffer.clear();
        if (first >= count) {
            worker.done = true;
            return;
        }
        worker.error_file =
            (std::filesystem::temp_directory_path() /
             ("gauge-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(generation++) + ".err"))
                .string();
        int pipe_fds[2];
        if (pipe(pipe_fds) != 0) throw std::runtime_error("cannot make a pipe");
        const pid_t pid = fork();
        if (pid < 0) throw std::runtime_error("cannot fork");
        if (pid == 0) {
            close(pipe_fds[0]);
            const int error_fd = open(worker.error_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (error_fd >= 0) {
                dup2(error_fd, STDERR_FILENO);
                close(error_fd);
            }
            work(pipe_fds[1], first, worker.step, count, options.jobs_per_child, job);
        }
        close(pipe_fds[1]);
        worker.pid = pid;
        worker.fd = pipe_fds[0];
        worker.started = Clock::now();
    };

    // Reads what the child reported; returns false at the end of the pipe.
    auto read_reports = [&](Worker& worker) {
        char chunk[65536];
        const ssize_t got = read(worker.fd, chunk, sizeof chunk);
        if (got <= 0) return false;
        worker.buffer.append(chunk, static_cast<std::size_t>(got));
        for (;;) {
            const std::size_t end = worker.buffer.find('\n');
            if (end == std::string::npos) break;
            const std::string line = worker.buffer.substr(0, end);
            if (line.starts_with("S ")) {
                worker.running = std::stoul(line.substr(2));
                worker.started = Clock::now();
                worker.buffer.erase(0, end + 1);
            } else if (line.starts_with("D ")) {
                std::size_t index = 0, bytes = 0;
                std::sscanf(line.c_str(), "D %zu %zu", &index, &bytes);
                if (worker.buffer.size() < end + 1 + bytes) break;  // the payload is still coming
                results[index].payload = worker.buffer.substr(end + 1, bytes);
                worker.buffer.erase(0, end + 1 + bytes);
                worker.running.reset();
                worker.next_job = index + worker.step;
            } else {
                throw std::runtime_error("a child reported \"" + line + "\"");
            }
        }
        return true;
    };

    // The child is gone: whatever it had started ended it. A fresh child goes on after that job.
    auto reap = [&](Worker& worker, bool killed_for_hang) {
        close(worker.fd);
        int status = 0;
        waitpid(worker.pid, &status, 0);
        std::size_t resume = worker.next_job;
        if (worker.running) {
            IsolatedResult& result = results[*worker.running];
            result.ending = killed_for_hang ? IsolatedResult::Ending::hung : IsolatedResult::Ending::crashed;
            result.cause = killed_for_hang ? "no end after " + std::to_string(options.timeout_seconds) + " s"
                           : WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                                 : "exit status " + std::to_string(WEXITSTATUS(status));
            result.output = tail_of(worker.error_file);
            resume = *worker.running + worker.step;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            throw std::runtime_error("a child ended between jobs: " + tail_of(worker.error_file));
        }
        std::error_code ignored;
        std::filesystem::remove(worker.error_file, ignored);
        spawn(worker, resume);
    };

    std::vector<Worker> workers(processes);
    for (std::size_t k = 0; k < processes; ++k) {
        workers[k].step = processes;
        spawn(workers[k], k);
    }
    for (;;) {
        std::vector<pollfd> polled;
        std::vector<Worker*> owners;
        for (Worker& worker : workers)
            if (!worker.done) {
                polled.push_back({.fd = worker.fd, .events = POLLIN, .revents = 0});
                owners.push_back(&worker);
            }
        if (polled.empty()) break;
        poll(polled.data(), polled.size(), 1000);
        for (std::size_t i = 0; i < polled.size(); ++i) {
            Worker& worker = *owners[i];
            if ((polled[i].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !read_reports(worker)) {
                reap(worker, false);
                continue;
            }
            if (worker.running &&
                Clock::now() - worker.started > std::chrono::seconds(options.timeout_seconds)) {
                kill(worker.pid, SIGKILL);
                reap(worker, true);
            }
        }
    }
    return results;
}

}  // namespace fuzz
