/*
 * The body of run_isolated: child k of n is forked to run jobs k, k + n, k + 2n and so on, and it
 * reports on a pipe when each job starts and when it is done. The parent waits on every pipe at
 * once, turns the reports into each Worker's state and copies payloads into the result slots. When
 * a pipe closes, or a started job outruns the timeout, the parent reaps the child. It records the
 * job that child was on as crashed or hung, with the end of the child's error file, and forks a
 * replacement at the next job of the same stride.
 */
#include "isolation.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>

#include "tools/common/child_process.h"

namespace fuzz {
namespace {

using subprocess::ChildProcess;
using subprocess::Clock;
using subprocess::PipeReader;

void write_all(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t wrote = write(fd, text.data() + done, text.size() - done);
        // _exit ends the child without running atexit handlers or flushing stdio buffers. Status
        // 120 keeps this case apart from the 121 of a throwing job.
        if (wrote <= 0) _exit(120);  // the parent is gone
        done += static_cast<std::size_t>(wrote);
    }
}

// A child at work on the jobs first, first + step, first + 2 step, ...
struct Worker {
    std::optional<ChildProcess> process;
    std::string error_file;
    // read_reports moves this past each job that finishes, so when a child ends between jobs, reap
    // resumes it here.
    std::size_t next_job = 0;  // the first job this child was given
    std::size_t step = 1;
    // Set by an "S" report and cleared once the matching payload is fully read; reap blames the
    // job held here.
    std::optional<std::size_t> running;                            // the job it has started and not finished
    // Holds a "D" report whose payload has not fully arrived on the pipe yet.
    std::optional<std::pair<std::size_t, std::size_t>> finishing;  // a job done: its index and result bytes
    // Reset at each "S" report, so the timeout measures the current job only and not the child's
    // whole life.
    Clock::time_point started;
    bool done = false;
};

// The child: runs its jobs and reports each on the pipe that is its standard output, "S <job>\n" when it
// starts and "D <job> <bytes>\n<payload>" when it is done. What a job itself prints there goes to the error
// output instead.
int work(std::size_t first, std::size_t step, std::size_t count, std::size_t limit,
         const std::function<std::string(std::size_t)>& job) {
    // The report pipe is kept on a duplicate descriptor, and standard output is then pointed at
    // the error output. Whatever a job prints therefore lands in the error file and can never be
    // read as a report.
    const int reports = dup(STDOUT_FILENO);
    dup2(STDERR_FILENO, STDOUT_FILENO);
    std::size_t ran = 0;
    for (std::size_t index = first; index < count; index += step) {
        // A limit of 0 means no limit. With limit 3, first 1 and step 2, the child runs jobs 1, 3
        // and 5 and returns 0; the parent sees the pipe close with nothing running and forks a
        // fresh child at job 7.
        if (limit != 0 && ran == limit) break;
        write_all(reports, "S " + std::to_string(index) + "\n");
        std::string payload;
        try {
            payload = job(index);
        } catch (const std::exception& error) {
            std::fprintf(stderr, "the job threw: %s\n", error.what());
            // The "S" line is already sent, so the parent records this job as crashed with "exit
            // status 121", and this message becomes its output.
            return 121;
        }
        // The byte count goes before the payload so the parent can take it as raw bytes; a payload
        // may hold newlines.
        write_all(reports,
                  "D " + std::to_string(index) + " " + std::to_string(payload.size()) + "\n" + payload);
        ++ran;
    }
    return 0;
}

std::string tail_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr std::size_t keep = 4000;
    // Only the last 4000 bytes are kept, marked with "..."; a file that cannot be opened gives an
    // empty string.
    return text.size() > keep ? "..." + text.substr(text.size() - keep) : text;
}

}  // namespace

std::string ending_rule(const IsolatedResult& result) {
    // Hang is tested first, so a hung job is called a hang whatever its output holds.
    if (result.ending == IsolatedResult::Ending::hung) return "a hang";
    // A sanitizer report anywhere in the kept output outranks the exit cause, so a child that
    // reports and then exits or crashes is grouped as undefined behaviour.
    if (result.output.find("runtime error") != std::string::npos) return "undefined behaviour";
    return result.cause.starts_with("signal") ? "a crash (" + result.cause + ")"
                                              : "an exit (" + result.cause + ")";
}

std::vector<IsolatedResult> run_isolated(std::size_t count,
                                         const std::function<std::string(std::size_t)>& job,
                                         const IsolationOptions& options) {
    std::vector<IsolatedResult> results(count);
    if (count == 0) return results;
    // Children are held between 1 and count: 8 processes for 3 jobs gives three children, each
    // with a step of 3.
    const std::size_t processes = std::max<std::size_t>(1, std::min(options.processes, count));
    // Static so that error file names stay distinct across calls in the same process.
    static int generation = 0;

    auto spawn = [&](Worker& worker, std::size_t first) {
        worker.next_job = first;
        worker.running.reset();
        worker.finishing.reset();
        // reap passes an index past the end when a stride is used up; the worker is then marked
        // done and left out of the wait loop.
        if (first >= count) {
            worker.done = true;
            return;
        }
        worker.error_file =
            (std::filesystem::temp_directory_path() /
             ("gauge-fuzz-" + std::to_string(getpid()) + "-" + std::to_string(generation++) + ".err"))
                .string();
        worker.process = ChildProcess::fork(
            [&, first, step = worker.step] { return work(first, step, count, options.jobs_per_child, job); },
            {.output = subprocess::Stream::pipe(), .errors = subprocess::Stream::file(worker.error_file)});
        worker.started = Clock::now();
    };

    // Takes in what the child reported; returns false at the end of the pipe.
    auto read_reports = [&](Worker& worker) {
        PipeReader& reports = worker.process->output();
        // fill is called once per call; the loop below then drains every complete line and payload
        // already buffered.
        const bool open = reports.fill(Clock::now()) != PipeReader::Status::closed;
        for (;;) {
            if (worker.finishing) {
                const auto [index, bytes] = *worker.finishing;
                std::optional<std::string> payload = reports.take(bytes);
                // finishing stays set, so the next call first takes the rest of this payload
                // before reading any more lines.
                if (!payload) break;  // the payload is still coming
                results[index].payload = std::move(*payload);
                worker.finishing.reset();
                worker.running.reset();
                worker.next_job = index + worker.step;
                continue;
            }
            const std::optional<std::string> line = reports.take_line();
            if (!line) break;
            if (line->starts_with("S ")) {
                worker.running = std::stoul(line->substr(2));
                worker.started = Clock::now();
            } else if (line->starts_with("D ")) {
                std::size_t index = 0, bytes = 0;
                std::sscanf(line->c_str(), "D %zu %zu", &index, &bytes);
                worker.finishing = {index, bytes};
            } else {
                // Any other line breaks the report format; the exception ends run_isolated.
                throw std::runtime_error("a child reported \"" + *line + "\"");
            }
        }
        return open;
    };

    // The child is gone: whatever it had started ended it. A fresh child goes on after that job.
    auto reap = [&](Worker& worker, bool killed_for_hang) {
        // A hung child is killed; any other child has already closed its pipe and is only waited
        // for.
        const subprocess::Ending ending = killed_for_hang ? worker.process->kill() : worker.process->wait();
        worker.process.reset();
        std::size_t resume = worker.next_job;
        if (worker.running) {
            IsolatedResult& result = results[*worker.running];
            result.ending = killed_for_hang ? IsolatedResult::Ending::hung : IsolatedResult::Ending::crashed;
            result.cause = killed_for_hang ? "no end after " + std::to_string(options.timeout_seconds) + " s"
                           : ending.exited ? "exit status " + std::to_string(ending.status)
                                           : "signal " + std::to_string(ending.signal);
            result.output = tail_of(worker.error_file);
            // The fresh child starts after the job that ended this one: with step 4, a crash in
            // job 6 records result 6 and resumes at job 10.
            resume = *worker.running + worker.step;
        } else if (!ending.exited || ending.status != 0) {
            // With nothing running, the child should have ended by returning 0 after its jobs or
            // its limit; any other ending aborts the whole run.
            throw std::runtime_error("a child ended between jobs: " + tail_of(worker.error_file));
        }
        std::error_code ignored;
        // The error_code form keeps a failed removal from throwing.
        std::filesystem::remove(worker.error_file, ignored);
        spawn(worker, resume);
    };

    std::vector<Worker> workers(processes);
    for (std::size_t k = 0; k < processes; ++k) {
        workers[k].step = processes;
        spawn(workers[k], k);
    }
    for (;;) {
        std::vector<PipeReader*> readers;
        std::vector<Worker*> owners;
        for (Worker& worker : workers)
            if (!worker.done) {
                readers.push_back(&worker.process->output());
                owners.push_back(&worker);
            }
        if (readers.empty()) break;
        // The one-second wait lets the hang check below run even while no pipe stirs.
        const std::vector<bool> ready = PipeReader::wait_any(readers, std::chrono::seconds(1));
        for (std::size_t i = 0; i < readers.size(); ++i) {
            Worker& worker = *owners[i];
            if (ready[i] && !read_reports(worker)) {
                reap(worker, false);
                continue;
            }
            // Runs for every worker on each pass; a job whose payload was just taken has running
            // cleared and is not timed.
            if (worker.running &&
                Clock::now() - worker.started > std::chrono::seconds(options.timeout_seconds))
                reap(worker, true);
        }
    }
    return results;
}

}  // namespace fuzz
