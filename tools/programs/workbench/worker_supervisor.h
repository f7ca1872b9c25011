// The gauges' worker and its health. The supervisor starts a worker through the Launch it is given (a
// child process in the server; a fake in a test), carries commands to it one exchange at a time, and when a
// worker is lost (it ended, broke the protocol or hung) ends it and says why; the workbench's clock then
// starts another. After FAILURES_BEFORE_GIVING_UP losses in a row, none after a run of
// RUN_THAT_COUNTS_AS_GOOD, it gives up until the panel is loaded again or the page asks for another try.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "worker_answer.h"
#include "worker_channel.h"

namespace workbench {

// What the page says of the worker.
struct WorkerHealth {
    std::string status = "starting";  // starting, running, restarting or failed (given up)
    std::string message;              // why the last worker was lost, with its last words
    int restarts = 0;                 // workers lost since the server started
    int reloads = 0;                  // times the panel was loaded again
};

class WorkerSupervisor {
  public:
    using Launch = std::function<std::unique_ptr<WorkerChannel>()>;
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Told of every command a worker carried out, with its answer, in the order the worker got them.
    using Exchanged = std::function<void(const std::string& command, const WorkerAnswer& answer)>;

    static constexpr int FAILURES_BEFORE_GIVING_UP = 4;
    static constexpr std::chrono::seconds RUN_THAT_COUNTS_AS_GOOD{10};

    // `launch` starts a worker or throws WorkerLost; `clock` tells how long a worker ran.
    explicit WorkerSupervisor(Launch launch, Clock clock = std::chrono::steady_clock::now);
    ~WorkerSupervisor();
    WorkerSupervisor(const WorkerSupervisor&) = delete;
    WorkerSupervisor& operator=(const WorkerSupervisor&) = delete;

    // Whom to tell of each command carried out; set before the first start.
    void watch(Exchanged exchanged) { exchanged_ = std::move(exchanged); }
    // Starts a worker and returns what it said at start. Throws WorkerLost when it could not be started;
    // lose() then tells why and counts it.
    WorkerAnswer start(std::chrono::milliseconds timeout);
    // Sends commands whose answers say nothing the page needs (the settings a new worker is given), all in
    // one go. Throws WorkerLost.
    void configure(const std::vector<std::string>& commands, std::chrono::milliseconds timeout);
    // The clock's update. Throws WorkerLost when the worker is lost, here or since at a command.
    WorkerAnswer update(std::chrono::milliseconds timeout);
    // A command of the page's: its answer, or nothing when no worker runs. A worker lost at it is ended and
    // the WorkerLost passed on; the next update() reports the loss, its reason behind `context`.
    std::optional<WorkerAnswer> command(const std::string& line, std::chrono::milliseconds timeout,
                                        const std::string& context = {});

    // Ends the lost worker, counts the loss and returns what the page and the terminal are told: why, how
    // the worker ended, whether it is restarted or given up, and its last words.
    std::string lose(const std::string& why);
    // The panel is loaded afresh: the worker is told to quit, the losses are forgotten.
    void reload();
    // After giving up, tries again as if the panel were loaded afresh; false when it had not given up.
    bool retry();
    // Tells the worker to quit.
    void stop();

    bool gave_up() const;
    WorkerHealth health() const;

  private:
    void quit();  // with exchange_mutex_ held

    const Launch launch_;
    const Clock clock_;
    Exchanged exchanged_;
    // The worker and everything said to it; held across a whole exchange.
    mutable std::mutex exchange_mutex_;
    std::unique_ptr<WorkerChannel> worker_;
    std::string lost_;  // why the worker was lost at a command, for the next update to report
    std::chrono::steady_clock::time_point started_{};
    int failures_in_a_row_ = 0;
    // What the page reads; never held across an exchange.
    mutable std::mutex health_mutex_;
    WorkerHealth health_;
};

}  // namespace workbench
