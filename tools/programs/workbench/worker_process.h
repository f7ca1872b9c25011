// The gauges' worker as the server runs it: a child process (the i386 gaugeview, under qemu-i386 where the
// machine needs it) with its standard input, output and error on pipes. Reads wait at most a given time,
// so that a gauge caught in a loop cannot hang the server.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tools/common/child_process.h"
#include "worker_channel.h"

namespace workbench {

class WorkerProcess : public WorkerChannel {
  public:
    // Starts the command; its standard error is copied to ours, each line behind `prefix`, and its last
    // lines are kept for the page.
    WorkerProcess(const std::vector<std::string>& command, std::string prefix);
    ~WorkerProcess() override;  // kills the worker if it still runs
    WorkerProcess(const WorkerProcess&) = delete;
    WorkerProcess& operator=(const WorkerProcess&) = delete;

    pid_t pid() const { return child_.pid(); }

    void send(const std::string& line) override;
    std::string read_line(std::chrono::milliseconds timeout) override;
    void read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds timeout) override;
    // Kills the worker and waits for it.
    std::string end() override;
    std::string last_words() const override;

  private:
    // How the worker ended, told after a short wait for it; "still running" when it has not.
    std::string ending();
    // A line the worker wrote to its standard error: copied to ours behind `prefix`, and kept.
    void keep(const std::string& prefix, const std::string& line);

    subprocess::ChildProcess child_;
    std::thread error_reader_;
    mutable std::mutex words_mutex_;
    std::deque<std::string> words_;
    std::optional<std::string> ended_;  // how it ended, once known
};

// Starts `gaugeview worker` as a child: `command` runs gaugeview, emulator and all, less its arguments.
StartWorker worker_processes(std::vector<std::string> command, std::string gauges_dir);

}  // namespace workbench
