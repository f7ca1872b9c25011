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

// The grey of background bitmap 4096, used to check pixels the needle does not cover.
constexpr Rgb BEZEL = {73, 73, 73};
// The colour of the needle bar in bitmap 8192; a pixel of this colour marks where the needle lies.
constexpr Rgb SHAFT = {255, 255, 255};
// The only gauge title the airtemp module carries, as the listing test expects it.
const std::string TITLE = "WLM K80 Temp gauge";

// Builds an 8-bit bitmap whose index is 1 where painted returns true, showing colour, and 0
// elsewhere, keeping palette entry 0 as Bitmap starts it. Indices are pushed row after row with x
// running fastest, width * height of them in all.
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
    // The name carries the process id, so parallel runs of the suite do not share files; TearDown
    // removes the whole folder after each test.
    fs::path scratch = fs::temp_directory_path() / ("gaugeview-test-" + std::to_string(::getpid()));
    fs::path bitmaps = scratch / "bitmaps";
    fs::path output = scratch / "output";
    // The test build of airtemp; as a shared object it needs --bitmaps, so most runs below pass
    // the bitmaps folder.
    std::string module = support::module_so("airtemp");

    // Bitmap 4096 is painted everywhere and 12288 nowhere. 8192 is a 105 x 23 picture whose bar
    // runs from x 11 to 104 and y 9 to 13, five rows tall. The file names are the bitmap ids that
    // the listing prints.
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
    // The temporary ofstream is closed at the end of the statement, so the file is complete before
    // its path is returned.
    std::string write(const std::string& name, const std::string& text) const {
        const std::string file = (scratch / name).string();
        std::ofstream(file) << text;
        return file;
    }
    // Static, so a test can call it like a free function; gaugeview runs in this process and
    // nothing is spawned.
    static Result run(const std::vector<std::string>& args) { return support::run_gaugeview(args); }
};

// A pixel on the needle's shaft when it points at a calibration row, about 70 pixels out from the hub.
std::pair<int, int> shaft_pixel(const gauge::NonlinearityEntry& row) {
    // along scales the line from the hub to the row's point down to 70 pixels. For example, a row
    // 140 pixels right of the hub gives along = 0.5 and a pixel 70 pixels right of the hub. A row
    // placed on the hub itself would divide by zero, so rows must lie away from it.
    const auto [cx, cy] = airtemp::NEEDLE_POSITION;
    const double along = 70.0 / std::hypot(row.x - cx, row.y - cy);
    // lround picks the nearest whole pixel, since the picture is read at integer coordinates.
    return {static_cast<int>(std::lround(cx + along * (row.x - cx))),
            static_cast<int>(std::lround(cy + along * (row.y - cy)))};
}

TEST_F(Gaugeview, BadInputGivesOneLineAndANonZeroStatus) {
    const std::string so = module, folder = bitmaps.string();
    const std::string png = (output / "out.png").string();
    // The file starts with MZ, the first bytes of a DOS or PE executable, but holds nothing more
    // of one, so the check cannot stop at those two bytes.
    const std::string garbage_gau = write("garbage.gau", "MZ, but nothing of a DLL after it\n");
    const std::string notes = write("notes.txt", "not a module\n");
    const std::string bad_scenario = write("bad.scenario", "set 350=0.1\nwiggle 3\nsnapshot a\n");
    const std::string click_scenario = write("click.scenario", "snapshot before\nupdate\nclick 255,10\n");
    // Only a comment and updates: a scenario that takes no snapshot is a usage error.
    const std::string silent_scenario = write("silent.scenario", "# nothing to see\nupdate 3\n");
    const std::string long_name_scenario =
        write("long.scenario", "update\nsnapshot " + std::string(101, 'a') + "\n");
    const std::string fifo = (scratch / "pipe.gau").string();
    // A FIFO must be refused by its type, because opening one for reading would wait for a writer
    // that never comes.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string huge = (scratch / "huge.gau").string();
    std::ofstream(huge).close();
    // 65 << 20 is 68157440 bytes, the size the error names, so the file is refused by its size
    // alone.
    fs::resize_file(huge, 65u << 20);  // sparse: nothing is written
    const std::string no_gauges = support::fixture_so("no_gauges");
    // A picture whose name ends in .png, written to a device that is always full.
    const std::string full = (scratch / "full.png").string();
    // Writes to /dev/full fail with ENOSPC, so the expected text is the system's message for that
    // error.
    fs::create_symlink("/dev/full", full);
    const std::string folder_png = (scratch / "folder.png").string();
    // A folder whose name ends in .png, so the suffix check passes and only the folder check can
    // refuse it.
    fs::create_directory(folder_png);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string says;
    };
    // The 0=1 and 99999999999=1 cases bound token numbers to 1 through 2147483647, and 99999999999
    // for --var is past the 32-bit range. A name where a number belongs, as in oat_on=1 for --set,
    // is malformed. An unknown option close to a known one gets a suggestion, as --nite gets
    // --night.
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
        {{so, TITLE, "--bitmaps", folder, "-o", folder_png},
         gaugeview::EXIT_FAILED,
         "cannot write " + folder_png + ": it is a folder"},
        {{so, TITLE, "--bitmaps", folder, "-o", "/nonexistent/oat.png"},
         gaugeview::EXIT_FAILED,
         "cannot write /nonexistent/oat.png: there is no folder /nonexistent"},
        {{so, TITLE, "--bitmaps", folder, "-o", full},
         gaugeview::EXIT_FAILED,
         "cannot write " + full + ": No space left on device"},
        {{so, TITLE, "--bitmaps", folder, "-o", "oat.jpg"},
         gaugeview::EXIT_USAGE,
         "-o oat.jpg: the picture is written as PNG, so its name must end in .png"},
        {{so, TITLE, "--bitmaps", folder, "--hover", "a,b"},
         gaugeview::EXIT_USAGE,
         "malformed hover \"a,b\""},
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
    // Each case must end with its status, print nothing on standard output, put one line with the
    // "gaugeview: " prefix and its phrase on standard error, and leave the output folder empty.
    for (const Case& c : cases) {
        std::string command;
        // Built only to name the failing case in messages; arguments that contain spaces are not
        // quoted.
        for (const std::string& arg : c.args) command += " " + arg;
        const Result result = run(c.args);
        EXPECT_EQ(result.status, c.status) << command;
        EXPECT_EQ(result.out, "") << command;
        EXPECT_TRUE(result.err.starts_with("gaugeview: ")) << command << "\n" << result.err;
        // Counting newlines pins the message to exactly one line: it must end in a newline, and no
        // second line may follow.
        EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << command << "\n" << result.err;
        EXPECT_NE(result.err.find(c.says), std::string::npos) << command << "\n" << result.err;
        EXPECT_TRUE(fs::is_empty(output)) << command << ": an error left files behind";
    }
}

TEST_F(Gaugeview, ListsTheGaugesAndTheBitmapsTheyDraw) {
    // With no gauge title and no -o, gaugeview prints a listing instead of drawing.
    const Result result = run({module, "--bitmaps", bitmaps.string()});
    EXPECT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    EXPECT_EQ(result.err, "");
    // The sizes 255 x 255 and 105 x 23 are the ones SetUp gave bitmaps 4096, 12288 and 8192.
    for (const char* line :
         {"1 gauge\n", "\"WLM K80 Temp gauge\": header version 610, 255 x 255 pixels (57 mm wide)",
          " 4096  255 x 255", " 8192  105 x 23", "2 needles", "12288  255 x 255", "2 icons"})
        EXPECT_NE(result.out.find(line), std::string::npos) << "no \"" << line << "\" in\n" << result.out;
}

TEST_F(Gaugeview, ListsEveryBitmapTheModuleCarriesAndItsVersion) {
    // A bitmap no element draws is listed too, and so is one an element names but the module lacks; the
    // columns stay apart however long a cell is.
    fs::copy_file(bitmaps / "8192.bmp", bitmaps / "9999.bmp");
    // The copy makes 9999 a bitmap no element draws, and removing 12288 leaves a bitmap that an
    // element names but the module lacks, so the gauge no longer installs.
    fs::remove(bitmaps / "12288.bmp");
    const Result listed = run({module, "--bitmaps", bitmaps.string()});
    EXPECT_EQ(listed.status, gaugeview::EXIT_OK) << listed.err;
    // Each pattern has a newline at both ends, so it must match a whole line; {2,} requires two or
    // more spaces between cells.
    for (
        const char* line :
        {R"(\n +9999  105 x 23, 8 bits {2,}drawn by no element\n)",
         R"(\n +12288  missing from the module {2,}2 icons\n)",
         R"(\n"WLM K80 Temp gauge": its mouse list is unknown, as the gauge does not install: .*no bitmap 12288\n)"})
        EXPECT_TRUE(std::regex_search(listed.out, std::regex(line))) << line << " in\n" << listed.out;

    // The shipped .gau is given without --bitmaps and carries a version resource, so the version
    // line must appear in its listing.
    const Result shipped = run({support::module_gau("airtemp")});
    EXPECT_EQ(shipped.status, gaugeview::EXIT_OK) << shipped.err;
    EXPECT_NE(shipped.out.find("version 1.0.0.0, \"Flight Simulator 98 Gauge\"\n"), std::string::npos)
        << shipped.out;
}

TEST_F(Gaugeview, AModuleWithoutGaugesIsListedAsSuch) {
    // An empty gauge_table lists with status OK, while drawing it with -o fails with "has no
    // gauges", as the bad-input cases show.
    const Result listed = run({support::fixture_so("no_gauges"), "--bitmaps", bitmaps.string()});
    EXPECT_EQ(listed.status, gaugeview::EXIT_OK) << listed.err;
    EXPECT_NE(listed.out.find("no_gauges.so: no gauges (the module's gauge_table is empty)\n"),
              std::string::npos)
        << listed.out;
}

TEST_F(Gaugeview, RendersOneStateFromTheCommandLine) {
    const std::string png = (output / "warm.png").string();
    // 0.234375 is the value the scenario test notes as +60 degrees, and the check below uses
    // calibration row 12 for it.
    const Result result = run(
        {module, TITLE, "--bitmaps", bitmaps.string(), "--set", "350=0.234375", "--updates", "2", "-o", png});
    ASSERT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    // Success prints exactly one line, naming the file and its size, and nothing else.
    EXPECT_EQ(result.out, "wrote " + png + " (255 x 255)\n");
    const standin::Picture picture = standin::read_png(png);
    // The pixel 70 out from the hub toward row 12 must be the white bar, which shows the needle
    // points there.
    const auto [x, y] = shaft_pixel(airtemp::temperature_scale[12]);
    EXPECT_EQ(picture.at(x, y), standin::opaque(SHAFT)) << "the needle at +60";
}

// The scenario starts with a byte-order mark and mixes a full-line comment, a blank line and a
// trailing comment; gaugeview must skip all of them.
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
    // Rows 0 and 12 are the two ends of the scale; the cold snapshot sets the negative of the warm
    // value.
    const auto cold_end = shaft_pixel(airtemp::temperature_scale[0]);
    const auto warm_end = shaft_pixel(airtemp::temperature_scale[12]);
    const standin::Rgba dimmed_bezel = standin::opaque({22, 22, 22});  // 73 at 0.3 of its brightness
    struct Expected {
        std::string snapshot;
        standin::Rgba at_cold_end, at_warm_end, at_corner;
    };
    // The face bitmap is wholly transparent, so away from the needle the bezel shows. In
    // lit-at-night the bezel dims, while the shaft at the warm end stays full white after var
    // oat_on=1.
    const Expected expected[] = {
        {"cold", standin::opaque(SHAFT), standin::opaque(BEZEL), standin::opaque(BEZEL)},
        {"warm", standin::opaque(BEZEL), standin::opaque(SHAFT), standin::opaque(BEZEL)},
        {"lit-at-night", dimmed_bezel, standin::opaque(SHAFT), dimmed_bezel},
    };
    for (const Expected& e : expected) {
        const std::string png = (output / (e.snapshot + ".png")).string();
        // Each snapshot writes NAME.png into the -o folder and reports it on a line of its own.
        EXPECT_NE(result.out.find("wrote " + png + " (255 x 255)\n"), std::string::npos) << result.out;
        ASSERT_TRUE(fs::exists(png)) << png;
        const standin::Picture picture = standin::read_png(png);
        ASSERT_EQ(picture.width, 255) << png;
        ASSERT_EQ(picture.height, 255) << png;
        EXPECT_EQ(picture.at(cold_end.first, cold_end.second), e.at_cold_end)
            << e.snapshot << " at the cold end";
        EXPECT_EQ(picture.at(warm_end.first, warm_end.second), e.at_warm_end)
            << e.snapshot << " at the warm end";
        // Pixel 2,2 lies beyond the needle's reach, so it shows only the bezel.
        EXPECT_EQ(picture.at(2, 2), e.at_corner) << e.snapshot << " in the corner";
    }
    // Three files, one per snapshot; nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(output), fs::directory_iterator()), 3);
}

// A DME's self-test runs in a scenario because the host's ticks move on with the updates; each click says
// whether the gauge's click sound played where the gauge asked for one, and each update step the key events
// the gauge sent.
TEST_F(Gaugeview, ScenarioDrivesTheDmeThroughTicksClicksAndKeyEvents) {
    const std::string dme = support::module_so("dmepanel");
    const std::string art = support::artwork_dir("dmepanel");
    const std::string root = support::simulator_folder();
    // Two clicks on the same tick, then 18 updates and one more; the TEST button's look is read at
    // 181,40 in each snapshot.
    const std::string test = write("test.scenario",
                                   "set 773=1\n"
                                   "click 150,160\n"
                                   "click 181,41\n"
                                   "update 18\n"
                                   "snapshot eighteenth-tick\n"
                                   "update\n"
                                   "snapshot nineteenth-tick\n");
    // --root names the simulator folder in which the gauge's sound file is looked up.
    const Result result =
        run({dme, "dme1", "--bitmaps", art, "--root", root, "--scenario", test, "-o", output.string()});
    ASSERT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    EXPECT_NE(result.out.find("test.scenario:2: click 150,160: the click sound played\n"), std::string::npos)
        << result.out;
    // The TEST button plays no click, and the line says nothing of one.
    EXPECT_NE(result.out.find("test.scenario:3: click 181,41\n"), std::string::npos) << result.out;
    // The pressed TEST button shows up to the update at the click's tick + 18, which starts the eights.
    const standin::Rgba pressed = standin::opaque({189, 45, 45});
    EXPECT_EQ(standin::read_png((output / "eighteenth-tick.png").string()).at(181, 40), pressed);
    EXPECT_NE(standin::read_png((output / "nineteenth-tick.png").string()).at(181, 40), pressed);

    // Clicks at 8,15 and 24,15 on dme2vol, with snapshots named off before them and on after them.
    const std::string audio = write("audio.scenario",
                                    "update 2\n"
                                    "snapshot off\n"
                                    "click 8,15\n"
                                    "click 24,15\n"
                                    "update 3\n"
                                    "snapshot on\n"
                                    "click 8,15\n"
                                    "update\n");
    const Result switched =
        run({dme, "dme2vol", "--bitmaps", art, "--root", root, "--scenario", audio, "-o", output.string()});
    ASSERT_EQ(switched.status, gaugeview::EXIT_OK) << switched.err;
    const std::string wrote = "wrote " + (output / "off.png").string() + " (31 x 31)\n";
    EXPECT_EQ(switched.out, audio + ":1: updates 1 to 2: key events 65835 (value 0) x 2\n" + wrote + audio +
                                ":3: click 8,15\n" + audio + ":4: click 24,15: the click sound played\n" +
                                "wrote " + (output / "on.png").string() + " (31 x 31)\n" + audio +
                                ":7: click 8,15: the click sound played\n" + audio +
                                ":8: update 6: key events 65835 (value 0) x 1\n");
}

// The stand-in for the sound library reads the WAV file a gauge names from the simulator's folder, as
// Windows finds it, and a click says the sound played only when that file is a sound that plays.
TEST_F(Gaugeview, TheClickSoundPlaysOnlyFromAWaveFileThatPlays) {
    const std::string dme = support::module_so("dmepanel");
    const std::string art = support::artwork_dir("dmepanel");
    // Read from the shipped simulator folder; its bytes are the good WAV that the cases copy and
    // cut short.
    const fs::path click = fs::path(support::simulator_folder()) / "Sound" / "K80tinytog.wav";
    std::ifstream shipped(click, std::ios::binary);
    const std::string wave{std::istreambuf_iterator<char>(shipped), {}};
    ASSERT_GT(wave.size(), 100u) << click;
    struct Case {
        std::string what, file, content;  // the file under the case's folder, and its bytes
        std::string says;                 // "" for a sound that played
    };
    // The second case gives the file name in other letter case and still plays, as Windows matches
    // file names regardless of case. The cut copies are checked against the length the RIFF header
    // counts.
    const Case cases[] = {
        {"the shipped click", "Sound/K80tinytog.wav", wave, ""},
        {"the click in other letters", "sound/k80TINYTOG.WAV", wave, ""},
        {"no sound folder", "", "", "there is no file Sound\\K80tinytog.wav in FOLDER"},
        {"a text file", "Sound/K80tinytog.wav", "click\n",
         "FOLDER/Sound/K80tinytog.wav does not play: it is not a WAV file (no RIFF WAVE header)"},
        {"the click cut short", "Sound/K80tinytog.wav", wave.substr(0, 100),
         "FOLDER/Sound/K80tinytog.wav does not play: it is cut short: its header counts " +
             std::to_string(wave.size()) + " bytes, the file has 100"},
        {"the click without samples", "Sound/K80tinytog.wav", wave.substr(0, 36),
         "FOLDER/Sound/K80tinytog.wav does not play: it is cut short"},
    };
    // Each case gets its own simulator-N folder, so no case sees a file from another.
    int number = 0;
    for (const Case& c : cases) {
        const fs::path folder = scratch / ("simulator-" + std::to_string(++number));
        fs::create_directories(folder);
        // An empty file name leaves the folder without even a Sound subfolder.
        if (!c.file.empty()) {
            fs::create_directories((folder / c.file).parent_path());
            std::ofstream(folder / c.file, std::ios::binary) << c.content;
        }
        const std::string png = (output / "switch.png").string();
        const Result result = run({dme, "dme1vol", "--bitmaps", art, "--root", folder.string(), "--click",
                                   "24,15", "--updates", "0", "-o", png});
        ASSERT_EQ(result.status, gaugeview::EXIT_OK) << c.what << "\n" << result.err;
        std::string says = c.says;
        // The case's folder path replaces the text FOLDER, which is 6 characters long.
        if (const auto at = says.find("FOLDER"); at != std::string::npos)
            says.replace(at, 6, folder.string());
        // A sound that does not load gives a note and not an error: the run still ends OK, and the
        // note opens the output.
        const std::string expected =
            c.says.empty() ? "click 24,15: the click sound played\n"
                           : "note: the gauge's sound \"Sound\\K80tinytog.wav\" did not load: " + says;
        EXPECT_TRUE(result.out.starts_with(expected)) << c.what << "\n" << result.out;
        if (!c.says.empty()) {
            // After the note, the click line has no sound clause and the line for the written
            // picture follows it directly.
            EXPECT_NE(result.out.find("\nclick 24,15\nwrote"), std::string::npos) << c.what << "\n"
                                                                                  << result.out;
        }
        // Every case writes to the same output name, so each case's picture is removed before the
        // next case writes it.
        fs::remove(png);
    }

    // A gauge that asks for no sound: its clicks say nothing of one.
    const Result asi =
        run({support::module_so("airspeed"), "K80 ASI", "--bitmaps", support::artwork_dir("airspeed"),
             "--click", "45,270", "-o", (output / "asi.png").string()});
    ASSERT_EQ(asi.status, gaugeview::EXIT_OK) << asi.err;
    EXPECT_TRUE(asi.out.starts_with("click 45,270\n")) << asi.out;
}

// A host variable set that the gauge never reads is warned of, naming those it read; the run ends well.
TEST_F(Gaugeview, ASetVariableTheGaugeNeverReadsIsWarnedOf) {
    const std::string png = (output / "oat.png").string();
    const std::string scenario = write("unread.scenario",
                                       "set 350=0.1\n"
                                       "set 99999=5\n"
                                       "update\n"
                                       "snapshot warm\n");
    struct Case {
        std::vector<std::string> steps;
        std::string err;
    };
    // Warnings come in ascending token order, 1 before 2, whatever order --set gave them; with
    // --updates 0 the gauge read nothing, so the warning says "none".
    const Case cases[] = {
        {{"--set", "350=0.1"}, ""},
        {{"--set", "99999=5", "--set", "350=0.1"},
         "gaugeview: warning: --set 99999=5: the gauge read no host variable 99999 in this run; it read "
         "350\n"},
        {{"--set", "2=1.5", "--set", "1=7", "--updates", "0"},
         "gaugeview: warning: --set 1=7: the gauge read no host variable 1 in this run; it read none\n"
         "gaugeview: warning: --set 2=1.5: the gauge read no host variable 2 in this run; it read none\n"},
        {{"--scenario", scenario},
         scenario +
             ":2: warning: set 99999=5: the gauge read no host variable 99999 in this run; it read 350\n"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = {module, TITLE, "--bitmaps", bitmaps.string()};
        args.insert(args.end(), c.steps.begin(), c.steps.end());
        // A scenario writes into the output folder, while a single state writes to one PNG file.
        args.insert(args.end(), {"-o", c.steps.front() == "--scenario" ? output.string() : png});
        const Result result = run(args);
        // steps[1] is the value after the first option, which is enough to name the case.
        EXPECT_EQ(result.status, gaugeview::EXIT_OK) << c.steps[1] << "\n" << result.err;
        // The warnings go to standard error while the status stays EXIT_OK.
        EXPECT_EQ(result.err, c.err) << c.steps[1];
    }
}

}  // namespace
