#include "workbench.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "host_variables.h"
#include "json.h"
#include "png_encoder.h"

namespace workbench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr auto START_TIMEOUT = 120s;  // loading every module under an emulator takes a while
constexpr auto STEP_TIMEOUT = 10s;    // a gauge that takes longer is taken to hang
// Events kept for pages that fall behind: a few seconds' worth, and never more than some megabytes of
// pictures. A page further behind builds itself afresh.
constexpr std::size_t KEPT_EVENTS = 512;
constexpr std::size_t KEPT_EVENT_BYTES = 16 << 20;
constexpr std::size_t KEPT_KEYS = 200;
constexpr int FAILURES_BEFORE_GIVING_UP = 4;
constexpr auto RUN_THAT_COUNTS_AS_GOOD = 10s;

std::vector<std::string> split_tabs(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) return fields;
        start = tab + 1;
    }
}

template <class Number>
Number number(const std::string& text, const std::string& line) {
    Number value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw WorkerLost("the worker broke the protocol: \"" + line.substr(0, 200) + "\"");
    return value;
}

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The file a relative path of the simulator's names (Sound\K80tinytog.wav) stands for, found as Windows
// finds it, without regard to case, and never outside the root.
std::optional<fs::path> simulator_file(const fs::path& root, const std::string& path) {
    fs::path found = root;
    std::string rest = path;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.empty() || rest.front() == '/') return std::nullopt;
    std::stringstream parts(rest);
    for (std::string part; std::getline(parts, part, '/');) {
        if (part.empty() || part == "." || part == ".." || part.find(':') != std::string::npos)
            return std::nullopt;
        std::error_code error;
        std::optional<fs::path> next;
        for (const auto& entry : fs::directory_iterator(found, error))
            if (lower(entry.path().filename().string()) == lower(part)) {
                next = entry.path();
                break;
            }
        if (!next) return std::nullopt;
        found = *next;
    }
    std::error_code error;
    if (!fs::is_regular_file(found, error)) return std::nullopt;
    return found;
}

}  // namespace

struct Workbench::Answer {
    struct Raw {
        int gauge = 0;
        int width = 0, height = 0;
        std::string rgba;
        std::string png;
    };
    std::optional<std::int64_t> tick;
    std::optional<bool> clicked;
    std::optional<HoverAnswer> hover;
    std::optional<std::string> fail;
    std::vector<std::pair<std::string, std::string>> windows;
    std::vector<Gauge> gauges;
    std::vector<std::pair<int, std::string>> errors;
    std::vector<std::tuple<std::string, std::int32_t, int>> vars;
    std::vector<std::pair<std::int32_t, int>> tokens;
    std::vector<std::tuple<int, std::uint32_t, std::uint32_t>> keys;
    std::vector<std::pair<int, std::string>> sounds;
    std::vector<std::pair<int, std::string>> stopped;
    std::vector<Raw> pictures;
};

Workbench::Workbench(Options options)
    : options_(std::move(options)),
      server_id_(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000),
      rate_(options_.rate) {
    for (const HostVariable& variable : HOST_VARIABLES)
        if (variable.initial != 0) token_values_[variable.token] = variable.initial;
}

Workbench::~Workbench() {
    stop();
}

void Workbench::start() {
    clock_ = std::thread([this] { run(); });
}

void Workbench::stop() {
    {
        std::lock_guard lock(state_mutex_);
        if (stopping_ && !clock_.joinable()) return;
        stopping_ = true;
    }
    events_changed_.notify_all();
    if (clock_.joinable()) clock_.join();
    std::lock_guard lock(worker_mutex_);
    if (worker_) {
        try {
            exchange("quit", 3s);
        } catch (const WorkerLost&) {
        }
        worker_.reset();
    }
}

bool Workbench::stopping() const {
    std::lock_guard lock(state_mutex_);
    return stopping_;
}

Workbench::Answer Workbench::exchange(const std::string& command, std::chrono::milliseconds timeout) {
    if (!command.empty()) worker_->send(command);
    Answer answer;
    for (;;) {
        const std::string line = worker_->read_line(timeout);
        const auto fields = split_tabs(line);
        const std::string& kind = fields[0];
        auto expect = [&](std::size_t count) {
            if (fields.size() != count)
                throw WorkerLost("the worker broke the protocol: \"" + line.substr(0, 200) + "\"");
        };
        if (kind == "done") {
            expect(1);
            return answer;
        } else if (kind == "tick") {
            expect(2);
            answer.tick = number<std::int64_t>(fields[1], line);
        } else if (kind == "picture") {
            expect(5);
            Answer::Raw raw{.gauge = number<int>(fields[1], line),
                            .width = number<int>(fields[2], line),
                            .height = number<int>(fields[3], line)};
            const auto bytes = number<std::size_t>(fields[4], line);
            if (raw.width <= 0 || raw.height <= 0 ||
                bytes != static_cast<std::size_t>(raw.width) * raw.height * 4)
                throw WorkerLost("the worker sent a picture of the wrong size");
            worker_->read_bytes(bytes, raw.rgba, timeout);
            answer.pictures.push_back(std::move(raw));
        } else if (kind == "key") {
            expect(4);
            answer.keys.emplace_back(number<int>(fields[1], line), number<std::uint32_t>(fields[2], line),
                                     number<std::uint32_t>(fields[3], line));
        } else if (kind == "sound") {
            expect(3);
            answer.sounds.emplace_back(number<int>(fields[1], line), fields[2]);
        } else if (kind == "token") {
            expect(3);
            answer.tokens.emplace_back(number<std::int32_t>(fields[1], line), number<int>(fields[2], line));
        } else if (kind == "stopped") {
            expect(3);
            answer.stopped.emplace_back(number<int>(fields[1], line), fields[2]);
        } else if (kind == "clicked") {
            expect(2);
            answer.clicked = fields[1] == "1";
        } else if (kind == "hover") {
            expect(4);
            answer.hover = HoverAnswer{.cursor = fields[1],
                                       .help_id = number<std::uint32_t>(fields[2], line),
                                       .row = number<int>(fields[3], line)};
        } else if (kind == "fail") {
            expect(2);
            answer.fail = fields[1];
        } else if (kind == "window") {
            expect(3);
            answer.windows.emplace_back(fields[1], fields[2]);
        } else if (kind == "gauge") {
            expect(12);
            answer.gauges.push_back({.line = number<int>(fields[2], line),
                                     .window = fields[3],
                                     .module = fields[10],
                                     .title = fields[11],
                                     .x = number<int>(fields[4], line),
                                     .y = number<int>(fields[5], line),
                                     .width = number<int>(fields[6], line),
                                     .height = number<int>(fields[7], line),
                                     .background_width = number<int>(fields[8], line),
                                     .background_height = number<int>(fields[9], line)});
        } else if (kind == "error") {
            expect(3);
            answer.errors.emplace_back(number<int>(fields[1], line), fields[2]);
        } else if (kind == "var") {
            expect(4);
            answer.vars.emplace_back(fields[1], number<std::int32_t>(fields[2], line),
                                     number<int>(fields[3], line));
        } else {
            throw WorkerLost("the worker broke the protocol: \"" + line.substr(0, 200) + "\"");
        }
    }
}

void Workbench::notice(const std::string& text) {
    if (std::find(notices_.begin(), notices_.end(), text) != notices_.end()) return;
    notices_.push_back(text);
    std::cerr << "gaugeview: " << text << std::endl;
    bump_state();
}

std::string Workbench::sound_url(const std::string& path) {
    if (auto known = sound_urls_.find(path); known != sound_urls_.end()) return known->second;
    std::string url;
    if (auto file = simulator_file(options_.root_dir, path)) {
        url = "/" + fs::relative(*file, options_.root_dir).generic_string();
        sound_files_[url] = *file;
    } else {
        notice("the click sound \"" + path + "\" is not in " + options_.root_dir +
               ", so the clicks are silent");
    }
    sound_urls_[path] = url;
    return url;
}

void Workbench::publish(const std::string& name, const std::string& json) {
    ++event_count_;
    events_.emplace_back(event_count_, "id: " + std::to_string(event_count_) + "\nevent: " + name +
                                           "\ndata: " + json + "\n\n");
    event_bytes_ += events_.back().second.size();
    while (events_.size() > 1 && (events_.size() > KEPT_EVENTS || event_bytes_ > KEPT_EVENT_BYTES)) {
        event_bytes_ -= events_.front().second.size();
        events_.pop_front();
    }
    events_changed_.notify_all();
}

std::string Workbench::key_json(const KeyEntry& entry) const {
    return "{\"id\":" + std::to_string(entry.id) + ",\"gauge\":" + std::to_string(entry.gauge) +
           ",\"title\":" +
           json_string(entry.gauge < static_cast<int>(gauges_.size()) ? gauges_[entry.gauge].title : "") +
           ",\"event\":" + std::to_string(entry.event) + ",\"value\":" + std::to_string(entry.value) +
           ",\"count\":" + std::to_string(entry.count) + ",\"first\":" + std::to_string(entry.first_tick) +
           ",\"last\":" + std::to_string(entry.last_tick) + "}";
}

// Takes in what a step of the worker brought; the parts the frame event carries are added to
// `frame_extras` (as JSON members with a leading comma). Called with the state locked.
void Workbench::apply(Answer& answer, std::string& frame_extras) {
    if (answer.tick) tick_ = *answer.tick;
    std::string pictures;
    for (Answer::Raw& raw : answer.pictures) {
        if (raw.gauge < 0 || raw.gauge >= static_cast<int>(gauges_.size())) continue;
        Gauge& gauge = gauges_[raw.gauge];
        gauge.picture = {std::make_shared<const std::string>(std::move(raw.png)), ++picture_versions_};
        if (!pictures.empty()) pictures += ',';
        pictures += "[" + std::to_string(raw.gauge) + "," + std::to_string(gauge.picture.version) + ",\"" +
                    base64(*gauge.picture.png) + "\"]";
    }
    for (const auto& [gauge, why] : answer.stopped) {
        if (gauge < 0 || gauge >= static_cast<int>(gauges_.size())) continue;
        gauges_[gauge].stopped = why;
        std::cerr << "gaugeview: " << options_.config_path << ":" << gauges_[gauge].line << ": \""
                  << gauges_[gauge].title << "\" " << why << std::endl;
        bump_state();
    }
    for (const auto& [token, gauge] : answer.tokens)
        if (tokens_[token].insert(gauge).second) bump_state();

    std::set<std::uint64_t> changed;  // entries by id
    for (const auto& [gauge, event, value] : answer.keys) {
        // A gauge that sends the same event on every update makes one entry that counts them.
        KeyEntry* last = nullptr;
        for (auto entry = keys_.rbegin(); entry != keys_.rend(); ++entry)
            if (entry->gauge == gauge) {
                last = &*entry;
                break;
            }
        if (last != nullptr && last->event == event && last->value == value && last->last_tick >= tick_ - 1) {
            ++last->count;
            last->last_tick = tick_;
        } else {
            keys_.push_back({.id = ++key_ids_,
                             .gauge = gauge,
                             .event = event,
                             .value = value,
                             .count = 1,
                             .first_tick = tick_,
                             .last_tick = tick_});
            if (keys_.size() > KEPT_KEYS) keys_.pop_front();
            last = &keys_.back();
        }
        changed.insert(last->id);
    }
    std::string keys;
    for (const KeyEntry& entry : keys_)
        if (changed.contains(entry.id)) {
            if (!keys.empty()) keys += ',';
            keys += key_json(entry);
        }

    std::string sounds;
    for (const auto& [gauge, path] : answer.sounds)
        if (const std::string url = sound_url(path); !url.empty()) {
            if (!sounds.empty()) sounds += ',';
            sounds += "{\"gauge\":" + std::to_string(gauge) + ",\"url\":" + json_string(url) +
                      ",\"path\":" + json_string(path) + "}";
        }

    frame_extras += ",\"pictures\":[" + pictures + "],\"keys\":[" + keys + "],\"sounds\":[" + sounds + "]";
}

bool Workbench::start_worker() {
    std::vector<std::string> command = options_.worker_command;
    command.insert(command.end(), {"worker", options_.config_path, "--gauges", options_.gauges_dir});
    Answer answer;
    std::unique_ptr<WorkerProcess> worker;
    try {
        worker = std::make_unique<WorkerProcess>(command, "gaugeview worker: ");
        std::lock_guard lock(worker_mutex_);
        worker_ = std::move(worker);
        answer = exchange("", START_TIMEOUT);
    } catch (const WorkerLost& error) {
        lose_worker(error.what());
        return false;
    }
    std::map<std::int32_t, double> tokens;
    std::map<std::string, std::int32_t> vars;
    bool night = false;
    std::int64_t tick = 0;
    {
        std::lock_guard lock(state_mutex_);
        windows_ = std::move(answer.windows);
        gauges_ = std::move(answer.gauges);
        errors_ = std::move(answer.errors);
        vars_.clear();
        tokens_.clear();
        for (const auto& [name, value, gauge] : answer.vars) {
            vars_[name] = gauge;
            var_values_.try_emplace(name, value);
        }
        for (const auto& [token, gauge] : answer.tokens) tokens_[token].insert(gauge);
        if (report_errors_)
            for (const auto& [line, text] : errors_)
                std::cerr << "gaugeview: " << options_.config_path << ":" << line << ": " << text
                          << std::endl;
        report_errors_ = false;
        worker_status_ = "running";
        bump_state();
        publish("state", "{\"state\":" + std::to_string(state_version_) + "}");
        tokens = token_values_;
        for (const auto& [name, value] : var_values_)
            if (vars_.contains(name)) vars[name] = value;
        night = night_;
        tick = tick_;
    }
    // The settings made so far hold for a restarted worker too.
    try {
        std::lock_guard lock(worker_mutex_);
        for (const auto& [token, value] : tokens)
            exchange("set\t" + std::to_string(token) + "\t" + json_number(value), STEP_TIMEOUT);
        for (const auto& [name, value] : vars)
            exchange("var\t" + name + "\t" + std::to_string(value), STEP_TIMEOUT);
        exchange(std::string("light\t") + (night ? "night" : "day"), STEP_TIMEOUT);
        exchange("set\t1\t" + std::to_string(tick), STEP_TIMEOUT);
    } catch (const WorkerLost& error) {
        lose_worker(error.what());
        return false;
    }
    return true;
}

void Workbench::worker_failed(const WorkerLost& error) {
    // The clock finds the reason and restarts the worker.
    if (lost_.empty()) lost_ = error.what();
    worker_->end();
}

void Workbench::lose_worker(const std::string& why) {
    std::string ending, words;
    {
        std::lock_guard lock(worker_mutex_);
        lost_.clear();
        if (worker_) {
            ending = worker_->end();
            words = worker_->last_words();
            worker_.reset();
        }
    }
    std::lock_guard lock(state_mutex_);
    if (stopping_) return;
    ++failures_in_a_row_;
    const bool giving_up = failures_in_a_row_ >= FAILURES_BEFORE_GIVING_UP;
    std::string message = "The gauges' worker stopped: " + why;
    if (!ending.empty() && why.find(ending) == std::string::npos) message += " (" + ending + ")";
    message += giving_up ? ". It failed " + std::to_string(failures_in_a_row_) +
                               " times in a row, so it is not started again."
                         : ". It is being restarted; the gauges start afresh with the settings made so far.";
    if (!words.empty()) message += "\nIts last words:\n" + words;
    worker_status_ = giving_up ? "failed" : "restarting";
    worker_message_ = message;
    ++restarts_;
    std::cerr << "gaugeview: " << message << std::endl;
    bump_state();
    publish("state", "{\"state\":" + std::to_string(state_version_) + "}");
}

// What the panel is made of: the configuration and the modules in the gauges folder, each by name, time
// and size. A change of any of them reloads the panel.
std::string Workbench::fingerprint() const {
    std::vector<fs::path> files = {options_.config_path};
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(options_.gauges_dir, error))
        if (lower(entry.path().extension().string()) == ".gau") files.push_back(entry.path());
    std::sort(files.begin() + 1, files.end());
    std::string print;
    for (const fs::path& file : files) {
        const auto time = fs::last_write_time(file, error);
        const auto size = error ? 0 : fs::file_size(file, error);
        print += file.filename().string() + ":" + std::to_string(time.time_since_epoch().count()) + ":" +
                 std::to_string(error ? 0 : size) + ";";
    }
    return print;
}

void Workbench::reload() {
    {
        std::lock_guard lock(worker_mutex_);
        if (worker_) {
            try {
                exchange("quit", 3s);
            } catch (const WorkerLost&) {
            }
            worker_.reset();
        }
        lost_.clear();
    }
    std::lock_guard lock(state_mutex_);
    std::cerr << "gaugeview: " << options_.config_path << " or a module changed: the panel is loaded again"
              << std::endl;
    failures_in_a_row_ = 0;
    report_errors_ = true;
    ++reloads_;
    worker_status_ = "starting";
    worker_message_.clear();
    bump_state();
    publish("state", "{\"state\":" + std::to_string(state_version_) + "}");
}

void Workbench::run() {
    auto next = std::chrono::steady_clock::now();
    auto started = next;
    auto checked = next;
    std::string watched = fingerprint();
    bool have_worker = false;
    for (;;) {
        if (std::chrono::steady_clock::now() - checked >= 1s) {
            checked = std::chrono::steady_clock::now();
            if (std::string print = fingerprint(); print != watched) {
                watched = std::move(print);
                reload();
                have_worker = false;
            }
        }
        {
            std::unique_lock lock(state_mutex_);
            if (stopping_) return;
            if (worker_status_ == "failed") {
                // Only a change of the panel's files brings back a worker that keeps failing.
                events_changed_.wait_for(lock, 1s, [&] { return stopping_; });
                continue;
            }
        }
        if (!have_worker) {
            have_worker = start_worker();
            started = std::chrono::steady_clock::now();
            next = started;
            if (!have_worker) {
                std::unique_lock lock(state_mutex_);
                events_changed_.wait_for(lock, 1s, [&] { return stopping_; });
                continue;
            }
        }
        Answer answer;
        const auto began = std::chrono::steady_clock::now();
        try {
            std::lock_guard lock(worker_mutex_);
            if (!worker_) throw WorkerLost("it was lost");
            if (!lost_.empty()) throw WorkerLost(lost_);
            answer = exchange("update", STEP_TIMEOUT);
        } catch (const WorkerLost& error) {
            lose_worker(error.what());
            have_worker = false;
            continue;
        }
        for (Answer::Raw& raw : answer.pictures) raw.png = encode_png(raw.width, raw.height, raw.rgba);

        const auto now = std::chrono::steady_clock::now();
        std::unique_lock lock(state_mutex_);
        if (now - started > RUN_THAT_COUNTS_AS_GOOD) failures_in_a_row_ = 0;
        update_times_.push_back(now);
        while (update_times_.size() > 2 && now - update_times_.front() > 2s) update_times_.pop_front();
        measured_rate_ =
            update_times_.size() < 2
                ? 0
                : (update_times_.size() - 1) /
                      std::chrono::duration<double>(update_times_.back() - update_times_.front()).count();
        std::string extras;
        apply(answer, extras);
        publish(
            "frame",
            "{\"tick\":" + std::to_string(tick_) + ",\"state\":" + std::to_string(state_version_) +
                ",\"rate\":" + json_number(rate_) + ",\"measured\":" + json_number(measured_rate_) +
                ",\"work\":" + json_number(std::chrono::duration<double, std::milli>(now - began).count()) +
                extras + "}");
        // A steady rate: each update has its time; one that came late does not make the next ones hurry.
        const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>(1.0 / rate_));
        next += period;
        if (next < now - period) next = now;
        events_changed_.wait_until(lock, next, [&] { return stopping_; });
    }
}

ClickAnswer Workbench::click(int gauge, int x, int y) {
    std::string where;
    {
        std::lock_guard lock(state_mutex_);
        if (gauge >= 0 && gauge < static_cast<int>(gauges_.size()))
            where = "at a click on \"" + gauges_[gauge].title + "\" (line " +
                    std::to_string(gauges_[gauge].line) + "): ";
    }
    Answer answer;
    {
        std::lock_guard lock(worker_mutex_);
        if (!worker_) return {.error = "the gauges' worker is not running"};
        try {
            answer = exchange(
                "click\t" + std::to_string(gauge) + "\t" + std::to_string(x) + "\t" + std::to_string(y),
                STEP_TIMEOUT);
        } catch (const WorkerLost& error) {
            worker_failed(WorkerLost(where + error.what()));
            return {.error = std::string("the gauges' worker stopped at the click: ") + error.what()};
        }
    }
    if (answer.fail) return {.error = *answer.fail};
    std::lock_guard lock(state_mutex_);
    // The tick the click came after, as the worker saw it; the clock may have moved on since.
    const std::int64_t clicked_after = answer.tick.value_or(tick_);
    answer.tick.reset();
    std::string extras;
    apply(answer, extras);
    // Sounds and key events of a click go out at once, not with the next update.
    if (!answer.sounds.empty() || !answer.keys.empty() || !answer.stopped.empty())
        publish("click", "{\"tick\":" + std::to_string(tick_) +
                             ",\"state\":" + std::to_string(state_version_) + extras + "}");
    return {.handled = answer.clicked.value_or(false), .tick = clicked_after};
}

HoverAnswer Workbench::hover(int gauge, int x, int y) {
    std::lock_guard lock(worker_mutex_);
    if (!worker_) return {.error = "the gauges' worker is not running"};
    try {
        Answer answer =
            exchange("hover\t" + std::to_string(gauge) + "\t" + std::to_string(x) + "\t" + std::to_string(y),
                     STEP_TIMEOUT);
        if (answer.fail) return {.error = *answer.fail};
        if (!answer.hover) return {.error = "the worker did not say"};
        return *answer.hover;
    } catch (const WorkerLost& error) {
        worker_failed(error);
        return {.error = std::string("the gauges' worker stopped: ") + error.what()};
    }
}

std::string Workbench::set_token(std::int32_t token, double value) {
    if (token <= 0) return "host variables are numbered from 1";
    if (!std::isfinite(value)) return "the value is not a finite number";
    {
        std::lock_guard lock(state_mutex_);
        token_values_[token] = value;
        if (token == 1) tick_ = static_cast<std::int64_t>(value);
        bump_state();
    }
    std::lock_guard lock(worker_mutex_);
    if (!worker_) return {};  // the restarted worker gets it
    try {
        Answer answer = exchange("set\t" + std::to_string(token) + "\t" + json_number(value), STEP_TIMEOUT);
        return answer.fail.value_or("");
    } catch (const WorkerLost& error) {
        worker_failed(error);
        return {};
    }
}

std::string Workbench::set_var(const std::string& name, std::int32_t value) {
    {
        std::lock_guard lock(state_mutex_);
        if (!vars_.contains(name)) return "no gauge registered a named variable \"" + name + "\"";
        var_values_[name] = value;
        bump_state();
    }
    std::lock_guard lock(worker_mutex_);
    if (!worker_) return {};
    try {
        Answer answer = exchange("var\t" + name + "\t" + std::to_string(value), STEP_TIMEOUT);
        return answer.fail.value_or("");
    } catch (const WorkerLost& error) {
        worker_failed(error);
        return {};
    }
}

std::string Workbench::set_light(bool night) {
    {
        std::lock_guard lock(state_mutex_);
        night_ = night;
        bump_state();
    }
    std::lock_guard lock(worker_mutex_);
    if (!worker_) return {};
    try {
        Answer answer = exchange(std::string("light\t") + (night ? "night" : "day"), STEP_TIMEOUT);
        return answer.fail.value_or("");
    } catch (const WorkerLost& error) {
        worker_failed(error);
        return {};
    }
}

std::string Workbench::set_rate(double rate) {
    if (!(rate >= MIN_RATE && rate <= MAX_RATE))
        return "the rate must lie between " + json_number(MIN_RATE) + " and " + json_number(MAX_RATE) +
               " updates a second";
    std::lock_guard lock(state_mutex_);
    rate_ = rate;
    update_times_.clear();
    bump_state();
    events_changed_.notify_all();
    return {};
}

std::optional<StoredPicture> Workbench::picture(int gauge) const {
    std::lock_guard lock(state_mutex_);
    if (gauge < 0 || gauge >= static_cast<int>(gauges_.size()) || !gauges_[gauge].picture.png)
        return std::nullopt;
    return gauges_[gauge].picture;
}

std::optional<fs::path> Workbench::sound_file(const std::string& url_path) const {
    std::lock_guard lock(state_mutex_);
    auto found = sound_files_.find(url_path);
    if (found == sound_files_.end()) return std::nullopt;
    return found->second;
}

std::uint64_t Workbench::last_event() const {
    std::lock_guard lock(state_mutex_);
    return event_count_;
}

std::string Workbench::events_after(std::uint64_t& after, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_mutex_);
    events_changed_.wait_for(lock, timeout, [&] { return stopping_ || event_count_ > after; });
    std::string text;
    if (event_count_ <= after) return text;
    if (events_.empty() || events_.front().first > after + 1) {
        // The page fell behind by more events than are kept: it builds itself afresh.
        text = "event: state\ndata: {\"state\":" + std::to_string(state_version_) + ",\"resync\":true}\n\n";
    }
    for (const auto& [number, event] : events_)
        if (number > after) text += event;
    after = event_count_;
    return text;
}

std::string Workbench::state_json() const {
    std::lock_guard lock(state_mutex_);
    std::ostringstream out;
    out << "{\"server\":" << server_id_ << ",\"state\":" << state_version_
        << ",\"config\":" << json_string(fs::path(options_.config_path).filename().string())
        << ",\"configPath\":" << json_string(options_.config_path)
        << ",\"gaugesDir\":" << json_string(options_.gauges_dir)
        << ",\"worker\":{\"status\":" << json_string(worker_status_)
        << ",\"message\":" << json_string(worker_message_) << ",\"restarts\":" << restarts_
        << ",\"reloads\":" << reloads_ << "},\"tick\":" << tick_ << ",\"rate\":" << json_number(rate_)
        << ",\"measured\":" << json_number(measured_rate_)
        << ",\"light\":" << (night_ ? "\"night\"" : "\"day\"") << ",\"lastEvent\":" << event_count_;
    out << ",\"windows\":[";
    for (std::size_t i = 0; i < windows_.size(); ++i)
        out << (i ? "," : "") << "{\"id\":" << json_string(windows_[i].first)
            << ",\"title\":" << json_string(windows_[i].second) << "}";
    out << "],\"gauges\":[";
    for (std::size_t i = 0; i < gauges_.size(); ++i) {
        const Gauge& g = gauges_[i];
        out << (i ? "," : "") << "{\"index\":" << i << ",\"line\":" << g.line
            << ",\"window\":" << json_string(g.window) << ",\"module\":" << json_string(g.module)
            << ",\"title\":" << json_string(g.title) << ",\"x\":" << g.x << ",\"y\":" << g.y
            << ",\"width\":" << g.width << ",\"height\":" << g.height
            << ",\"backgroundWidth\":" << g.background_width
            << ",\"backgroundHeight\":" << g.background_height << ",\"stopped\":" << json_string(g.stopped)
            << ",\"version\":" << g.picture.version << "}";
    }
    out << "],\"errors\":[";
    for (std::size_t i = 0; i < errors_.size(); ++i)
        out << (i ? "," : "") << "{\"line\":" << errors_[i].first
            << ",\"text\":" << json_string(errors_[i].second) << "}";
    out << "],\"tokens\":[";
    bool first = true;
    for (const auto& [token, readers] : tokens_) {
        const HostVariable& known = host_variable(token);
        const auto value = token_values_.find(token);
        out << (first ? "" : ",") << "{\"id\":" << token << ",\"name\":" << json_string(known.name)
            << ",\"unit\":" << json_string(known.unit) << ",\"min\":" << json_number(known.minimum)
            << ",\"max\":" << json_number(known.maximum) << ",\"step\":" << json_number(known.step)
            << ",\"value\":"
            << json_number(token == 1                     ? static_cast<double>(tick_)
                           : value != token_values_.end() ? value->second
                                                          : 0.0)
            << ",\"shownFactor\":" << json_number(known.shown_factor)
            << ",\"shownUnit\":" << json_string(known.shown_unit != nullptr ? known.shown_unit : "")
            << ",\"readers\":[";
        bool first_reader = true;
        for (int reader : readers) {
            out << (first_reader ? "" : ",")
                << json_string(reader < static_cast<int>(gauges_.size()) ? gauges_[reader].title : "");
            first_reader = false;
        }
        out << "]}";
        first = false;
    }
    out << "],\"vars\":[";
    first = true;
    for (const auto& [name, gauge] : vars_) {
        const auto value = var_values_.find(name);
        out << (first ? "" : ",") << "{\"name\":" << json_string(name)
            << ",\"value\":" << (value != var_values_.end() ? value->second : 0) << ",\"gauge\":"
            << json_string(gauge < static_cast<int>(gauges_.size()) ? gauges_[gauge].title : "") << "}";
        first = false;
    }
    out << "],\"keys\":[";
    for (std::size_t i = 0; i < keys_.size(); ++i) out << (i ? "," : "") << key_json(keys_[i]);
    out << "],\"notices\":[";
    for (std::size_t i = 0; i < notices_.size(); ++i) out << (i ? "," : "") << json_string(notices_[i]);
    out << "]}";
    return out.str();
}

}  // namespace workbench
