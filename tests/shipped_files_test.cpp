// The files we ship, read as Windows will meet them: every declared module's .gau and our FSSound.dll. Each
// is a DLL for the Windows GUI subsystem that Windows 98 and 2000 load (OS and subsystem version 4.0), keeps
// its base relocations, is marked DYNAMIC_BASE and NX_COMPAT for later Windows, has no section both writable
// and executable and no code that runs at load, exports exactly what the simulator (or a module) looks for,
// imports exactly what it may, and carries its version and every bitmap its gauges name. What differs from
// module to module (imports, file description, bitmaps, gauges and their sizes) is what the module declares
// in gauges/<module>/module.cmake.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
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

// An import, "DLL:function" or "DLL:ordinal", as Windows compares it: the DLL name without regard to case.
std::string lower_dll_name(std::string import) {
    for (char& c : import) {
        if (c == ':') break;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return import;
}

template <typename Imports>
std::set<std::string> lower_dll_names(const Imports& imports) {
    std::set<std::string> lowered;
    for (const std::string& import : imports) lowered.insert(lower_dll_name(import));
    return lowered;
}

// The version resource's strings and numbers every shipped file shares; gives its file description.
std::optional<std::string> checked_version(const ModuleImage& image, const std::string& file_name) {
    const auto version = image.version_info();
    if (!version) {
        ADD_FAILURE() << file_name << " has no version resource";
        return std::nullopt;
    }
    EXPECT_EQ(version->string("FileVersion"), "1.0.0") << file_name;
    EXPECT_EQ(version->string("ProductVersion"), "1.0.0") << file_name;
    EXPECT_EQ(version->string("OriginalFilename"), file_name);
    EXPECT_EQ(version->file_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0})) << file_name;
    EXPECT_EQ(version->product_version, (std::array<std::uint16_t, 4>{1, 0, 0, 0})) << file_name;
    EXPECT_EQ(version->string_tables.size(), 1u) << file_name;
    if (!version->string_tables.empty()) {
        EXPECT_EQ(version->string_tables[0].key, "040904B0") << file_name << ": US English, UTF-16";
    }
    EXPECT_EQ(version->translations, (std::vector<VersionInfo::Translation>{{0x0409, 1200}})) << file_name;
    return version->string("FileDescription");
}

std::string size_text(std::int32_t width, std::int32_t height) {
    return std::to_string(width) + " x " + std::to_string(height);
}

// Each shipped module held to what gauges/<module>/module.cmake declares. Where the two part, the failure is
// one line that names the module, what its file holds and what the declaration says.
class ShippedModule : public ::testing::TestWithParam<gauges::DeclaredModule> {
  protected:
    const gauges::DeclaredModule& declared = GetParam();
    const std::string file = declared.name + ".gau";
    const std::string path = support::module_gau(declared.name);

    // One line: "airtemp: airtemp.gau ..., gauges/airtemp/module.cmake ...".
    void differs(const std::string& what) { ADD_FAILURE() << declared.name << ": " << what; }
};

TEST_P(ShippedModule, IsAHardenedDllForWindows98And2000) {
    expect_hardened_dll(support::read_pe_file(path), file);
}

TEST_P(ShippedModule, ExportsLinkageAndImportTableAndImportsExactlyWhatItDeclares) {
    const PeFile pe = support::read_pe_file(path);
    EXPECT_EQ(pe.export_names, (std::set<std::string>{"ImportTable", "Linkage"}));
    EXPECT_EQ(pe.export_ordinals.size(), 2u) << "no export without a name";
    // Windows compares DLL names without regard to case; the messages give each as written.
    const std::set<std::string> imports = lower_dll_names(pe.imports);
    const std::set<std::string> allowed = lower_dll_names(declared.imports);
    for (const std::string& import : pe.imports)
        if (!allowed.contains(lower_dll_name(import)))
            differs(file + " imports " + import + ", which " + declared.declaration() + " does not declare");
    for (const std::string& import : declared.imports)
        if (!imports.contains(lower_dll_name(import)))
            differs(declared.declaration() + " declares the import " + import + ", which " + file +
                    " does not import");
}

TEST_P(ShippedModule, CarriesItsVersionWithTheDeclaredDescription) {
    const std::optional<std::string> description = checked_version(*open_gau(path), file);
    if (description != declared.file_description)
        differs(
            file + (description ? " has the file description \"" + *description + "\", " : " has none, ") +
            declared.declaration() + " declares the file description \"" + declared.file_description + "\"");
}

// The module carries exactly the bitmaps it declares, each at its declared size, and every bitmap an element
// of its gauges names is one of them.
TEST_P(ShippedModule, CarriesTheDeclaredBitmapsAndEveryBitmapItsElementsName) {
    Host host;
    auto module = support::load_module(host, declared.name, support::Binary::gau);
    std::map<std::int32_t, std::pair<std::int32_t, std::int32_t>> sizes;
    for (const gauges::DeclaredBitmap& bitmap : declared.bitmaps)
        sizes[bitmap.id] = {bitmap.width, bitmap.height};
    const std::vector<std::int32_t> carried = module->image().bitmap_ids();
    for (std::int32_t id : carried)
        if (!sizes.contains(id))
            differs(file + " carries the bitmap " + std::to_string(id) + ", which " + declared.declaration() +
                    " does not declare");
    for (const auto& [id, size] : sizes) {
        if (std::find(carried.begin(), carried.end(), id) == carried.end()) {
            differs(declared.declaration() + " declares the bitmap " + std::to_string(id) + ", which " +
                    file + " does not carry");
            continue;
        }
        const auto bitmap = module->image().load_bitmap(id);
        if (!bitmap)
            differs(file + ": the bitmap " + std::to_string(id) + " does not load");
        else if (std::pair(bitmap->width, bitmap->height) != size)
            differs(file + ": the bitmap " + std::to_string(id) + " is " +
                    size_text(bitmap->width, bitmap->height) + " pixels, " + declared.declaration() +
                    " declares " + size_text(size.first, size.second));
    }
    for (std::size_t g = 0; g < module->gauge_headers().size(); ++g) {
        Gauge gauge = module->gauge(g);
        gauge.install();
        for (const ElementHeader* element : gauge.elements()) {
            if (element->bitmap_id == -1) continue;  // text elements draw no bitmap
            if (!sizes.contains(element->bitmap_id))
                differs("\"" + gauge.title() + "\" names the bitmap " + std::to_string(element->bitmap_id) +
                        ", which " + declared.declaration() + " does not declare");
        }
        gauge.kill();
    }
}

// The gauges of the shipped file are the declared ones, in order, each installed at its declared size in
// pixels (its background's).
TEST_P(ShippedModule, HasTheDeclaredGaugesAtTheDeclaredSizes) {
    Host host;
    auto module = support::load_module(host, declared.name, support::Binary::gau);
    const std::vector<std::string> titles = module->titles();
    if (titles.size() != declared.gauges.size()) {
        differs(file + " has the gauges " + module->quoted_titles() + ", " + declared.declaration() +
                " declares " + std::to_string(declared.gauges.size()));
        return;
    }
    for (std::size_t g = 0; g < titles.size(); ++g) {
        const gauges::DeclaredGauge& expected = declared.gauges[g];
        if (titles[g] != expected.title) {
            differs(declared.declaration() + " declares the gauge \"" + expected.title + "\", which " + file +
                    " does not have (its gauge " + std::to_string(g) + " is \"" + titles[g] + "\")");
            continue;
        }
        Gauge gauge = module->gauge(g);
        gauge.install();
        const auto [width, height] = gauge.size();
        gauge.kill();
        if (width != expected.width || height != expected.height)
            differs("\"" + expected.title + "\" is " + size_text(width, height) + " pixels in " + file +
                    ", " + declared.declaration() + " declares " +
                    size_text(expected.width, expected.height));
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
    EXPECT_EQ(lower_dll_names(pe.imports),
              lower_dll_names(std::set<std::string>{"KERNEL32.dll:CreateFileA", "KERNEL32.dll:GetFileSize",
                                                    "KERNEL32.dll:ReadFile", "KERNEL32.dll:CloseHandle",
                                                    "KERNEL32.dll:GlobalAlloc", "KERNEL32.dll:GlobalFree",
                                                    "WINMM.dll:PlaySoundA"}));
    Multimedia windows(".");
    EXPECT_EQ(checked_version(*open_sound_library(path), "FSSound.dll"),
              "Click sounds for the K80 DME panel (FSSound ordinals 1, 7, 14 only)");
}

}  // namespace
