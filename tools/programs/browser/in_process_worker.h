// The gauges' worker in the page's own memory: the panel that `gaugeview worker` runs in a child process for
// the workbench's server, run here by the same panel and worker code, in the same program as the
// workbench. Each command is carried out as it is sent, so its answer is there to read at once.
#pragma once

#include <memory>
#include <string>

#include "tools/programs/workbench/worker_channel.h"

namespace gaugeview {
class Panel;
}

namespace browser {

class InProcessWorker : public workbench::WorkerChannel {
  public:
    // Opens the panel the configuration places, listing first every gauge the built-in modules offer when
    // `start.palette`; throws WorkerLost when the configuration cannot be read or the panel cannot be made.
    explicit InProcessWorker(const workbench::WorkerStart& start);
    ~InProcessWorker() override;

    void send(const std::string& line) override;
    std::string read_line(std::chrono::milliseconds timeout) override;
    void read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds timeout) override;
    std::string end() override;
    std::string last_words() const override { return last_words_; }

  private:
    std::unique_ptr<gaugeview::Panel> panel_;  // null once the panel closed
    std::string output_;                       // what the worker wrote and the workbench has not read yet
    std::size_t read_ = 0;                     // how much of output_ was read
    std::string ending_;                       // how it ended, once it has
    std::string last_words_;
};

// Starts an InProcessWorker: the workbench's worker in the browser build.
workbench::StartWorker in_process_workers();

}  // namespace browser
