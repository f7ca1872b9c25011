// What gaugeview tells a panel builder about a gauge's mouse areas: the rows in the listing, the cursor
// over a pixel, the boxes drawn over the picture.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "gaugeview_run.h"
#include "host/render/png.h"
#include "support.h"
#include "tools/programs/gaugeview/gaugeview.h"

namespace {

namespace fs = std::filesystem;

using Result = support::GaugeviewResult;
// The in-process runner from gaugeview_run.h: each call returns the exit status and the text
// written to standard output and standard error, with no child process.
const auto run = support::run_gaugeview;

// Each test runs once for every support::Binary that module_binaries() yields, each instance named
// by binary_name.
class GaugeviewAreas : public ::testing::TestWithParam<support::Binary> {
  protected:
    // The folder name carries the process id, so concurrent test processes get separate folders;
    // SetUp creates it before each test and TearDown removes it with everything in it.
    fs::path scratch = fs::temp_directory_path() / ("gaugeview-areas-" + std::to_string(::getpid()));
    void SetUp() override { fs::create_directories(scratch); }
    void TearDown() override { fs::remove_all(scratch); }

    // The module as the user names it: the shipped file, or the test build with its bitmaps.
    std::vector<std::string> module(const std::string& name) const {
        // A shared object needs its artwork folder passed with --bitmaps; without it gaugeview
        // answers "needs --bitmaps DIR", as the bad-input cases in gaugeview_test show.
        if (GetParam() == support::Binary::gau) return {support::module_gau(name)};
        return {support::module_so(name), "--bitmaps", support::artwork_dir(name)};
    }
    // The module's arguments come first and the test's follow, in the order a user would type
    // them.
    Result run_on(const std::string& name, std::vector<std::string> args) const {
        auto all = module(name);
        all.insert(all.end(), args.begin(), args.end());
        return run(all);
    }
};

TEST_P(GaugeviewAreas, ListingPrintsEveryRowOfEachMouseList) {
    const Result airspeed = run_on("airspeed", {});
    ASSERT_EQ(airspeed.status, 0) << airspeed.err;
    const char* rows[] = {
        "     0  RECT_PARENT      box 0,0 0x0",
        "     1  RECT_CHILD       box 35,255 25x34    CURSOR_DOWN  help 0      MOUSE_LEFT_CLICK | "
        "MOUSE_BIT21",
        "     2  RECT_CHILD       box 60,255 25x34    CURSOR_UP    help 0      MOUSE_LEFT_CLICK | "
        "MOUSE_BIT21",
        "     3  RECT_PARENT_END  box 0,16384 0x0     CURSOR_NONE  help 0      0",
        "     4  RECT_LIST_END    box 0,0 0x0",
    };
    // Each row is searched for on its own, so the padding between columns must match exactly, but
    // the order of the rows is not checked.
    for (const char* row : rows)
        EXPECT_NE(airspeed.out.find(row), std::string::npos) << row << "\n" << airspeed.out;
    EXPECT_NE(airspeed.out.find("handler: steps a value, may repeat"), std::string::npos);

    const Result vertspeed = run_on("vertspeed", {});
    EXPECT_NE(vertspeed.out.find("RECT_PARENT      box 0,0 0x0         CURSOR_NONE  help 41993"),
              std::string::npos)
        << vertspeed.out;
    // A gauge without a mouse list gets one line saying so instead of rows.
    const Result airtemp = run_on("airtemp", {});
    EXPECT_NE(airtemp.out.find("\"WLM K80 Temp gauge\" has no mouse list"), std::string::npos) << airtemp.out;
}

TEST_P(GaugeviewAreas, HoverNamesTheCursorAndHelpIdWithoutWritingAPicture) {
    struct Case {
        const char* module;
        const char* pixel;
        const char* line;
    };
    // Box 1 is 35,255 25x34, so its last pixel is 35+25-1 = 59 and 255+34-1 = 288; both corners
    // reach row 1, so the edges count as inside. Box 2 covers x 60 to 84, so 85,270 is one past it
    // and finds no clickable area.
    const Case cases[] = {
        {"airspeed", "35,255", "at 35,255: CURSOR_DOWN, help id 0, row 1 (a click calls its handler)"},
        {"airspeed", "59,288", "at 59,288: CURSOR_DOWN, help id 0, row 1"},
        {"airspeed", "60,255", "at 60,255: CURSOR_UP, help id 0, row 2"},
        {"airspeed", "85,270", "at 85,270: CURSOR_NONE, help id 0, no clickable area"},
        {"vertspeed", "73,73", "at 73,73: CURSOR_NONE, help id 41993, no clickable area"},
        {"airtemp", "10,10", "at 10,10: CURSOR_NONE, help id 0, no clickable area"},
    };
    // The working folder moves into scratch so that a picture a hover run wrote there would show
    // up in the is_empty check below.
    const fs::path before = fs::current_path();
    fs::current_path(scratch);
    for (const auto& [name, pixel, line] : cases) {
        const Result result = run_on(name, {"--hover", pixel});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find(line), std::string::npos) << name << " " << pixel << ": " << result.out;
    }
    EXPECT_TRUE(fs::is_empty(scratch)) << "a hover alone writes no picture";
    // The loop uses EXPECT and not ASSERT, so this line is reached and later tests start in the
    // folder they had before.
    fs::current_path(before);
    // The gauge is 299 pixels wide, with x from 0 to 298, so x = 299 is one past the edge and the
    // run ends with EXIT_FAILED.
    const Result outside = run_on("airspeed", {"--hover", "299,10"});
    EXPECT_EQ(outside.status, gaugeview::EXIT_FAILED);
    EXPECT_NE(outside.err.find("--hover at 299,10 is outside the gauge, which is 299 x 299 pixels"),
              std::string::npos)
        << outside.err;
}

TEST_P(GaugeviewAreas, AreasOutlineTheChildBoxesAndLeaveTheRestOfThePicture) {
    const std::string plain = (scratch / "plain.png").string();
    const std::string areas = (scratch / "areas.png").string();
    ASSERT_EQ(run_on("airspeed", {"-o", plain}).status, 0);
    ASSERT_EQ(run_on("airspeed", {"--areas", "-o", areas}).status, 0);
    const standin::Picture without = standin::read_png(plain);
    const standin::Picture with = standin::read_png(areas);
    // At x, 35 and 59 are box 1's left and right edges and 60 and 84 are box 2's. Row 288
    // (255+34-1) is the bottom of both boxes. All of these pixels must be cyan.
    const standin::Rgba cyan = {0, 255, 255, 255};
    // The outlines of the two boxes: left, right and bottom edges (the top carries the labels).
    for (auto [x, y] : {std::pair{35, 280}, {59, 280}, {60, 280}, {84, 280}, {40, 288}, {80, 288}})
        EXPECT_EQ(with.at(x, y), cyan) << x << "," << y;
    // 34 and 85 lie one pixel outside the outer edges, 47,275 lies inside box 1, and the rest lie
    // away from any box; all must match the plain picture, so --areas draws outlines and nothing
    // else.
    for (auto [x, y] : {std::pair{150, 150}, {47, 275}, {250, 40}, {34, 280}, {85, 280}})
        EXPECT_EQ(with.at(x, y), without.at(x, y)) << x << "," << y << " is not on an outline";
}

INSTANTIATE_TEST_SUITE_P(Binaries, GaugeviewAreas, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

}  // namespace
