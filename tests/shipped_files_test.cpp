// The files we ship, read as Windows will meet them: every declared module's .gau and our FSSound.dll. Each
// is a DLL for the Windows GUI subsystem that Windows 98 and 2000 load (OS and subsystem version 4.0), keeps
// its base relocations, is marked DYNAMIC_BASE and NX_COMPAT for later Windows, has no section both writable
// and executable and no code that runs at load, exports exactly what the simulator (or a module) looks for,
// imports exactly what it may, and carries its version and every bitmap its gauges name at the size drawn for
// it.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "declared_modules.h"
#include "host/loader/multimedia.h"
#include "host/loader/pe_image.h"
#include "pe_file.h"
#include "support.h"

namespace {

using namespace standin;
using support::PeFile;

constexpr std::uint16_t MACHINE_I386 = 0x14C;
constexpr std::uint16_t FILE_EXECUTABLE_IMAGE = 0x0002;
constexpr std::uint16_t FILE_RELOCS_STRIPPED = 0x0001;
constexpr std::uint16_t FILE_DLL = 0x2000;
constexpr std::uint16_t SUBSYSTEM_WINDOWS_GUI = 2;
constexpr std::uint16_t DYNAMIC_BASE = 0x0040;
constexpr std::uint16_t NX_COMPAT = 0x0100;
constexpr std::uint32_t SECTION_CODE = 0x00000020;
constexpr std::uint32_t SECTION_EXECUTE = 0x20000000;
constexpr std::uint32_t SECTION_WRITE = 0x80000000;
constexpr std::size_t RELOCATION_DIRECTORY = 5;
constexpr std::size_t TLS_DIRECTORY = 9;

// What each module may import, and its version resource's description, by the module's header version.
struct ModuleRules {
    std::set<std::string> imports;
    std::string description;
};
const std::map<std::string, ModuleRules> module_rules = {
    {"airspeed", {{}, "Flight Simulator 98 Gauge"}},
    {"vertspeed", {{}, "Flight Simulator 98 Gauge"}},
    {"airtemp", {{}, "Flight Simulator 98 Gauge"}},
    {"weatherradar", {{}, "Flight Simulator 98 Gauge"}},
    {"dmepanel",
     {{"USER32.dll:wsprintfA", "msvcrt.dll:sprintf", "FSSound.dll:1", "FSSound.dll:7", "FSSound.dll:14"},
      "Flight Simulator 2000 Gauge"}},
};

// Every bitmap each module carries, id and size, as its gauges are drawn.
struct Size {
    std::int32_t width, height;
    friend bool operator==(const Size&, const Size&) = default;
};
const std::map<std::string, std::map<std::int32_t, Size>> module_bitmaps = {
    {"airspeed", {{4096, {299, 299}}, {12288, {299, 299}}, {8192, {130, 19}}, {8195, {133, 25}}}},
    {"vertspeed", {{4096, {147, 147}}, {8192, {147, 147}}, {12288, {60, 13}}}},
    {"airtemp", {{4096, {255, 255}}, {12288, {255, 255}}, {8192, {105, 23}}}},
    {"weatherradar", {{4096, {500, 306}}, {8195, {366, 1200}}, {12288, {371, 306}}, {12291, {42, 32}}}},
    {"dmepanel",
     {{4096, {212, 207}},
      {4352, {31, 31}},
      {4608, {31, 31}},
      {4864, {31, 31}},
      {5120, {21, 21}},
      {5888, {31, 31}},
      {5632, {31, 31}},
      {5376, {31, 31}}}},
};

// What every shipped DLL shares, whatever it exports and imports.
void expect_hardened_dll(const PeFile& pe, const std::string& name) {
    EXPECT_EQ(pe.machine, MACHINE_I386) << name;
    EXPECT_NE(pe.characteristics & FILE_EXECUTABLE_IMAGE, 0) << name;
    EXPECT_NE(pe.characteristics & FILE_DLL, 0) << name << " is a DLL";
    EXPECT_EQ(pe.subsystem, SUBSYSTEM_WINDOWS_GUI) << name;
    EXPECT_EQ((std::vector<std::uint16_t>{pe.os_version[0], pe.os_version[1]}),
              (std::vector<std::uint16_t>{4, 0}))
        << name << ": operating system version";
    EXPECT_EQ((std::vector<std::uint16_t>{pe.subsystem_version[0], pe.subsystem_version[1]}),
              (std::vector<std::uint16_t>{4, 0}))
        << name << ": subsystem version";
    EXPECT_EQ(pe.characteristics & FILE_RELOCS_STRIPPED, 0) << name;
    EXPECT_NE(pe.directory_size[RELOCATION_DIRECTORY], 0u) << name << " keeps its base relocations";
    EXPECT_NE(pe.dll_characteristics & DYNAMIC_BASE, 0) << name;
    EXPECT_NE(pe.dll_characteristics & NX_COMPAT, 0) << name;
    EXPECT_EQ(pe.directory_size[TLS_DIRECTORY], 0u) << name << " has thread-local storage";
    EXPECT_NE(pe.entry_point, 0u) << name;
    for (const support::PeSection& section : pe.sections) {
        const bool executes = (section.characteristics & (SECTION_EXECUTE | SECTION_CODE)) != 0;
        EXPECT_FALSE(executes && (section.characteristics & SECTION_WRITE) != 0)
            << name << ": section " << section.name << " is writable and executable";
        EXPECT_FALSE(section.name.starts_with(".CRT") || section.name.starts_with(".tls"))
            << name << ": section " << section.name << " holds code that runs at load";
    }
}

std::set<std::string> lower_dll_names(const std::set<std::string>& imports) {
    std::set<std::string> lowered;
    for (std::string import : imports) {
        for (char& c : import) {
            if (c == ':') break;
            if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        }
        lowered.insert(import);
    }
    return lowered;
}

void expect_version(const ModuleImage& image, const std::string& description, const std::string& file_name) {
    const auto version = image.version_info();
    ASSERT_TRUE(version) << file_name << " has no version resource";
    EXPECT_EQ(version->string("FileDescription"), description) << file_name;
    EXPECT_EQ(version->string("FileVersion"), "1.0.0") << file_name;
    EXPECT_EQ(version->string("ProductVersion"), "1.0.0") << file_name;
    EXPECT_EQ(version->string("OriginalFilename"), file_name);
    EXPECT_EQ(version->file_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0})) << file_name;
    EXPECT_EQ(version->product_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0})) << file_name;
    ASSERT_EQ(version->string_tables.size(), 1u) << file_name;
    EXPECT_EQ(version->string_tables[0].key, "040904B0") << file_name << ": US English, UTF-16";
    EXPECT_EQ(version->translations, (std::vector<VersionInfo::Translation>{{0x0409, 1200}})) << file_name;
}

class ShippedModule : public ::testing::TestWithParam<gauges::DeclaredModule> {
  protected:
    const std::string name = GetParam().name;
    const std::string path = support::module_gau(name);
    void SetUp() override {
        if (!module_rules.contains(name) || !module_bitmaps.contains(name))
            FAIL() << name << " is no module of the K80 panel: give it its rows in this test";
    }
};

TEST_P(ShippedModule, IsAHardenedDllForWindows98And2000) {
    expect_hardened_dll(support::read_pe_file(path), name + ".gau");
}

TEST_P(ShippedModule, ExportsLinkageAndImportTableAndImportsOnlyWhatItMay) {
    const PeFile pe = support::read_pe_file(path);
    EXPECT_EQ(pe.export_names, (std::set<std::string>{"ImportTable", "Linkage"}));
    EXPECT_EQ(pe.export_ordinals.size(), 2u) << "no export without a name";
    // Windows compares DLL names without regard to case.
    EXPECT_EQ(lower_dll_names(pe.imports), lower_dll_names(module_rules.at(name).imports));
}

TEST_P(ShippedModule, CarriesItsVersion) {
    expect_version(*open_gau(path), module_rules.at(name).description, name + ".gau");
}

// Each gauge installed from the shipped file: every bitmap an element names is there, at its size, and the
// module carries no bitmap besides its own.
TEST_P(ShippedModule, CarriesEveryBitmapItsElementsNameAtItsSize) {
    const auto& bitmaps = module_bitmaps.at(name);
    Host host;
    auto module = support::load_module(host, name, support::Binary::gau);
    std::vector<std::int32_t> expected_ids;
    for (const auto& [id, size] : bitmaps) expected_ids.push_back(id);
    EXPECT_EQ(module->image().bitmap_ids(), expected_ids);
    for (std::size_t g = 0; g < module->gauge_headers().size(); ++g) {
        Gauge gauge = module->gauge(g);
        gauge.install();
        for (const ElementHeader* element : gauge.elements()) {
            if (element->bitmap_id == -1) continue;  // text elements draw no bitmap
            const std::string what =
                std::string(gauge.header().title) + ": bitmap " + std::to_string(element->bitmap_id);
            ASSERT_TRUE(bitmaps.contains(element->bitmap_id)) << what << " is none of the module's";
            const auto bitmap = module->image().load_bitmap(element->bitmap_id);
            ASSERT_TRUE(bitmap) << what << " is missing";
            EXPECT_EQ((Size{bitmap->width, bitmap->height}), bitmaps.at(element->bitmap_id)) << what;
        }
        gauge.kill();
    }
}

INSTANTIATE_TEST_SUITE_P(Modules, ShippedModule, ::testing::ValuesIn(gauges::declared_modules()),
                         [](const auto& info) { return info.param.name; });

TEST(ShippedSoundLibrary, IsAHardenedDllExportingOrdinals1_7And14AndImportingOnlyPlaySoundAndFiles) {
    const std::string path = std::string(GAUGE_GAU_DIR) + "/FSSound.dll";
    const PeFile pe = support::read_pe_file(path);
    expect_hardened_dll(pe, "FSSound.dll");
    EXPECT_EQ(pe.export_ordinals, (std::set<std::uint32_t>{1, 7, 14}));
    EXPECT_EQ(pe.export_names, std::set<std::string>{}) << "exported by ordinal only";
    EXPECT_EQ(
        lower_dll_names(pe.imports),
        lower_dll_names({"KERNEL32.dll:CreateFileA", "KERNEL32.dll:GetFileSize", "KERNEL32.dll:ReadFile",
                         "KERNEL32.dll:CloseHandle", "KERNEL32.dll:GlobalAlloc", "KERNEL32.dll:GlobalFree",
                         "WINMM.dll:PlaySoundA"}));
    Multimedia windows(".");
    expect_version(*open_sound_library(path),
                   "Click sounds for the K80 DME panel (FSSound ordinals 1, 7, 14 only)", "FSSound.dll");
}

}  // namespace
