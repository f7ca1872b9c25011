// A worker without a process for the server's tests: it answers each command from a script the test gives,
// ends every answer with "done" as `gaugeview worker` does, and keeps the commands it was sent. A read that
// finds nothing written is what a worker that fell silent gives: WorkerLost at once, with no waiting.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "worker_channel.h"

namespace workbench::testing {

// What the fakes of one test were sent, over all the workers it started.
struct WorkerTranscript {
    std::mutex mutex;
    std::vector<std::string> commands;
    int started = 0;

    std::vector<std::string> sent() {
        std::lock_guard lock(mutex);
        return commands;
    }
};

class FakeWorker : public WorkerChannel {
  public:
    // The bytes the worker writes in answer to a command, before its "done"; throwing WorkerLost from it is a
    // worker that dies at that command.
    using Script = std::function<std::string(const std::string& command)>;

    FakeWorker(std::string at_start, Script script, std::shared_ptr<WorkerTranscript> transcript = nullptr)
        : script_(std::move(script)), transcript_(std::move(transcript)), output_(at_start + "done\n") {
        if (transcript_) {
            std::lock_guard lock(transcript_->mutex);
            ++transcript_->started;
        }
    }

    void send(const std::string& line) override {
        if (ended_) throw WorkerLost("the worker stopped reading: " + ending_);
        if (transcript_) {
            std::lock_guard lock(transcript_->mutex);
            transcript_->commands.push_back(line);
        }
        output_ += script_(line) + "done\n";
    }

    std::string read_line(std::chrono::milliseconds) override {
        const auto end = output_.find('\n');
        if (end == std::string::npos) throw WorkerLost("the worker did not answer");
        std::string line = output_.substr(0, end);
        output_.erase(0, end + 1);
        return line;
    }

    void read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds) override {
        if (output_.size() < count) throw WorkerLost("the worker stopped in the middle of a picture");
        into = output_.substr(0, count);
        output_.erase(0, count);
    }

    std::string end() override {
        ended_ = true;
        return ending_;
    }
    std::string last_words() const override { return last_words_; }

    std::string ending_ = "exited with status 1";
    std::string last_words_;

  private:
    Script script_;
    std::shared_ptr<WorkerTranscript> transcript_;
    std::string output_;
    bool ended_ = false;
};

}  // namespace workbench::testing
