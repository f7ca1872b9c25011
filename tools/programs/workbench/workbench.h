// The panel workbench: runs a panel configuration's gauges in a worker process at a steady rate and keeps
// what the page shows: the panel's windows and gauges with their latest pictures, the controls the gauges'
// records call for, the key events the gauges sent, the click sounds they played, and the state of the
// worker. A worker that ends or hangs is restarted with the settings made so far.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "worker_process.h"

namespace workbench {

struct Options {
    std::string config_path;
    std::string gauges_dir;
    std::string root_dir;                     // the simulator's folder, where Sound\... is found
    std::vector<std::string> worker_command;  // runs `gaugeview worker`, emulator and all, less its arguments
    double rate = 18;                         // updates a second
};

inline constexpr double MIN_RATE = 1;
inline constexpr double MAX_RATE = 100;

struct ClickAnswer {
    bool handled = false;
    std::int64_t tick = 0;  // the tick the click came after; its effect shows from the next one on
    std::string error;
};

struct HoverAnswer {
    std::string cursor;
    std::uint32_t help_id = 0;
    int row = -1;
    std::string error;
};

struct StoredPicture {
    std::shared_ptr<const std::string> png;
    std::uint64_t version = 0;
};

class Workbench {
  public:
    explicit Workbench(Options options);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // Starts the worker and the clock; returns at once. The first start's line errors go to `report`.
    void start();
    void stop();

    // Everything the page builds itself from, as JSON.
    std::string state_json() const;
    // Server-sent events after event number `after`, waiting up to `timeout` for one; advances `after`.
    // Empty when none came.
    std::string events_after(std::uint64_t& after, std::chrono::milliseconds timeout) const;
    std::uint64_t last_event() const;
    std::optional<StoredPicture> picture(int gauge) const;
    // The file a sound URL stands for, when a gauge played that sound.
    std::optional<std::filesystem::path> sound_file(const std::string& url_path) const;

    ClickAnswer click(int gauge, int x, int y);
    HoverAnswer hover(int gauge, int x, int y);
    // Each returns what is wrong with the request, or an empty text.
    std::string set_token(std::int32_t token, double value);
    std::string set_var(const std::string& name, std::int32_t value);
    std::string set_light(bool night);
    std::string set_rate(double rate);

    bool stopping() const;

  private:
    struct Gauge {
        int line = 0;
        std::string window, module, title;
        int x = 0, y = 0, width = 0, height = 0, background_width = 0, background_height = 0;
        std::string stopped;
        StoredPicture picture;
    };
    struct KeyEntry {
        std::uint64_t id = 0;
        int gauge = 0;
        std::uint32_t event = 0, value = 0;
        std::uint64_t count = 0;
        std::int64_t first_tick = 0, last_tick = 0;
    };
    struct Answer;

    void run();
    bool start_worker();
    void lose_worker(const std::string& why);
    void worker_failed(const WorkerLost& error);
    std::string fingerprint() const;
    void reload();
    Answer exchange(const std::string& command, std::chrono::milliseconds timeout);
    void apply(Answer& answer, std::string& frame_extras);
    std::string sound_url(const std::string& path);
    void publish(const std::string& name, const std::string& json);
    std::string key_json(const KeyEntry& entry) const;
    void bump_state() { ++state_version_; }
    void notice(const std::string& text);

    const Options options_;
    // Tells a page that reconnects whether it meets the same server: picture versions count anew in another.
    const long long server_id_;

    // The worker and everything said to it; held across a whole exchange.
    mutable std::mutex worker_mutex_;
    std::unique_ptr<WorkerProcess> worker_;
    std::string lost_;  // why the worker was given up between updates, for the clock to report
    std::thread clock_;

    // What the page sees.
    mutable std::mutex state_mutex_;
    mutable std::condition_variable events_changed_;
    bool stopping_ = false;
    std::uint64_t state_version_ = 1;
    std::string worker_status_ = "starting";
    std::string worker_message_;
    int restarts_ = 0;
    int failures_in_a_row_ = 0;
    bool report_errors_ = true;  // the line errors go to the terminal at the first start and after a reload
    int reloads_ = 0;
    std::vector<std::pair<std::string, std::string>> windows_;  // id, title
    std::vector<Gauge> gauges_;
    std::vector<std::pair<int, std::string>> errors_;  // line, text
    std::map<std::int32_t, std::set<int>> tokens_;     // token -> readers
    std::map<std::string, int> vars_;                  // named variable -> registering gauge
    std::map<std::int32_t, double> token_values_;      // what the host holds (set by the page)
    std::map<std::string, std::int32_t> var_values_;
    bool night_ = false;
    double rate_;
    double measured_rate_ = 0;
    std::int64_t tick_ = 0;
    std::uint64_t picture_versions_ = 0;
    std::deque<KeyEntry> keys_;
    std::uint64_t key_ids_ = 0;
    std::map<std::string, std::string> sound_urls_;             // path as the gauge named it -> URL
    std::map<std::string, std::filesystem::path> sound_files_;  // URL -> file
    std::vector<std::string> notices_;
    std::deque<std::pair<std::uint64_t, std::string>> events_;  // number, text as sent
    std::uint64_t event_count_ = 0;
    std::size_t event_bytes_ = 0;
    std::deque<std::chrono::steady_clock::time_point> update_times_;
};

}  // namespace workbench
