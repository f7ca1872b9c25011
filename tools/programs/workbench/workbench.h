// The panel workbench: runs a panel configuration's gauges in a worker at a steady rate, and answers what
// the page asks and sets. Its parts: the worker supervisor (starts and restarts the worker), the panel state
// (what the page sees), the event log (what the page's event stream reads). The workbench holds the clock
// that updates the gauges, watches the panel's files to load it again when they change, and keeps the three
// in step.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench_states.h"
#include "event_log.h"
#include "held_button.h"
#include "panel_state.h"
#include "profiles.h"
#include "session_recording.h"
#include "window_backgrounds.h"
#include "worker_supervisor.h"
#include "working_copy.h"

namespace workbench {

struct Options {
    std::string config_path;
    std::string gauges_dir;
    std::string root_dir;     // the simulator's folder, where Sound\... is found
    double rate = 18;         // updates a second
    bool read_only = false;   // the page may not edit or save the configuration
    bool open_panel = false;  // the page may open another configuration (the page's own copy)
};

// Why the panel's folders cannot serve, in one line, or an empty text: the gauges folder must exist and hold
// a .gau file, and the simulator's folder must exist and, when the user named it (`root_given`), hold the
// Sound folder the click sounds are found in.
std::string folders_problem(const Options& options, bool root_given);

// What an editing request comes to: 200, or the status and why not.
struct EditAnswer {
    int status = 200;
    std::string error;
    std::uint64_t version = 0;  // the state's version after it
};

// A request to move and resize a gauge, in its window's design units.
struct PlaceRequest {
    int gauge = 0;  // as the state numbers it
    int x = 0, y = 0, width = 0, height = 0;
};

struct AddRequest {
    std::string window, module, title;  // title empty: the module's only gauge
    int x = 0, y = 0;
};

struct ClickAnswer {
    bool handled = false;
    bool repeats = false;   // a press held there calls the handler again (HeldButton)
    std::int64_t tick = 0;  // the tick the click came after; its effect shows from the next one on
    std::string error;
};

class Workbench {
  public:
    // `start` starts the gauges' worker on the working copy (a child process in the server, the page's own
    // memory in the browser); what the terminal shows goes to `log`.
    Workbench(Options options, StartWorker start, std::ostream& log = std::cerr);
    // A worker that needs nothing of the workbench to start (a test's).
    Workbench(Options options, WorkerSupervisor::Launch launch, std::ostream& log = std::cerr);
    ~Workbench();
    Workbench(const Workbench&) = delete;
    Workbench& operator=(const Workbench&) = delete;

    // Starts the worker and the clock on a thread of their own; returns at once.
    void start();
    // One pass of the clock's work, for a caller that keeps the time itself instead of start(): the panel's
    // files looked at when due, the worker started or loaded again, courses and a held button, and an update
    // when one is due. Returns how long until the next pass is due (0: at once). Never waits. A caller that
    // drives the clock so takes another pass after every request of the page: a click, a step or a reload
    // may be due sooner than the last pass said.
    std::chrono::milliseconds turn();
    void stop();
    bool stopping() const;

    // Everything the page builds itself from, as JSON.
    std::string state_json() const;
    // Where a page's event stream starts, from its Last-Event-ID when it reconnects.
    std::uint64_t resume_point(const std::optional<std::string>& last_event_id) const;
    // Server-sent events after event number `after`, waiting up to `timeout` for one; advances `after`. A
    // page that fell further behind than the events kept is first told to build itself afresh. Empty when
    // none came.
    std::string events_after(std::uint64_t& after, std::chrono::milliseconds timeout) const;
    std::optional<StoredPicture> picture(int gauge) const;
    // The file a sound URL stands for, when a gauge played that sound.
    std::optional<std::filesystem::path> sound_file(const std::string& url_path) const;
    // Why that file cannot be served after all (gone or too large), told once on the page and the terminal;
    // empty when it can.
    std::string sound_gone(const std::string& url_path);

    ClickAnswer click(int gauge, int x, int y);
    HoverAnswer hover(int gauge, int x, int y);
    // Each returns what is wrong with the request, or an empty text.
    std::string set_token(std::int32_t token, double value);
    std::string set_var(const std::string& name, std::int32_t value);
    std::string set_light(bool night);
    std::string set_rate(double rate);
    // Starts the worker again after the supervisor gave up on it.
    std::string restart_worker();

    // The clock: "pause", "run", or "step" `count` updates (the clock pauses).
    std::string clock(const std::string& action, std::int64_t count);
    // Host variable `token` follows a course (profiles.h) from now on; an empty text ends its course.
    // Setting the value by hand ends it too.
    std::string follow(std::int32_t token, const std::string& course);
    // The button goes down on a pixel: a click, and repeats while it is held where the area asks for them
    // (held_button.h). release() lets go of it.
    ClickAnswer press(int gauge, int x, int y);
    void release();
    // States saved by name in the panel's states file (bench_states.h). A recalled state's values that no
    // gauge of the panel reads now are left out, and what the panel has that the state lacks is set to its
    // default; `note` says which.
    std::string save_state(const std::string& name);
    std::string recall_state(const std::string& name, std::string& note);
    std::string delete_state(const std::string& name);
    // A session recorded as a scenario (session_recording.h): "start" loads the panel afresh and records
    // from there, "mark" states what every gauge shows, "stop" ends it.
    std::string record(const std::string& action);
    std::string recorded_scenario() const;
    // What a gauge shows now, as the worker states it in a scenario's expect lines ("value 4 = 90").
    std::vector<std::string> shown(int gauge, std::string& error);
    // The page's edits of the working copy. Each is refused with 403 under --read-only, with 400 when it
    // cannot be made. A move or resize changes the layout only; a gauge added or removed (also by undo or
    // redo) starts the worker again on the working copy, so that it runs at once.
    EditAnswer place(const PlaceRequest& request);
    EditAnswer add(const AddRequest& request);
    EditAnswer remove(int gauge);
    EditAnswer undo();
    EditAnswer redo();
    // Writes the working copy to the configuration file: 409 when the file changed on disk since it was
    // loaded (the disk is then untouched).
    EditAnswer save();
    // Drops the working copy and its steps and loads the file as it is on disk now.
    EditAnswer load_from_disk();
    // A window's background bitmap as PNG, or null.
    std::shared_ptr<const std::string> background(const std::string& window) const;

  private:
    EditAnswer refused_read_only() const;
    // Lays the panel out again after a change of the working copy; with state_mutex_ held. A change of the
    // gauges placed starts the worker again.
    EditAnswer changed_copy(const std::vector<std::string>& gauges_before);
    // With state_mutex_ held.
    void lay_out();
    void read_backgrounds();
    // What the worker runs: the working copy, written to its own file.
    void write_worker_config();
    // The clock's thread: passes, and waits between them that a wake() cuts short.
    void run();
    // Tells the clock that something it waits for happened; with state_mutex_ held.
    void wake();
    // Looks at the configuration and the modules on disk; true when the panel is to be loaded again.
    bool look_at_files();
    bool start_worker();
    void worker_lost(const std::string& why);
    void reload();
    // Runs the commands the clock gives before an update: courses' values and a held button's click.
    // False when the worker was lost.
    bool before_update();
    // Takes in a click's answer and tells the page its sounds and key events; with state_mutex_ held.
    void take_click(WorkerAnswer& answer);
    // Sends a recalled state's settings; returns the first refusal.
    std::string send_settings(const std::vector<std::string>& commands);
    // A setting's command to the worker; a worker that is not running gets it when it starts.
    std::string send_setting(const std::string& command);
    // Tells the page to fetch the state; with state_mutex_ held.
    void publish_state();
    std::string fingerprint(bool modules) const;

    const Options options_;
    // A folder of the server's own, where the working copy is written for the worker to run.
    const std::filesystem::path worker_dir_;
    // The next worker lists the gauges folder's gauges (at the first start, and after a module changed).
    const std::shared_ptr<std::atomic<bool>> want_palette_;
    // Tells a page that reconnects whether it meets the same server: picture versions count anew in another.
    const long long server_id_;
    std::ostream& log_;
    WorkerSupervisor supervisor_;
    EventLog events_;

    // The panel as the page sees it, and the clock's own state. Events are published with it held, so that
    // they go out in the order of the changes.
    mutable std::mutex state_mutex_;
    std::condition_variable clock_wakeup_;
    bool stopping_ = false;
    bool report_errors_ = true;   // the line errors go to the terminal at the first start and after a reload
    bool config_gone_ = false;    // the configuration was deleted; the panel is loaded again when it is back
    bool woken_ = false;          // the clock's thread takes a pass at once
    bool click_waiting_ = false;  // a click was taken after the last update began: its effect shows next
    bool reload_asked_ = false;   // the gauges placed changed: the worker is started again on the copy
    bool disk_changed_ = false;   // the file on disk is not what was loaded, and there are unsaved edits
    WorkingCopy copy_;
    std::vector<std::string> worker_placed_;  // the gauges the copy the worker was last started on places
    std::vector<std::optional<WindowBackground>> backgrounds_;
    PanelState panel_;
    bool paused_ = false;
    std::int64_t steps_wanted_ = 0;  // updates to make while paused
    Profiles profiles_;
    HeldButton held_;
    bool fresh_asked_ = false;       // the panel is to be loaded afresh (for a recording)
    bool recording_wanted_ = false;  // a recording begins with the next worker
    const std::filesystem::path states_file_;
    // The recording is told of the worker's exchanges as they happen; a lock of its own, taken last.
    mutable std::mutex recording_mutex_;
    SessionRecording recording_;
    std::thread clock_;

    // The clock's own, between passes.
    bool clock_begun_ = false;
    bool have_worker_ = false;
    std::chrono::steady_clock::time_point next_update_{};      // when the next update is due
    std::chrono::steady_clock::time_point update_began_{};     // when the last update began
    std::chrono::steady_clock::time_point files_looked_at_{};  // when the panel's files were last looked at
    std::chrono::steady_clock::time_point retry_at_{};  // when a worker that did not start is tried again
    std::string watched_, watched_modules_;             // the files as last looked at (fingerprint())
};

}  // namespace workbench
