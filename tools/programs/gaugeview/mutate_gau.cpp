// Damages copies of a shipped module and runs gaugeview on each, to show that gaugeview never aborts or
// crashes in its own code whatever a file holds: every copy is listed, then each of its gauges rendered, and
// each run must end with status 0, or with one line of error and status 1 or 2 that blames the module, not
// the host stand-in. Each copy runs in a child process of its own, so that a crash is seen and named by
// the seed that made the copy. A copy whose code never ends is stopped after a while and reported, as is
// one on which the emulator stops itself; the status says whether any copy crashed or ended badly.
//
// usage: gaugeview_mutate [--copies N] [--seed FIRST] [--timeout SECONDS] [--keep DIR] MODULE.gau ...
//
// Copy number i of a module is made from seed FIRST + i alone, so any copy can be made again:
// `gaugeview_mutate --seed S --copies 1 --keep DIR MODULE.gau` writes it to DIR whatever becomes of it.
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "artwork/bitmap.h"
#include "gaugeview.h"
#include "host/loader/module.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* USAGE =
    "usage: gaugeview_mutate [--copies N] [--seed FIRST] [--timeout SECONDS] [--keep DIR] MODULE.gau ...\n";

// Where in a PE file the damage goes: the headers and each section are hit alike, whatever their size, so
// that the few hundred bytes of records and code are damaged as often as the bitmaps that fill the file.
struct Region {
    std::size_t start, size;
};

std::uint32_t le32(const std::vector<std::byte>& file, std::size_t at) {
    std::uint32_t value = 0;
    if (at + 4 <= file.size()) std::memcpy(&value, file.data() + at, 4);
    return value;
}

std::vector<Region> regions_of(const std::vector<std::byte>& file) {
    std::vector<Region> regions;
    const std::size_t pe = le32(file, 0x3C);
    std::uint16_t count = 0, optional_size = 0;
    if (pe + 24 > file.size()) return {{0, file.size()}};
    std::memcpy(&count, file.data() + pe + 6, 2);
    std::memcpy(&optional_size, file.data() + pe + 20, 2);
    const std::size_t table = pe + 24 + optional_size;
    regions.push_back({0, std::min(file.size(), table + 40 * std::size_t{count})});
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t size = le32(file, table + 40 * i + 16), at = le32(file, table + 40 * i + 20);
        if (size != 0 && at + size <= file.size()) regions.push_back({at, size});
    }
    return regions;
}

// One copy: between one and eight changes, each a random byte, a flipped bit or a word set to a value that
// records hold (0, all ones, a small number, an address inside or outside the image).
std::vector<std::byte> damaged_copy(const std::vector<std::byte>& file, const std::vector<Region>& regions,
                                    std::uint32_t seed) {
    std::mt19937 random(seed);
    auto below = [&](std::size_t limit) {
        return std::uniform_int_distribution<std::size_t>(0, limit - 1)(random);
    };
    std::vector<std::byte> copy = file;
    const std::uint32_t base = le32(file, le32(file, 0x3C) + 24 + 28);
    const std::size_t changes = 1 + below(8);
    for (std::size_t i = 0; i < changes; ++i) {
        const Region& region = regions[below(regions.size())];
        const std::size_t at = region.start + below(region.size);
        switch (below(4)) {
            case 0:
                copy[at] = static_cast<std::byte>(below(256));
                break;
            case 1:
                copy[at] ^= static_cast<std::byte>(1u << below(8));
                break;
            default: {
                const std::uint32_t values[] = {0, 0xFFFFFFFF, static_cast<std::uint32_t>(below(64)),
                                                base + static_cast<std::uint32_t>(below(0x20000)),
                                                static_cast<std::uint32_t>(random())};
                const std::uint32_t value = values[below(std::size(values))];
                const std::size_t word = at & ~std::size_t{3};
                if (word + 4 <= copy.size()) std::memcpy(copy.data() + word, &value, 4);
                break;
            }
        }
    }
    return copy;
}

void write_file(const std::string& path, const std::vector<std::byte>& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs gaugeview as a user would; returns what is wrong with how it ended, or an empty text.
std::string run_problem(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    const int status = gaugeview::run_gaugeview(args, out, err);
    std::string command = "gaugeview";
    for (const std::string& arg : args) command += " '" + arg + "'";
    const std::string text = err.str();
    if (status == gaugeview::EXIT_OK)
        return text.empty() ? "" : command + ": status 0 with an error: " + text;
    if (status != gaugeview::EXIT_FAILED && status != gaugeview::EXIT_USAGE)
        return command + ": status " + std::to_string(status);
    if (!text.starts_with("gaugeview: ") || text.find('\n') != text.size() - 1)
        return command + ": not one line of error: " + text;
    if (text.find("host stand-in's own code") != std::string::npos) return command + ": " + text;
    return {};
}

// What the child found: nothing, or a message. The child's exit status says which.
constexpr int CHILD_FINE = 0;
constexpr int CHILD_BAD_ENDING = 3;

int check_copy(const std::string& path, const std::vector<std::string>& titles, const std::string& folder) {
    std::string problem = run_problem({path});
    for (std::size_t i = 0; problem.empty() && i < titles.size(); ++i)
        problem = run_problem({path, titles[i], "--updates", "3", "-o", folder + "/out.png"});
    if (problem.empty()) return CHILD_FINE;
    std::cerr << problem;
    if (!problem.ends_with("\n")) std::cerr << "\n";
    return CHILD_BAD_ENDING;
}

struct Tally {
    int copies = 0, crashed = 0, bad_endings = 0, hung = 0, emulator = 0;
};

// qemu-user stops itself, with a message of its own, on a few instructions that damaged code may hold
// (an iret that would set the I/O privilege level); a real i386 raises a fault there, which the host stand-in
// reports. Such a stop is counted apart: it is no crash of gaugeview's code.
bool emulator_stopped(const std::string& output) {
    return output.find("ERROR:../../target/i386") != std::string::npos ||
           output.find("qemu: fatal") != std::string::npos;
}

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

int main(int argc, char** argv) {
    int copies = 1000;
    std::uint32_t first_seed = 1;
    unsigned timeout = 20;
    std::string keep;
    std::vector<std::string> modules;
    try {
        for (int i = 1; i < argc; ++i) {
            const std::string arg = argv[i];
            const bool has_value = i + 1 < argc;
            if (arg == "--copies" && has_value)
                copies = std::stoi(argv[++i]);
            else if (arg == "--seed" && has_value)
                first_seed = static_cast<std::uint32_t>(std::stoul(argv[++i]));
            else if (arg == "--timeout" && has_value)
                timeout = static_cast<unsigned>(std::stoul(argv[++i]));
            else if (arg == "--keep" && has_value)
                keep = argv[++i];
            else if (!arg.starts_with("-"))
                modules.push_back(arg);
            else
                throw std::invalid_argument(arg);
        }
    } catch (const std::exception&) {
        std::cerr << USAGE;
        return 2;
    }
    if (modules.empty() || copies < 0) {
        std::cerr << USAGE;
        return 2;
    }
    if (!keep.empty()) fs::create_directories(keep);
    const fs::path scratch = fs::temp_directory_path() / ("gaugeview-mutate-" + std::to_string(getpid()));
    fs::create_directories(scratch);

    bool failed = false;
    for (const std::string& module : modules) {
        std::vector<std::byte> file;
        std::vector<std::string> titles;
        try {
            file = standin::read_file(module);
            standin::Host host;
            titles = standin::Module::load(host, module)->titles();
        } catch (const std::exception& error) {
            std::cerr << "gaugeview_mutate: " << module << ": " << error.what() << "\n";
            return 1;
        }
        const std::vector<Region> regions = regions_of(file);
        const std::string name = fs::path(module).filename().string();
        Tally tally;
        for (int i = 0; i < copies; ++i) {
            const std::uint32_t seed = first_seed + static_cast<std::uint32_t>(i);
            const std::vector<std::byte> copy = damaged_copy(file, regions, seed);
            const std::string path = (scratch / name).string();
            write_file(path, copy);
            if (!keep.empty())
                write_file((fs::path(keep) / (std::to_string(seed) + "-" + name)).string(), copy);
            std::cout.flush();
            std::cerr.flush();
            const std::string output = (scratch / "child-output").string();
            const pid_t child = fork();
            if (child == 0) {
                // What the child and the emulator under it say goes to a file, read once the child is gone.
                if (std::freopen(output.c_str(), "w", stderr) == nullptr) std::_Exit(CHILD_BAD_ENDING);
                alarm(timeout);  // a copy whose code loops for ever ends here, and is counted as hung
                std::_Exit(check_copy(path, titles, scratch.string()));
            }
            int status = 0;
            waitpid(child, &status, 0);
            const std::string said = read_text(output);
            std::cerr << said;
            ++tally.copies;
            const std::string label = name + " seed " + std::to_string(seed);
            if (WIFSIGNALED(status) && emulator_stopped(said)) {
                ++tally.emulator;
                std::cerr << label << ": qemu-i386 stopped itself on an instruction of the damaged code\n";
            } else if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) {
                ++tally.hung;
                std::cerr << label << ": no end within " << timeout << " s\n";
            } else if (WIFSIGNALED(status)) {
                ++tally.crashed;
                std::cerr << label << ": gaugeview crashed with signal " << WTERMSIG(status) << " ("
                          << strsignal(WTERMSIG(status)) << ")\n";
            } else if (WEXITSTATUS(status) == CHILD_BAD_ENDING) {
                ++tally.bad_endings;
                std::cerr << label << ": the run above ended badly\n";
            } else if (WEXITSTATUS(status) != CHILD_FINE) {
                ++tally.crashed;
                std::cerr << label << ": gaugeview exited with " << WEXITSTATUS(status) << "\n";
            }
        }
        std::cout << name << ": " << tally.copies << " damaged copies (seeds " << first_seed << " to "
                  << first_seed + static_cast<std::uint32_t>(copies) - 1 << "): " << tally.crashed
                  << " crashed, " << tally.bad_endings << " ended without one line of error, " << tally.hung
                  << " did not end; " << tally.emulator << " stopped the emulator itself\n";
        // A copy whose code loops for ever, or stops the emulator, is reported; neither is a crash of
        // gaugeview.
        failed = failed || tally.crashed != 0 || tally.bad_endings != 0;
    }
    fs::remove_all(scratch);
    return failed ? 1 : 0;
}
