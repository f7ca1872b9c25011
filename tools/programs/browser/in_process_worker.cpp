/*
 * Runs the gauges' panel inside this program and serves it through the workbench's worker channel.
 * The constructor reads the configuration, opens the panel and buffers its opening output, ending
 * with a done record. send answers each command at once and appends the answer to output_.
 * read_line and read_bytes take from output_ starting at read_, so they never wait. Once the panel
 * has said it will not go on, or end was called, the panel is gone and send throws with the
 * recorded ending.
 */
#include "in_process_worker.h"

#include <exception>
#include <fstream>
#include <sstream>

#include "panel.h"
#include "tools/common/worker_protocol.h"
#include "worker.h"

namespace browser {
namespace {

namespace protocol = worker_protocol;
using protocol::Record;
using workbench::WorkerLost;

// A worker's output is read back in lines; what was read is dropped once it is this long.
constexpr std::size_t KEEP_READ = 1 << 16;

}  // namespace

InProcessWorker::InProcessWorker(const workbench::WorkerStart& start) {
    std::ifstream file(start.config, std::ios::binary);
    if (!file) throw WorkerLost(start.config.string() + ": cannot be read");
    std::ostringstream text, out;
    text << file.rdbuf();
    try {
        if (start.palette) gaugeview::write_palette({}, out);
        panel_ = std::make_unique<gaugeview::Panel>(gaugeview::parse_panel_config(text.str()),
                                                    std::filesystem::path());
        gaugeview::write_panel_start(*panel_, out);
    } catch (const std::exception& error) {
        last_words_ = error.what();
        throw WorkerLost(std::string("the panel could not be opened: ") + error.what());
    }
    out << protocol::line<Record::done>() << "\n";
    output_ = std::move(out).str();
}

InProcessWorker::~InProcessWorker() = default;

void InProcessWorker::send(const std::string& line) {
    if (!panel_) throw WorkerLost("the worker stopped reading: " + (ending_.empty() ? "it ended" : ending_));
    std::ostringstream out;
    const bool going_on = gaugeview::answer_panel_command(*panel_, line, out);
    // Text already read is dropped only once it reaches 64 KiB, and before the new answer is
    // appended. This keeps read_ a valid offset and avoids an erase on every command.
    if (read_ >= KEEP_READ) {
        output_.erase(0, read_);
        read_ = 0;
    }
    output_ += std::move(out).str();
    if (!going_on) {
        panel_.reset();
        ending_ = "exited with status 0";
    }
}

// The timeout is unused: every answer is complete when send returns, so a missing newline means
// the line will never come.
std::string InProcessWorker::read_line(std::chrono::milliseconds) {
    const auto end = output_.find('\n', read_);
    if (end == std::string::npos) throw WorkerLost("the worker did not answer");
    std::string line = output_.substr(read_, end - read_);
    read_ = end + 1;
    return line;
}

void InProcessWorker::read_bytes(std::size_t count, std::string& into, std::chrono::milliseconds) {
    // read_ never passes output_.size(), so this subtraction cannot wrap. Asking for more bytes
    // than are buffered throws instead of giving a short picture.
    if (output_.size() - read_ < count) throw WorkerLost("the worker stopped in the middle of a picture");
    into.assign(output_, read_, count);
    read_ += count;
}

std::string InProcessWorker::end() {
    if (panel_) {
        panel_.reset();
        ending_ = "ended by the workbench";
    }
    // Unread output is discarded. A second call skips the reset and returns the same ending.
    output_.clear();
    read_ = 0;
    return ending_;
}

workbench::StartWorker in_process_workers() {
    return [](const workbench::WorkerStart& start) { return std::make_unique<InProcessWorker>(start); };
}

}  // namespace browser
