#include "worker_process.h"

#include <csignal>
#include <exception>
#include <iostream>

#include "terminal_text.h"

namespace workbench {
namespace {

using subprocess::Clock;
using subprocess::PipeReader;

constexpr std::size_t KEPT_LINES = 12;
constexpr std::size_t KEPT_LINE_BYTES = 2000;  // of each line kept for the page
constexpr std::size_t LONGEST_LINE = 64 << 10;
// How long a worker that closed its output is given to finish dying, so that its end can be told.
constexpr std::chrono::milliseconds DYING = std::chrono::milliseconds(500);

subprocess::Options worker_streams() {
    return {.input = subprocess::Stream::pipe(),
            .output = subprocess::Stream::pipe(),
            .errors = subprocess::Stream::pipe(),
            // A gauge that crashes its worker leaves no core file behind in the user's folder.
            .no_core_file = true,
            // The server's sockets stay the server's.
            .close_other_files = true};
}

subprocess::ChildProcess start(const std::vector<std::string>& command) {
    try {
        return subprocess::ChildProcess::spawn(command, worker_streams());
    } catch (const std::exception& error) {
        throw WorkerLost(std::string("the worker could not be started: ") + error.what());
    }
}

}  // namespace

WorkerProcess::WorkerProcess(const std::vector<std::string>& command, std::string prefix)
    : child_(start(command)) {
    error_reader_ = std::thread([this, prefix = std::move(prefix)] {
        // Each line goes to the terminal and the page; a line that never ends is taken in parts.
        PipeReader& errors = child_.errors();
        std::string pending;
        while (errors.fill(Clock::time_point::max()) == PipeReader::Status::ready) {
            pending += errors.take_rest();
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
                keep(prefix, pending.substr(0, end));
            if (pending.size() > LONGEST_LINE) {
                keep(prefix, pending);
                pending.clear();
            }
        }
        pending += errors.take_rest();
        if (!pending.empty()) keep(prefix, pending);
    });
}

WorkerProcess::~WorkerProcess() {
    end();
}

void WorkerProcess::keep(const std::string& prefix, const std::string& line) {
    // To the terminal behind the prefix (once: the worker's own lines carry it already), escaped and cut to
    // a line.
    say(std::cerr, line.starts_with(prefix) ? line : prefix + line);
    std::lock_guard lock(words_mutex_);
    words_.push_back(line.substr(0, KEPT_LINE_BYTES));
    if (words_.size() > KEPT_LINES) words_.pop_front();
}

void WorkerProcess::send(const std::string& line) {
    // A worker that is gone closes the pipe; a write to it fails rather than ending the server, which
    // ignores SIGPIPE as a whole.
    if (!child_.write(line + "\n")) throw WorkerLost("the worker stopped reading: " + ending());
}

std::string WorkerProcess::read_line(std::chrono::milliseconds timeout) {
    std::string line;
    switch (child_.output().read_line(line, Clock::now() + timeout)) {
        case PipeReader::Status::ready:
            return line;
        case PipeReader::Status::closed:
            throw WorkerLost("the worker ended: " + ending());
        case PipeReader::Status::timeout:
            break;
    }
    throw WorkerLost("the worker did not answer within " +
                     std::to_string(timeout.count() / 1000.0).substr(0, 4) + " s");
}

void WorkerProcess::read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds timeout) {
    switch (child_.output().read_bytes(count, into, Clock::now() + timeout)) {
        case PipeReader::Status::ready:
            return;
        case PipeReader::Status::closed:
            throw WorkerLost("the worker ended: " + ending());
        case PipeReader::Status::timeout:
            break;
    }
    throw WorkerLost("the worker stopped in the middle of a picture");
}

std::string WorkerProcess::ending() {
    if (ended_) return *ended_;
    const auto ended = child_.wait_for(DYING);
    if (!ended) return "still running";
    return *(ended_ = ended->describe());
}

std::string WorkerProcess::end() {
    child_.close_input();
    if (!ended_) {
        // The server's own SIGKILL is no news; any other end is the worker's.
        const subprocess::Ending ending = child_.kill();
        ended_ = ending.exited || ending.signal != SIGKILL ? ending.describe() : "stopped by the server";
    }
    // The worker is gone, so its standard error is at its end: what it said last is all read.
    if (error_reader_.joinable()) error_reader_.join();
    return *ended_;
}

std::string WorkerProcess::last_words() const {
    std::lock_guard lock(words_mutex_);
    std::string text;
    for (const std::string& line : words_) text += (text.empty() ? "" : "\n") + line;
    return text;
}

StartWorker worker_processes(std::vector<std::string> command, std::string gauges_dir) {
    command.insert(command.end(), {"worker"});
    return [command, gauges_dir](const WorkerStart& start) {
        std::vector<std::string> started = command;
        started.insert(started.end(), {start.config.string(), "--gauges", gauges_dir});
        if (start.palette) started.push_back("--palette");
        return std::make_unique<WorkerProcess>(started, "gaugeview worker: ");
    };
}

}  // namespace workbench
