/*
 * Holds what the page shows of the running panel: the gauges with their latest pictures, host
 * token values, named variables, the key log, notices and the laid-out configuration. The worker's
 * first answer comes in through take_start and each update's answer through take_step, which
 * returns only that update's new pictures, keys and sounds. json() builds the whole state for the
 * page. settings() turns the held values back into worker command lines so they can be replayed.
 * lay_out matches the running gauges to the working configuration's placements. The setters check
 * their input and return why it is refused, or empty text, and each accepted change calls
 * changed().
 */
#include "panel_state.h"

#include <algorithm>
#include <cmath>

#include "base64.h"
#include "host_variables.h"
#include "key_events.h"
#include "terminal_text.h"
#include "tools/common/text.h"
#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

namespace protocol = worker_protocol;
using protocol::Command;

// The measured rate counts the updates of about the last two seconds.
constexpr auto MEASURED_SPAN = std::chrono::seconds(2);

// A static, so that title() can return a reference for an index that names no gauge.
const std::string NO_TITLE;

// A number for the page: JSON has no word for what is not a finite number, so those go as the texts that
// JavaScript's Number() reads back ("NaN", "Infinity", "-Infinity").
Json number_json(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
    // Finite values stay JSON numbers; for example, negative infinity goes as the text
    // "-Infinity".
    return value;
}

}  // namespace

PanelState::PanelState(std::string config_path, std::filesystem::path root_dir, double rate,
                       std::ostream& log)
    : config_path_(std::move(config_path)), log_(log), rate_(rate), sounds_(std::move(root_dir)) {
    // Only nonzero initial values are stored. A token with no entry reads as 0 in json() and is
    // not sent by settings().
    for (const HostVariable& variable : HOST_VARIABLES)
        if (variable.initial != 0) token_values_[variable.token] = variable.initial;
}

const std::string& PanelState::title(int gauge) const {
    // Any index outside the current gauges, -1 included, gives the empty NO_TITLE.
    return gauge >= 0 && gauge < static_cast<int>(gauges_.size()) ? gauges_[gauge].place.title : NO_TITLE;
}

void PanelState::take_start(WorkerAnswer& start, bool report_errors) {
    windows_ = std::move(start.windows);
    gauges_.clear();
    // Each Gauge is rebuilt from its place alone, so pictures and stop reasons from a previous
    // load are dropped.
    for (GaugePlace& place : start.gauges) gauges_.push_back({.place = std::move(place)});
    errors_ = std::move(start.errors);
    vars_.clear();
    tokens_.clear();
    for (const auto& [name, value, gauge] : start.vars) {
        vars_[name] = gauge;
        // try_emplace keeps a value already held for that name, so a value set from the page
        // survives a reload. The worker's value is used only for a name seen for the first time.
        var_values_.try_emplace(name, value);
    }
    for (const auto& [token, gauge] : start.tokens) tokens_[token].insert(gauge);
    // A start answer with no palette keeps the palette from before.
    if (!start.palette.empty()) palette_ = std::move(start.palette);
    // Every gauge counts as unmatched until lay_out runs.
    placement_of_.assign(gauges_.size(), -1);
    if (report_errors) told_.clear();  // a panel loaded again tells its warnings again
    if (report_errors)
        for (const auto& [line, text] : errors_)
            say(log_, "gaugeview: " + config_path_ +
                          (line > 0 ? std::string(":") + std::to_string(line) : "") + ": " + text);
    changed();
}

std::vector<std::string> PanelState::settings() const {
    std::vector<std::string> commands;
    for (const auto& [token, value] : token_values_)
        if (token != protocol::TICK_TOKEN)  // the tick counter comes last, as the clock has it
            commands.push_back(protocol::line<Command::set>(token, value));
    for (const auto& [name, value] : var_values_)
        if (vars_.contains(name)) commands.push_back(protocol::line<Command::var>(name, value));
    commands.push_back(protocol::line<Command::light>(std::string(night_ ? "night" : "day")));
    // The tick is sent last, as token 1 with the counter tick_.
    commands.push_back(protocol::line<Command::set>(1, tick_));
    return commands;
}

Json PanelState::take_step(WorkerAnswer& step) {
    if (step.tick) tick_ = *step.tick;
    Json pictures = Json::array();
    for (WorkerPicture& raw : step.pictures) {
        // A picture whose index names no gauge is skipped.
        if (raw.gauge < 0 || raw.gauge >= static_cast<int>(gauges_.size())) continue;
        Gauge& gauge = gauges_[raw.gauge];
        // One counter serves every gauge, so versions only rise: two pictures in one step get n+1
        // and n+2. The PNG sits behind a shared_ptr, so copies from picture() share its bytes.
        gauge.picture = {std::make_shared<const std::string>(std::move(raw.png)), ++picture_versions_};
        pictures.push_back(Json::array({raw.gauge, gauge.picture.version, base64(*gauge.picture.png)}));
    }
    for (const auto& [gauge, why] : step.stopped) {
        if (gauge < 0 || gauge >= static_cast<int>(gauges_.size())) continue;
        gauges_[gauge].stopped = why;
        // The line logged is the one from the start answer, not the matched placement's line.
        say(log_, "gaugeview: " + config_path_ + ":" + std::to_string(gauges_[gauge].place.line) + ": \"" +
                      title(gauge) + "\" " + why);
        changed();
    }
    for (const auto& [token, gauge] : step.tokens)
        if (tokens_[token].insert(gauge).second) changed();

    // Several keys can count into one entry, so the set of ids sends each touched entry once, in
    // log order. An entry already pushed out of the log's kept entries is not sent.
    std::set<std::uint64_t> sent;  // entries by id
    for (const KeySent& key : step.keys) sent.insert(keys_.take(key, tick_, title(key.gauge)));
    Json keys = Json::array();
    for (const KeyLog::Entry& entry : keys_.entries())
        if (sent.contains(entry.id)) keys.push_back(key_json(entry));

    Json sounds = Json::array();
    for (const auto& [gauge, path] : step.sounds) {
        std::string why;
        const std::string url = sounds_.url(path, why);
        // An unresolved sound still goes to the page with an empty url and the reason. notice()
        // logs that reason only the first time.
        if (url.empty()) {
            notice(why);
            sounds.push_back({{"gauge", gauge}, {"url", ""}, {"path", path}, {"missing", why}});
            continue;
        }
        sounds.push_back({{"gauge", gauge}, {"url", url}, {"path", path}});
    }
    return {{"pictures", std::move(pictures)}, {"keys", std::move(keys)}, {"sounds", std::move(sounds)}};
}

std::string PanelState::set_token(std::int32_t token, double value) {
    // A refused value leaves every held value unchanged.
    if (std::string wrong = protocol::set_value_problem(token, value); !wrong.empty()) return wrong;
    token_values_[token] = value;
    // Setting the tick token also moves tick_, truncated toward zero: 12.9 gives 12.
    if (token == protocol::TICK_TOKEN) tick_ = static_cast<std::int64_t>(value);
    changed();
    return {};
}

std::string PanelState::set_var(const std::string& name, std::int32_t value) {
    // Only names that a gauge of the current panel registered can be set.
    if (!vars_.contains(name)) return "no gauge registered a named variable \"" + name + "\"";
    var_values_[name] = value;
    changed();
    return {};
}

std::string PanelState::set_rate(double rate) {
    // Written negated so that NaN is refused too, since every comparison with NaN is false.
    if (!(rate >= MIN_RATE && rate <= MAX_RATE))
        return "the rate must lie between " + protocol::number_text(MIN_RATE) + " and " +
               protocol::number_text(MAX_RATE) + " updates a second";
    rate_ = rate;
    // The measured rate starts again from the next update at the new rate.
    update_times_.clear();
    changed();
    return {};
}

void PanelState::updated(std::chrono::steady_clock::time_point now) {
    update_times_.push_back(now);
    while (update_times_.size() > 2 && now - update_times_.front() > MEASURED_SPAN) update_times_.pop_front();
    // The rate is intervals over elapsed time: 37 updates spread over 2.0 s give 36 / 2.0 = 18 a
    // second; fewer than two updates give 0.
    measured_rate_ =
        update_times_.size() < 2
            ? 0
            : (update_times_.size() - 1) /
                  std::chrono::duration<double>(update_times_.back() - update_times_.front()).count();
}

void PanelState::notice(const std::string& text) {
    // A text already noticed is neither logged again nor counted as a change.
    if (std::find(notices_.begin(), notices_.end(), text) != notices_.end()) return;
    notices_.push_back(text);
    say(log_, "gaugeview: " + text);
    changed();
}

std::string PanelState::sound_gone(const std::string& url) {
    // Returns the sound's problem as check() finds it, empty when there is none; a problem becomes
    // a notice once.
    std::string why = sounds_.check(url);
    if (!why.empty()) notice(why);
    return why;
}

std::string PanelState::click_place(int gauge) const {
    if (gauge < 0 || gauge >= static_cast<int>(gauges_.size())) return {};
    return "at a click on \"" + title(gauge) + "\" (line " + std::to_string(gauges_[gauge].place.line) +
           "): ";
}

std::optional<StoredPicture> PanelState::picture(int gauge) const {
    // nullopt until the gauge has sent its first picture.
    if (gauge < 0 || gauge >= static_cast<int>(gauges_.size()) || !gauges_[gauge].picture.png)
        return std::nullopt;
    return gauges_[gauge].picture;
}

Json PanelState::key_json(const KeyLog::Entry& entry) const {
    // "first" and "last" are the ticks at which the entry's event was first and last sent.
    return {{"id", entry.id},
            {"gauge", entry.gauge},
            {"title", entry.title},
            {"event", entry.event},
            {"value", entry.value},
            {"count", entry.count},
            {"first", entry.first_tick},
            {"last", entry.last_tick}};
}

void PanelState::lay_out(const panel_file::PanelDocument& working, const panel_file::PanelDocument& loaded,
                         const std::vector<std::optional<panel_file::Background>>& backgrounds,
                         bool hide_unmatched) {
    config_ = working.config();
    backgrounds_ = backgrounds;
    hide_unmatched_ = hide_unmatched;
    const auto& placements = config_.placements;
    // Modules match regardless of case; a placement with no title matches a gauge of any title.
    const auto same_gauge = [&](const GaugePlace& g, const panel_file::PanelPlacement& p) {
        return common::lower(g.module) == common::lower(p.module) && (p.title.empty() || p.title == g.title);
    };
    placement_of_.assign(gauges_.size(), -1);
    std::vector<std::optional<panel_file::GaugeFacts>> facts(placements.size());
    std::vector<bool> taken(placements.size());
    // Pass 0 matches only placements on the gauge's own line, so identical gauges keep their own
    // lines; pass 1 then gives each gauge still unmatched the first free matching placement. Each
    // placement goes to at most one gauge.
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 0; i < gauges_.size(); ++i) {
            if (placement_of_[i] >= 0) continue;
            const GaugePlace& g = gauges_[i].place;
            for (std::size_t p = 0; p < placements.size(); ++p)
                if (!taken[p] && (pass == 1 || placements[p].line == g.line) &&
                    same_gauge(g, placements[p])) {
                    placement_of_[i] = static_cast<int>(p);
                    taken[p] = true;
                    // Facts are filled in only for matched placements; the others stay empty for
                    // the layout.
                    facts[p] = panel_file::GaugeFacts{g.background_width, g.background_height, g.size_x_mm};
                    break;
                }
        }
    layout_ = panel_file::lay_out(config_, facts, backgrounds_);
    // A line is edited when the file as loaded has no such line in the same window.
    std::multiset<std::pair<std::string, std::string>> loaded_lines;
    for (const auto& p : loaded.config().placements)
        loaded_lines.emplace(p.window, std::string(common::trim(loaded.line(p.line))));
    line_texts_.clear();
    line_edited_.clear();
    for (const auto& p : placements) {
        line_texts_.push_back(working.line(p.line));
        line_edited_.push_back(
            !loaded_lines.contains({p.window, std::string(common::trim(working.line(p.line)))}));
    }
    std::set<std::string> told;
    for (const panel_file::LayoutWarning& warning : layout_.warnings) {
        std::string said = config_path_ + ":" + std::to_string(warning.line) + ": " + warning.text;
        // A warning is logged only if the previous layout did not log it. told_ then becomes this
        // layout's set, so a warning that goes away and comes back is logged again.
        if (!told_.contains(said)) say(log_, said);
        told.insert(std::move(said));
    }
    told_ = std::move(told);
    changed();
}

int PanelState::gauge_line(int gauge) const {
    // 0 for an unmatched gauge or an index out of range.
    if (gauge < 0 || gauge >= static_cast<int>(placement_of_.size()) || placement_of_[gauge] < 0) return 0;
    return config_.placements[placement_of_[gauge]].line;
}

std::optional<panel_file::GaugeFacts> PanelState::gauge_facts(int gauge) const {
    if (gauge < 0 || gauge >= static_cast<int>(gauges_.size())) return std::nullopt;
    const GaugePlace& g = gauges_[gauge].place;
    return panel_file::GaugeFacts{g.background_width, g.background_height, g.size_x_mm};
}

Json PanelState::json() const {
    Json windows = Json::array();
    // With no windows in the configuration, the worker's windows are listed by id and title alone.
    if (config_.windows.empty()) {
        for (const auto& [id, window_title] : windows_)
            windows.push_back({{"id", id}, {"title", window_title}});
    }
    for (std::size_t w = 0; w < config_.windows.size(); ++w) {
        const panel_file::PanelWindow& window = config_.windows[w];
        // The layout's windows are indexed in step with the configuration's windows.
        const panel_file::WindowSize& size = layout_.windows[w];
        Json unused = Json::array();
        for (const panel_file::UnusedKey& key : window.unused)
            unused.push_back({{"line", key.line}, {"key", key.key}});
        Json background = nullptr;
        // A background is given only when one loaded without a problem; the page fetches it from
        // /background/ followed by the window's id.
        if (w < backgrounds_.size() && backgrounds_[w] && backgrounds_[w]->problem.empty())
            background = {{"url", "/background/" + window.id},
                          {"file", window.file},
                          {"width", backgrounds_[w]->width},
                          {"height", backgrounds_[w]->height}};
        windows.push_back({{"id", window.id},
                           {"title", window.title},
                           {"line", window.line},
                           {"size", Json::array({size.width, size.height})},
                           {"sizeGiven", size.given},
                           {"sizeLine", window.size_line},
                           {"visible", window.visible},
                           {"background", std::move(background)},
                           {"unused", std::move(unused)}});
    }
    Json gauges = Json::array();
    // Lets a warning on a placement name the gauge shown for it, or -1.
    std::vector<int> shown_as(config_.placements.size(), -1);  // placement -> gauge index
    for (std::size_t i = 0; i < gauges_.size(); ++i) {
        const GaugePlace& g = gauges_[i].place;
        const int p = i < placement_of_.size() ? placement_of_[i] : -1;
        // An unmatched gauge is left out only when hide_unmatched_ is set; otherwise it keeps the
        // place from the start answer, with an empty key and text.
        if (p < 0 && hide_unmatched_) continue;
        Json gauge = {{"index", i},
                      {"line", g.line},
                      {"window", g.window},
                      {"module", g.module},
                      {"title", g.title},
                      {"x", g.x},
                      {"y", g.y},
                      {"width", g.width},
                      {"height", g.height},
                      {"backgroundWidth", g.background_width},
                      {"backgroundHeight", g.background_height},
                      {"pixels", Json::array({g.background_width, g.background_height})},
                      {"sizeXmm", g.size_x_mm},
                      {"key", ""},
                      {"text", ""},
                      {"edited", false},
                      {"given", {{"width", false}, {"height", false}}},
                      {"stopped", gauges_[i].stopped},
                      {"version", gauges_[i].picture.version}};
        if (p >= 0) {
            shown_as[p] = static_cast<int>(i);
            const panel_file::PanelPlacement& placed = config_.placements[p];
            const panel_file::GaugeBox& box = layout_.gauges[p];
            // A matched gauge takes the placement's line, window and key, and the laid-out box.
            gauge.update({{"line", placed.line},
                          {"window", placed.window},
                          {"key", placed.key},
                          {"x", box.x},
                          {"y", box.y},
                          {"width", box.width},
                          {"height", box.height},
                          {"given", {{"width", box.given_width}, {"height", box.given_height}}},
                          {"text", line_texts_[p]},
                          {"edited", line_edited_[p]}});
        }
        gauges.push_back(std::move(gauge));
    }
    Json warnings = Json::array();
    for (const panel_file::LayoutWarning& warning : layout_.warnings)
        warnings.push_back({{"line", warning.line},
                            {"window", warning.window},
                            {"gauge", warning.placement >= 0 ? shown_as[warning.placement] : -1},
                            {"kind", warning.kind},
                            {"text", warning.text}});
    Json palette = Json::array();
    for (const PaletteEntry& entry : palette_)
        palette.push_back({{"module", entry.module},
                           {"title", entry.title},
                           {"sizeXmm", entry.size_x_mm},
                           {"pixels", Json::array({entry.width, entry.height})}});
    Json errors = Json::array();
    for (const auto& [line, text] : errors_) errors.push_back({{"line", line}, {"text", text}});
    Json tokens = Json::array();
    // One entry per token that some gauge reads. Its value is tick_ for token 1, otherwise the
    // held value, or 0 when none is held.
    for (const auto& [token, readers] : tokens_) {
        const HostVariable& known = host_variable(token);
        const auto value = token_values_.find(token);
        Json reader_titles = Json::array();
        for (int reader : readers) reader_titles.push_back(title(reader));
        tokens.push_back({{"id", token},
                          {"name", known.name},
                          {"hostUnit", known.host_unit},
                          {"pilotUnit", known.pilot_unit},
                          {"hostPerPilot", known.host_per_pilot},
                          {"min", known.minimum},
                          {"max", known.maximum},
                          {"step", known.step},
                          {"value", number_json(token == 1                     ? static_cast<double>(tick_)
                                                : value != token_values_.end() ? value->second
                                                                               : 0.0)},
                          {"readers", std::move(reader_titles)}});
    }
    Json vars = Json::array();
    for (const auto& [name, gauge] : vars_) {
        const auto value = var_values_.find(name);
        vars.push_back({{"name", name},
                        {"value", value != var_values_.end() ? value->second : 0},
                        {"gauge", title(gauge)}});
    }
    Json keys = Json::array();
    for (const KeyLog::Entry& entry : keys_.entries()) keys.push_back(key_json(entry));
    Json key_names = Json::array();
    // The table of known events goes to the page so that it can name events in its log.
    for (const auto& [event, name] : KEY_EVENT_NAMES) key_names.push_back({{"event", event}, {"name", name}});
    return {{"tick", tick_},
            {"rate", rate_},
            {"measured", measured_rate_},
            {"light", night_ ? "night" : "day"},
            {"windows", std::move(windows)},
            {"gauges", std::move(gauges)},
            {"warnings", std::move(warnings)},
            {"palette", std::move(palette)},
            {"errors", std::move(errors)},
            {"tokens", std::move(tokens)},
            {"vars", std::move(vars)},
            {"keys", std::move(keys)},
            {"keyNames", std::move(key_names)},
            {"notices", notices_}};
}

}  // namespace workbench
