// The host stand-in and gaugeview facing damaged modules: a copy of the shipped airtemp.gau with one record
// broken gives one line of error and exit status 1, in the listing and in rendering, and a module whose own
// code faults is reported with the module, the gauge, the routine and the place where it stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "framework/linkage.h"
#include "framework/needle.h"
#include "gaugeview_run.h"
#include "host/loader/module.h"
#include "host/loader/pe_image.h"
#include "pe_file.h"
#include "support.h"
#include "tools/programs/gaugeview/gaugeview.h"

namespace {

namespace fs = std::filesystem;
using support::PeFile;
using support::put16;
using support::put32;

// The gauge title as the shipped airtemp.gau holds it; rendering runs name it, and the fault test
// loads the undamaged module's gauge by it.
const std::string TITLE = "WLM K80 Temp gauge";

using Result = support::GaugeviewResult;
const auto run = support::run_gaugeview;

// Builds the label for failure messages only: each argument is wrapped in double quotes, so
// {"a.gau", "x"} gives gaugeview "a.gau" "x".
std::string command_of(const std::vector<std::string>& args) {
    std::string command = "gaugeview";
    for (const std::string& arg : args) command += " \"" + arg + "\"";
    return command;
}

// A failed run: status 1, nothing on standard output, one line on standard error that says `says`.
void expect_one_line_error(const Result& result, const std::string& says, const std::string& what) {
    EXPECT_EQ(result.status, gaugeview::EXIT_FAILED) << what << "\n" << result.err;
    EXPECT_EQ(result.out, "") << what;
    EXPECT_TRUE(result.err.starts_with("gaugeview: ")) << what << "\n" << result.err;
    // Exactly one newline in the whole of standard error means a single line that ends in a
    // newline; a second line, or none, fails here.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << what << "\n" << result.err;
    EXPECT_NE(result.err.find(says), std::string::npos) << what << ": expected \"" << says << "\" in\n"
                                                        << result.err;
    // Each failure checked here must be free of the phrase "own code", whatever else it says.
    EXPECT_EQ(result.err.find("own code"), std::string::npos) << what << "\n" << result.err;
}

class Scratch : public ::testing::Test {
  protected:
    // The folder name carries the process id, so two test processes running at once never share a
    // scratch folder; SetUp creates it and TearDown removes it with everything written into it.
    fs::path scratch = fs::temp_directory_path() / ("damaged-test-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(scratch); }
    void TearDown() override { fs::remove_all(scratch); }
    std::string write(const std::string& name, const std::vector<std::byte>& bytes) const {
        const std::string path = (scratch / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any run reads the file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
};

// Where the records of the shipped airtemp.gau lie in its file, found through the loader itself. The image
// is let go again, so that the damaged copies load at the preferred base and keep their words unrelocated.
struct Airtemp {
    std::vector<std::byte> file = standin::read_file(support::module_gau("airtemp"));
    // Declared after file, so members initialise in that order and the layout parses bytes that
    // are already read.
    PeFile layout = support::read_pe_file(file);
    std::size_t title;  // the GaugeHeader's title and version words
    std::size_t version;
    std::size_t root_next;        // the root element's next_elements array
    std::size_t needle_callback;  // the normal needle's update_callback and nonlinearity_count words
    std::size_t needle_rows;

    // Offsets are found by loading the image: an address inside it, minus the image base, is an
    // RVA, which the parsed layout maps back to a file offset.
    Airtemp() {
        auto image = standin::open_pe_image(support::module_gau("airtemp"));
        auto offset_of = [&](const void* address) {
            return layout.file_offset(
                static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(address) - image->base()));
        };
        // The Linkage export is read as a record with one gauge table entry, and only entry 0 is
        // used.
        const auto& linkage = *static_cast<const gauge::Linkage<1>*>(image->find_export("Linkage"));
        const gauge::GaugeHeader& header = *linkage.gauge_table[0];
        const gauge::ElementHeader* element = *header.element_list;
        // next_elements is a pointer, so this is the offset of the array it points at; its first
        // word is next_elements[0], the word the wild-pointer and alignment cases overwrite.
        root_next = offset_of(element->next_elements);
        // Following next_elements[0] four times from the root reaches element 4, the needle that
        // the callback case names as "element 4 (needle, bitmap 8192)".
        for (int i = 0; i < 4; ++i) element = element->next_elements[0];
        const auto& needle = *reinterpret_cast<const gauge::NeedleElement*>(element);
        title = offset_of(&header.title);
        version = offset_of(&header.version);
        needle_callback = offset_of(&needle.update_callback);
        needle_rows = offset_of(&needle.nonlinearity_count);
    }

    // The file offset of the first bitmap resource's header (255 x 255, 8 bits).
    std::size_t bitmap_header() const {
        // A bitmap info header begins with its own size (40), then width and height; the pattern
        // is matched in host byte order, and the first match wins.
        const std::uint32_t pattern[] = {40, 255, 255};
        const auto* first = reinterpret_cast<const std::byte*>(pattern);
        auto found = std::search(file.begin(), file.end(), first, first + sizeof pattern);
        if (found == file.end()) throw std::runtime_error("no 255 x 255 bitmap in airtemp.gau");
        return static_cast<std::size_t>(found - file.begin());
    }
    // The file offset of the size word of the resource data entry that leads to that bitmap.
    std::size_t bitmap_size_word() const {
        // A resource data entry is 16 bytes: data RVA, size, code page, reserved. The scan steps
        // by 4 through .rsrc, and the first word equal to the header's RVA is taken as the entry's
        // start, so its size word follows it.
        const std::uint32_t rva = layout.rva_of(bitmap_header());
        const support::PeSection& resources = layout.section(".rsrc");
        for (std::size_t at = resources.raw_pointer; at + 16 <= resources.raw_pointer + resources.raw_size;
             at += 4)
            if (support::le32(file, at) == rva) return at + 4;
        throw std::runtime_error("no resource data entry for the bitmap");
    }
};

using DamagedModule = Scratch;

TEST_F(DamagedModule, EachDamageGivesItsOneLineErrorInListingAndRendering) {
    const Airtemp airtemp;
    // An address far above the module's image, used so that pointers land outside it.
    const std::uint32_t wild = 0x7FFF1230;
    // The Linkage export's address as the loaded module would see it: preferred image base plus
    // the export's RVA. The callback case plants it so that the callback points into data.
    const std::uint32_t linkage_address =
        airtemp.layout.image_base +
        support::le32(airtemp.file, airtemp.layout.export_address_entry("Linkage"));
    struct Case {
        const char* damage;
        std::function<void(std::vector<std::byte>&)> patch;
        const char* says;
        bool listing_fails;  // some damage shows only once the gauge runs, and the listing names it in a line
    };
    const Case cases[] = {
        {"a bitmap of 4 bits per pixel", [&](auto& file) { put16(file, airtemp.bitmap_header() + 14, 4); },
         "has 4 bits per pixel, not 8", true},
        {"a resource section without read access",
         [&](auto& file) {
             // A section header's Characteristics word sits 36 bytes in; 0x40000000 is the PE flag
             // for readable memory, which the patch clears.
             const std::size_t flags = airtemp.layout.section(".rsrc").header + 36;
             put32(file, flags, support::le32(file, flags) & ~0x40000000u);
         },
         "lies in section .rsrc+0x", true},
        {"Linkage exported into the headers",
         [&](auto& file) { put32(file, airtemp.layout.export_address_entry("Linkage"), 0x40); },
         "Linkage module_init (0x", true},
        // Records are packed to 4 bytes: one off that boundary is refused before the host reads it.
        {"Linkage exported off a 4-byte boundary",
         [&](auto& file) {
             const std::size_t entry = airtemp.layout.export_address_entry("Linkage");
             // Adding 2 keeps the target inside the module but moves it off the 4-byte packing of
             // records.
             put32(file, entry, support::le32(file, entry) + 2);
         },
         "is not on a 4-byte boundary", true},
        {"ImportTable exported off a 4-byte boundary",
         [&](auto& file) {
             const std::size_t entry = airtemp.layout.export_address_entry("ImportTable");
             put32(file, entry, support::le32(file, entry) + 1);
         },
         "is not on a 4-byte boundary, as every record of a module is", true},
        {"an element off a 4-byte boundary",
         [&](auto& file) { put32(file, airtemp.root_next, support::le32(file, airtemp.root_next) + 2); },
         "is not on a 4-byte boundary", true},
        {"an all-zero Linkage",
         [&](auto& file) {
             const std::size_t at = airtemp.layout.file_offset(
                 support::le32(file, airtemp.layout.export_address_entry("Linkage")));
             // Zeroes the Linkage record from its start for the size of a one-entry Linkage, so
             // its module_init word reads null.
             std::fill_n(file.begin() + static_cast<std::ptrdiff_t>(at), sizeof(gauge::Linkage<1>),
                         std::byte{0});
         },
         "Linkage module_init is null", true},
        {"a wild element pointer", [&](auto& file) { put32(file, airtemp.root_next, wild); },
         "element 0 (static picture, bitmap 4096): next_elements[0] (0x7FFF1230) points outside the module",
         true},
        {"a bitmap header of nearly 2^32 bytes",
         [&](auto& file) { put32(file, airtemp.bitmap_header(), 0xFFFFFFF0); },
         "bitmap header claims 4294967280 bytes", true},
        {"a truncated bitmap", [&](auto& file) { put32(file, airtemp.bitmap_size_word(), 1000); },
         "bitmap is truncated", true},
        {"a title that points nowhere", [&](auto& file) { put32(file, airtemp.title, wild); },
         "its title (0x7FFF1230) points outside the module", true},
        {"an update callback that points into data",
         [&](auto& file) { put32(file, airtemp.needle_callback, linkage_address); },
         "element 4 (needle, bitmap 8192): the update callback (0x", false},
        {"a calibration table that runs out of the module",
         [&](auto& file) { put32(file, airtemp.needle_rows, 0x00100000); },
         "a calibration table of 1048576 rows is impossible", false},
        {"an unknown header version", [&](auto& file) { put32(file, airtemp.version, 611); },
         "header version 611 is neither 610 nor 700", false},
        {"a PE offset bent to the top", [&](auto& file) { put32(file, 0x3C, 0xFFFFFFFF); },
         "damaged header word: it places the PE signature at file offset 4294967295 (0xFFFFFFFF), far past "
         "the end of the file",
         true},
        {"a bad instruction at the entry point",
         [&](auto& file) { put16(file, airtemp.layout.file_offset(airtemp.layout.entry_point), 0x0B0F); },
         "the module's code faulted in the entry point, called as the module is loaded: bad instruction at "
         "section .text+0x",
         true},
    };
    // Each case patches a fresh copy of the unchanged file and overwrites the same scratch path,
    // so no damage carries over to the next case.
    for (const Case& c : cases) {
        std::vector<std::byte> bytes = airtemp.file;
        c.patch(bytes);
        const std::string path = write("damaged.gau", bytes);
        // A run with only the path lists the module; cases with listing_fails false must still
        // list with status 0, and they fail only when rendered.
        const Result listed = run({path});
        if (c.listing_fails)
            expect_one_line_error(listed, c.says, std::string(c.damage) + ", listed");
        else
            EXPECT_EQ(listed.status, gaugeview::EXIT_OK) << c.damage << "\n" << listed.err;
        const std::string png = (scratch / "out.png").string();
        // Rendering fails for every case, and a picture must not be left behind at the output
        // path.
        expect_one_line_error(run({path, TITLE, "-o", png}), c.says, std::string(c.damage) + ", rendered");
        EXPECT_FALSE(fs::exists(png)) << c.damage << ": a failed run left a picture";
    }
}

// The fault fixture as each binary: the module's path and what gaugeview needs besides.
struct Faulty {
    // The .gau fixture needs nothing more, while the .so build of the same fixture needs its
    // bitmaps passed with --bitmaps.
    std::string path;
    std::vector<std::string> extra;
};
std::vector<Faulty> faulty_binaries() {
    return {{std::string(GAUGE_GAU_DIR) + "/fixtures/faulty.gau", {}},
            {support::fixture_so("faulty"), {"--bitmaps", support::fixture_bitmaps()}}};
}

// Each gauge of the fault fixture faults in a different routine; the message must name the path,
// the gauge, the routine and the cause, and then either a .text offset or ", outside the module",
// or nothing for the unknown slot.
TEST_F(DamagedModule, AFaultInTheModulesCodeNamesTheModuleTheGaugeTheRoutineAndThePlace) {
    struct Case {
        const char* gauge;
        const char* running;
        const char* cause;
        const char* place;
    };
    // clang-format off
    const Case cases[] = {
        {"null read in a callback", "the update callback of element 1 (needle, bitmap -1)",
                                    "bad memory access (address 0x00000010)", " at section .text+0x"},
        {"division by zero",        "update_routine",     "division by zero",                 " at section .text+0x"},
        {"bad instruction",         "install_routine",    "bad instruction",                  " at section .text+0x"},
        {"stack overflow",          "initialize_routine", "stack overflow",                   " at section .text+0x"},
        {"wild jump",               "generate_routine",   "a jump to 0x00001230",             ", outside the module"},
        {"unknown slot",            "draw_routine",       "a call of slot 30 of the host's table", ""},
    };
    // clang-format on
    for (const Faulty& binary : faulty_binaries())
        for (const auto& [gauge, running, cause, place] : cases) {
            std::vector<std::string> args = {binary.path, gauge, "-o", (scratch / "out.png").string()};
            // Extra options go after -o, so the module path and gauge stay the first two
            // arguments.
            args.insert(args.end(), binary.extra.begin(), binary.extra.end());
            // For instance, the "division by zero" gauge expects "<path>: the module's code
            // faulted in gauge "division by zero", update_routine: division by zero at section
            // .text+0x".
            const std::string expected = binary.path + ": the module's code faulted in gauge \"" + gauge +
                                         "\", " + running + ": " + cause + place;
            expect_one_line_error(run(args), expected, command_of(args));
        }
}

TEST_F(DamagedModule, AModuleThatFaultedRunsNoMoreOfItsCodeAndTheHostCarriesOn) {
    for (const Faulty& binary : faulty_binaries()) {
        {
            // The inner block ends the faulted host and module before a new host is made, so the
            // check below runs without them.
            standin::Host host;
            auto module = standin::Module::load(host, binary.path, support::fixture_bitmaps());
            auto gauge = module->gauge("fault in a mouse handler");
            gauge.install();
            gauge.initialize();
            try {
                // A click at 1,1 reaches the mouse handler of row 1, whose fault must come back as
                // a ModuleFault and not pass unseen.
                gauge.click(1, 1);
                ADD_FAILURE() << binary.path << ": the handler's fault went unnoticed";
            } catch (const standin::ModuleFault& fault) {
                EXPECT_NE(
                    std::string(fault.what())
                        .find("in gauge \"fault in a mouse handler\", the mouse handler of row 1: bad memory "
                              "access (address 0x00000008) at section .text+0x"),
                    std::string::npos)
                    << fault.what();
            }
            try {
                // Once a module has faulted, any later call into it throws before running its
                // code.
                gauge.update();
                ADD_FAILURE() << binary.path << ": code of a module that faulted ran again";
            } catch (const standin::ModuleFault& fault) {
                EXPECT_NE(std::string(fault.what()).find("is not run: the module's code faulted before"),
                          std::string::npos)
                    << fault.what();
            }
        }
        // The process and a new host are as good as before.
        standin::Host host;
        auto module = support::load_module(host, "airtemp", support::Binary::gau);
        auto gauge = module->gauge(TITLE);
        gauge.install();
        // Token 350 at 0.1 must read 25.6 on the needle at element 4, just as it would without a
        // prior fault.
        host.set_token(350, 0.1);
        gauge.update();
        EXPECT_DOUBLE_EQ(gauge.shown_value(4), 25.6);
        // The gauge is killed before the host goes out of scope.
        gauge.kill();
    }
}

}  // namespace

namespace {

TEST_F(DamagedModule, BytesFromTheFileArePrintedEscaped) {
    // The title with a control character and a byte that is no UTF-8, as a damaged or hostile file has it.
    std::vector<std::byte> bytes = standin::read_file(support::module_gau("airtemp"));
    const std::string title = "WLM K80 Temp gauge";
    const auto* first = reinterpret_cast<const std::byte*>(title.data());
    auto found = std::search(bytes.begin(), bytes.end(), first, first + title.size());
    ASSERT_NE(found, bytes.end());
    // Bytes 4 and 5 of the title are the "K8" of "WLM K80"; with the '0' left in place, the
    // escaped form is WLM \x1B\xFF0 Temp gauge.
    found[4] = std::byte{0x1B};
    found[5] = std::byte{0xFF};
    const std::string path = write("escaped.gau", bytes);
    const std::string escaped = R"(WLM \x1B\xFF0 Temp gauge)";

    const Result listed = run({path});
    EXPECT_EQ(listed.status, gaugeview::EXIT_OK) << listed.err;
    // The listing still succeeds and quotes the title in escaped form before its header version.
    EXPECT_NE(listed.out.find("\"" + escaped + "\": header version 610"), std::string::npos) << listed.out;
    EXPECT_EQ(listed.out.find('\x1B'), std::string::npos) << "a raw control character reached the terminal";

    // Asking for the undamaged title fails, because no gauge carries it now; the error lists the
    // gauges that exist, escaped.
    const Result rendered = run({path, "WLM K80 Temp gauge", "-o", (scratch / "out.png").string()});
    expect_one_line_error(rendered, "its gauges are \"" + escaped + "\"", "a title that is not there");
    EXPECT_EQ(rendered.err.find('\xFF'), std::string::npos) << "a byte that is no UTF-8 reached the terminal";
}

TEST_F(DamagedModule, ASnapshotThatCannotBeWrittenNamesItsLine) {
    // The snapshot's file name is taken by a folder: the scenario says which line could not be written.
    const fs::path shots = scratch / "shots";
    // A folder takes the file name warm.png that the snapshot wants.
    fs::create_directories(shots / "warm.png");
    const std::string scenario = (scratch / "warm.scenario").string();
    std::ofstream(scenario) << "set 350=0.1\nupdate\nsnapshot warm\n";
    const Result result =
        run({support::module_gau("airtemp"), TITLE, "--scenario", scenario, "-o", shots.string()});
    expect_one_line_error(
        result, "warm.scenario:3: cannot write " + (shots / "warm.png").string() + ": it is a folder",
        "a snapshot over a folder");
}

}  // namespace
