// Damaged copies of a shipped .gau: bytes flipped, header and section-table fields bent, data directories
// and resource entries pointed outside the file or the image, resources truncated or their bitmap headers
// bent, the file cut short or spliced, and on demand code and records damaged too. The mutator knows the
// layout of the intact file, so that most damage lands where the loader has something to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "isolation.h"
#include "random.h"

namespace fuzz {

// Where the parts of an intact PE file lie, as file offsets and sizes, read with the host's reader of PE
// files.
struct PeLayout {
    struct Range {
        std::size_t offset = 0;
        std::size_t size = 0;
        std::string name;
    };
    std::size_t pe = 0;               // "PE\0\0"
    std::size_t optional_header = 0;  // after the file header
    std::size_t directories = 0;      // the data directory, 8 bytes a slot
    std::size_t section_table = 0;
    std::size_t section_count = 0;
    std::size_t headers_size = 0;
    std::vector<Range> sections;    // the raw data of each section
    std::vector<Range> structures;  // directories, tables and entries the loader parses
    std::vector<Range> resources;   // the bytes of each resource
    std::vector<Range> bitmaps;     // of those, the bitmaps
    Range resource_area;            // the resource directory with every resource in it
    struct Word {
        std::size_t offset;
        int width;     // 2 or 4 bytes
        bool pointer;  // an offset, an RVA or a size: worth pointing outside
    };
    std::vector<Word> words;  // header, table and entry words worth bending
    std::size_t image_size = 0;
    std::uint32_t image_base = 0;

    // Reads the layout; throws std::runtime_error when the file is not a PE file it can read.
    explicit PeLayout(const std::vector<std::byte>& file);
};

// Which parts of a file damage may reach. `anywhere` lets damage land in the module's code and data too
// (headers and each section alike, whatever their size), where the loader has nothing to check and only
// the host's own defences stand between a damaged module and a crash.
struct MutationOptions {
    bool anywhere = false;
};

// One damaged copy: 1 to 4 kinds of damage, described in a line.
struct DamagedCopy {
    std::vector<std::byte> bytes;
    std::string description;
    // Whether the damage reaches past the resources: the module's code, its records, or what places or
    // moves them (headers, exports, relocations). Code damaged so may loop for ever, or hold an instruction
    // the emulator stops at; with damage only to resources, neither may happen.
    bool reaches_code = false;
};
DamagedCopy mutate(const std::vector<std::byte>& file, const PeLayout& layout, Random& random,
                   const MutationOptions& options);

struct FileRunOptions {
    std::uint64_t seed = 1;
    std::size_t files = 100;
    MutationOptions mutation;
    IsolationOptions isolation;
    std::string report_dir = ".";  // where a file that broke a rule is kept
    std::string keep_dir;          // where every damaged copy is kept, when given
};

struct FileRunSummary {
    std::size_t files = 0;
    std::size_t refused = 0;     // gaugeview refused it with a one-line reason
    std::size_t loaded = 0;      // gaugeview listed it and drew every gauge
    std::size_t violations = 0;  // crashes, hangs, undefined behaviour, unclear refusals
    // Not violations: damaged module code that never ended, or that stopped the emulator itself.
    std::size_t hung_in_code = 0;
    std::size_t emulator_stops = 0;
};

// What is wrong with how a run of gaugeview ended, or nothing: a success has nothing on its error output but
// warnings ("gaugeview: warning: ..."), a refusal is one line "gaugeview: ..." with status 1 or 2 that blames
// the module, not the host stand-in.
std::string gaugeview_ending_problem(int status, const std::string& errors);

// Tries `files` damaged copies of the given .gau files in turn, each through gaugeview in a child process:
// its listing, then one drawing of each gauge the intact file has.
FileRunSummary run_files(const std::vector<std::string>& gau_files, const FileRunOptions& options,
                         std::ostream& log);

}  // namespace fuzz
