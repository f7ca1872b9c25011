/*
 * Makes damaged copies of a PE module and checks how gaugeview handles them. PeLayout reads the
 * intact file once and records the offsets of header, table and resource words and ranges, and
 * mutate uses that map to choose where to change bytes. run_files builds the layout and gauge
 * titles for each original. It then has run_isolated try each damaged copy in turn: a listing
 * first, then a drawing of each title. Each outcome is sorted into refused, loaded, tolerated hang
 * or emulator stop, or violation. Each copy comes from a Random seeded with seed + index, so the
 * parent can rebuild any copy the child tried by calling mutate again with the same seed.
 */
#include "mutation.h"

#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "artwork/bitmap.h"
#include "host/image/pe_file.h"
#include "host/loader/module.h"
#include "tools/programs/gaugeview/gaugeview.h"

namespace fuzz {
namespace {

// Writes the low 2 bytes or all 4 bytes of value in host byte order, and does nothing when the
// word would run past the end. This matters after a cut, because layout offsets refer to the
// intact file and may now lie beyond the shortened copy.
void write_word(std::vector<std::byte>& file, std::size_t at, int width, std::uint32_t value) {
    if (at + width > file.size()) return;
    if (width == 2) {
        const auto half = static_cast<std::uint16_t>(value);
        std::memcpy(file.data() + at, &half, 2);
    } else {
        std::memcpy(file.data() + at, &value, 4);
    }
}
// Copies width bytes into the start of a zeroed 32-bit value. A word that runs past the end reads
// as 0, so a word lost to a cut reads the same as a word that holds zero.
std::uint32_t read_word(const std::vector<std::byte>& file, std::size_t at, int width) {
    if (at + width > file.size()) return 0;
    std::uint32_t value = 0;
    std::memcpy(&value, file.data() + at, width);
    return value;
}

}  // namespace

// Parses the file with the host's own PE reader, so any error that reader throws for a file it
// cannot read escapes from this constructor. Every offset stored here is a file offset into the
// intact file, reached through the image's RVA-to-file mapping in offset_of.
PeLayout::PeLayout(const std::vector<std::byte>& file) {
    using namespace standin::pe;
    const standin::PeFile headers(file);
    const standin::FileImage image(headers, file);
    auto offset_of = [&](std::uint64_t rva) { return static_cast<std::size_t>(image.file_offset(rva)); };
    pe = headers.pe_offset();
    optional_header = headers.optional_header_offset();
    directories = headers.directory_offset(0);
    section_table = headers.section_table_offset();
    section_count = headers.sections().size();
    headers_size = headers.optional_header().headers_size;
    image_size = headers.optional_header().image_size;
    image_base = headers.optional_header().image_base;

    // The DOS header's pointer to "PE\0\0", at the fixed offset 0x3C.
    words.push_back({0x3C, 4, true});
    // COFF file header fields after the 4-byte signature: machine, section count, optional header
    // size and characteristics. None of them is treated as a pointer.
    for (std::size_t at : {pe + 4, pe + 6, pe + 20, pe + 22}) words.push_back({at, 2, false});
    words.push_back({optional_header, 2, false});
    // Optional header fields counted from its magic, such as the entry point, the alignments, the
    // image and header sizes, and the directory count. Field 28 is marked as no pointer, so case 2
    // never pushes it outside the file or image.
    for (std::size_t field : {16u, 28u, 32u, 36u, 56u, 60u, 92u})
        words.push_back({optional_header + field, 4, field != 28});
    // Both halves of each data directory slot, the RVA and the size, count as pointers.
    for (std::size_t slot = 0; slot < DIRECTORY_SLOTS; ++slot) {
        words.push_back({directories + 8 * slot, 4, true});
        words.push_back({directories + 8 * slot + 4, 4, true});
    }
    // The whole header area, from offset 0, is one range that case 3 and case 5 can hit.
    structures.push_back({0, headers_size, "the headers"});
    for (std::size_t i = 0; i < section_count; ++i) {
        const std::size_t at = section_table + sizeof(SectionHeader) * i;
        // Each section header's virtual size and address and its raw size and pointer count as
        // pointers. Its characteristics word at +36 does not.
        for (std::size_t field : {8u, 12u, 16u, 20u}) words.push_back({at + field, 4, true});
        words.push_back({at + 36, 4, false});
        const SectionHeader& section = headers.sections()[i];
        sections.push_back({section.raw_pointer, section.raw_size, section_name(section)});
    }

    // The export directory's counts and its three table RVAs, plus one word for each name, ordinal
    // and function slot. Ordinals are 2 bytes wide and are not pointers.
    if (const standin::Exports exports = standin::read_exports(headers, image); exports.directory != 0) {
        const std::size_t at = offset_of(exports.directory);
        structures.push_back({at, sizeof(ExportDirectory), "the export directory"});
        for (std::size_t field : {20u, 24u, 28u, 32u, 36u}) words.push_back({at + field, 4, true});
        for (std::size_t i = 0; i < exports.table.name_count; ++i) {
            words.push_back({offset_of(exports.table.names + 4 * i), 4, true});
            words.push_back({offset_of(exports.table.name_ordinals + 2 * i), 2, false});
        }
        for (std::size_t i = 0; i < exports.table.function_count; ++i)
            words.push_back({offset_of(exports.table.functions + 4 * i), 4, true});
    }
    // Only a nonzero directory size counts as present, so a module without imports adds no import
    // words.
    if (const DataDirectory directory = headers.directory(IMPORT_DIRECTORY); directory.size != 0) {
        structures.push_back({offset_of(directory.rva), directory.size, "the import directory"});
        for (const standin::ImportedDll& dll : standin::read_imports(headers, image)) {
            const std::size_t at = offset_of(dll.descriptor);
            // Each import descriptor contributes its lookup table RVA, name RVA and address table
            // RVA. Each imported function contributes its lookup entry.
            for (std::size_t field : {0u, 12u, 16u}) words.push_back({at + field, 4, true});
            for (const auto& function : dll.functions)
                words.push_back({offset_of(function.lookup_entry), 4, true});
        }
    }
    if (const DataDirectory directory = headers.directory(RELOCATION_DIRECTORY); directory.size != 0) {
        structures.push_back({offset_of(directory.rva), directory.size, "the base relocations"});
        const standin::Relocations relocations = standin::read_relocations(headers, image);
        // Each relocation block begins with two 4-byte words, a page RVA and the block's size. The
        // 2-byte entries after them are not pointers.
        for (const std::uint64_t block : relocations.blocks) {
            words.push_back({offset_of(block), 4, true});
            words.push_back({offset_of(block + 4), 4, true});
        }
        for (const std::uint64_t entry : relocations.entries) words.push_back({offset_of(entry), 2, false});
    }
    if (const DataDirectory directory = headers.directory(RESOURCE_DIRECTORY); directory.size != 0) {
        // resource_area spans the whole resource directory, including every payload. touch in
        // mutate uses it to tell resource damage apart from damage that reaches code.
        resource_area = {offset_of(directory.rva), directory.size, "the resources"};
        structures.push_back({resource_area.offset, sizeof(ResourceDirectory), "the resource directory"});
        const standin::Resources found = standin::read_resources(headers, image);
        for (const auto& table : found.tables) {
            const std::size_t at = offset_of(table.rva);
            // A resource directory table counts its named and id entries at +12 and +14. Its
            // entries are 8 bytes each, a name or id (no pointer) and an offset (pointer).
            words.push_back({at + 12, 2, false});
            words.push_back({at + 14, 2, false});
            structures.push_back({at, sizeof(ResourceDirectory) + sizeof(ResourceEntry) * table.entries,
                                  "a resource directory table"});
            for (std::size_t i = 0; i < table.entries; ++i) {
                const std::size_t entry = at + sizeof(ResourceDirectory) + sizeof(ResourceEntry) * i;
                words.push_back({entry, 4, false});
                words.push_back({entry + 4, 4, true});
            }
        }
        for (const auto& resource : found.resources) {
            // A data entry starts with the payload's RVA and size. These two 4-byte pointer words
            // are pushed next to each other, which case 6 relies on to find sizes.
            const std::size_t data = offset_of(resource.data_entry);
            structures.push_back({data, sizeof(ResourceDataEntry), "a resource data entry"});
            words.push_back({data, 4, true});
            words.push_back({data + 4, 4, true});
            // The payload range is named by resource id and type, for example "resource 5 of type
            // 2". That name then appears in the description of a flipped bit.
            const Range payload{
                offset_of(resource.rva), resource.size,
                "resource " + std::to_string(resource.id) + " of type " + std::to_string(resource.type)};
            resources.push_back(payload);
            if (resource.type != RESOURCE_BITMAP) continue;
            bitmaps.push_back(payload);
            // The bitmap header's size, width, height, compression, size of the pixels and colour counts;
            // its planes and bits per pixel.
            for (std::size_t field : {0u, 4u, 8u, 16u, 20u, 32u, 36u})
                words.push_back({payload.offset + field, 4, field == 0 || field == 20 || field == 32});
            for (std::size_t field : {12u, 14u}) words.push_back({payload.offset + field, 2, false});
        }
    }
}

// Starts from a full copy of the original and applies several randomly chosen kinds of damage one
// after another. Each step sees the copy as earlier steps left it, so lengths and offsets may
// already have moved. description collects one note for each change. reaches_code becomes true
// once any change lands outside the resource area.
DamagedCopy mutate(const std::vector<std::byte>& original, const PeLayout& layout, Random& random,
                   const MutationOptions& options) {
    DamagedCopy copy{.bytes = original};
    std::vector<std::byte>& file = copy.bytes;
    const std::int64_t kinds = random.between(1, 4);
    // Joins notes with "; ", so three changes produce one line with three parts.
    auto note = [&](const std::string& text) {
        copy.description += (copy.description.empty() ? "" : "; ") + text;
    };
    // A change at this offset of the intact file: past the resources, it reaches the module's code.
    auto touch = [&](std::size_t at) {
        // The subtraction is unsigned, so an offset below the resource area wraps to a huge value
        // and passes the test as well. For example, with resources at 4096 of size 1000, offset
        // 100 gives a wrapped value and 5200 gives 1104. Both are at least 1000 and count as
        // reaching code. When the module has no resources, the size is 0 and every change counts.
        if (at - layout.resource_area.offset >= layout.resource_area.size) copy.reaches_code = true;
    };
    auto set_word = [&](std::size_t at, int width, std::uint32_t value) {
        // A write that leaves the word as it was does not count as damage and does not set
        // reaches_code. A 2-byte word is compared with the low half of value, because only that
        // half would be written.
        if (read_word(file, at, width) == (width == 2 ? value & 0xFFFF : value)) return;
        write_word(file, at, width, value);
        touch(at);
    };
    // Clamps the range to the copy's current length, because earlier cuts or splices may have
    // shortened it. Each flip toggles one random bit of one random byte and records a separate
    // note, so the same byte can be flipped twice and restored.
    auto flip_bits = [&](std::size_t offset, std::size_t size, const std::string& where) {
        if (size == 0 || offset >= file.size()) return;
        size = std::min(size, file.size() - offset);
        const std::int64_t flips = random.between(1, 8);
        for (std::int64_t i = 0; i < flips; ++i) {
            const std::size_t at = offset + random.below(size);
            file[at] ^= static_cast<std::byte>(1u << random.below(8));
            touch(at);
            note("bit flipped at " + std::to_string(at) + " in " + where);
        }
    };
    for (std::int64_t kind = 0; kind < kinds; ++kind) {
        // Cases 0 and 1 share one body, so bending a word gets two of the eight or nine choices.
        // The default case, which damages code and records, can only be drawn when
        // options.anywhere adds the ninth choice.
        switch (random.below(options.anywhere ? 9 : 8)) {
            case 0:
            case 1: {  // a word bent to a value that breaks careless arithmetic
                const PeLayout::Word& word = random.pick(std::span(layout.words));
                const std::uint32_t old = read_word(file, word.offset, word.width);
                // Candidate values include fixed edge values such as 0, 1 and sign or overflow
                // boundaries, and values near the old one. For an old value of 0, "old - 1" wraps
                // to 0xFFFFFFFF. There are also the file and image sizes, which sit just past the
                // valid ranges.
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
                set_word(word.offset, word.width, value);
                // For a 2-byte word the note shows the value actually stored. For example, 0x10000
                // is logged as 0.
                note("word at " + std::to_string(word.offset) + " bent from " + std::to_string(old) + " to " +
                     std::to_string(word.width == 2 ? value & 0xFFFF : value));
                break;
            }
            case 2: {  // an offset, RVA or size pointed past the file or the image
                // Recomputed on each draw from all 4-byte pointer words. The list is never empty,
                // because the layout always holds the 0x3C pointer.
                std::vector<PeLayout::Word> pointers;
                for (const auto& word : layout.words)
                    if (word.pointer && word.width == 4) pointers.push_back(word);
                const PeLayout::Word& word = random.pick(std::span(pointers));
                const std::uint32_t beyond[] = {static_cast<std::uint32_t>(file.size()),
                                                static_cast<std::uint32_t>(layout.image_size)};
                // Usually lands up to 4095 bytes beyond the file's length or the image's size. For
                // example, with a 40000-byte file it lands between 40000 and 44095. Otherwise it
                // lands within 63 of 0xFFFFFFFF, where adding an offset would overflow.
                const std::uint32_t value =
                    random.chance(80)
                        ? random.pick(std::span(beyond)) + static_cast<std::uint32_t>(random.below(4096))
                        : 0xFFFFFFFFu - static_cast<std::uint32_t>(random.below(64));
                set_word(word.offset, 4, value);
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
                // Usually limited to the first 1064 bytes of the payload, or all of it if shorter,
                // so flips cluster at the start the existing comment names.
                flip_bits(range.offset,
                          random.chance(70) ? std::min<std::size_t>(range.size, 1064) : range.size,
                          range.name);
                break;
            }
            case 5: {  // the file cut short, often inside a part the loader reads
                if (file.empty()) break;
                // Always at least one byte shorter than the copy. When a range is chosen, the cut
                // lands inside it and is capped at size - 1. A zero-size range is cut exactly at
                // its offset, because max(1, 0) gives below(1).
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
                // Treats the second of any two pointer words that sit next to each other in push
                // order, 4 bytes apart, as a size. This pairing comes from the RVA-then-size order
                // that the constructor pushes.
                for (std::size_t i = 0; i + 1 < layout.words.size(); ++i)
                    if (layout.words[i].pointer && layout.words[i + 1].pointer &&
                        layout.words[i + 1].offset == layout.words[i].offset + 4)
                        sizes.push_back(layout.words[i + 1]);
                if (sizes.empty()) break;
                const PeLayout::Word& word = random.pick(std::span(sizes));
                const std::uint32_t old = read_word(file, word.offset, 4);
                // Usually shrinks the size to a value from 0 up to the old value. Otherwise it
                // grows the size by up to 99999, past the bytes actually present.
                const std::uint32_t value =
                    random.chance(70) ? static_cast<std::uint32_t>(random.below(std::uint64_t{old} + 1))
                                      : old + static_cast<std::uint32_t>(random.below(100000));
                set_word(word.offset, 4, value);
                note("size at " + std::to_string(word.offset) + " changed from " + std::to_string(old) +
                     " to " + std::to_string(value));
                break;
            }
            case 7: {  // bytes taken out of, or put into, the resources: what follows moves
                if (layout.resources.empty()) break;
                const PeLayout::Range& range = random.pick(std::span(layout.resources));
                // The splice point lies inside the chosen resource, clamped to the current length,
                // so an insert at the end is still valid after earlier cuts.
                const std::size_t at = std::min<std::size_t>(
                    file.size(), range.offset + random.below(std::max<std::size_t>(1, range.size)));
                const std::size_t count = 1 + random.below(64);
                if (random.chance(50)) {
                    // The end of the erase is clamped to the current size, so a splice near the
                    // end removes only the bytes that exist.
                    file.erase(file.begin() + static_cast<std::ptrdiff_t>(at),
                               file.begin() + static_cast<std::ptrdiff_t>(std::min(file.size(), at + count)));
                    note(std::to_string(count) + " bytes taken out at " + std::to_string(at));
                } else {
                    std::vector<std::byte> bytes(count);
                    for (std::byte& byte : bytes) byte = static_cast<std::byte>(random.below(256));
                    file.insert(file.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin(), bytes.end());
                    note(std::to_string(count) + " bytes put in at " + std::to_string(at));
                }
                // Every non-empty section at or after the splice point moves, and so does its
                // code. touch is given the section's intact offset, so a section lying past the
                // resources marks the copy as reaching code.
                for (const PeLayout::Range& section : layout.sections)
                    if (section.offset >= at && section.size != 0) touch(section.offset);  // it moved
                break;
            }
            default: {  // anywhere, code and records included: the headers and each section alike, whatever
                        // their size, so that the few hundred bytes of code and records are hit as often as
                        // the bitmaps that fill the file
                const std::size_t pick = random.below(layout.sections.size() + 1);
                const PeLayout::Range region = pick == 0
                                                   ? PeLayout::Range{0, layout.headers_size, "the headers"}
                                                   : layout.sections[pick - 1];
                if (region.size == 0 || region.offset >= file.size()) break;
                // Chooses a byte within the region's part that is still present in the copy. The
                // flip option below draws its own offsets instead and does not use this one.
                const std::size_t at =
                    region.offset + random.below(std::min(region.size, file.size() - region.offset));
                switch (random.below(3)) {
                    case 0:
                        flip_bits(region.offset, region.size, region.name);
                        break;
                    case 1: {
                        const auto value = static_cast<std::byte>(random.below(256));
                        // Only a byte that actually changes counts toward reaches_code.
                        if (file[at] != value) touch(at);
                        file[at] = value;
                        note("byte at " + std::to_string(at) + " in " + region.name + " set to " +
                             std::to_string(std::to_integer<int>(value)));
                        break;
                    }
                    default: {  // a word set to what records hold: 0, all ones, a small number, an address
                                // inside the image, anything
                        const std::uint32_t values[] = {
                            0, 0xFFFFFFFFu, static_cast<std::uint32_t>(random.below(64)),
                            layout.image_base + static_cast<std::uint32_t>(random.below(layout.image_size)),
                            random.word()};
                        const std::uint32_t value = random.pick(std::span(values));
                        // Rounds down to a multiple of 4. For example, 0x1237 becomes 0x1234, so
                        // the word is aligned as records store them. set_word ignores the write if
                        // those 4 bytes no longer fit.
                        const std::size_t word = at & ~std::size_t{3};
                        set_word(word, 4, value);
                        note("word at " + std::to_string(word) + " in " + region.name + " set to " +
                             std::to_string(value));
                        break;
                    }
                }
                break;
            }
        }
    }
    return copy;
}

namespace {

// The outcome of one damaged file, as the child reports it: "refused <message>", "loaded", or what was
// wrong with how gaugeview ended.
std::string try_file(const std::string& path, const std::vector<std::string>& titles) {
    // Runs gaugeview in this process and keeps its output streams. A badly ended run becomes
    // "unclear <what>: <problem>". A clean success gives an empty string. Any other accepted
    // ending gives "refused " followed by its one-line message.
    auto try_run = [](const std::vector<std::string>& args, const std::string& what) -> std::string {
        std::ostringstream out, err;
        const int status = gaugeview::run_gaugeview(args, out, err);
        if (const std::string problem = gaugeview_ending_problem(status, err.str()); !problem.empty())
            return "unclear " + what + ": " + problem;
        return status == gaugeview::EXIT_OK ? "" : "refused " + err.str();
    };
    // The listing must pass before any drawing is tried. The first outcome that is not empty ends
    // the check for the file.
    if (std::string outcome = try_run({path}, "listing"); !outcome.empty()) return outcome;
    // One picture path is shared by every title, each drawing overwriting the last. The file is
    // removed only after all titles have drawn cleanly.
    const std::string picture = path + ".png";
    for (const std::string& title : titles) {
        std::string outcome =
            try_run({path, title, "--set", "61=120", "--set", "773=1", "--set", "31=25.7", "--click",
                     "70,270", "--click", "130,160", "--click", "20,50", "--updates", "3", "-o", picture},
                    "drawing of \"" + title + "\"");
        if (!outcome.empty()) return outcome;
    }
    std::error_code ignored;
    std::filesystem::remove(picture, ignored);
    return "loaded";
}

// qemu-user stops itself, with a message of its own, on a few instructions that damaged code may hold (an
// iret that would set the I/O privilege level); a real i386 raises a fault there, which the host stand-in
// reports.
bool emulator_stopped(const std::string& output) {
    // Recognised only by these two fragments of the emulator's own messages in the child's output.
    return output.find("ERROR:../../target/i386") != std::string::npos ||
           output.find("qemu: fatal") != std::string::npos;
}

void write_file(const std::string& path, const std::vector<std::byte>& bytes) {
    // Writes through a temporary stream, which is closed and flushed at the end of the statement.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

std::string gaugeview_ending_problem(int status, const std::string& errors) {
    // The whole error output is quoted in every problem message, so the report shows it exactly as
    // it was written.
    const std::string quoted = "\"" + errors + "\"";
    if (status == gaugeview::EXIT_OK) {
        // A run that went well may warn (of a host variable set that the gauge never read), nothing else.
        std::istringstream lines(errors);
        // Every line must carry the warning prefix. An empty error output has no lines and passes.
        for (std::string line; std::getline(lines, line);)
            if (!line.starts_with("gaugeview: warning: "))
                return "status 0 with something on the error output: " + quoted;
        return "";
    }
    // Exit statuses other than failure and usage are problems, whatever they print.
    if (status != gaugeview::EXIT_FAILED && status != gaugeview::EXIT_USAGE)
        return "status " + std::to_string(status) + ", neither 1 nor 2: " + quoted;
    // Requires exactly one line ending in a newline. For example, "gaugeview: bad\n" passes, while
    // a message with a second line or with no final newline fails the find test.
    if (!errors.starts_with("gaugeview: ") || errors.find('\n') != errors.size() - 1)
        return "refused without one line of reason: " + quoted;
    if (errors.find("host stand-in's own code") != std::string::npos)
        return "the host stand-in's own code is blamed: " + quoted;
    return "";
}

FileRunSummary run_files(const std::vector<std::string>& gau_files, const FileRunOptions& options,
                         std::ostream& log) {
    // The intact file with its layout and gauge titles, read once before any child runs, so
    // children only rebuild copies from it.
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
        // A file that the PE reader rejects stops the run here, before any copy is tried.
        PeLayout layout(bytes);
        std::vector<std::string> titles;
        {
            // Loads the intact module in its own scope only to learn its gauge titles. The module
            // and host are released before the loop moves on.
            standin::Host host;
            auto module = standin::Module::load(host, path);
            titles = module->titles();
        }
        originals.push_back({path, std::filesystem::path(path).stem().string(), std::move(bytes),
                             std::move(layout), std::move(titles)});
    }
    // The process id in the name keeps concurrent runs from sharing scratch files.
    const std::string scratch =
        (std::filesystem::temp_directory_path() / ("gauge-fuzz-files-" + std::to_string(getpid()))).string();
    std::filesystem::create_directories(scratch);
    if (!options.keep_dir.empty()) std::filesystem::create_directories(options.keep_dir);

    // The damaged copy of file `index` of the run, and what was done to it.
    auto damaged = [&](std::size_t index) {
        // Consecutive indices rotate through the originals. Seeding with seed + index makes each
        // copy reproducible from its file seed alone, for example seed 7 with three originals
        // gives index 0 the second file.
        const Original& original = originals[(options.seed + index) % originals.size()];
        Random random(options.seed + index);
        return mutate(original.bytes, original.layout, random, options.mutation);
    };
    auto path_of = [&](std::size_t index) {
        return scratch + "/" + originals[(options.seed + index) % originals.size()].name + "-" +
               std::to_string(options.seed + index) + ".gau";
    };
    // The work of one index runs in the child: it rebuilds the copy, writes it, tries it and
    // removes it. The returned outcome string reaches the parent as the result's payload.
    const auto results = run_isolated(
        options.files,
        [&](std::size_t index) {
            const DamagedCopy copy = damaged(index);
            const std::string path = path_of(index);
            write_file(path, copy.bytes);
            // keep_dir gets a copy under the same file name as the scratch copy.
            if (!options.keep_dir.empty())
                write_file((std::filesystem::path(options.keep_dir) / std::filesystem::path(path).filename())
                               .string(),
                           copy.bytes);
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
        const std::string& name = originals[(options.seed + index) % originals.size()].name;
        std::string problem;
        // Any ending other than a finished run, such as a hang or a crash, is handled here before
        // the payload is looked at.
        if (result.ending != IsolatedResult::Ending::finished) {
            // Damaged code may loop for ever or stop the emulator: counted apart, since no check of the
            // host's can prevent either. With the code intact, the host is to blame.
            const bool hung = result.ending == IsolatedResult::Ending::hung;
            const bool emulator = !hung && emulator_stopped(result.output);
            // The copy is rebuilt because the child's copy stayed in the child. A hang or emulator
            // stop is forgiven only when the damage reached code. The same ending with
            // resource-only damage is a violation.
            if ((hung || emulator) && damaged(index).reaches_code) {
                ++(hung ? summary.hung_in_code : summary.emulator_stops);
                log << "note: file seed " << options.seed + index << " (" << name << ".gau): "
                    << (hung ? "no end within " + std::to_string(options.isolation.timeout_seconds) + " s"
                             : "qemu-i386 stopped itself on an instruction")
                    << " of the damaged code; not a violation\n";
                continue;
            }
            // Any other ending, or a hang with code intact, is described by ending_rule, with its
            // cause and any error output attached.
            problem = ending_rule(result) + " (" + result.cause + ")" +
                      (result.output.empty() ? "" : "; its error output:\n" + result.output);
        } else if (result.payload.starts_with("refused "))
            ++summary.refused;
        else if (result.payload == "loaded")
            ++summary.loaded;
        else
            problem = result.payload;
        if (problem.empty()) continue;
        ++summary.violations;
        // Rebuilt again from the same seed, so the report directory keeps exactly the bytes the
        // child tried, along with their description.
        const DamagedCopy copy = damaged(index);
        std::filesystem::create_directories(options.report_dir);
        const std::string kept =
            (std::filesystem::path(options.report_dir) / std::filesystem::path(path_of(index)).filename())
                .string();
        write_file(kept, copy.bytes);
        log << "violation: file seed " << options.seed + index << " (" << name << ".gau, " << copy.description
            << "): " << problem << "\n"
            << "  kept as " << kept << "; reproduce: gaugeview " << kept << "\n";
    }
    std::error_code ignored;
    // Removes the scratch directory and everything left in it, such as a picture from a drawing
    // that failed.
    std::filesystem::remove_all(scratch, ignored);
    return summary;
}

}  // namespace fuzz
