// Every record a module shows the host, as the built module holds it, against the listing checked in beside
// its sources (gauges/<module>/records.golden), for the .gau and for the Linux build of the same sources.
// The golden files are read line by line against each gauge's tables when they change. After a deliberate
// change to a module's records, write them anew from the built .gau and read the difference:
//
//     cmake --build --preset linux32 --target update-records
//     git diff gauges/*/records.golden
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "declared_modules.h"
#include "record_listing.h"
#include "support.h"

namespace {

std::string golden_path(const std::string& module) {
    return std::string(GAUGE_SOURCE_DIR) + "/gauges/" + module + "/records.golden";
}

std::string heading(const std::string& module) {
    return "# The records of " + module +
           ".gau as the host reads them at load, written by records_test from the built\n"
           "# module. Elements are numbered in drawing order, 0 the root; functions in the order this "
           "listing\n"
           "# meets them. Write anew after a deliberate change:\n"
           "#     cmake --build --preset linux32 --target update-records\n\n";
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Where two listings part: the record the first differing line belongs to, that line on each side, and the
// lines that follow it in each.
std::string first_difference(const std::string& golden, const std::string& built) {
    const auto want = lines_of(golden), got = lines_of(built);
    std::size_t line = 0;
    while (line < want.size() && line < got.size() && want[line] == got[line]) ++line;
    std::string record = "the heading";
    for (std::size_t i = 0; i < line && i < want.size(); ++i)
        if (!want[i].empty() && want[i][0] != ' ' && want[i][0] != '#') record = want[i];
    std::ostringstream out;
    out << "first difference at line " << line + 1 << " of the golden file, in " << record << ":\n";
    const auto side = [&](const char* name, const std::vector<std::string>& lines) {
        out << "  " << name << ":";
        if (line >= lines.size()) out << " (ends after line " << lines.size() << ")";
        out << "\n";
        for (std::size_t i = line; i < line + 4 && i < lines.size(); ++i) out << "    " << lines[i] << "\n";
    };
    side("golden", want);
    side("built", got);
    return out.str();
}

using ModuleAndBinary = std::tuple<gauges::DeclaredModule, support::Binary>;

class Records : public ::testing::TestWithParam<ModuleAndBinary> {};

TEST_P(Records, AreThoseOfTheGoldenListing) {
    const auto& [declared, binary] = GetParam();
    standin::Host host;
    standin::Module module(host, support::open_module(declared.name, binary));
    const std::string built = heading(declared.name) + records::listing(host, module);

    const std::string path = golden_path(declared.name);
    if (std::getenv("GAUGE_WRITE_RECORDS") != nullptr && binary == support::Binary::gau) {
        std::ofstream(path, std::ios::binary) << built;
        std::cout << "wrote " << path << "\n";
        return;
    }
    std::ifstream file(path, std::ios::binary);
    ASSERT_TRUE(file) << "no " << path << ": write it with cmake --build --preset linux32 --target "
                      << "update-records, then read it against the gauge's tables";
    const std::string golden{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    EXPECT_TRUE(built == golden) << declared.name << " as " << support::binary_name(binary)
                                 << " differs from " << path << "\n"
                                 << first_difference(golden, built);
}

INSTANTIATE_TEST_SUITE_P(Modules, Records,
                         ::testing::Combine(::testing::ValuesIn(gauges::declared_modules()),
                                            ::testing::ValuesIn(support::module_binaries())),
                         [](const auto& info) {
                             return std::get<0>(info.param).name + "_" +
                                    support::binary_name(std::get<1>(info.param));
                         });

}  // namespace
