/*
 * Keeps one worker channel behind exchange_mutex_, so that each command and its read_answer run
 * whole before the next one starts. health_ has a mutex of its own, so the page can read it while
 * an exchange waits on a slow worker. A failure inside command() is only recorded in lost_ and the
 * worker is ended; the next update() throws it. lose() then drops the worker, counts the loss and
 * sets the status, and start() brings up the next worker. reload() and retry() reset the count.
 */
#include "worker_supervisor.h"

#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

using namespace std::chrono_literals;
using worker_protocol::Command;
using worker_protocol::line;

constexpr auto QUIT_TIMEOUT = 3s;

}  // namespace

WorkerSupervisor::WorkerSupervisor(Launch launch, Clock clock)
    : launch_(std::move(launch)), clock_(std::move(clock)) {}

WorkerSupervisor::~WorkerSupervisor() {
    stop();
}

WorkerAnswer WorkerSupervisor::start(std::chrono::milliseconds timeout) {
    std::lock_guard lock(exchange_mutex_);
    // The old worker is dropped before the new one is launched, so two never overlap. lost_ is
    // cleared so that an earlier loss does not fail the first update.
    worker_.reset();
    lost_.clear();
    started_ = clock_();
    worker_ = launch_();
    // If launch_ throws, worker_ stays empty; if read_answer throws, worker_ keeps the unanswered
    // worker for lose() to end. In both cases the status is left as it was.
    WorkerAnswer answer = read_answer(*worker_, timeout);
    // Here and in retry() the health lock is taken inside the exchange lock, never the other way
    // round.
    std::lock_guard health_lock(health_mutex_);
    health_.status = "running";
    return answer;
}

void WorkerSupervisor::configure(const std::vector<std::string>& commands,
                                 std::chrono::milliseconds timeout) {
    std::lock_guard lock(exchange_mutex_);
    if (!worker_) throw WorkerLost("it was lost");
    for (const std::string& command : commands) {
        worker_->send(command);
        const WorkerAnswer answer = read_answer(*worker_, timeout);
        // Each command's answer is read before the next command is sent, so the watcher sees the
        // commands in the worker's order. The first failure stops the rest.
        if (exchanged_) exchanged_(command, answer);
    }
}

WorkerAnswer WorkerSupervisor::update(std::chrono::milliseconds timeout) {
    std::lock_guard lock(exchange_mutex_);
    if (!worker_) throw WorkerLost("it was lost");
    // A loss recorded by command() surfaces here, so the clock's path handles the restart rather
    // than the page's request.
    if (!lost_.empty()) throw WorkerLost(lost_);
    worker_->send(line<Command::update>());
    WorkerAnswer answer = read_answer(*worker_, timeout);
    if (exchanged_) exchanged_(line<Command::update>(), answer);
    // For example, a worker started at 0 s that answers an update at 11 s clears the count, so
    // earlier losses no longer count toward giving up.
    if (clock_() - started_ > RUN_THAT_COUNTS_AS_GOOD) failures_in_a_row_ = 0;
    return answer;
}

std::optional<WorkerAnswer> WorkerSupervisor::command(const std::string& text,
                                                      std::chrono::milliseconds timeout,
                                                      const std::string& context) {
    std::lock_guard lock(exchange_mutex_);
    // While a loss is pending, page commands get nothing instead of reaching a worker that has
    // already ended.
    if (!worker_ || !lost_.empty()) return std::nullopt;
    try {
        worker_->send(text);
        WorkerAnswer answer = read_answer(*worker_, timeout);
        if (exchanged_) exchanged_(text, answer);
        return answer;
    } catch (const WorkerLost& error) {
        // The clock finds the reason and starts another worker.
        lost_ = context + error.what();
        // worker_ is ended but kept, so lose() can still read how it ended and its last words.
        worker_->end();
        throw;
    }
}

std::string WorkerSupervisor::lose(const std::string& why) {
    std::string ending, words;
    int failures;
    {
        std::lock_guard lock(exchange_mutex_);
        lost_.clear();
        if (worker_) {
            ending = worker_->end();
            words = worker_->last_words();
            worker_.reset();
        }
        failures = ++failures_in_a_row_;
    }
    // With FAILURES_BEFORE_GIVING_UP at 4, losses one to three give "restarting" and the fourth in
    // a row gives "failed".
    const bool giving_up = failures >= FAILURES_BEFORE_GIVING_UP;
    std::string message = "The gauges' worker stopped: " + why;
    // The ending is skipped when why already holds it, as in "the worker ended: exited with status
    // 1".
    if (!ending.empty() && why.find(ending) == std::string::npos) message += " (" + ending + ")";
    message +=
        giving_up ? ". It failed " + std::to_string(failures) + " times in a row, so it is not started again."
                  : ". It is being restarted; the gauges start afresh with the settings made so far.";
    if (!words.empty()) message += "\nIts last words:\n" + words;
    std::lock_guard lock(health_mutex_);
    health_.status = giving_up ? "failed" : "restarting";
    health_.message = message;
    ++health_.restarts;
    return message;
}

void WorkerSupervisor::quit() {
    // WorkerLost is swallowed because the worker is dropped either way; its "done" is awaited for
    // at most QUIT_TIMEOUT.
    if (!worker_) return;
    try {
        worker_->send(line<Command::quit>());
        read_answer(*worker_, QUIT_TIMEOUT);
    } catch (const WorkerLost&) {
    }
    worker_.reset();
}

void WorkerSupervisor::reload() {
    {
        std::lock_guard lock(exchange_mutex_);
        // No worker is started here; the status becomes "starting" with worker_ empty, ready for a
        // later start().
        quit();
        lost_.clear();
        failures_in_a_row_ = 0;
    }
    std::lock_guard lock(health_mutex_);
    health_.status = "starting";
    health_.message.clear();
    ++health_.reloads;
}

bool WorkerSupervisor::retry() {
    std::lock_guard lock(exchange_mutex_);
    std::lock_guard health_lock(health_mutex_);
    // Only a supervisor that has given up is reset; a restarting one keeps its count.
    if (health_.status != "failed") return false;
    health_.status = "starting";
    health_.message.clear();
    failures_in_a_row_ = 0;
    return true;
}

void WorkerSupervisor::stop() {
    std::lock_guard lock(exchange_mutex_);
    // The destructor also comes through here, so a worker is asked to quit before the supervisor
    // goes.
    quit();
}

bool WorkerSupervisor::gave_up() const {
    std::lock_guard lock(health_mutex_);
    return health_.status == "failed";
}

WorkerHealth WorkerSupervisor::health() const {
    std::lock_guard lock(health_mutex_);
    return health_;
}

}  // namespace workbench
