// What the page sees of the panel, apart from the worker's health: the windows and gauges with their latest
// pictures, the line errors, the controls the gauges' records call for with the settings made, the key
// events the gauges sent, the click sounds they played, the clock and the notices. It is plain data, taken
// in from the worker's answers and the page's settings; the workbench guards it with its lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "json_text.h"
#include "key_log.h"
#include "sound_files.h"
#include "tools/common/panel_layout.h"
#include "worker_answer.h"

namespace workbench {

inline constexpr double MIN_RATE = 1;
inline constexpr double MAX_RATE = 100;

struct StoredPicture {
    std::shared_ptr<const std::string> png;
    std::uint64_t version = 0;  // counts up over all pictures of this server
};

class PanelState {
  public:
    // `log` gets what the terminal shows: the line errors, gauges that stopped, notices, each escaped and cut
    // to a line (terminal_text.h); `config_path` names the configuration there.
    PanelState(std::string config_path, std::filesystem::path root_dir, double rate, std::ostream& log);

    // Counts every change the page must fetch the state for.
    std::uint64_t version() const { return version_; }
    void changed() { ++version_; }

    // A worker's start: the windows, gauges, line errors and named variables, and the host variables read so
    // far. The settings made so far stay. The line errors go to the log when `report_errors`.
    void take_start(WorkerAnswer& start, bool report_errors);
    // The commands that give a worker the settings made so far: host variables, named variables the panel
    // has, the light, the tick counter.
    std::vector<std::string> settings() const;
    // Takes in what a step of the worker brought (its pictures already encoded as PNG) and returns what of it
    // the page's frame or click event carries: {"pictures": [[gauge, version, base64 PNG]...], "keys": [...],
    // "sounds": [{gauge, url, path}...]}; a sound whose file is not found has an empty url and says why in
    // "missing".
    Json take_step(WorkerAnswer& step);

    // The page's settings; each returns what is wrong with it, or an empty text.
    std::string set_token(std::int32_t token, double value);
    std::string set_var(const std::string& name, std::int32_t value);
    void set_light(bool night) {
        night_ = night;
        changed();
    }
    std::string set_rate(double rate);

    // An update ended at `now`: the measured rate follows.
    void updated(std::chrono::steady_clock::time_point now);
    // Notes for the page that stand until the server ends, each told once.
    void notice(const std::string& text);

    std::int64_t tick() const { return tick_; }
    bool night() const { return night_; }
    // The values the page set, by host variable and by named variable.
    const std::map<std::int32_t, double>& token_values() const { return token_values_; }
    const std::map<std::string, std::int32_t>& var_values() const { return var_values_; }
    // Whether a gauge of the panel reads the host variable, or registered the named variable.
    bool read(std::int32_t token) const { return tokens_.contains(token); }
    bool registered(const std::string& name) const { return vars_.contains(name); }
    std::vector<std::int32_t> tokens_read() const {
        std::vector<std::int32_t> read;
        for (const auto& [token, readers] : tokens_) read.push_back(token);
        return read;
    }
    std::vector<std::string> vars_registered() const {
        std::vector<std::string> names;
        for (const auto& [name, gauge] : vars_) names.push_back(name);
        return names;
    }
    int gauge_count() const { return static_cast<int>(gauges_.size()); }
    double rate() const { return rate_; }
    double measured_rate() const { return measured_rate_; }
    // "at a click on "TITLE" (line N): ", for a worker lost there; empty for no such gauge.
    std::string click_place(int gauge) const;
    std::optional<StoredPicture> picture(int gauge) const;
    std::optional<std::filesystem::path> sound_file(const std::string& url) const {
        return sounds_.file(url);
    }
    // Why the sound file of a URL cannot be served after all (it is gone or too large), told once as a
    // notice; empty when it can.
    std::string sound_gone(const std::string& url);

    // Lays the gauges out as the working copy places them, in their windows' design units, and finds the
    // warnings; those not told since the last layout go to the log as FILE:LINE: text. A gauge of the
    // worker's is matched to its line by line number, module and title, or else by module and title; one
    // that matches no line shows as the worker placed it, unless `hide_unmatched` (its line was removed and
    // the worker is not yet started again).
    void lay_out(const panel_file::PanelDocument& working, const panel_file::PanelDocument& loaded,
                 const std::vector<std::optional<panel_file::Background>>& backgrounds, bool hide_unmatched);
    // The line of the working copy a gauge of the worker's stands on, or 0.
    int gauge_line(int gauge) const;
    // What a gauge of the worker's says of its own size, when it is one.
    std::optional<panel_file::GaugeFacts> gauge_facts(int gauge) const;

    // The panel's part of the page's state: windows, gauges, warnings, errors, the palette, tokens, vars,
    // keys, notices, the clock (tick, rate, measured) and the light.
    Json json() const;

  private:
    struct Gauge {
        GaugePlace place;
        std::string stopped;  // why it no longer runs; empty while it runs
        StoredPicture picture;
    };

    const std::string& title(int gauge) const;
    Json key_json(const KeyLog::Entry& entry) const;

    const std::string config_path_;
    std::ostream& log_;
    // The layout of the working copy, and where each of the worker's gauges stands in it.
    panel_file::PanelConfig config_;
    panel_file::Layout layout_;
    std::vector<int> placement_of_;        // beside gauges_: index into config_.placements, or -1
    std::vector<std::string> line_texts_;  // beside config_.placements: the line as written
    std::vector<bool> line_edited_;        // beside config_.placements: not a line of the file as loaded
    std::vector<std::optional<panel_file::Background>> backgrounds_;
    bool hide_unmatched_ = false;
    std::set<std::string> told_;  // the warnings last told on the terminal
    std::vector<PaletteEntry> palette_;
    std::uint64_t version_ = 1;
    std::vector<std::pair<std::string, std::string>> windows_;  // id, title
    std::vector<Gauge> gauges_;
    std::vector<std::pair<int, std::string>> errors_;  // line, text
    std::map<std::int32_t, std::set<int>> tokens_;     // host variable -> gauges that read it
    std::map<std::string, int> vars_;                  // named variable -> gauge that registered it
    std::map<std::int32_t, double> token_values_;      // what the host holds, as the page set it
    std::map<std::string, std::int32_t> var_values_;
    bool night_ = false;
    double rate_;
    double measured_rate_ = 0;
    std::deque<std::chrono::steady_clock::time_point> update_times_;
    std::int64_t tick_ = 0;
    std::uint64_t picture_versions_ = 0;
    KeyLog keys_;
    SoundFiles sounds_;
    std::vector<std::string> notices_;
};

}  // namespace workbench
