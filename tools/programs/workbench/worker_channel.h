// The gauges' worker as the server speaks to it: lines to it, lines and pixel bytes from it. A child
// process in the server (worker_process.h); a test puts a fake of its own in its place.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

namespace workbench {

// The worker ended, broke the protocol or did not answer in time; the text says which.
class WorkerLost : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

class WorkerChannel {
  public:
    virtual ~WorkerChannel() = default;

    // Each throws WorkerLost when the worker is gone or does not answer within the time given.
    virtual void send(const std::string& line) = 0;
    virtual std::string read_line(std::chrono::milliseconds timeout) = 0;
    virtual void read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds timeout) = 0;

    // Ends the worker if it still runs, and says how it ended ("exited with status 1", "killed by signal 11
    // (Segmentation fault)").
    virtual std::string end() = 0;
    // The last lines the worker wrote to its standard error.
    virtual std::string last_words() const = 0;
};

// What the workbench starts a worker on.
struct WorkerStart {
    std::filesystem::path config;  // the configuration the workbench wrote for it: the working copy
    bool palette = false;          // list every gauge the modules offer first (the page's palette)
};

// Starts a worker, or throws WorkerLost.
using StartWorker = std::function<std::unique_ptr<WorkerChannel>(const WorkerStart& start)>;

}  // namespace workbench
