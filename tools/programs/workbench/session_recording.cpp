/*
 * Turns the commands the worker carried out into the lines of a scenario. begin resets everything
 * and writes the header, exchanged parses each command and appends a line for each change, gauge
 * switch and mark, and scenario joins the header and the lines. A run of updates is only counted,
 * and it is written as one line just before the next line or at the end of scenario. The
 * recording's tick starts at begin's tick, grows by one with each update and jumps to any value
 * set for token 1.
 */
#include "session_recording.h"

#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

namespace protocol = worker_protocol;
using protocol::Command;

}  // namespace

void SessionRecording::begin(const std::string& config, const std::vector<GaugePlace>& gauges,
                             std::int64_t tick) {
    *this = {};
    active_ = true;
    tick_ = tick;
    header_ = "# Recorded in the panel workbench from " + config + ", from tick " + std::to_string(tick) +
              ": the panel as loaded afresh, then every value set, click, light and update, in order; at "
              "each mark\n"
              "# the expect lines state what every gauge showed then.\n"
              "# Run: gaugeview panel " +
              config + " --gauges GAUGES_FOLDER --scenario THIS_FILE\n";
    for (std::size_t i = 0; i < gauges.size(); ++i) {
        titles_.push_back(gauges[i].title);
        header_ += "# gauge " + std::to_string(i) + ": \"" + gauges[i].title + "\" of " + gauges[i].module +
                   ".gau, line " + std::to_string(gauges[i].line) + "\n";
    }
}

void SessionRecording::interrupt(const std::string& why) {
    if (!active_) return;
    active_ = false;
    note_ = "The recording stopped: " + why;
    add("# The recording stopped here: " + why);
}

void SessionRecording::add(std::string line) {
    if (updates_ > 0) {
        // Updates still pending are written first so that order holds: three updates and then a
        // click give "update 3" before the click's lines.
        lines_.push_back(updates_ == 1 ? "update" : "update " + std::to_string(updates_));
        updates_ = 0;
    }
    lines_.push_back(std::move(line));
}

void SessionRecording::add_change(const std::string& line) {
    add(line + "  # at tick " + std::to_string(tick_));
}

void SessionRecording::choose(int gauge) {
    // A gauge line is written only when the gauge changes, so a row of clicks on one gauge shares
    // one gauge line.
    if (gauge == gauge_) return;
    gauge_ = gauge;
    const bool known = gauge >= 0 && gauge < static_cast<int>(titles_.size());
    add("gauge " + std::to_string(gauge) + (known ? "  # \"" + titles_[gauge] + "\"" : ""));
}

void SessionRecording::mark(std::int64_t tick, int gauges) {
    if (!active_) return;
    mark_tick_ = tick;
    marking_ = gauges;
}

void SessionRecording::exchanged(const std::string& command, const WorkerAnswer& answer) {
    if (!active_ || answer.fail) return;
    protocol::Message<Command> message;
    try {
        message = protocol::parse<Command>(command);
    } catch (const protocol::ProtocolError&) {
        return;
    }
    const std::vector<std::string>& f = message.fields;
    switch (message.kind) {
        case Command::update:
            ++updates_;
            ++steps_;
            // The step is counted here because this case returns before the count at the end.
            ++tick_;
            return;
        case Command::click:
            choose(protocol::number<int>(f[0]).value_or(-1));
            add_change("click " + f[1] + "," + f[2]);
            break;
        case Command::set:
            // A set of token "1" moves the recording's tick to the value set, cut to a whole
            // number, and later changes are stamped from there.
            if (const auto tick = protocol::number<double>(f[1]); f[0] == "1" && tick)
                tick_ = static_cast<std::int64_t>(*tick);
            add_change("set " + f[0] + "=" + f[1]);
            break;
        case Command::var:
            add_change("var " + f[0] + "=" + f[1]);
            break;
        case Command::light:
            add_change("light " + f[0]);
            break;
        case Command::shown:
            if (marking_ == 0) return;  // asked by the page, not by a mark
            --marking_;
            // Only a mark's first answer writes its heading; clearing mark_tick_ keeps the mark's
            // other answers under that same heading.
            if (mark_tick_ >= 0) {
                ++marks_;
                add("");
                add("# mark " + std::to_string(marks_) + ", at tick " + std::to_string(mark_tick_));
                mark_tick_ = -1;
            }
            choose(protocol::number<int>(f[0]).value_or(-1));
            for (const std::string& stated : answer.shown) add("expect " + stated);
            // Expect lines are not counted as steps.
            return;
        case Command::hover:
        case Command::quit:
            return;
    }
    ++steps_;
}

std::string SessionRecording::scenario() const {
    // Before any begin there is no header, and so no scenario.
    if (header_.empty()) return {};
    std::string text = header_ + "\n";
    for (const std::string& line : lines_) text += line + "\n";
    // Pending updates are added to the text here without clearing the counter, since scenario is
    // const.
    if (updates_ > 0) text += (updates_ == 1 ? "update" : "update " + std::to_string(updates_)) + "\n";
    return text;
}

}  // namespace workbench
