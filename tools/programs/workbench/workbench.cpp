/*
 * Runs one panel for the page. A clock thread (run, turn) starts the worker, watches the
 * configuration and the modules, feeds courses and held clicks, and sends updates at the panel's
 * rate, publishing a frame each time. The page's requests (clicks, settings, edits, saves, states,
 * recording) arrive on other threads. state_mutex_ guards the shared state, and recording_mutex_
 * is taken inside it, never the other way round. Commands to the worker go out with state_mutex_
 * released. The worker reads a copy of the working configuration in a folder of its own, so an
 * edit reaches it by rewriting that copy and reloading.
 */
#include "workbench.h"

#include <stdlib.h>

#include <algorithm>
#include <cctype>
#include <fstream>

#include "host_variables.h"
#include "png_encoder.h"
#include "terminal_text.h"
#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using worker_protocol::Command;
using worker_protocol::line;

constexpr auto START_TIMEOUT = 120s;  // loading every module under an emulator takes a while
constexpr auto STEP_TIMEOUT = 10s;    // a gauge that takes longer is taken to hang
constexpr auto FILE_CHECKS = 1s;      // how often the panel's files are looked at
constexpr auto RETRY_AFTER = 1s;      // the wait after a worker that did not start

std::string lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// A folder of this server's own under the system's temporary folder.
fs::path own_folder() {
    // mkdtemp replaces the X's with a unique name and creates the folder. On failure the temporary
    // folder itself is used, and the destructor then leaves it in place.
    std::string name = (fs::temp_directory_path() / "gaugeview-workbench-XXXXXX").string();
    if (::mkdtemp(name.data()) == nullptr) return fs::temp_directory_path();
    return name;
}

// The gauges a document places, each as one text: a change of them starts the worker again.
std::vector<std::string> gauges_placed(const panel_file::PanelDocument& document) {
    std::vector<std::string> placed;
    // Line, lower-case module and title, tab-separated: "12\tpanel\tAirspeed". Moving or resizing
    // a gauge leaves this text the same, so only adding, removing or renaming a gauge restarts the
    // worker.
    for (const panel_file::PanelPlacement& p : document.config().placements)
        placed.push_back(std::to_string(p.line) + "\t" + lower(p.module) + "\t" + p.title);
    return placed;
}

constexpr const char* READ_ONLY = "the workbench was started with --read-only";

// Whether `folder` holds a folder named `name` (lower case) without regard to case, as Windows finds it.
bool holds_folder(const fs::path& folder, const std::string& name) {
    std::error_code error;
    // Errors are taken through error_code, so an unreadable folder counts as holding nothing.
    for (const auto& entry : fs::directory_iterator(folder, error))
        if (lower(entry.path().filename().string()) == name && entry.is_directory(error)) return true;
    return false;
}

}  // namespace

std::string folders_problem(const Options& options, bool root_given) {
    std::error_code error;
    // The checks run in order, and the first problem found is the one returned.
    if (!fs::is_directory(options.gauges_dir, error))
        return "--gauges " + options.gauges_dir + ": no such folder";
    bool modules = false;
    // Any entry that is not a folder, with an extension of ".gau" in any case, counts as a module.
    for (const auto& entry : fs::directory_iterator(options.gauges_dir, error))
        modules =
            modules || (lower(entry.path().extension().string()) == ".gau" && !entry.is_directory(error));
    if (!modules) return "--gauges " + options.gauges_dir + " holds no .gau file";
    if (!fs::is_directory(options.root_dir, error)) return "--root " + options.root_dir + ": no such folder";
    // A Sound folder is required only when --root was given.
    if (root_given && !holds_folder(options.root_dir, "sound"))
        return "--root " + options.root_dir +
               " holds no Sound folder, where the gauges' click sounds are found";
    return {};
}

// Adapts a launcher that needs no start settings by ignoring them.
Workbench::Workbench(Options options, WorkerSupervisor::Launch launch, std::ostream& log)
    : Workbench(
          std::move(options), [launch = std::move(launch)](const WorkerStart&) { return launch(); }, log) {}

Workbench::Workbench(Options options, StartWorker start, std::ostream& log)
    : options_(std::move(options)),
      worker_dir_(own_folder()),
      want_palette_(std::make_shared<std::atomic<bool>>(true)),
      server_id_(std::chrono::system_clock::now().time_since_epoch().count() % 1000000000),
      log_(log),
      supervisor_([this, start = std::move(start)] {
          // worker_dir_ and want_palette_ are read anew at each start, so each worker gets the
          // palette wish of that moment.
          return start({.config = worker_dir_ / "panel.cfg", .palette = want_palette_->load()});
      }),
      copy_(options_.config_path),
      panel_(options_.config_path, options_.root_dir, options_.rate, log),
      states_file_(states_file_for(options_.config_path)) {
    // backgrounds_ follows the configuration's windows one for one, and lay_out reads it.
    read_backgrounds();
    // Every command any thread sends the worker, with its answer, reaches the recording here,
    // under the recording's own mutex.
    supervisor_.watch([this](const std::string& command, const WorkerAnswer& answer) {
        std::lock_guard lock(recording_mutex_);
        recording_.exchanged(command, answer);
    });
}

Workbench::~Workbench() {
    stop();
    std::error_code error;
    // Only a folder made by own_folder is removed, never the shared temporary folder.
    if (worker_dir_ != fs::temp_directory_path()) fs::remove_all(worker_dir_, error);
}

void Workbench::read_backgrounds() {
    backgrounds_ =
        workbench::read_backgrounds(copy_.document().config(), fs::path(options_.config_path).parent_path());
}

void Workbench::write_worker_config() {
    // worker_placed_ records what the worker's file places, so lay_out can tell when the working
    // copy places other gauges. The bytes written include unsaved edits.
    worker_placed_ = gauges_placed(copy_.document());
    std::ofstream(worker_dir_ / "panel.cfg", std::ios::binary | std::ios::trunc) << copy_.document().bytes();
}

void Workbench::lay_out() {
    std::vector<std::optional<panel_file::Background>> facts;
    for (const auto& background : backgrounds_)
        facts.push_back(background ? std::optional(background->facts) : std::nullopt);
    // Until the worker runs the gauges the copy places, those it runs and the copy no longer places are
    // hidden.
    panel_.lay_out(copy_.document(), copy_.loaded(), facts,
                   gauges_placed(copy_.document()) != worker_placed_);
}

void Workbench::start() {
    clock_ = std::thread([this] { run(); });
}

void Workbench::stop() {
    {
        std::lock_guard lock(state_mutex_);
        // A second stop does nothing once the clock thread has been joined.
        if (stopping_ && !clock_.joinable()) return;
        stopping_ = true;
    }
    // Waking the clock ends its wait at once. The supervisor is stopped only after the join, when
    // no turn can be using it.
    clock_wakeup_.notify_all();
    events_.close();
    if (clock_.joinable()) clock_.join();
    supervisor_.stop();
}

bool Workbench::stopping() const {
    std::lock_guard lock(state_mutex_);
    return stopping_;
}

void Workbench::publish_state() {
    // Callers hold state_mutex_, since the event carries the panel's version.
    events_.publish("state", dump({{"state", panel_.version()}}));
}

bool Workbench::start_worker() {
    try {
        {
            std::lock_guard lock(state_mutex_);
            // The file is written under the lock, but the start itself can take up to
            // START_TIMEOUT, so it runs unlocked and the page's requests go on meanwhile.
            write_worker_config();
        }
        WorkerAnswer start = supervisor_.start(START_TIMEOUT);
        // The palette is asked for only at the first start and after modules change, when
        // look_at_files sets this again.
        want_palette_->store(false);
        std::vector<std::string> settings;
        {
            std::lock_guard lock(state_mutex_);
            const std::vector<GaugePlace> gauges = start.gauges;
            panel_.take_start(start, report_errors_);
            lay_out();
            // Errors are reported once after a reload and are not repeated at later restarts.
            report_errors_ = false;
            {
                std::lock_guard recording(recording_mutex_);
                // A recording asked for begins with this fresh worker. Otherwise a running
                // recording is interrupted, since the gauges started over; interrupt does nothing
                // when none runs.
                if (recording_wanted_)
                    recording_.begin(fs::path(options_.config_path).filename().string(), gauges,
                                     panel_.tick());
                else
                    recording_.interrupt("the gauges' worker started again, and the gauges with it");
                recording_wanted_ = false;
            }
            publish_state();
            settings = panel_.settings();
        }
        // The settings made so far hold for a restarted worker too.
        supervisor_.configure(settings, STEP_TIMEOUT);
    } catch (const WorkerLost& error) {
        // The worker's loss is reported, and the clock tries again after RETRY_AFTER.
        worker_lost(error.what());
        return false;
    }
    return true;
}

void Workbench::worker_lost(const std::string& why) {
    // Asked of the supervisor outside the lock. Once stopping, a worker ended by stop is not
    // reported.
    const std::string message = supervisor_.lose(why);
    std::lock_guard lock(state_mutex_);
    if (stopping_) return;
    say(log_, "gaugeview: " + message);
    panel_.changed();
    publish_state();
}

// What the panel is made of: the configuration, or the modules in the gauges folder, each by name, time
// and size.
std::string Workbench::fingerprint(bool modules) const {
    std::vector<fs::path> files;
    std::error_code error;
    // Without modules only the configuration is printed, and with them only the .gau files in the
    // gauges folder.
    if (!modules) files.push_back(options_.config_path);
    if (modules)
        for (const auto& entry : fs::directory_iterator(options_.gauges_dir, error))
            if (lower(entry.path().extension().string()) == ".gau") files.push_back(entry.path());
    // Sorted so that the order of the folder's entries cannot change the print.
    std::sort(files.begin(), files.end());
    std::string print;
    for (const fs::path& file : files) {
        const auto time = fs::last_write_time(file, error);
        const auto size = error ? 0 : fs::file_size(file, error);
        // Each file gives "name:time:size;", for example "panel.cfg:T:4096;". A file that cannot
        // be read gives size 0, so it still differs from a readable one.
        print += file.filename().string() + ":" +
                 std::to_string(
                     std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count()) +
                 ":" + std::to_string(error ? 0 : size) + ";";
    }
    return print;
}

void Workbench::reload() {
    // The supervisor reloads outside the lock. report_errors_ makes the next start report the
    // modules' errors.
    supervisor_.reload();
    std::lock_guard lock(state_mutex_);
    say(log_, "gaugeview: " + options_.config_path + " or a module changed: the panel is loaded again");
    report_errors_ = true;
    panel_.changed();
    publish_state();
}

void Workbench::run() {
    for (;;) {
        // turn runs unlocked and says how long to wait. woken_ stays set when wake comes between
        // turn and the wait, so that wake is not lost.
        const std::chrono::milliseconds wait = turn();
        std::unique_lock lock(state_mutex_);
        if (stopping_) return;
        clock_wakeup_.wait_for(lock, wait, [&] { return stopping_ || woken_; });
        woken_ = false;
    }
}

void Workbench::wake() {
    // Callers hold state_mutex_, which guards woken_ and is the mutex run waits on.
    woken_ = true;
    clock_wakeup_.notify_all();
}

bool Workbench::look_at_files() {
    // A configuration that is gone is waited for; the worker that read it runs on meanwhile.
    std::error_code error;
    const bool gone = !fs::exists(options_.config_path, error);
    {
        std::lock_guard lock(state_mutex_);
        // Each change between gone and present is logged and published once.
        if (gone != config_gone_) {
            config_gone_ = gone;
            if (gone)
                say(log_, "gaugeview: " + options_.config_path +
                              " is gone: the panel is loaded again when it is back");
            panel_.changed();
            publish_state();
        }
    }
    bool load_again = false;
    // A change of any module asks for the palette and a reload.
    if (std::string print = fingerprint(true); print != watched_modules_) {
        watched_modules_ = std::move(print);
        want_palette_->store(true);
        load_again = true;
    }
    // While the configuration is gone, watched_ is not updated, so its return shows up as a
    // change.
    if (std::string print = fingerprint(false); !gone && print != watched_) {
        watched_ = std::move(print);
        // The file as it was loaded (a save of the page's, say) changes nothing. Another file is loaded,
        // unless there are unsaved edits, which are never dropped unasked.
        std::lock_guard lock(state_mutex_);
        const auto disk = copy_.on_disk();
        // Three cases: the disk holds what was loaded, the copy is unedited and the disk is taken,
        // or the disk change is noted once and the edits are kept.
        if (disk && *disk == copy_.loaded().bytes()) {
            if (disk_changed_) {
                disk_changed_ = false;  // put back as it was loaded
                panel_.changed();
                publish_state();
            }
        } else if (!copy_.edited()) {
            // A configuration that exists but cannot be read is loaded as empty.
            copy_.load(disk.value_or(""));
            read_backgrounds();
            lay_out();
            disk_changed_ = false;
            load_again = true;
        } else if (!disk_changed_) {
            disk_changed_ = true;
            say(log_, "gaugeview: " + options_.config_path +
                          " changed on disk; the page's unsaved edits are kept, and Save does not "
                          "write over it: load it from disk to take it as it is now");
            panel_.changed();
            publish_state();
        }
    }
    return load_again;
}

std::chrono::milliseconds Workbench::turn() {
    using Clock = std::chrono::steady_clock;
    // The time from now until `due`, rounded up: a pass taken then finds it due.
    const auto until = [](Clock::time_point due) {
        // Rounded up, so that 2.3 ms becomes 3 ms and the wake finds the time reached. A time
        // already past gives 0.
        return std::max(std::chrono::ceil<std::chrono::milliseconds>(due - Clock::now()), 0ms);
    };
    if (!clock_begun_) {
        clock_begun_ = true;
        next_update_ = files_looked_at_ = Clock::now();
        // The first pass takes the files as they are, so starting causes no reload.
        watched_ = fingerprint(false);
        watched_modules_ = fingerprint(true);
    }
    bool placed_other = false;
    {
        std::lock_guard lock(state_mutex_);
        // reload_asked_ is taken and cleared in one step under the lock.
        std::swap(placed_other, reload_asked_);
    }
    if (placed_other) {
        // The worker runs the working copy as it places its gauges now.
        supervisor_.reload();
        // have_worker_ is read and written only by the clock thread. Clearing it makes the start
        // below write the working copy again.
        have_worker_ = false;
    }
    // The files are looked at no more often than once per FILE_CHECKS.
    if (Clock::now() - files_looked_at_ >= FILE_CHECKS) {
        files_looked_at_ = Clock::now();
        if (look_at_files()) {
            reload();
            have_worker_ = false;
        }
    }
    {
        std::unique_lock lock(state_mutex_);
        if (stopping_) return FILE_CHECKS;
        if (fresh_asked_) {
            fresh_asked_ = false;
            lock.unlock();
            supervisor_.reload();
            have_worker_ = false;
            // Asked by record("start"): the worker is started again at once, and start_worker then
            // begins the recording.
            return 0ms;
        }
        // Only a change of the panel's files, or the page, brings back a worker that keeps failing.
        if (supervisor_.gave_up() || (config_gone_ && !have_worker_))
            return until(files_looked_at_ + FILE_CHECKS);
    }
    if (!have_worker_) {
        // Restarts are spaced by RETRY_AFTER.
        if (Clock::now() < retry_at_) return until(retry_at_);
        have_worker_ = start_worker();
        // The first update follows the start at once.
        next_update_ = Clock::now();
        if (!have_worker_) {
            retry_at_ = Clock::now() + RETRY_AFTER;
            return RETRY_AFTER;
        }
    }
    Clock::duration period;
    {
        std::lock_guard lock(state_mutex_);
        // A steady rate: each update has its time; one that came late does not make the next ones hurry.
        period =
            std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / panel_.rate()));
        if (paused_ && steps_wanted_ == 0) {
            // A paused clock waits for a step, or for the panel's files to be looked at again.
            next_update_ = Clock::now();
            return until(files_looked_at_ + FILE_CHECKS);
        }
        if (!paused_) {
            // A click brings the next update forward, so that its effect is on the page without waiting out
            // the period; never sooner than half a period after the last one began, so that clicks cannot
            // run the clock at more than twice its rate. The steady rate goes on from this update.
            auto due = next_update_;
            // With a 100 ms period, an update begun at 0 and the next due at 100, a click at 20
            // makes the next one due at 50. A click at 70 finds 50 already past and updates at
            // once.
            if (click_waiting_) due = std::min(due, update_began_ + period / 2);
            const auto now = Clock::now();
            if (now < due) return until(due);
            // After an early update the schedule counts from now: an update at 50 puts the next at
            // 150.
            next_update_ = std::min(next_update_, now);
        }
        // A step is used up by this update.
        if (steps_wanted_ > 0) --steps_wanted_;
    }
    WorkerAnswer answer;
    // update_began_ is taken before the courses and held click go out, and the half-period rule
    // counts from it.
    const auto began = update_began_ = Clock::now();
    // A worker lost while its settings were sent is restarted on the next pass.
    if (!before_update()) {
        have_worker_ = false;
        return 0ms;
    }
    {
        std::lock_guard lock(state_mutex_);
        // Cleared before the update is sent, so a click that arrives during the update sets it
        // again and gets an early update of its own.
        click_waiting_ = false;  // this update shows every click taken so far
    }
    try {
        answer = supervisor_.update(STEP_TIMEOUT);
    } catch (const WorkerLost& error) {
        worker_lost(error.what());
        have_worker_ = false;
        return 0ms;
    }
    // The pictures are encoded outside the lock.
    for (WorkerPicture& picture : answer.pictures)
        picture.png = encode_png(picture.width, picture.height, picture.rgba);

    const auto now = Clock::now();
    std::lock_guard lock(state_mutex_);
    panel_.updated(now);
    profiles_.updated(panel_.rate());
    Json step = panel_.take_step(answer);
    Json frame = {{"tick", panel_.tick()},
                  {"state", panel_.version()},
                  {"paused", paused_},
                  {"rate", panel_.rate()},
                  {"measured", panel_.measured_rate()},
                  {"work", std::chrono::duration<double, std::milli>(now - began).count()}};
    frame.update(step);
    events_.publish("frame", dump(std::move(frame)));
    // The schedule advances by one period. When it lags more than a period behind, it starts from
    // now: with a 100 ms period, due at 0 and done at 350, the next is due at 350, not at 100.
    // Done at 150, it keeps 100 and catches up once.
    next_update_ += period;
    if (next_update_ < now - period) next_update_ = now;
    // When paused, the steps still wanted run back to back.
    if (paused_) return 0ms;  // steps follow one another at once
    // A click taken during this update brings the next one forward as at the top of turn.
    return until(click_waiting_ ? std::min(next_update_, began + period / 2) : next_update_);
}

ClickAnswer Workbench::click(int gauge, int x, int y) {
    std::string where;
    {
        std::lock_guard lock(state_mutex_);
        where = panel_.click_place(gauge);
    }
    std::optional<WorkerAnswer> answer;
    try {
        // The command goes out without the lock, so the clock can keep updating meanwhile.
        answer = supervisor_.command(line<Command::click>(gauge, x, y), STEP_TIMEOUT, where);
    } catch (const WorkerLost& error) {
        return {.error = std::string("the gauges' worker stopped at the click: ") + error.what()};
    }
    if (!answer) return {.error = "the gauges' worker is not running"};
    if (answer->fail) return {.error = *answer->fail};
    std::lock_guard lock(state_mutex_);
    // The tick the click came after, as the worker saw it; the clock may have moved on since.
    const std::int64_t clicked_after = answer->tick.value_or(panel_.tick());
    take_click(*answer);
    // The clock wakes now and gives the click an update within half a period.
    click_waiting_ = true;
    wake();
    return {.handled = answer->clicked.value_or(false),
            .repeats = answer->repeats.value_or(false),
            .tick = clicked_after};
}

void Workbench::take_click(WorkerAnswer& answer) {
    // take_step gets the click's answer without its tick. The page gets that tick in the reply
    // instead.
    answer.tick.reset();
    Json step = panel_.take_step(answer);
    // Sounds and key events of a click go out at once, not with the next update.
    if (!answer.sounds.empty() || !answer.keys.empty() || !answer.stopped.empty()) {
        Json event = {{"tick", panel_.tick()}, {"state", panel_.version()}};
        event.update(step);
        events_.publish("click", dump(std::move(event)));
    }
}

bool Workbench::before_update() {
    std::vector<std::string> commands;
    bool repeat = false;
    {
        std::lock_guard lock(state_mutex_);
        std::vector<std::int32_t> ended;
        for (const auto& [token, value] : profiles_.values()) {
            // A value that is not a finite number is not sent. Its course is ended, with a notice.
            if (!worker_protocol::set_value_problem(token, value).empty()) {
                ended.push_back(token);
                continue;
            }
            panel_.set_token(token, value);
            commands.push_back(line<Command::set>(token, value));
        }
        for (std::int32_t token : ended) {
            profiles_.stop(token);
            panel_.notice("host variable " + std::to_string(token) +
                          " left its course: the course gave a value that is not a finite number");
        }
        // A held repeating click goes last, so the last command is the only one whose answer is a
        // click's.
        if (const auto place = held_.before_update(std::chrono::steady_clock::now())) {
            commands.push_back(line<Command::click>(place->gauge, place->x, place->y));
            repeat = true;
        }
    }
    for (std::size_t i = 0; i < commands.size(); ++i) {
        std::optional<WorkerAnswer> answer;
        try {
            // Sent unlocked and in order. A failure answer to a course's value is ignored.
            answer = supervisor_.command(commands[i], STEP_TIMEOUT);
        } catch (const WorkerLost& error) {
            worker_lost(error.what());
            return false;
        }
        if (repeat && i + 1 == commands.size() && answer && !answer->fail) {
            std::lock_guard lock(state_mutex_);
            take_click(*answer);
        }
    }
    return true;
}

ClickAnswer Workbench::press(int gauge, int x, int y) {
    ClickAnswer answer = click(gauge, x, y);
    std::lock_guard lock(state_mutex_);
    // Only a click the worker says repeats is held. Any other press ends an earlier hold.
    if (answer.error.empty() && answer.repeats)
        held_.press({gauge, x, y}, std::chrono::steady_clock::now());
    else
        held_.release();
    return answer;
}

void Workbench::release() {
    std::lock_guard lock(state_mutex_);
    held_.release();
}

std::string Workbench::clock(const std::string& action, std::int64_t count) {
    std::lock_guard lock(state_mutex_);
    if (action == "pause") {
        paused_ = true;
    } else if (action == "run") {
        paused_ = false;
        // Running drops any steps still wanted.
        steps_wanted_ = 0;
    } else if (action == "step") {
        paused_ = true;
        // Steps add up: two steps of 3 leave 6 updates to run, one after another.
        steps_wanted_ += count;
    } else {
        return "the clock is paused, run or stepped";
    }
    panel_.changed();
    publish_state();
    wake();
    return {};
}

std::string Workbench::follow(std::int32_t token, const std::string& course) {
    std::lock_guard lock(state_mutex_);
    // Its value is the clock's tick, which no course may drive.
    if (token == worker_protocol::TICK_TOKEN) return "the tick counter follows the clock, not a course";
    // An empty course stops whatever course the token followed.
    if (course.empty()) {
        profiles_.stop(token);
    } else {
        Profile profile;
        if (std::string wrong = parse_profile(course, profile); !wrong.empty()) return wrong;
        profiles_.follow(token, std::move(profile));
    }
    panel_.changed();
    publish_state();
    return {};
}

std::string Workbench::save_state(const std::string& name) {
    // The name is checked before the lock is taken.
    if (std::string wrong = state_name_problem(name); !wrong.empty()) return wrong;
    std::lock_guard lock(state_mutex_);
    BenchState state{.name = name, .tick = panel_.tick(), .night = panel_.night()};
    // Every value a gauge of the panel reads, set by hand or not (the host holds 0 then).
    for (std::int32_t token : panel_.tokens_read()) {
        // The tick is kept in the state's own tick, not among the tokens.
        if (token == worker_protocol::TICK_TOKEN) continue;
        const auto set = panel_.token_values().find(token);
        state.tokens[token] = set != panel_.token_values().end() ? set->second : 0.0;
    }
    // Every registered variable is stored as 0 first, and its value, where one was set, replaces
    // that.
    for (const std::string& var : panel_.vars_registered()) state.vars[var] = 0;
    for (const auto& [var, value] : panel_.var_values())
        if (panel_.registered(var)) state.vars[var] = value;
    for (const auto& [token, course] : profiles_.following())
        state.profiles[token] = {course.profile, course.seconds()};
    std::vector<std::string> problems;
    // Read problems are not reported here, and the states read are written back with this one.
    std::vector<BenchState> states = load_states(states_file_, problems);
    const auto same =
        std::find_if(states.begin(), states.end(), [&](const BenchState& s) { return s.name == name; });
    // A name already saved is replaced in its place, and a new name is appended.
    if (same != states.end())
        *same = std::move(state);
    else
        states.push_back(std::move(state));
    if (std::string wrong = store_states(states_file_, states); !wrong.empty()) return wrong;
    panel_.changed();
    publish_state();
    return {};
}

std::string Workbench::delete_state(const std::string& name) {
    std::lock_guard lock(state_mutex_);
    std::vector<std::string> problems;
    std::vector<BenchState> states = load_states(states_file_, problems);
    // erase_if returns how many were removed, so 0 means the name was not found.
    if (std::erase_if(states, [&](const BenchState& s) { return s.name == name; }) == 0)
        return "no state is saved as \"" + name + "\"";
    if (std::string wrong = store_states(states_file_, states); !wrong.empty()) return wrong;
    panel_.changed();
    publish_state();
    return {};
}

std::string Workbench::recall_state(const std::string& name, std::string& note) {
    std::vector<std::string> commands;
    {
        std::lock_guard lock(state_mutex_);
        std::vector<std::string> problems;
        const std::vector<BenchState> states = load_states(states_file_, problems);
        const auto found =
            std::find_if(states.begin(), states.end(), [&](const BenchState& s) { return s.name == name; });
        if (found == states.end()) return "no state is saved as \"" + name + "\"";
        const BenchState& state = *found;
        std::vector<std::string> left_out, defaulted;
        for (const auto& [token, value] : state.tokens) {
            // Tokens that no gauge reads now are left out and listed in the note.
            if (!panel_.read(token)) {
                left_out.push_back("host variable " + std::to_string(token));
                continue;
            }
            // A value the panel refuses is neither sent nor listed.
            if (!panel_.set_token(token, value).empty()) continue;
            commands.push_back(line<Command::set>(token, value));
        }
        for (std::int32_t token : panel_.tokens_read()) {
            if (token == worker_protocol::TICK_TOKEN || state.tokens.contains(token)) continue;
            // Tokens the panel reads but the state lacks take the host variable's initial value.
            const double initial = host_variable(token).initial;
            defaulted.push_back("host variable " + std::to_string(token));
            panel_.set_token(token, initial);
            commands.push_back(line<Command::set>(token, initial));
        }
        for (const auto& [var, value] : state.vars) {
            if (!panel_.registered(var)) {
                left_out.push_back("\"" + var + "\"");
                continue;
            }
            panel_.set_var(var, value);
            commands.push_back(line<Command::var>(var, value));
        }
        for (const std::string& var : panel_.vars_registered()) {
            if (state.vars.contains(var)) continue;
            defaulted.push_back("\"" + var + "\"");
            panel_.set_var(var, 0);
            commands.push_back(line<Command::var>(var, 0));
        }
        // Every course is replaced: only the state's courses, for tokens read now, go on, each
        // from its saved seconds.
        profiles_.clear();
        for (const auto& [token, course] : state.profiles) {
            if (!panel_.read(token)) continue;  // its value is left out above
            profiles_.follow(token, course.first, course.second);
        }
        panel_.set_light(state.night);
        commands.push_back(line<Command::light>(std::string(state.night ? "night" : "day")));
        // The tick is set last, after every other value.
        panel_.set_token(worker_protocol::TICK_TOKEN, static_cast<double>(state.tick));
        commands.push_back(line<Command::set>(worker_protocol::TICK_TOKEN, static_cast<double>(state.tick)));
        const auto listed = [](const std::vector<std::string>& items) {
            std::string text;
            for (std::size_t i = 0; i < items.size(); ++i)
                text += (i == 0 ? "" : i + 1 == items.size() ? " and " : ", ") + items[i];
            return text;
        };
        if (!left_out.empty()) note += "No gauge of the panel reads " + listed(left_out) + " now: left out. ";
        if (!defaulted.empty())
            note += "The state holds nothing for " + listed(defaulted) +
                    ", which the panel has now: set to " + "its default. ";
        if (!note.empty()) note = "\"" + name + "\" was saved for another panel. " + note;
        // pop_back drops the space that ends the last sentence.
        if (!note.empty()) note.pop_back();
        panel_.changed();
        publish_state();
    }
    // The settings are sent after the lock is released, and the first refusal ends the sending.
    return send_settings(commands);
}

std::string Workbench::send_settings(const std::vector<std::string>& commands) {
    for (const std::string& command : commands)
        if (std::string refused = send_setting(command); !refused.empty()) return refused;
    return {};
}

std::string Workbench::record(const std::string& action) {
    if (action == "start") {
        std::lock_guard lock(state_mutex_);
        recording_wanted_ = true;
        // The clock thread reloads the worker, and start_worker, finding recording_wanted_, begins
        // the recording with the fresh gauges.
        fresh_asked_ = true;
        say(log_, "gaugeview: the panel is loaded afresh to record a session from its start");
        panel_.changed();
        publish_state();
        wake();
        return {};
    }
    if (action == "stop") {
        {
            std::lock_guard lock(recording_mutex_);
            // The recording mutex is released before state_mutex_ is taken, so the order of the
            // two locks is never reversed.
            recording_.end();
        }
        std::lock_guard lock(state_mutex_);
        recording_wanted_ = false;
        panel_.changed();
        publish_state();
        return {};
    }
    if (action != "mark") return "a recording is started, marked or stopped";
    int gauges;
    {
        std::lock_guard lock(state_mutex_);
        // The gauge count and the mark are taken under both locks, so the mark expects exactly one
        // answer per gauge.
        gauges = panel_.gauge_count();
        std::lock_guard recording(recording_mutex_);
        if (!recording_.active()) return "no session is being recorded";
        recording_.mark(panel_.tick(), gauges);
    }
    for (int gauge = 0; gauge < gauges; ++gauge) {
        try {
            // Each answer reaches the recording through the watch set in the constructor, where it
            // becomes the mark's expect lines. The first failure ends the mark.
            const auto answer = supervisor_.command(line<Command::shown>(gauge), STEP_TIMEOUT);
            if (!answer) return "the gauges' worker is not running";
        } catch (const WorkerLost& error) {
            return std::string("the gauges' worker stopped: ") + error.what();
        }
    }
    std::lock_guard lock(state_mutex_);
    panel_.changed();
    publish_state();
    return {};
}

std::vector<std::string> Workbench::shown(int gauge, std::string& error) {
    try {
        // Outside a mark the recording ignores this answer.
        const auto answer = supervisor_.command(line<Command::shown>(gauge), STEP_TIMEOUT);
        if (!answer)
            error = "the gauges' worker is not running";
        else if (answer->fail)
            error = *answer->fail;
        else
            return answer->shown;
    } catch (const WorkerLost& lost) {
        error = std::string("the gauges' worker stopped: ") + lost.what();
    }
    return {};
}

std::string Workbench::recorded_scenario() const {
    std::lock_guard lock(recording_mutex_);
    return recording_.scenario();
}

HoverAnswer Workbench::hover(int gauge, int x, int y) {
    try {
        const auto answer = supervisor_.command(line<Command::hover>(gauge, x, y), STEP_TIMEOUT);
        if (!answer) return {.error = "the gauges' worker is not running"};
        if (answer->fail) return {.error = *answer->fail};
        if (!answer->hover) return {.error = "the worker did not say"};
        return *answer->hover;
    } catch (const WorkerLost& error) {
        return {.error = std::string("the gauges' worker stopped: ") + error.what()};
    }
}

std::string Workbench::send_setting(const std::string& command) {
    try {
        const auto answer = supervisor_.command(command, STEP_TIMEOUT);
        // A worker that is not running is not an error here.
        return answer ? answer->fail.value_or("") : "";
    } catch (const WorkerLost&) {
        return {};  // the restarted worker gets it
    }
}

std::string Workbench::set_token(std::int32_t token, double value) {
    {
        std::lock_guard lock(state_mutex_);
        // The panel checks the value first, so a refused value never reaches the worker.
        if (std::string wrong = panel_.set_token(token, value); !wrong.empty()) return wrong;
        // A value set by hand ends the course it followed.
        if (profiles_.stop(token)) {
            panel_.changed();
            publish_state();
        }
    }
    return send_setting(line<Command::set>(token, value));
}

std::string Workbench::set_var(const std::string& name, std::int32_t value) {
    {
        std::lock_guard lock(state_mutex_);
        if (std::string wrong = panel_.set_var(name, value); !wrong.empty()) return wrong;
    }
    return send_setting(line<Command::var>(name, value));
}

std::string Workbench::set_light(bool night) {
    {
        std::lock_guard lock(state_mutex_);
        panel_.set_light(night);
    }
    // The panel's light is changed first, and the worker is told afterwards, outside the lock.
    return send_setting(line<Command::light>(std::string(night ? "night" : "day")));
}

std::string Workbench::restart_worker() {
    // A restart is asked only of a worker the supervisor gave up on.
    if (!supervisor_.retry()) return "the gauges' worker was not given up";
    std::lock_guard lock(state_mutex_);
    say(log_, "gaugeview: the gauges' worker is started again, as the page asked");
    panel_.changed();
    publish_state();
    wake();
    return {};
}

EditAnswer Workbench::refused_read_only() const {
    return {.status = 403, .error = READ_ONLY};
}

EditAnswer Workbench::changed_copy(const std::vector<std::string>& gauges_before) {
    // Callers hold state_mutex_. A change in the gauges placed makes the clock restart the worker
    // with the rewritten file, and a move or resize only lays the panel out again.
    const bool placed_other = gauges_placed(copy_.document()) != gauges_before;
    if (placed_other) {
        reload_asked_ = true;
        wake();
    }
    lay_out();
    publish_state();
    return {.version = panel_.version()};
}

EditAnswer Workbench::place(const PlaceRequest& request) {
    if (options_.read_only) return refused_read_only();
    std::lock_guard lock(state_mutex_);
    const int line = panel_.gauge_line(request.gauge);
    const auto facts = panel_.gauge_facts(request.gauge);
    if (line == 0 || !facts)
        return {.status = 400,
                .error = "no gauge " + std::to_string(request.gauge) + " on a line of the configuration"};
    const auto& placements = copy_.document().config().placements;
    const auto placed = std::find_if(placements.begin(), placements.end(),
                                     [&](const panel_file::PanelPlacement& p) { return p.line == line; });
    if (placed == placements.end())
        return {.status = 400, .error = "line " + std::to_string(line) + " places no gauge"};
    // A width or height is written where the line had one, or where it is not what the gauge comes to
    // without.
    bool width = placed->width || request.width != panel_file::default_width(*facts);
    const bool height =
        placed->height || request.height != panel_file::proportional_height(request.width, facts->pixel_width,
                                                                            facts->pixel_height);
    // A height is never written without a width.
    width = width || height;
    const panel_file::GaugePlace place{.x = request.x,
                                       .y = request.y,
                                       .width = width ? std::optional(request.width) : std::nullopt,
                                       .height = height ? std::optional(request.height) : std::nullopt};
    const auto before = gauges_placed(copy_.document());
    try {
        copy_.edit([&](panel_file::PanelDocument& document) { document.place_gauge(line, place); });
    } catch (const std::invalid_argument& error) {
        return {.status = 400, .error = error.what()};
    }
    return changed_copy(before);
}

EditAnswer Workbench::add(const AddRequest& request) {
    if (options_.read_only) return refused_read_only();
    std::lock_guard lock(state_mutex_);
    // "module!title", or the module alone without a title.
    const std::string names = request.title.empty() ? request.module : request.module + "!" + request.title;
    const auto before = gauges_placed(copy_.document());
    try {
        copy_.edit([&](panel_file::PanelDocument& document) {
            const int line = document.add_gauge(request.window, names, {.x = request.x, .y = request.y});
            // A line the configuration reports errors on is refused with that error.
            for (const panel_file::PanelLineError& error : document.config().errors)
                if (error.line == line) throw std::invalid_argument("the line cannot be used: " + error.text);
        });
    } catch (const std::invalid_argument& error) {
        return {.status = 400, .error = error.what()};
    }
    return changed_copy(before);
}

EditAnswer Workbench::remove(int gauge) {
    if (options_.read_only) return refused_read_only();
    std::lock_guard lock(state_mutex_);
    const int line = panel_.gauge_line(gauge);
    if (line == 0)
        return {.status = 400,
                .error = "no gauge " + std::to_string(gauge) + " on a line of the configuration"};
    const auto before = gauges_placed(copy_.document());
    try {
        copy_.edit([&](panel_file::PanelDocument& document) { document.remove_gauge(line); });
    } catch (const std::invalid_argument& error) {
        return {.status = 400, .error = error.what()};
    }
    return changed_copy(before);
}

EditAnswer Workbench::undo() {
    if (options_.read_only) return refused_read_only();
    std::lock_guard lock(state_mutex_);
    const auto before = gauges_placed(copy_.document());
    if (!copy_.undo()) return {.status = 400, .error = "there is nothing to undo"};
    return changed_copy(before);
}

EditAnswer Workbench::redo() {
    if (options_.read_only) return refused_read_only();
    std::lock_guard lock(state_mutex_);
    const auto before = gauges_placed(copy_.document());
    if (!copy_.redo()) return {.status = 400, .error = "there is nothing to redo"};
    return changed_copy(before);
}

EditAnswer Workbench::save() {
    if (options_.read_only) return refused_read_only();
    std::lock_guard lock(state_mutex_);
    bool on_disk_changed = false;
    const std::string problem = copy_.save(on_disk_changed);
    // The disk changed since loading: 409, and disk_changed_ is set once. Any other failure gives
    // 500.
    if (on_disk_changed) {
        if (!disk_changed_) {
            disk_changed_ = true;
            panel_.changed();
            publish_state();
        }
        say(log_, "gaugeview: " + problem);
        return {.status = 409, .error = problem, .version = panel_.version()};
    }
    if (!problem.empty()) {
        say(log_, "gaugeview: " + problem);
        return {.status = 500, .error = problem, .version = panel_.version()};
    }
    // A successful save clears the disk warning.
    disk_changed_ = false;
    say(log_, "gaugeview: saved " + options_.config_path + " (the file it replaced is " +
                  fs::path(options_.config_path).filename().string() + ".bak)");
    lay_out();
    publish_state();
    return {.version = panel_.version()};
}

EditAnswer Workbench::load_from_disk() {
    if (options_.read_only) return refused_read_only();
    std::lock_guard lock(state_mutex_);
    const auto disk = copy_.on_disk();
    if (!disk) return {.status = 409, .error = options_.config_path + " cannot be read"};
    copy_.load(*disk);
    read_backgrounds();
    disk_changed_ = false;
    say(log_, "gaugeview: " + options_.config_path +
                  " is loaded from disk; the edits made on the page are dropped");
    // The worker runs the file as it is now, whatever it places.
    reload_asked_ = true;
    wake();
    lay_out();
    publish_state();
    return {.version = panel_.version()};
}

std::shared_ptr<const std::string> Workbench::background(const std::string& window) const {
    std::lock_guard lock(state_mutex_);
    const auto& windows = copy_.document().config().windows;
    // Windows and backgrounds are matched by position, within both lengths. A window without a
    // picture gives null.
    for (std::size_t w = 0; w < windows.size() && w < backgrounds_.size(); ++w)
        if (windows[w].id == window && backgrounds_[w]) return backgrounds_[w]->png;
    return nullptr;
}

std::string Workbench::sound_gone(const std::string& url_path) {
    std::lock_guard lock(state_mutex_);
    return panel_.sound_gone(url_path);
}

std::string Workbench::set_rate(double rate) {
    std::lock_guard lock(state_mutex_);
    std::string wrong = panel_.set_rate(rate);
    wake();
    return wrong;
}

std::optional<StoredPicture> Workbench::picture(int gauge) const {
    std::lock_guard lock(state_mutex_);
    return panel_.picture(gauge);
}

std::optional<fs::path> Workbench::sound_file(const std::string& url_path) const {
    std::lock_guard lock(state_mutex_);
    return panel_.sound_file(url_path);
}

std::uint64_t Workbench::resume_point(const std::optional<std::string>& last_event_id) const {
    return events_.resume_point(last_event_id);
}

std::string Workbench::events_after(std::uint64_t& after, std::chrono::milliseconds timeout) const {
    EventLog::Read read = events_.read(after, timeout);
    // When the page missed events no longer kept, a state event with "resync" goes before what
    // remains.
    if (!read.missed) return std::move(read.text);
    // The page fell behind by more events than are kept: it builds itself afresh.
    std::uint64_t version;
    {
        std::lock_guard lock(state_mutex_);
        version = panel_.version();
    }
    return "event: state\ndata: " + dump({{"state", version}, {"resync", true}}) + "\n\n" + read.text;
}

std::string Workbench::state_json() const {
    // Worker health is read before state_mutex_ is taken.
    const WorkerHealth worker = supervisor_.health();
    std::lock_guard lock(state_mutex_);
    Json state = {{"server", server_id_},
                  {"state", panel_.version()},
                  {"config", fs::path(options_.config_path).filename().string()},
                  {"configPath", options_.config_path},
                  {"gaugesDir", options_.gauges_dir},
                  {"configGone", config_gone_},
                  {"worker",
                   {{"status", worker.status},
                    {"message", worker.message},
                    {"restarts", worker.restarts},
                    {"reloads", worker.reloads}}},
                  {"lastEvent", events_.last()},
                  // What the page may offer: every control, and opening another panel where it runs the
                  // workbench itself.
                  {"features",
                   {{"clock", true},
                    {"courses", true},
                    {"states", true},
                    {"recording", true},
                    {"openPanel", options_.open_panel}}},
                  {"editing",
                   {{"enabled", !options_.read_only},
                    {"edited", copy_.edited()},
                    {"undo", copy_.undo_steps()},
                    {"redo", copy_.redo_steps()},
                    {"diskChanged", disk_changed_},
                    {"saved", copy_.saves()}}}};
    state.update(panel_.json());
    Json courses = Json::array();
    for (const auto& [token, course] : profiles_.following())
        courses.push_back({{"id", token}, {"course", course.profile.text()}, {"seconds", course.seconds()}});
    std::vector<std::string> problems;
    Json saved = Json::array();
    // The states file is read again for each call, and its problems are reported.
    for (const BenchState& kept : load_states(states_file_, problems)) saved.push_back(kept.name);
    state.update(Json{{"paused", paused_},
                      {"stepsWaiting", steps_wanted_},
                      {"profiles", std::move(courses)},
                      {"held", held_.held()},
                      {"statesFile", states_file_.string()},
                      {"states", std::move(saved)},
                      {"statesProblems", problems}});
    {
        std::lock_guard recording(recording_mutex_);
        // The recording mutex is taken inside state_mutex_, in the same order as everywhere else.
        state["recording"] = {{"active", recording_.active()}, {"starting", recording_wanted_},
                              {"marks", recording_.marks()},   {"steps", recording_.steps()},
                              {"note", recording_.note()},     {"ready", !recording_.scenario().empty()}};
    }
    return dump(std::move(state));
}

}  // namespace workbench
