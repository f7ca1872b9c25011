#include "mutation.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

#include "artwork/bitmap.h"
#include "host/loader/module.h"
#include "tools/programs/gaugeview/gaugeview.h"

namespace fuzz {
namespace {

std::uint32_t read32(const std::vector<std::byte>& file, std::size_t at) {
    if (at + 4 > file.size()) throw std::runtime_error("the intact file is cut short");
    std::uint32_t value;
    std::memcpy(&value, file.data() + at, 4);
    return value;
}
std::uint16_t read16(const std::vector<std::byte>& file, std::size_t at) {
    if (at + 2 > file.size()) throw std::runtime_error("the intact file is cut short");
    std::uint16_t value;
    std::memcpy(&value, file.data() + at, 2);
    return value;
}
void write_word(std::vector<std::byte>& file, std::size_t at, int width, std::uint32_t value) {
    if (at + width > file.size()) return;
    if (width == 2) {
        const auto half = static_cast<std::uint16_t>(value);
        std::memcpy(file.data() + at, &half, 2);
    } else {
        std::memcpy(file.data() + at, &value, 4);
    }
}
std::uint32_t read_word(const std::vector<std::byte>& file, std::size_t at, int width) {
    if (at + width > file.size()) return 0;
    return width == 2 ? read16(file, at) : read32(file, at);
}

constexpr std::size_t EXPORT = 0, IMPORT = 1, RESOURCE = 2, RELOCATION = 5;

}  // namespace

PeLayout::PeLayout(const std::vector<std::byte>& file) {
    if (file.size() < 0x40 || std::memcmp(file.data(), "MZ", 2) != 0)
        throw std::runtime_error("not a PE file");
    pe = read32(file, 0x3C);
    if (pe + 24 > file.size() || std::memcmp(file.data() + pe, "PE\0\0", 4) != 0)
        throw std::runtime_error("not a PE file");
    section_count = read16(file, pe + 6);
    optional_header = pe + 24;
    directories = optional_header + 96;
    section_table = optional_header + read16(file, pe + 20);
    headers_size = read32(file, optional_header + 60);
    image_size = read32(file, optional_header + 56);

    words.push_back({0x3C, 4, true});
    for (std::size_t at : {pe + 4, pe + 6, pe + 20, pe + 22}) words.push_back({at, 2, false});
    words.push_back({optional_header, 2, false});
    for (std::size_t field : {16u, 28u, 32u, 36u, 56u, 60u, 92u})
        words.push_back({optional_header + field, 4, field != 28});
    for (std::size_t slot = 0; slot < 16; ++slot) {
        words.push_back({directories + 8 * slot, 4, true});
        words.push_back({directories + 8 * slot + 4, 4, true});
    }
    structures.push_back({0, headers_size, "the headers"});

    struct Section {
        std::uint32_t rva, virtual_size, raw_size, raw_pointer;
    };
    std::vector<Section> table;
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t at = section_table + 40 * i;
        table.push_back(
            {read32(file, at + 12), read32(file, at + 8), read32(file, at + 16), read32(file, at + 20)});
        for (std::size_t field : {8u, 12u, 16u, 20u}) words.push_back({at + field, 4, true});
        words.push_back({at + 36, 4, false});
        sections.push_back({table.back().raw_pointer, table.back().raw_size,
                            std::string(reinterpret_cast<const char*>(file.data() + at), 8).c_str()});
    }
    auto offset_of = [&](std::uint32_t rva) -> std::size_t {
        for (const Section& section : table)
            if (rva >= section.rva && rva - section.rva < section.raw_size)
                return section.raw_pointer + (rva - section.rva);
        throw std::runtime_error("an RVA outside the intact file's sections");
    };
    auto directory = [&](std::size_t slot) {
        return std::pair{read32(file, directories + 8 * slot), read32(file, directories + 8 * slot + 4)};
    };

    if (auto [rva, size] = directory(EXPORT); size != 0) {
        const std::size_t at = offset_of(rva);
        structures.push_back({at, 40, "the export directory"});
        for (std::size_t field : {20u, 24u, 28u, 32u, 36u}) words.push_back({at + field, 4, true});
        const std::uint32_t names = read32(file, at + 24);
        const std::size_t name_table = offset_of(read32(file, at + 32));
        const std::size_t function_table = offset_of(read32(file, at + 28));
        const std::size_t ordinal_table = offset_of(read32(file, at + 36));
        for (std::size_t i = 0; i < names; ++i) {
            words.push_back({name_table + 4 * i, 4, true});
            words.push_back({ordinal_table + 2 * i, 2, false});
        }
        for (std::size_t i = 0; i < read32(file, at + 20); ++i)
            words.push_back({function_table + 4 * i, 4, true});
    }
    if (auto [rva, size] = directory(IMPORT); size != 0) {
        std::size_t at = offset_of(rva);
        structures.push_back({at, size, "the import directory"});
        for (;; at += 20) {
            const std::uint32_t lookup = read32(file, at), name = read32(file, at + 12),
                                table = read32(file, at + 16);
            if (name == 0 && table == 0) break;
            for (std::size_t field : {0u, 12u, 16u}) words.push_back({at + field, 4, true});
            for (std::size_t entry = offset_of(lookup != 0 ? lookup : table); read32(file, entry) != 0;
                 entry += 4)
                words.push_back({entry, 4, true});
        }
    }
    if (auto [rva, size] = directory(RELOCATION); size != 0) {
        const std::size_t start = offset_of(rva);
        structures.push_back({start, size, "the base relocations"});
        for (std::size_t at = start; at + 8 <= start + size;) {
            const std::uint32_t block = read32(file, at + 4);
            words.push_back({at, 4, true});
            words.push_back({at + 4, 4, true});
            for (std::size_t entry = at + 8; entry < at + block; entry += 2)
                words.push_back({entry, 2, false});
            if (block < 8) break;
            at += block;
        }
    }
    if (auto [rva, size] = directory(RESOURCE); size != 0) {
        const std::size_t base = offset_of(rva);
        structures.push_back({base, 16, "the resource directory"});
        // Three levels: type, name, language; then the data entries and the resources themselves.
        auto walk = [&](auto& self, std::uint32_t offset, int level, std::uint32_t type) -> void {
            const std::size_t at = base + offset;
            words.push_back({at + 12, 2, false});
            words.push_back({at + 14, 2, false});
            const std::size_t count = std::size_t{read16(file, at + 12)} + read16(file, at + 14);
            structures.push_back({at, 16 + 8 * count, "a resource directory table"});
            for (std::size_t i = 0; i < count; ++i) {
                const std::size_t entry = at + 16 + 8 * i;
                words.push_back({entry, 4, false});
                words.push_back({entry + 4, 4, true});
                const std::uint32_t name = read32(file, entry), target = read32(file, entry + 4);
                if ((target & 0x80000000u) != 0) {
                    self(self, target & 0x7FFFFFFFu, level + 1, level == 0 ? name : type);
                    continue;
                }
                const std::size_t data = base + target;
                structures.push_back({data, 16, "a resource data entry"});
                words.push_back({data, 4, true});
                words.push_back({data + 4, 4, true});
                const Range payload{offset_of(read32(file, data)), read32(file, data + 4),
                                    "resource " + std::to_string(name) + " of type " + std::to_string(type)};
                resources.push_back(payload);
                if (type == 2) {
                    bitmaps.push_back(payload);
                    for (std::size_t field : {0u, 4u, 8u, 16u, 20u, 32u, 36u})
                        words.push_back(
                            {payload.offset + field, 4, field == 0 || field == 20 || field == 32});
                    for (std::size_t field : {12u, 14u}) words.push_back({payload.offset + field, 2, false});
                }
            }
        };
        walk(walk, 0, 0, 0);
    }
}

std::vector<std::byte> mutate(const std::vector<std::byte>& original, const PeLayout& layout, Random& random,
                              const MutationOptions& options, std::string& description) {
    std::vector<std::byte> file = original;
    const std::int64_t kinds = random.between(1, 4);
    auto note = [&](const std::string& text) { description += (description.empty() ? "" : "; ") + text; };
    auto flip_bits = [&](std::size_t offset, std::size_t size, const std::string& where) {
        if (size == 0 || offset >= file.size()) return;
        size = std::min(size, file.size() - offset);
        const std::int64_t flips = random.between(1, 8);
        for (std::int64_t i = 0; i < flips; ++i) {
            const std::size_t at = offset + random.below(size);
            file[at] ^= static_cast<std::byte>(1u << random.below(8));
            note("bit flipped at " + std::to_string(at) + " in " + where);
        }
    };
    for (std::int64_t kind = 0; kind < kinds; ++kind) {
        switch (random.below(options.anywhere ? 9 : 8)) {
            case 0:
            case 1: {  // a word bent to a value that breaks careless arithmetic
                const PeLayout::Word& word = random.pick(std::span(layout.words));
                const std::uint32_t old = read_word(file, word.offset, word.width);
                const std::uint32_t values[] = {0,
                                                1,
                                                0xFFFFFFFFu,
                                                0x7FFFFFFFu,
                                                0x80000000u,
                                                0xFFFFu,
                                                0x10000u,
                                                old + 1,
                                                old - 1,
                                                old * 2,
                                                old ^ (1u << random.below(32)),
                                                old + static_cast<std::uint32_t>(random.between(-64, 64)),
                                                static_cast<std::uint32_t>(file.size()),
                                                static_cast<std::uint32_t>(layout.image_size),
                                                random.word()};
                const std::uint32_t value = random.pick(std::span(values));
                write_word(file, word.offset, word.width, value);
                note("word at " + std::to_string(word.offset) + " bent from " + std::to_string(old) + " to " +
                     std::to_string(word.width == 2 ? value & 0xFFFF : value));
                break;
            }
            case 2: {  // an offset, RVA or size pointed past the file or the image
                std::vector<PeLayout::Word> pointers;
                for (const auto& word : layout.words)
                    if (word.pointer && word.width == 4) pointers.push_back(word);
                const PeLayout::Word& word = random.pick(std::span(pointers));
                const std::uint32_t beyond[] = {static_cast<std::uint32_t>(file.size()),
                                                static_cast<std::uint32_t>(layout.image_size)};
                const std::uint32_t value =
                    random.chance(80)
                        ? random.pick(std::span(beyond)) + static_cast<std::uint32_t>(random.below(4096))
                        : 0xFFFFFFFFu - static_cast<std::uint32_t>(random.below(64));
                write_word(file, word.offset, 4, value);
                note("word at " + std::to_string(word.offset) + " pointed outside, at " +
                     std::to_string(value));
                break;
            }
            case 3: {  // bits flipped in a structure the loader parses
                const PeLayout::Range& range = random.pick(std::span(layout.structures));
                flip_bits(range.offset, range.size, range.name);
                break;
            }
            case 4: {  // a resource damaged: bits of its start (the bitmap header and palette) or anywhere in
                       // it
                const auto& ranges =
                    !layout.bitmaps.empty() && random.chance(70) ? layout.bitmaps : layout.resources;
                if (ranges.empty()) break;
                const PeLayout::Range& range = random.pick(std::span(ranges));
                flip_bits(range.offset,
                          random.chance(70) ? std::min<std::size_t>(range.size, 1064) : range.size,
                          range.name);
                break;
            }
            case 5: {  // the file cut short, often inside a part the loader reads
                if (file.empty()) break;
                std::size_t length = random.below(file.size());
                if (random.chance(60)) {
                    const auto& ranges = random.chance(50) ? layout.structures : layout.resources;
                    if (!ranges.empty()) {
                        const PeLayout::Range& range = random.pick(std::span(ranges));
                        length = std::min<std::size_t>(
                            file.size() - 1,
                            range.offset + random.below(std::max<std::size_t>(1, range.size)));
                    }
                }
                file.resize(length);
                note("cut to " + std::to_string(length) + " bytes");
                break;
            }
            case 6: {  // a resource's size in its data entry made shorter or longer than its bytes
                if (layout.resources.empty()) break;
                std::vector<PeLayout::Word> sizes;
                for (std::size_t i = 0; i + 1 < layout.words.size(); ++i)
                    if (layout.words[i].pointer && layout.words[i + 1].pointer &&
                        layout.words[i + 1].offset == layout.words[i].offset + 4)
                        sizes.push_back(layout.words[i + 1]);
                if (sizes.empty()) break;
                const PeLayout::Word& word = random.pick(std::span(sizes));
                const std::uint32_t old = read_word(file, word.offset, 4);
                const std::uint32_t value =
                    random.chance(70) ? static_cast<std::uint32_t>(random.below(std::uint64_t{old} + 1))
                                      : old + static_cast<std::uint32_t>(random.below(100000));
                write_word(file, word.offset, 4, value);
                note("size at " + std::to_string(word.offset) + " changed from " + std::to_string(old) +
                     " to " + std::to_string(value));
                break;
            }
            case 7: {  // bytes taken out of, or put into, the resources: what follows moves
                if (layout.resources.empty()) break;
                const PeLayout::Range& range = random.pick(std::span(layout.resources));
                const std::size_t at = std::min<std::size_t>(
                    file.size(), range.offset + random.below(std::max<std::size_t>(1, range.size)));
                const std::size_t count = 1 + random.below(64);
                if (random.chance(50)) {
                    file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                               file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + count)));
                    note(std::to_string(count) + " bytes taken out at " + std::to_string(at));
                } else {
                    std::vector<std::byte> bytes(count);
                    for (std::byte& byte : bytes) byte = static_cast<std::byte>(random.below(256));
                    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
                    note(std::to_string(count) + " bytes put in at " + std::to_string(at));
                }
                break;
            }
            default:  // anywhere at all, code and module data included
                flip_bits(0, file.size(), "the file");
                break;
        }
    }
    return file;
}

namespace {

// The outcome of one damaged file, as the child reports it: "refused <message>", "loaded", or
// "unclear <what>" for a refusal that is not one clear line.
std::string try_file(const std::string& path, const std::vector<std::string>& titles) {
    auto one_line = [](const std::string& text) {
        return !text.empty() && text.back() == '\n' && text.find('\n') == text.size() - 1;
    };
    std::ostringstream out, err;
    const int listed = gaugeview::run_gaugeview({path}, out, err);
    if (listed != gaugeview::EXIT_OK) {
        if (!one_line(err.str()))
            return "unclear listing refused without one line of reason: \"" + err.str() + "\"";
        return "refused " + err.str();
    }
    const std::string picture = path + ".png";
    for (const std::string& title : titles) {
        std::ostringstream drawn, why;
        const int status = gaugeview::run_gaugeview(
            {path, title, "--set", "61=120", "--set", "773=1", "--set", "31=25.7", "--click", "70,270",
             "--click", "130,160", "--click", "20,50", "--updates", "3", "-o", picture},
            drawn, why);
        if (status != gaugeview::EXIT_OK) {
            if (!one_line(why.str()))
                return "unclear drawing of \"" + title + "\" refused without one line of reason: \"" +
                       why.str() + "\"";
            return "refused " + why.str();
        }
    }
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
    return "loaded";
}

}  // namespace

FileRunSummary run_files(const std::vector<std::string>& gau_files, const FileRunOptions& options,
                         std::ostream& log) {
    struct Original {
        std::string path;
        std::string name;
        std::vector<std::byte> bytes;
        PeLayout layout;
        std::vector<std::string> titles;
    };
    std::vector<Original> originals;
    for (const std::string& path : gau_files) {
        std::vector<std::byte> bytes = standin::read_file(path);
        PeLayout layout(bytes);
        std::vector<std::string> titles;
        {
            standin::Host host;
            auto module = standin::Module::load(host, path);
            titles = module->titles();
        }
        originals.push_back({path, std::filesystem::path(path).stem().string(), std::move(bytes),
                             std::move(layout), std::move(titles)});
    }
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("gauge-fuzz-files-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(scratch);

    // The damaged copy of file `index` of the run, and what was done to it.
    auto damaged = [&](std::size_t index, std::string& description) {
        const Original& original = originals[(options.seed + index) % originals.size()];
        Random random(options.seed + index);
        return mutate(original.bytes, original.layout, random, options.mutation, description);
    };
    auto path_of = [&](std::size_t index) {
        return scratch + "/" + originals[(options.seed + index) % originals.size()].name + "-" +
               std::to_string(options.seed + index) + ".gau";
    };
    const auto results = run_isolated(
        options.files,
        [&](std::size_t index) {
            std::string description;
            const auto bytes = damaged(index, description);
            const std::string path = path_of(index);
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            const std::string outcome =
                try_file(path, originals[(options.seed + index) % originals.size()].titles);
            std::error_code ignored;
            std::filesystem::remove(path, ignored);
            return outcome;
        },
        options.isolation);

    FileRunSummary summary;
    for (std::size_t index = 0; index < results.size(); ++index) {
        ++summary.files;
        const IsolatedResult& result = results[index];
        std::string problem;
        if (result.ending != IsolatedResult::Ending::finished)
            problem = ending_rule(result) + " (" + result.cause + ")" +
                      (result.output.empty() ? "" : "; its error output:\n" + result.output);
        else if (result.payload.starts_with("refused "))
            ++summary.refused;
        else if (result.payload == "loaded")
            ++summary.loaded;
        else
            problem = result.payload;
        if (problem.empty()) continue;
        ++summary.violations;
        std::string description;
        const auto bytes = damaged(index, description);
        std::filesystem::create_directories(options.report_dir);
        const std::string kept =
            (std::filesystem::path(options.report_dir) / std::filesystem::path(path_of(index)).filename())
                .string();
        std::ofstream(kept, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        log << "violation: file seed " << options.seed + index << " ("
            << originals[(options.seed + index) % originals.size()].name << ".gau, " << description
            << "): " << problem << "\n"
            << "  kept as " << kept << "; reproduce: gaugeview " << kept << "\n";
    }
    std::error_code ignored;
    std::filesystem::remove_all(scratch, ignored);
    return summary;
}

}  // namespace fuzz
