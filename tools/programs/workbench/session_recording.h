// A session recorded on the page, written as a scenario that `gaugeview panel` runs. It is made from what
// the worker was told, in the order it was told (the settings of a freshly started worker first, then each
// value set, click, light and update, each change with the tick it came after in a comment), so that the
// scenario does to a fresh panel exactly what the session did; at each mark the worker states what every
// gauge shows, and that becomes the mark's expect lines.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "worker_answer.h"

namespace workbench {

class SessionRecording {
  public:
    // Recording begins with a worker that has just started: `config` names the panel's configuration and
    // `gauges` are its gauges as the worker numbered them.
    void begin(const std::string& config, const std::vector<GaugePlace>& gauges, std::int64_t tick);
    // Ends the recording; the scenario stays to be downloaded.
    void end() { active_ = false; }
    // The worker started again while recording: the gauges started afresh, which no scenario can repeat.
    void interrupt(const std::string& why);
    bool active() const { return active_; }

    // A command the worker carried out, with its answer.
    void exchanged(const std::string& command, const WorkerAnswer& answer);
    // The next `gauges` answers to `shown` belong to a mark taken at `tick`; others are not kept.
    void mark(std::int64_t tick, int gauges);

    int marks() const { return marks_; }
    int steps() const { return steps_; }
    const std::string& note() const { return note_; }
    // The scenario so far; empty before any recording.
    std::string scenario() const;

  private:
    void add(std::string line);
    // A change the worker was given, with the tick it came after.
    void add_change(const std::string& line);
    void choose(int gauge);

    bool active_ = false;
    std::string header_;
    std::vector<std::string> lines_;
    std::vector<std::string> titles_;
    std::int64_t updates_ = 0;  // updates not yet written: a run of them is one line
    int gauge_ = -1;            // the gauge the last click or expect line was for
    std::int64_t tick_ = 0;     // the tick counter as the worker has it: set, then one more each update
    int marks_ = 0, steps_ = 0;
    std::int64_t mark_tick_ = -1;  // a mark's comment waits for its first `shown` answer
    int marking_ = 0;              // `shown` answers the mark still takes
    std::string note_;
};

}  // namespace workbench
