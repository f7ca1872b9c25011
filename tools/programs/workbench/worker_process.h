// The gauges' worker as the server sees it: a child process (the i386 gaugeview, under qemu-i386 where the
// machine needs it) with its standard input, output and error on pipes. Reads wait at most a given time,
// so that a gauge caught in a loop cannot hang the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace workbench {

// The worker ended, broke the protocol or did not answer in time; the text says which.
class WorkerLost : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class WorkerProcess {
  public:
    // Starts the command; its standard error is copied to ours, each line behind `prefix`, and its last
    // lines are kept for the page.
    WorkerProcess(const std::vector<std::string>& command, std::string prefix);
    ~WorkerProcess();  // kills the worker if it still runs
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    pid_t pid() const { return pid_; }

    void send(const std::string& line);
    std::string read_line(std::chrono::milliseconds timeout);
    void read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds timeout);

    // Kills the worker and waits for it; says how it ended ("exited with status 1", "killed by signal 11
    // (Segmentation fault)").
    std::string end();
    // The last lines the worker wrote to its standard error.
    std::string last_words() const;

  private:
    bool fill(std::chrono::steady_clock::time_point deadline);
    std::string ending();

    pid_t pid_ = -1;
    int to_worker_ = -1;
    int from_worker_ = -1;
    std::string buffer_;
    std::size_t start_ = 0;  // first unread byte of buffer_
    std::thread error_reader_;
    mutable std::mutex words_mutex_;
    std::deque<std::string> words_;
    std::optional<std::string> ended_;
};

}  // namespace workbench
