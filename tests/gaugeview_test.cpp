// gaugeview as a user meets it, run in-process: the one-line errors for bad input, the listing, and a
// scenario from file to PNGs.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "artwork/bmp_writer.h"
#include "gauges/airtemp/dial.h"
#include "gaugeview_run.h"
#include "host/render/png.h"
#include "support.h"
#include "tools/programs/gaugeview/gaugeview.h"

namespace {

namespace fs = std::filesystem;
using standin::Rgb;

constexpr Rgb BEZEL = {73, 73, 73};
constexpr Rgb SHAFT = {255, 255, 255};
const std::string TITLE = "WLM K80 Temp gauge";

standin::Bitmap two_colour(int width, int height, Rgb colour, bool (*painted)(int x, int y)) {
    standin::Bitmap bitmap{.width = width, .height = height, .bits_per_pixel = 8};
    bitmap.palette[1] = colour;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) bitmap.indices.push_back(painted(x, y) ? 1 : 0);
    return bitmap;
}

using Result = support::GaugeviewResult;

// A scratch folder with the temperature gauge's bitmaps as plain shapes: a bezel-grey background without
// pure black, an all-black (so wholly transparent) face, and a white needle shaft along +x from the pivot.
class Gaugeview : public ::testing::Test {
  protected:
    fs::path scratch = fs::temp_directory_path() / ("gaugeview-test-" + std::to_string(::getpid()));
    fs::path bitmaps = scratch / "bitmaps";
    fs::path output = scratch / "output";
    std::string module = support::module_so("airtemp");

    void SetUp() override {
        fs::create_directories(bitmaps);
        fs::create_directories(output);
        standin::write_bmp_file(two_colour(255, 255, BEZEL, [](int, int) { return true; }), path("4096.bmp"));
        standin::write_bmp_file(two_colour(255, 255, BEZEL, [](int, int) { return false; }),
                                path("12288.bmp"));
        standin::write_bmp_file(
            two_colour(105, 23, SHAFT, [](int x, int y) { return x >= 11 && y >= 9 && y <= 13; }),
            path("8192.bmp"));
    }
    void TearDown() override { fs::remove_all(scratch); }

    std::string path(const std::string& bitmap) const { return (bitmaps / bitmap).string(); }
    std::string write(const std::string& name, const std::string& text) const {
        const std::string file = (scratch / name).string();
        std::ofstream(file) << text;
        return file;
    }
    static Result run(const std::vector<std::string>& args) { return support::run_gaugeview(args); }
};

// A pixel on the needle's shaft when it points at a calibration row, about 70 pixels out from the hub.
std::pair<int, int> shaft_pixel(const gauge::NonlinearityEntry& row) {
    const auto [cx, cy] = airtemp::NEEDLE_POSITION;
    const double along = 70.0 / std::hypot(row.x - cx, row.y - cy);
    return {static_cast<int>(std::lround(cx + along * (row.x - cx))),
            static_cast<int>(std::lround(cy + along * (row.y - cy)))};
}

TEST_F(Gaugeview, BadInputGivesOneLineAndANonZeroStatus) {
    const std::string so = module, folder = bitmaps.string();
    const std::string png = (output / "out.png").string();
    const std::string garbage_gau = write("garbage.gau", "MZ, but nothing of a DLL after it\n");
    const std::string notes = write("notes.txt", "not a module\n");
    const std::string bad_scenario = write("bad.scenario", "set 350=0.1\nwiggle 3\nsnapshot a\n");
    const std::string click_scenario = write("click.scenario", "snapshot before\nupdate\nclick 255,10\n");
    const std::string silent_scenario = write("silent.scenario", "# nothing to see\nupdate 3\n");
    const std::string long_name_scenario =
        write("long.scenario", "update\nsnapshot " + std::string(101, 'a') + "\n");
    const std::string fifo = (scratch / "pipe.gau").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (scratch / "huge.gau").string();
    std::ofstream(huge).close();
    fs::resize_file(huge, 65u << 20);  // sparse: nothing is written
    const std::string no_gauges = support::fixture_so("no_gauges");
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{}, gaugeview::EXIT_USAGE, "no module given"},
        {{"/nonexistent/airtemp.gau"}, gaugeview::EXIT_FAILED, "/nonexistent/airtemp.gau: no such file"},
        {{garbage_gau}, gaugeview::EXIT_FAILED, "garbage.gau is not a gauge module"},
        {{notes}, gaugeview::EXIT_FAILED, "notes.txt is not a gauge module"},
        {{so}, gaugeview::EXIT_USAGE, "needs --bitmaps DIR"},
        {{so, "K80 ASI", "--bitmaps", folder},
         gaugeview::EXIT_FAILED,
         "has no gauge \"K80 ASI\"; its gauges are \"WLM K80 Temp gauge\""},
        {{so, TITLE, "--bitmaps", folder, "--set", "350"}, gaugeview::EXIT_USAGE, "malformed set \"350\""},
        {{so, TITLE, "--bitmaps", folder, "--set", "oat=1"},
         gaugeview::EXIT_USAGE,
         "malformed set \"oat=1\""},
        {{so, TITLE, "--bitmaps", folder, "--set", "350=warm"}, gaugeview::EXIT_USAGE, "malformed set"},
        {{so, TITLE, "--bitmaps", folder, "--set", "0=1"},
         gaugeview::EXIT_USAGE,
         "token number must lie from 1"},
        {{so, TITLE, "--bitmaps", folder, "--set", "99999999999=1"},
         gaugeview::EXIT_USAGE,
         "token number must lie from 1 to 2147483647"},
        {{so, TITLE, "--bitmaps", folder, "--set"}, gaugeview::EXIT_USAGE, "--set needs a value"},
        {{so, TITLE, "--bitmaps", folder, "--var", "oat_on=on"}, gaugeview::EXIT_USAGE, "malformed var"},
        {{so, TITLE, "--bitmaps", folder, "--var", "oat_on=99999999999"},
         gaugeview::EXIT_USAGE,
         "a 32-bit integer, from -2147483648 to 2147483647"},
        {{so, TITLE, "--bitmaps", folder, "--var", "asi1_on=1", "-o", png},
         gaugeview::EXIT_FAILED,
         "registers no named variable \"asi1_on\" (it has \"oat_on\")"},
        {{so, TITLE, "--bitmaps", folder, "--click", "70"}, gaugeview::EXIT_USAGE, "malformed click \"70\""},
        {{so, TITLE, "--bitmaps", folder, "--click", "x"}, gaugeview::EXIT_USAGE, "e.g. 10,20"},
        {{so, TITLE, "--bitmaps", folder, "--click", "255,10", "-o", png},
         gaugeview::EXIT_FAILED,
         "the click at 255,10 is outside the gauge, which is 255 x 255 pixels (x from 0 to 254, y from 0 to "
         "254)"},
        {{so, TITLE, "--bitmaps", folder, "--click", "10,-1", "-o", png},
         gaugeview::EXIT_FAILED,
         "the click at 10,-1 is outside the gauge"},
        {{so, TITLE, "--bitmaps", folder, "--updates", "-1"},
         gaugeview::EXIT_USAGE,
         "--updates takes a whole number from 0 to"},
        {{so, TITLE, "--bitmaps", folder, "--zoom", "2"}, gaugeview::EXIT_USAGE, "unknown option --zoom"},
        {{so, TITLE, "--bitmaps", folder, "--nite"},
         gaugeview::EXIT_USAGE,
         "unknown option --nite (did you mean --night?)"},
        {{so, TITLE, "--bitmaps", folder, "-o", ""}, gaugeview::EXIT_USAGE, "-o needs a file name"},
        {{so, TITLE, "--bitmaps", folder, "-o", folder},
         gaugeview::EXIT_FAILED,
         "cannot write " + folder + ": it is a folder"},
        {{so, TITLE, "--bitmaps", folder, "-o", "/nonexistent/oat.png"},
         gaugeview::EXIT_FAILED,
         "cannot write /nonexistent/oat.png: there is no folder /nonexistent"},
        {{so, TITLE, "--bitmaps", folder, "-o", "/dev/full"},
         gaugeview::EXIT_FAILED,
         "cannot write /dev/full: No space left on device"},
        {{fifo}, gaugeview::EXIT_FAILED, "pipe.gau is a FIFO, not a file"},
        {{huge}, gaugeview::EXIT_FAILED, "huge.gau is 68157440 bytes, far more than any file this reads"},
        {{no_gauges, "--bitmaps", folder, "-o", png}, gaugeview::EXIT_FAILED, "no_gauges.so has no gauges"},
        {{so, TITLE, "--bitmaps", folder, "--scenario", folder},
         gaugeview::EXIT_FAILED,
         "is a folder, not a scenario file"},
        {{so, TITLE, "--bitmaps", folder, "--scenario", fifo},
         gaugeview::EXIT_FAILED,
         "pipe.gau is a FIFO, not a file"},
        {{so, TITLE, "--bitmaps", folder, "--scenario", long_name_scenario, "-o", output.string()},
         gaugeview::EXIT_USAGE,
         "long.scenario:2: snapshot name \"aaaa"},
        {{so, TITLE, "--bitmaps", folder, "--scenario", "/nonexistent/a.scenario"},
         gaugeview::EXIT_FAILED,
         "/nonexistent/a.scenario: no such scenario file"},
        {{so, TITLE, "--bitmaps", folder, "--scenario", bad_scenario, "-o", output.string()},
         gaugeview::EXIT_USAGE,
         "bad.scenario:2: unknown command \"wiggle\""},
        {{so, TITLE, "--bitmaps", folder, "--scenario", click_scenario, "-o", output.string()},
         gaugeview::EXIT_FAILED,
         "click.scenario:3: the click at 255,10 is outside the gauge"},
        {{so, TITLE, "--bitmaps", folder, "--scenario", silent_scenario},
         gaugeview::EXIT_USAGE,
         "takes no snapshot"},
        {{so, TITLE, "--bitmaps", folder, "--scenario", bad_scenario, "--set", "350=1"},
         gaugeview::EXIT_USAGE,
         "--scenario runs its own steps"},
    };
    for (const Case& c : cases) {
        std::string command;
        for (const std::string& arg : c.args) command += " " + arg;
        const Result result = run(c.args);
        EXPECT_EQ(result.status, c.status) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_TRUE(result.err.starts_with("gaugeview: ")) << command << "\n" << result.err;
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << command << "\n" << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << command << "\n" << result.err;
        EXPECT_TRUE(fs::is_empty(output)) << command << ": an error left files behind";
    }
}

TEST_F(Gaugeview, ListsTheGaugesAndTheBitmapsTheyDraw) {
    const Result result = run({module, "--bitmaps", bitmaps.string()});
    EXPECT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    EXPECT_EQ(result.err, "");
    for (const char* line :
         {"1 gauge\n", "\"WLM K80 Temp gauge\": header version 610, 255 x 255 pixels (57 mm wide)",
          " 4096  255 x 255", " 8192  105 x 23", "2 needles", "12288  255 x 255", "2 icons"})
        EXPECT_NE(result.out.find(line), std::string::npos) << "no \"" << line << "\" in\n" << result.out;
}

TEST_F(Gaugeview, ListsEveryBitmapTheModuleCarriesAndItsVersion) {
    // A bitmap no element draws is listed too, and so is one an element names but the module lacks; the
    // columns stay apart however long a cell is.
    fs::copy_file(bitmaps / "8192.bmp", bitmaps / "9999.bmp");
    fs::remove(bitmaps / "12288.bmp");
    const Result listed = run({module, "--bitmaps", bitmaps.string()});
    EXPECT_EQ(listed.status, gaugeview::EXIT_OK) << listed.err;
    for (
        const char* line :
        {R"(\n +9999  105 x 23, 8 bits {2,}drawn by no element\n)",
         R"(\n +12288  missing from the module {2,}2 icons\n)",
         R"(\n"WLM K80 Temp gauge": its mouse list is unknown, as the gauge does not install: .*no bitmap 12288\n)"})
        EXPECT_TRUE(std::regex_search(listed.out, std::regex(line))) << line << " in\n" << listed.out;

    const Result shipped = run({support::module_gau("airtemp")});
    EXPECT_EQ(shipped.status, gaugeview::EXIT_OK) << shipped.err;
    EXPECT_NE(shipped.out.find("version 1.0.0.0, \"Flight Simulator 98 Gauge\"\n"), std::string::npos)
        << shipped.out;
}

TEST_F(Gaugeview, AModuleWithoutGaugesIsListedAsSuch) {
    const Result listed = run({support::fixture_so("no_gauges"), "--bitmaps", bitmaps.string()});
    EXPECT_EQ(listed.status, gaugeview::EXIT_OK) << listed.err;
    EXPECT_NE(listed.out.find("no_gauges.so: no gauges (the module's gauge_table is empty)\n"),
              std::string::npos)
        << listed.out;
}

TEST_F(Gaugeview, RendersOneStateFromTheCommandLine) {
    const std::string png = (output / "warm.png").string();
    const Result result = run(
        {module, TITLE, "--bitmaps", bitmaps.string(), "--set", "350=0.234375", "--updates", "2", "-o", png});
    ASSERT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    EXPECT_EQ(result.out, "wrote " + png + " (255 x 255)\n");
    const standin::Picture picture = standin::read_png(png);
    const auto [x, y] = shaft_pixel(airtemp::temperature_scale[12]);
    EXPECT_EQ(picture.at(x, y), standin::opaque(SHAFT)) << "the needle at +60";
}

TEST_F(Gaugeview, ScenarioWritesAPictureOfEveryStateItSnapshots) {
    // Written as an editor on Windows saves it, with a byte-order mark first.
    const std::string scenario =
        write("cold-warm-lit.scenario",
              "\xEF\xBB\xBF# The needle at both ends of the scale, then lit at night.\n"
              "set 350=-0.234375\n"
              "update\n"
              "snapshot cold\n"
              "\n"
              "set 350=0.234375   # +60 degrees\n"
              "update 2\n"
              "snapshot warm\n"
              "light night\n"
              "var oat_on=1\n"
              "update\n"
              "snapshot lit-at-night\n");
    const Result result =
        run({module, TITLE, "--bitmaps", bitmaps.string(), "--scenario", scenario, "-o", output.string()});
    ASSERT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    EXPECT_EQ(result.err, "");
    const auto cold_end = shaft_pixel(airtemp::temperature_scale[0]);
    const auto warm_end = shaft_pixel(airtemp::temperature_scale[12]);
    const standin::Rgba dimmed_bezel = standin::opaque({22, 22, 22});  // 73 at 0.3 of its brightness
    struct Expected {
        std::string snapshot;
        standin::Rgba at_cold_end, at_warm_end, at_corner;
    };
    const Expected expected[] = {
        {"cold", standin::opaque(SHAFT), standin::opaque(BEZEL), standin::opaque(BEZEL)},
        {"warm", standin::opaque(BEZEL), standin::opaque(SHAFT), standin::opaque(BEZEL)},
        {"lit-at-night", dimmed_bezel, standin::opaque(SHAFT), dimmed_bezel},
    };
    for (const Expected& e : expected) {
        const std::string png = (output / (e.snapshot + ".png")).string();
        EXPECT_NE(result.out.find("wrote " + png + " (255 x 255)\n"), std::string::npos) << result.out;
        ASSERT_TRUE(fs::exists(png)) << png;
        const standin::Picture picture = standin::read_png(png);
        ASSERT_EQ(picture.width, 255) << png;
        ASSERT_EQ(picture.height, 255) << png;
        EXPECT_EQ(picture.at(cold_end.first, cold_end.second), e.at_cold_end)
            << e.snapshot << " at the cold end";
        EXPECT_EQ(picture.at(warm_end.first, warm_end.second), e.at_warm_end)
            << e.snapshot << " at the warm end";
        EXPECT_EQ(picture.at(2, 2), e.at_corner) << e.snapshot << " in the corner";
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 3);
}

// A DME's self-test runs in a scenario because the host's ticks move on with the updates; each click says
// whether the gauge's click sound played, and the key events a gauge sends are listed by snapshot.
TEST_F(Gaugeview, ScenarioDrivesTheDmeThroughTicksClicksAndKeyEvents) {
    const std::string dme = support::module_so("dmepanel");
    const std::string art = support::artwork_dir("dmepanel");
    const std::string test = write("test.scenario",
                                   "set 773=1\n"
                                   "click 150,160\n"
                                   "click 181,41\n"
                                   "update 18\n"
                                   "snapshot eighteenth-tick\n"
                                   "update\n"
                                   "snapshot nineteenth-tick\n");
    const Result result = run({dme, "dme1", "--bitmaps", art, "--scenario", test, "-o", output.string()});
    ASSERT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    EXPECT_NE(result.out.find("test.scenario:2: click 150,160: the click sound played\n"), std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("test.scenario:3: click 181,41: no click sound\n"), std::string::npos)
        << result.out;
    // The pressed TEST button shows up to the update at the click's tick + 18, which starts the eights.
    const standin::Rgba pressed = standin::opaque({189, 45, 45});
    EXPECT_EQ(standin::read_png((output / "eighteenth-tick.png").string()).at(181, 40), pressed);
    EXPECT_NE(standin::read_png((output / "nineteenth-tick.png").string()).at(181, 40), pressed);

    const std::string audio = write("audio.scenario",
                                    "update 2\n"
                                    "snapshot off\n"
                                    "click 8,15\n"
                                    "click 24,15\n"
                                    "update 3\n"
                                    "snapshot on\n");
    const Result switched =
        run({dme, "dme2vol", "--bitmaps", art, "--scenario", audio, "-o", output.string()});
    ASSERT_EQ(switched.status, gaugeview::EXIT_OK) << switched.err;
    for (const char* line : {"audio.scenario:2: key events before snapshot off: 65835 (value 0) x 2\n",
                             "audio.scenario:3: click 8,15: no click sound\n",
                             "audio.scenario:4: click 24,15: the click sound played\n",
                             "audio.scenario:6: key events before snapshot on: none\n"})
        EXPECT_NE(switched.out.find(line), std::string::npos) << "no \"" << line << "\" in\n" << switched.out;
}

}  // namespace
