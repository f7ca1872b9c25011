// The host stand-in's own loader for .gau files, on the shipped airtemp.gau and on the loader fixtures:
// relocation, exports, the entry point, imports bound end to end, resources, and every way a file can be
// refused.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "framework/gauge_header.h"
#include "framework/linkage.h"
#include "host/calls/host.h"
#include "host/calls/win32_imports.h"
#include "host/isolation/module_call.h"
#include "host/loader/module.h"
#include "host/loader/pe_image.h"
#include "pe_file.h"

namespace {

using namespace standin;
using support::le32;
using support::PeFile;
using support::put16;
using support::put32;

// Both paths rest on GAUGE_GAU_DIR; fixture_gau("no_linkage") names fixtures/no_linkage.gau under
// it.
const std::string airtemp_gau = std::string(GAUGE_GAU_DIR) + "/airtemp.gau";
std::string fixture_gau(const std::string& name) {
    return std::string(GAUGE_GAU_DIR) + "/fixtures/" + name + ".gau";
}

// The exports of the import probe fixture, stdcall like everything that crosses the boundary; the
// decorated names are the ones a Windows linker gives stdcall exports.
using FormatText = int(GAUGE_CALL*)(char* out, const char* format, const char* text);
using FormatInteger = int(GAUGE_CALL*)(char* out, const char* format, std::int32_t value);
using FormatDouble = int(GAUGE_CALL*)(char* out, const char* format, double value);
using LoadSound = std::int32_t(GAUGE_CALL*)(std::int32_t* handle, const char* path);
using PlaySound = std::int32_t(GAUGE_CALL*)(std::int32_t handle, std::int32_t zero);
using ReleaseSound = std::int32_t(GAUGE_CALL*)(std::int32_t* handle);

// Turns a null from find_export into an exception naming the file and export, so a missing export
// fails the case with a message instead of a call through null. The name must be the exact
// exported one, decoration included.
template <class Function>
Function exported(const ModuleImage& image, const std::string& name) {
    void* address = image.find_export(name);
    if (address == nullptr) throw std::runtime_error(image.path() + " exports no " + name);
    return reinterpret_cast<Function>(address);
}

// The message a file is refused with, or nothing when it loads.
std::string refusal(const std::string& path) {
    // An empty string means the file loaded, so a case that looks for a reason with find fails
    // when nothing is refused.
    try {
        open_gau(path);
        return {};
    } catch (const std::runtime_error& error) {
        return error.what();
    }
}

// A file of given bytes for the length of one case.
class ScratchFile {
  public:
    explicit ScratchFile(std::span<const std::byte> bytes) {
        // The process id and a running count keep names apart between cases and between test
        // processes sharing the temporary directory.
        static int count = 0;
        path_ = (std::filesystem::temp_directory_path() /
                 ("pe-loader-" + std::to_string(getpid()) + "-" + std::to_string(count++) + ".gau"))
                    .string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before any reader opens the path.
        std::ofstream(path_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    ~ScratchFile() {
        // Errors are ignored so the destructor never throws.
        std::error_code ignored;
        std::filesystem::remove(path_, ignored);
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// With the preferred base avoided, every absolute address in data and code must have been rebased;
// each pointer is checked to lie inside the range where the image now lies.
TEST(PeLoader, RelocatesEveryAddressWhenMovedFromItsPreferredBase) {
    Host host;
    auto image = open_pe_image(airtemp_gau, {.avoid_preferred_base = true});
    // If the image landed at its preferred base, the case would prove nothing, so it stops here.
    ASSERT_NE(image->base(), image->preferred_base());
    const PeImage& mapped = *image;

    // Data: the records' pointers now point into the image where it lies.
    auto* linkage = static_cast<gauge::Linkage<1>*>(image->find_export("Linkage"));
    ASSERT_TRUE(mapped.contains(linkage, sizeof *linkage));
    EXPECT_TRUE(mapped.contains(reinterpret_cast<void*>(linkage->module_init)));
    EXPECT_TRUE(mapped.contains(reinterpret_cast<void*>(linkage->module_deinit)));
    // Linkage<1> has one gauge, and its table ends with the null entry checked next.
    gauge::GaugeHeader* header = linkage->gauge_table[0];
    ASSERT_TRUE(mapped.contains(header, sizeof *header));
    EXPECT_EQ(linkage->gauge_table[1], nullptr);
    ASSERT_TRUE(mapped.contains(header->title));
    EXPECT_STREQ(header->title, "WLM K80 Temp gauge");
    for (void* routine :
         {reinterpret_cast<void*>(header->query_routine), reinterpret_cast<void*>(header->install_routine),
          reinterpret_cast<void*>(header->update_routine), reinterpret_cast<void*>(header->kill_routine)})
        EXPECT_TRUE(mapped.contains(routine));
    ASSERT_TRUE(mapped.contains(header->element_list));
    gauge::ElementHeader* root = *header->element_list;
    ASSERT_TRUE(mapped.contains(root, sizeof *root));
    // 4096 is the 255 by 255 bitmap listed in ReadsTheBitmapsAndTheVersionOfAirtemp, the same size
    // checked at the end of this case.
    EXPECT_EQ(root->bitmap_id, 4096);
    EXPECT_EQ(root->gauge, header);

    // Code: the gauge runs at the new place, its absolute addresses moved with it.
    Module module(host, std::move(image));
    // The entry point runs before connect, and the case expects it to return 1.
    EXPECT_EQ(module.image().call_entry_point(DLL_PROCESS_ATTACH), 1);
    module.connect();
    Gauge gauge = module.gauge("WLM K80 Temp gauge");
    gauge.install();
    gauge.initialize();
    // The token is set before update, which is expected to leave element 4 showing 25.6.
    host.set_token(350, 0.1);
    gauge.update();
    EXPECT_DOUBLE_EQ(gauge.shown_value(4), 25.6);  // the normal needle
    EXPECT_EQ(gauge.size(), (std::pair<std::int32_t, std::int32_t>{255, 255}));
    gauge.kill();
}

// Each open is expected to give its own mapping with its own writable data, so a write through one
// image's ImportTable leaves the other's host_table null.
TEST(PeLoader, TwoInstancesOfOneFileKeepTheirOwnData) {
    auto first = open_pe_image(airtemp_gau);
    auto second = open_pe_image(airtemp_gau);
    // The first takes the preferred range while it is free; the second has to move.
    EXPECT_EQ(first->base(), first->preferred_base());
    EXPECT_NE(second->base(), first->base());
    for (const PeImage* image : {first.get(), second.get()}) {
        auto* linkage = static_cast<gauge::Linkage<1>*>(image->find_export("Linkage"));
        EXPECT_TRUE(image->contains(linkage->gauge_table[0]->title)) << "image at " << image->base();
    }
    auto* first_imports = static_cast<gauge::ImportTable*>(first->find_export("ImportTable"));
    auto* second_imports = static_cast<gauge::ImportTable*>(second->find_export("ImportTable"));
    // 0x1234 only marks the write; nothing follows it.
    first_imports->host_table = reinterpret_cast<gauge::HostPanelTable*>(0x1234);
    EXPECT_EQ(second_imports->host_table, nullptr);
}

TEST(PeLoader, FindsExportsByNameAndCallsTheEntryPoint) {
    auto image = open_pe_image(airtemp_gau);
    const auto* linkage = static_cast<const std::int32_t*>(image->find_export("Linkage"));
    const auto* imports = static_cast<const std::uint32_t*>(image->find_export("ImportTable"));
    ASSERT_TRUE(image->contains(linkage) && image->contains(imports, 16));
    EXPECT_EQ(linkage[0], 19);
    EXPECT_EQ(std::vector<std::uint32_t>(imports, imports + 4), (std::vector<std::uint32_t>{15, 0, 0, 0}));
    // Lookup is exact: other case, a trailing space, an unexported name and the empty name all
    // miss.
    for (const char* absent : {"linkage", "Linkage ", "DllEntryPoint", ""})
        EXPECT_EQ(image->find_export(absent), nullptr) << '"' << absent << '"';

    // The resource handle is the image base, as a module handle is on Windows.
    EXPECT_EQ(image->resource_handle(), reinterpret_cast<void*>(image->base()));
    // Thread reasons are included, so the entry point must return 1 for every reason, not only
    // process attach.
    for (std::uint32_t reason :
         {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(image->call_entry_point(reason), 1) << "reason " << reason;
}

// The buffer is filled with 0x7F before each call, so a missing terminator or an extra byte shows
// as leftovers; each return value must equal the length of the text without its zero.
TEST(PeLoader, BindsTheFormattingFunctionsToTheHostsOwn) {
    Host host;
    auto image = open_pe_image(fixture_gau("import_probe"), {.avoid_preferred_base = true});
    auto format_text = exported<FormatText>(*image, "format_text@12");
    auto format_integer = exported<FormatInteger>(*image, "format_integer@12");
    auto format_double = exported<FormatDouble>(*image, "format_double@16");
    char out[64];

    // The cases cover padding of empty and exact-width text, text wider than its width, left
    // alignment, cutting by precision, a null text printed as (null), and the %% escape.
    struct TextCase {
        const char* format;
        const char* text;
        const char* expected;
    };
    // clang-format off
    const TextCase text_cases[] = {
        {"%4s",   "",        "    "},
        {"%3s",   "",        "   "},
        {"%4s",   "----",    "----"},
        {"%3s",   "888",     "888"},
        {"%3s",   "8888",    "8888"},
        {"%-4s|", "ab",      "ab  |"},
        {"%.2s",  "abc",     "ab"},
        {"[%s]",  nullptr,   "[(null)]"},
        {"100%%", "",        "100%"},
    };
    // clang-format on
    for (auto [format, text, expected] : text_cases) {
        std::memset(out, 0x7F, sizeof out);
        EXPECT_EQ(format_text(out, format, text), static_cast<int>(std::strlen(expected))) << format;
        EXPECT_STREQ(out, expected) << format;
    }

    // %u of -1 must give the 32-bit 4294967295 and %lx must take a 32-bit long; INT32_MIN checks
    // the sign of the most negative value.
    struct IntegerCase {
        const char* format;
        std::int32_t value;
        const char* expected;
    };
    // clang-format off
    const IntegerCase integer_cases[] = {
        {"%3d",   7,         "  7"},
        {"%3d",   -7,        " -7"},
        {"%3d",   1234,      "1234"},
        {"%03d",  7,         "007"},
        {"%05d",  -42,       "-0042"},
        {"%-3d|", 7,         "7  |"},
        {"%.3d",  5,         "005"},
        {"%i",    INT32_MIN, "-2147483648"},
        {"%u",    -1,        "4294967295"},
        {"%lx",   255,       "ff"},
        {"%X",    0xBEEF,    "BEEF"},
        {"%#x",   255,       "0xff"},
        {"%c",    'A',       "A"},
    };
    // clang-format on
    for (auto [format, value, expected] : integer_cases) {
        std::memset(out, 0x7F, sizeof out);
        EXPECT_EQ(format_integer(out, format, value), static_cast<int>(std::strlen(expected))) << format;
        EXPECT_STREQ(out, expected) << format << " of " << value;
    }

    // Width 2 is only a minimum, so 123.4 stays whole, and 12.34 rounds to one decimal as 12.3.
    struct DoubleCase {
        const char* format;
        double value;
        const char* expected;
    };
    // clang-format off
    const DoubleCase double_cases[] = {
        {"%2.1f", 25.7,  "25.7"},
        {"%2.1f", 5.0,   "5.0"},
        {"%2.1f", 12.34, "12.3"},
        {"%2.1f", 123.4, "123.4"},
        {"%2.1f", 0.0,   "0.0"},
    };
    // clang-format on
    for (auto [format, value, expected] : double_cases) {
        std::memset(out, 0x7F, sizeof out);
        EXPECT_EQ(format_double(out, format, value), static_cast<int>(std::strlen(expected))) << format;
        EXPECT_STREQ(out, expected) << format << " of " << value;
    }
    // None of these calls may have raised a problem with the host.
    EXPECT_TRUE(host.problems().empty());
}

TEST(PeLoader, FormattedTextStaysWithinItsLimits) {
    Host host;
    auto image = open_pe_image(fixture_gau("import_probe"));
    auto format_text = exported<FormatText>(*image, "format_text@12");
    auto format_double = exported<FormatDouble>(*image, "format_double@16");
    // Twice WSPRINTF_LIMIT leaves room for an overrun to land in bytes still 0x7F.
    std::vector<char> out(2 * WSPRINTF_LIMIT, '\x7F');

    // wsprintfA writes 1024 bytes at most, its zero included, however long the text would be.
    const std::string long_text(2000, 'x');
    for (const char* format : {"%s", "%2000s", "ab%s"}) {
        std::fill(out.begin(), out.end(), '\x7F');
        // 1023 characters plus the zero make the 1024; out[1024] still 0x7F shows nothing more was
        // written. The ab prefix counts toward the same limit.
        EXPECT_EQ(format_text(out.data(), format, long_text.c_str()), 1023) << format;
        EXPECT_EQ(out[1023], '\0') << format;
        EXPECT_EQ(out[1024], '\x7F') << format;
    }

    // sprintf is cut where a host text buffer and its guard end, and the host hears of it.
    std::fill(out.begin(), out.end(), '\x7F');
    // A width of 1500 asks for more than SPRINTF_LIMIT, so the text is cut to SPRINTF_LIMIT - 1
    // characters and its zero, and here the cut is reported as a problem that check then throws
    // on.
    EXPECT_EQ(format_double(out.data(), "%1500.1f", 25.7), static_cast<int>(SPRINTF_LIMIT - 1));
    EXPECT_EQ(out[SPRINTF_LIMIT - 1], '\0');
    EXPECT_EQ(out[SPRINTF_LIMIT], '\x7F');
    ASSERT_EQ(host.problems().size(), 1u);
    EXPECT_NE(host.problems()[0].find("sprintf"), std::string::npos) << host.problems()[0];
    EXPECT_THROW(host.check(), HostError);
}

TEST(PeLoader, ImportStandInsRefuseWhatTheModuleMayNotUse) {
    // Module code run by the host may hand the stand-ins only its own memory, the host's text buffers and its
    // own stack frames; anything else is reported, not followed.
    Host host;
    auto image = open_pe_image(fixture_gau("import_probe"));
    auto format_text = exported<FormatText>(*image, "format_text@12");
    auto format_double = exported<FormatDouble>(*image, "format_double@16");
    auto load = exported<LoadSound>(*image, "load_sound@8");
    // The same address appears in each expected message, printed in hex.
    char* const wild = reinterpret_cast<char*>(0x7FFF1230);
    struct Case {
        const char* what;
        std::function<int()> call;
        const char* problem;
    };
    const Case cases[] = {
        {"a wild %s text",
         [&] {
             // Arrays on the lambda's stack frame rather than string literals, since a literal
             // lies in the host's own data and is refused, as the fourth case shows.
             char out[64], format[] = "[%s]";
             return format_text(out, format, wild);
         },
         "the text for %s (0x7FFF1230) lies outside the memory the module may read"},
        {"a wild buffer",
         [&] {
             char format[] = "%s", text[] = "ok";
             return format_text(wild, format, text);
         },
         "wsprintfA: the buffer (0x7FFF1230) does not hold"},
        {"a wild format",
         [&] {
             char out[64];
             return format_text(out, wild, wild);
         },
         "wsprintfA: the format (0x7FFF1230) is no text"},
        {"a text from the host's own data",
         [&] {
             char out[64], format[] = "%s";
             // The literal lies in the test program's data, neither the module's memory nor a
             // stack frame, so it is refused like a wild pointer.
             return format_text(out, format, "host");
         },
         "lies outside the memory the module may read"},
        {"a wild handle address",
         [&] {
             char path[] = "Sound\\K80tinytog.wav";
             return load(reinterpret_cast<std::int32_t*>(wild), path);
         },
         "sound_load: the handle address (0x7FFF1230) is not memory the module may write"},
        {"a sprintf format that writes through %n",
         [&] {
             char out[64], format[] = "%n";
             return format_double(out, format, 0.0);
         },
         "writes through a pointer"},
    };
    // The checks after the last case expect no problems left, so what each case reports must not
    // carry into the next, and each case reads front() as its own.
    for (const Case& c : cases) {
        call_module(
            *image, [&] { c.call(); }, [] { return std::string("the probe"); });
        ASSERT_FALSE(host.problems().empty()) << c.what;
        EXPECT_NE(host.problems().front().find(c.problem), std::string::npos)
            << c.what << ": " << host.problems().front();
        EXPECT_THROW(host.check(), HostError) << c.what;
    }
    // What the module may use is formatted as ever.
    int length = 0;
    char result[64] = {};
    // The allowed call also runs under call_module, with its text in arrays on its own stack
    // frame.
    call_module(
        *image,
        [&] {
            char out[64], format[] = "[%s]", text[] = "ok";
            length = format_text(out, format, text);
            // out belongs to the lambda's frame, so the text is copied out before that frame ends.
            std::memcpy(result, out, sizeof result);
        },
        [] { return std::string("the probe"); });
    EXPECT_EQ(length, 4);
    EXPECT_STREQ(result, "[ok]");
    EXPECT_TRUE(host.problems().empty());
}

TEST(PeLoader, SoundCallsFollowTheScriptAndAreLogged) {
    Host host;
    auto image = open_pe_image(fixture_gau("import_probe"), {.avoid_preferred_base = true});
    auto load = exported<LoadSound>(*image, "load_sound@8");
    auto play = exported<PlaySound>(*image, "play_sound@8");
    auto release = exported<ReleaseSound>(*image, "release_sound@4");
    SoundLibrary& sound = host.sound();
    const char* path = "Sound\\K80tinytog.wav";

    // Unscripted, loads and plays succeed; a load writes a fresh handle.
    std::int32_t first = 0;
    // An unscripted load returns 1 and writes a nonzero handle through the pointer.
    EXPECT_EQ(load(&first, path), 1);
    EXPECT_NE(first, 0);
    EXPECT_TRUE(sound.is_loaded(first));
    EXPECT_EQ(play(first, 0), 1);

    // Scripted results come first, in order; a failed load leaves the handle alone.
    sound.script_load({0, 2});
    sound.script_play({0});
    std::int32_t second = 77;
    EXPECT_EQ(load(&second, path), 0);
    EXPECT_EQ(load(&second, path), 2);
    EXPECT_EQ(second, 77);
    EXPECT_EQ(play(first, 0), 0);
    EXPECT_TRUE(sound.script_used_up());
    // With the script used up, a load falls back to 1 with a new handle, and a play to 1 until
    // set_default_play_result makes it 0.
    EXPECT_EQ(load(&second, path), 1);
    EXPECT_NE(second, 77);
    EXPECT_NE(second, first);
    EXPECT_EQ(play(second, 0), 1);
    sound.set_default_play_result(0);
    EXPECT_EQ(play(second, 0), 0);
    release(&first);
    EXPECT_FALSE(sound.is_loaded(first));
    EXPECT_TRUE(sound.is_loaded(second));

    // Handle addresses are logged as 32-bit values, so the pointer is cut to 32 bits to compare.
    auto address = [](const std::int32_t* handle) {
        return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
    };
    // Plays log no handle address and an empty path; a failed load logs the handle as it was
    // before, 77.
    struct Expected {
        const char* operation;
        std::uint32_t handle_address;
        std::int32_t handle;
        const char* path;
        std::int32_t result;
    };
    // clang-format off
    const Expected expected[] = {
        {"sound_load",    address(&first),  first,  path, 1},
        {"sound_play",    0,                first,  "",   1},
        {"sound_load",    address(&second), 77,     path, 0},
        {"sound_load",    address(&second), 77,     path, 2},
        {"sound_play",    0,                first,  "",   0},
        {"sound_load",    address(&second), second, path, 1},
        {"sound_play",    0,                second, "",   1},
        {"sound_play",    0,                second, "",   0},
        {"sound_release", address(&first),  first,  "",   1},
    };
    // clang-format on
    ASSERT_EQ(sound.calls().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const SoundCall& call = sound.calls()[i];
        EXPECT_EQ(call.operation, expected[i].operation) << "call " << i;
        EXPECT_EQ(call.handle_address, expected[i].handle_address) << "call " << i;
        EXPECT_EQ(call.handle, expected[i].handle) << "call " << i;
        // Every play so far passed 0 as its second word.
        EXPECT_EQ(call.second_word, 0) << "call " << i;
        EXPECT_EQ(call.path, expected[i].path) << "call " << i;
        EXPECT_EQ(call.result, expected[i].result) << "call " << i;
    }

    // The second word of a play is passed through as given.
    play(second, 5);
    EXPECT_EQ(sound.calls().back().second_word, 5);
    // A null handle address is not followed, only reported.
    release(nullptr);
    EXPECT_EQ(sound.calls().back().handle_address, 0u);
    EXPECT_THROW(host.check(), HostError);
}

// DLL names match regardless of case, but function names must match exactly and the DLL name needs
// its .dll. FSSound.dll is offered by ordinal only, and not every ordinal from 1 to 14: 2 is
// refused while 1, 7 and 14 are offered.
TEST(PeLoader, OffersOnlyTheImportsTheModulesUse) {
    struct NamedCase {
        const char* dll;
        const char* name;
        bool offered;
    };
    // clang-format off
    const NamedCase named[] = {
        {"USER32.dll",  "wsprintfA",  true},
        {"user32.DLL",  "wsprintfA",  true},
        {"msvcrt.dll",  "sprintf",    true},
        {"MSVCRT.DLL",  "sprintf",    true},
        {"USER32.dll",  "wsprintfW",  false},
        {"USER32.dll",  "wsprintfa",  false},
        {"USER32.dll",  "sprintf",    false},
        {"msvcrt.dll",  "printf",     false},
        {"USER32",      "wsprintfA",  false},
        {"FSSound.dll", "sound_load", false},
    };
    // clang-format on
    for (auto [dll, name, offered] : named)
        EXPECT_EQ(host_import(dll, std::string_view(name)) != nullptr, offered) << dll << " " << name;

    struct OrdinalCase {
        const char* dll;
        std::uint16_t ordinal;
        bool offered;
    };
    // clang-format off
    const OrdinalCase ordinals[] = {
        {"FSSound.dll", 1,  true},
        {"FSSound.dll", 7,  true},
        {"FSSound.dll", 14, true},
        {"fssound.DLL", 7,  true},
        {"FSSound.dll", 0,  false},
        {"FSSound.dll", 2,  false},
        {"FSSound.dll", 15, false},
        {"USER32.dll",  1,  false},
    };
    // clang-format on
    for (auto [dll, ordinal, offered] : ordinals)
        EXPECT_EQ(host_import(dll, ordinal) != nullptr, offered) << dll << " ordinal " << ordinal;
}

TEST(PeLoader, RefusesAnImportItDoesNotOfferByName) {
    const std::string message = refusal(fixture_gau("unknown_import"));
    // The refusal must name the missing function with its DLL and the file.
    EXPECT_NE(message.find("GetTickCount from KERNEL32.dll"), std::string::npos) << message;
    EXPECT_NE(message.find("unknown_import.gau"), std::string::npos) << message;
}

TEST(PeLoader, RefusesADllThatIsNoGaugeModule) {
    // A DLL without a Linkage export is refused as no gauge module.
    const std::string message = refusal(fixture_gau("no_linkage"));
    EXPECT_NE(message.find("exports no \"Linkage\""), std::string::npos) << message;
}

TEST(PeLoader, RefusesFilesThatAreNoWellFormedI386Dll) {
    auto expect_refused = [](const std::string& what, std::span<const std::byte> bytes, const char* reason) {
        ScratchFile file(bytes);
        const std::string message = refusal(file.path());
        EXPECT_NE(message.find(reason), std::string::npos) << what << ": " << message;
        // rfind from position 0 matches only at the start, so the message must begin with the
        // file's path.
        EXPECT_EQ(message.rfind(file.path(), 0), 0u) << what << ": the message names the file: " << message;
    };

    struct Text {
        std::string content;
        const char* reason;
    };
    // clang-format off
    const Text no_modules[] = {
        {"",                             "the file is empty"},
        {"Flight Simulator 98 Gauge\n",  "does not start with \"MZ\""},
        {"MZ" + std::string(126, '\0'),  "no \"PE\" signature"},
    };
    // clang-format on
    for (const auto& [content, reason] : no_modules)
        expect_refused('"' + content.substr(0, 4) + "...\"", std::as_bytes(std::span(content)), reason);

    // airtemp.gau with one word changed.
    const std::vector<std::byte> airtemp = read_file(airtemp_gau);
    // The offsets come from support's own reader, so where to patch doesn't rest on the loader
    // under test.
    const PeFile layout = support::read_pe_file(airtemp);
    // Directory slot 5 holds the base relocations and slot 2 the resources, 8 bytes a slot with
    // the RVA first; le32 reads that RVA and file_offset maps it.
    const std::size_t relocations = layout.file_offset(le32(airtemp, layout.directories + 5 * 8));
    const std::size_t resources = layout.file_offset(le32(airtemp, layout.directories + 2 * 8));
    // The second section table entry, 40 bytes past the first; +20 is its raw pointer and +12 its
    // virtual address.
    const std::size_t second_section = layout.section_table + 40;
    // Each patch overwrites one 2- or 4-byte word, and the reason is a fragment the refusal must
    // contain. 0xFFFFFFFF at 0x3C must be reported as far past the end, not wrapped to a small
    // offset. relocations + 8 is the first entry after a block's 8-byte header, and 0xA0F6 puts 10
    // in its top four bits, the entry's type; relocations + 4 is the block's size.
    struct Patch {
        const char* what;
        std::size_t at;
        int width;
        std::uint32_t value;
        const char* reason;
    };
    // clang-format off
    const Patch patches[] = {
        {"a PE header past the end",        0x3C,                        4, 0x7FFFFFF0, "damaged header word"},
        {"a PE offset that wraps",          0x3C,                        4, 0xFFFFFFFF,
         "damaged header word: it places the PE signature at file offset 4294967295 (0xFFFFFFFF), far past "
         "the end of the file"},
        {"a section's bytes past the end",  second_section + 20,         4, 0xFFFFFE00,
         "damaged header word: it places section "},
        {"an x86-64 image",                 layout.pe + 4,               2, 0x8664,     "machine 0x8664"},
        {"a program, not a DLL",            layout.pe + 22,              2, 0x0102,     "not a DLL"},
        {"a PE32+ image",                   layout.optional_header,      2, 0x20B,      "not a PE32"},
        {"a base off 64 KB",                layout.optional_header + 28, 4, 0x64601000, "64 KB"},
        {"an absurd image size",            layout.optional_header + 56, 4, 0xFFFFF000, "image size"},
        {"a section outside the image",     second_section + 12,         4, 0x7FFF0000, "lies outside the image"},
        {"an import directory outside",     layout.directories + 8,      4, 0x7FFF0000, "the import directory"},
        {"a 64-bit base relocation",        relocations + 8,             2, 0xA0F6,     "type 10"},
        {"a relocation block of no size",   relocations + 4,             4, 0,          "impossible size"},
        {"a resource entry out of its dir", resources + 16 + 4,          4, 0xFFFFFFF0, "outside itself"},
    };
    // clang-format on
    for (auto [what, at, width, value, reason] : patches) {
        // A fresh copy for each patch, so each case has exactly one damaged word.
        std::vector<std::byte> bytes = airtemp;
        if (width == 2)
            put16(bytes, at, static_cast<std::uint16_t>(value));
        else
            put32(bytes, at, value);
        expect_refused(what, bytes, reason);
    }
}

// Each cut length lies inside the file, from within the MS-DOS header to one byte before the last
// section's raw data ends, and each must be refused with truncated in the message.
TEST(PeLoader, RefusesTruncatedFiles) {
    const std::vector<std::byte> airtemp = read_file(airtemp_gau);
    const PeFile layout = support::read_pe_file(airtemp);
    const support::PeSection& code = layout.section(".text");
    const support::PeSection& resources = layout.section(".rsrc");
    const support::PeSection& last = layout.sections.back();
    struct Case {
        const char* where;
        std::size_t length;
    };
    // clang-format off
    const Case cases[] = {
        {"inside the MS-DOS header",           40},
        {"inside the PE signature",            layout.pe + 2},
        {"inside the file header",             layout.pe + 12},
        {"inside the optional header",         layout.optional_header + 50},
        {"inside the section table",           layout.section_table + 40 * 2 + 10},
        {"inside the headers' padding",        layout.headers_size - 1},
        {"inside the code",                    code.raw_pointer + 16},
        {"inside the bitmaps",                 resources.raw_pointer + resources.raw_size / 2},
        {"one byte short of the last section", last.raw_pointer + last.raw_size - 1},
    };
    // clang-format on
    for (auto [where, length] : cases) {
        // A cut that left the whole file would test nothing.
        ASSERT_LT(length, airtemp.size()) << where;
        // first(length) keeps only the leading bytes.
        ScratchFile file(std::span<const std::byte>(airtemp).first(length));
        const std::string message = refusal(file.path());
        EXPECT_NE(message.find("truncated"), std::string::npos) << "cut " << where << ": " << message;
    }
}

TEST(PeLoader, ReadsTheBitmapsAndTheVersionOfAirtemp) {
    auto image = open_gau(airtemp_gau);
    struct Case {
        std::int32_t id;
        std::int32_t width;
        std::int32_t height;
    };
    // clang-format off
    constexpr Case cases[] = {
        { 4096, 255, 255},
        { 8192, 105,  23},
        {12288, 255, 255},
    };
    // clang-format on
    for (auto [id, width, height] : cases) {
        // Each id must give the 8-bit bitmap with the same size, indices and palette as the BMP
        // file of that id under GAUGE_ARTWORK_DIR.
        auto bitmap = image->load_bitmap(id);
        ASSERT_TRUE(bitmap) << "bitmap " << id;
        EXPECT_EQ(bitmap->width, width) << "bitmap " << id;
        EXPECT_EQ(bitmap->height, height) << "bitmap " << id;
        EXPECT_EQ(bitmap->bits_per_pixel, 8) << "bitmap " << id;
        // The very picture the resource compiler took in.
        const Bitmap drawn =
            read_bmp_file(std::string(GAUGE_ARTWORK_DIR) + "/airtemp/" + std::to_string(id) + ".bmp");
        EXPECT_EQ(bitmap->indices, drawn.indices) << "bitmap " << id;
        EXPECT_EQ(bitmap->palette, drawn.palette) << "bitmap " << id;
    }
    // Among the absent ids, 4096 + 0x10000 would match 4096 if only the low 16 bits of an id were
    // compared.
    for (std::int32_t absent : {0, 1, 4097, 16, -1, 0x10000 + 4096})
        EXPECT_FALSE(image->load_bitmap(absent)) << "bitmap " << absent;

    auto version = image->version_info();
    ASSERT_TRUE(version);
    EXPECT_EQ(version->string("FileDescription"), "Flight Simulator 98 Gauge");
    EXPECT_EQ(version->string("FileVersion"), "1.0.0");
    EXPECT_EQ(version->string("ProductVersion"), "1.0.0");
    EXPECT_EQ(version->string("OriginalFilename"), "airtemp.gau");
    EXPECT_EQ(version->string("NoSuchString"), std::nullopt);
    EXPECT_EQ(version->file_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
    EXPECT_EQ(version->product_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0}));
    ASSERT_EQ(version->string_tables.size(), 1u);
    // The key is the language and code page in hex, matching the translation pair 0x0409 and 1200,
    // which is 0x04B0.
    EXPECT_EQ(version->string_tables[0].key, "040904B0");
    EXPECT_EQ(version->translations, (std::vector<VersionInfo::Translation>{{0x0409, 1200}}));
}

TEST(PeLoader, AModuleWithoutResourcesHasNoBitmapsAndNoVersion) {
    // import_probe carries no resources, so both lookups come back empty instead of throwing.
    auto image = open_gau(fixture_gau("import_probe"));
    EXPECT_FALSE(image->load_bitmap(4096));
    EXPECT_FALSE(image->version_info());
}

TEST(PeLoader, ADamagedVersionResourceIsReportedWhenRead) {
    std::vector<std::byte> bytes = read_file(airtemp_gau);
    const std::u16string key = u"VS_VERSION_INFO";
    const auto* key_bytes = reinterpret_cast<const std::byte*>(key.data());
    // The key is searched for as UTF-16 bytes; the block's 16-bit length sits 6 bytes before it,
    // ahead of the value length and type words.
    auto found = std::search(bytes.begin(), bytes.end(), key_bytes, key_bytes + 2 * key.size());
    ASSERT_NE(found, bytes.end());
    put16(bytes, static_cast<std::size_t>(found - bytes.begin()) - 6, 0xFFFF);  // the block's length
    ScratchFile file(bytes);
    // The damage must not stop the open; it is expected to surface only when version_info reads
    // the block.
    auto image = open_gau(file.path());  // the resource directory itself is sound
    try {
        image->version_info();
        ADD_FAILURE() << "a version block longer than its resource was read";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find("version resource"), std::string::npos) << error.what();
    }
    // Bitmaps still load, so the error stays with the version resource.
    EXPECT_TRUE(image->load_bitmap(4096));
}

}  // namespace
