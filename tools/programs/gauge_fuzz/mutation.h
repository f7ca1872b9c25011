// Damaged copies of a shipped .gau: bytes flipped, header and section-table fields bent, data directories
// and resource entries pointed outside the file or the image, resources truncated or their bitmap headers
// bent, the file cut short or spliced. The mutator knows the layout of the intact file, so that most damage
// lands where the loader has something to check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "isolation.h"
#include "random.h"

namespace fuzz {

// Where the parts of an intact PE file lie, as file offsets and sizes.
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
    struct Word {
        std::size_t offset;
        int width;     // 2 or 4 bytes
        bool pointer;  // an offset, an RVA or a size: worth pointing outside
    };
    std::vector<Word> words;  // header, table and entry words worth bending
    std::size_t image_size = 0;

    // Reads the layout; throws std::runtime_error when the file is not a PE file it can read.
    explicit PeLayout(const std::vector<std::byte>& file);
};

// Which parts of a file damage may reach. `anywhere` lets flipped bytes land in the module's code and data
// too, where the loader has nothing to check and only the host's own defences stand between a damaged
// module and a crash.
struct MutationOptions {
    bool anywhere = false;
};

// One damaged copy: 1 to 4 kinds of damage, described in a line.
std::vector<std::byte> mutate(const std::vector<std::byte>& file, const PeLayout& layout, Random& random,
                              const MutationOptions& options, std::string& description);

struct FileRunOptions {
    std::uint64_t seed = 1;
    std::size_t files = 100;
    MutationOptions mutation;
    IsolationOptions isolation;
    std::string report_dir = ".";  // where a file that broke a rule is kept
};

struct FileRunSummary {
    std::size_t files = 0;
    std::size_t refused = 0;     // gaugeview refused it with a one-line reason
    std::size_t loaded = 0;      // gaugeview listed it and drew every gauge
    std::size_t violations = 0;  // crashes, hangs, undefined behaviour, unclear refusals
};

// Tries `files` damaged copies of the given .gau files in turn, each through gaugeview in a child process:
// its listing, then one drawing of each gauge the intact file has.
FileRunSummary run_files(const std::vector<std::string>& gau_files, const FileRunOptions& options,
                         std::ostream& log);

}  // namespace fuzz
