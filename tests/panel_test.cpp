// The panel workbench's worker side: reading a panel configuration, and running the placed gauges from the
// shipped .gau files together as the simulator runs them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "gaugeview_run.h"
#include "host/render/render.h"
#include "tools/programs/gaugeview/panel.h"
#include "tools/programs/gaugeview/panel_config.h"
#include "tools/programs/gaugeview/worker.h"

namespace {

namespace fs = std::filesystem;
using gaugeview::Panel;
using gaugeview::PanelConfig;
using gaugeview::PanelReport;
using gaugeview::parse_panel_config;

std::string read_text(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

const std::string SAMPLE_PANEL = read_text(fs::path(GAUGE_SOURCE_DIR) / "tests/panels/k80-panel.cfg");

// ---- the configuration ----

TEST(PanelConfig, ReadsWindowsAndGaugeLines) {
    const PanelConfig config = parse_panel_config(
        "// a comment\r\n"
        "[Window Titles]\r\n"
        "Window00=Main panel\r\n"
        "window01=Radio stack\r\n"
        "\r\n"
        "[WINDOW00]\r\n"
        "file=panel.bmp\r\n"
        "size_mm=640\r\n"
        "gauge00=airspeed!K80 ASI, 10, 20\r\n"
        "Gauge01 = airtemp ! WLM K80 Temp gauge , -5 , +7 , 120   // smaller\r\n"
        "; gauge02=vertspeed!WLM K80 VSI, 0, 0\r\n"
        "[Window01]\r\n"
        "gauge00=dmepanel!dme1, 1, 2, 30, 40\r\n"
        "[Window02]\r\n"
        "gauge00=weatherradar, 3, 4\r\n"
        "[Vcockpit01]\r\n"
        "gauge00=airspeed!K80 ASI, 0, 0\r\n");
    EXPECT_TRUE(config.errors.empty());
    ASSERT_EQ(config.windows.size(), 3u);
    EXPECT_EQ(config.windows[0].id, "00");
    EXPECT_EQ(config.windows[0].title, "Main panel");
    EXPECT_EQ(config.windows[1].title, "Radio stack");
    EXPECT_EQ(config.windows[2].title, "Window02");

    struct Expected {
        int line;
        const char* window;
        const char* module;
        const char* title;
        int x, y;
        std::optional<int> width, height;
    };
    const Expected expected[] = {
        {9, "00", "airspeed", "K80 ASI", 10, 20, {}, {}},
        {10, "00", "airtemp", "WLM K80 Temp gauge", -5, 7, 120, {}},
        {13, "01", "dmepanel", "dme1", 1, 2, 30, 40},
        {15, "02", "weatherradar", "", 3, 4, {}, {}},
    };
    ASSERT_EQ(config.placements.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const auto& placed = config.placements[i];
        const Expected& want = expected[i];
        EXPECT_EQ(placed.line, want.line) << "placement " << i;
        EXPECT_EQ(placed.window, want.window) << "placement " << i;
        EXPECT_EQ(placed.module, want.module) << "placement " << i;
        EXPECT_EQ(placed.title, want.title) << "placement " << i;
        EXPECT_EQ(placed.x, want.x) << "placement " << i;
        EXPECT_EQ(placed.y, want.y) << "placement " << i;
        EXPECT_EQ(placed.width, want.width) << "placement " << i;
        EXPECT_EQ(placed.height, want.height) << "placement " << i;
    }
}

TEST(PanelConfig, ReportsEachUnusableLineAndKeepsTheRest) {
    struct Case {
        const char* line;
        const char* says;
    };
    const Case cases[] = {
        {"gauge00=airspeed!K80 ASI, ten, 10", "x \"ten\" is not a whole number"},
        {"gauge00=airspeed!K80 ASI, 10, 1.5", "y \"1.5\" is not a whole number"},
        {"gauge00=airspeed!K80 ASI, 10, 10, 0", "width 0 is not above 0"},
        {"gauge00=airspeed!K80 ASI, 10, 10, 100, -3", "height -3 is not above 0"},
        {"gauge00=airspeed!K80 ASI, 10, 10, 100, ", "height \"\" is not a whole number"},
        {"gauge00=airspeed!K80 ASI, 10", "2 fields where expected module!title, x, y[, width[, height]]"},
        {"gauge00=airspeed!K80 ASI, 1, 2, 3, 4, 5", "6 fields"},
        {"gauge00=airspeed!K80 ASI, 99999, 0", "x 99999 is beyond 16384 units"},
        {"gauge00=!K80 ASI, 1, 2", "no module named"},
        {"gauge00=airspeed!, 1, 2", "no gauge title after \"airspeed!\""},
        {"gauge00=../airspeed!K80 ASI, 1, 2", "is not a file name in the gauges folder"},
        {"gauge00=C:\\fs\\airspeed!K80 ASI, 1, 2", "is not a file name in the gauges folder"},
        {"gauge00 airspeed!K80 ASI, 1, 2", "no '=' after gauge00"},
    };
    for (const Case& c : cases) {
        const PanelConfig config =
            parse_panel_config(std::string("[Window00]\ngauge09=airtemp!WLM K80 Temp gauge, 0, 0\n") +
                               c.line + "\ngauge10=vertspeed!WLM K80 VSI, 5, 5\n");
        ASSERT_EQ(config.errors.size(), 1u) << c.line;
        EXPECT_EQ(config.errors[0].line, 3) << c.line;
        EXPECT_NE(config.errors[0].text.find(c.says), std::string::npos)
            << c.line << " gave: " << config.errors[0].text;
        ASSERT_EQ(config.placements.size(), 2u) << c.line;
        EXPECT_EQ(config.placements[1].line, 4) << c.line;
    }
}

// ---- the panel ----

// A gauges folder of the shipped modules, and beside them anything a test adds.
class ScratchGauges {
  public:
    ScratchGauges() {
        fs::create_directories(folder);
        for (const char* module : {"airspeed", "vertspeed", "airtemp", "weatherradar", "dmepanel"})
            fs::create_symlink(fs::path(GAUGE_GAU_DIR) / (std::string(module) + ".gau"),
                               folder / (std::string(module) + ".gau"));
    }
    ~ScratchGauges() { fs::remove_all(folder.parent_path()); }
    fs::path folder = fs::temp_directory_path() / ("panel-test-" + std::to_string(::getpid())) / "Gauges";
};

int index_of(const Panel& panel, const std::string& title) {
    for (std::size_t i = 0; i < panel.gauges().size(); ++i)
        if (panel.gauges()[i].title == title) return static_cast<int>(i);
    ADD_FAILURE() << "no gauge \"" << title << "\" on the panel";
    return -1;
}

std::vector<int> changed(const PanelReport& report) {
    std::vector<int> gauges;
    for (const auto& [gauge, picture] : report.pictures) gauges.push_back(gauge);
    return gauges;
}

TEST(Panel, RunsTheSamplePanelFromTheShippedModules) {
    Panel panel(parse_panel_config(SAMPLE_PANEL), GAUGE_GAU_DIR);
    EXPECT_TRUE(panel.errors().empty()) << panel.errors().front().text;
    ASSERT_EQ(panel.gauges().size(), 8u);
    struct Shown {
        const char* title;
        int width, height, background_width, background_height;
    };
    // Sizes from the lines of the sample panel; backgrounds as the gauges' artwork is drawn.
    const Shown shown[] = {
        {"K80 ASI", 240, 240, 299, 299},
        {"WLM K80 VSI", 240, 240, 147, 147},
        {"WLM K80 Temp gauge", 120, 120, 255, 255},
        {"Harlan RDR-40 Weather Radar", 500, 306, 500, 306},
        {"dme1", 212, 207, 212, 207},
        {"dme1vol", 31, 31, 31, 31},
        {"dme2", 212, 207, 212, 207},
        {"dme2vol", 31, 31, 31, 31},
    };
    for (std::size_t i = 0; i < std::size(shown); ++i) {
        const auto& gauge = panel.gauges()[i];
        EXPECT_EQ(gauge.title, shown[i].title);
        EXPECT_EQ(gauge.width, shown[i].width) << gauge.title;
        EXPECT_EQ(gauge.height, shown[i].height) << gauge.title;
        EXPECT_EQ(gauge.background_width, shown[i].background_width) << gauge.title;
        EXPECT_EQ(gauge.background_height, shown[i].background_height) << gauge.title;
    }
    std::map<std::string, int> vars(panel.named_vars().begin(), panel.named_vars().end());
    EXPECT_EQ(vars, (std::map<std::string, int>{{"asi1_on", 0}, {"vsi_on", 1}, {"oat_on", 2}}));

    // The first update draws every gauge and steps the tick counter; one with nothing new draws none.
    PanelReport first = panel.update();
    EXPECT_EQ(changed(first), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(panel.token(1), 1.0);
    for (const auto& [gauge, picture] : first.pictures) {
        EXPECT_EQ(picture.width, panel.gauges()[gauge].background_width);
        EXPECT_EQ(picture.height, panel.gauges()[gauge].background_height);
    }
    PanelReport second = panel.update();
    EXPECT_TRUE(second.pictures.empty()) << "gauge " << changed(second).front() << " was drawn again";
    EXPECT_EQ(panel.token(1), 2.0);
    // Both audio switches are off: each sends its off event at every update.
    std::vector<std::tuple<int, std::uint32_t, std::uint32_t>> keys;
    for (const auto& key : second.keys) keys.emplace_back(key.gauge, key.event, key.value);
    EXPECT_EQ(keys,
              (std::vector<std::tuple<int, std::uint32_t, std::uint32_t>>{{5, 65834, 0}, {7, 65835, 0}}));

    // Every host variable the gauges read, and who reads it.
    std::map<std::int32_t, std::set<int>> expected_tokens = {
        {1, {4, 6}},  {31, {4}}, {32, {4}},  {35, {6}},     {36, {6}},
        {61, {0, 3}}, {65, {1}}, {350, {2}}, {773, {4, 6}},
    };
    EXPECT_EQ(panel.tokens(), expected_tokens);
}

TEST(Panel, AClickShowsAtTheNextUpdateOnTheGaugeClickedOnly) {
    Panel panel(parse_panel_config(SAMPLE_PANEL), GAUGE_GAU_DIR);
    const int asi = index_of(panel, "K80 ASI");
    panel.update();
    // The right half of the bug knob raises the bug.
    EXPECT_EQ(panel.hover(asi, 70, 270).cursor, gauge::CURSOR_UP);
    const PanelReport click = panel.click(asi, 70, 270);
    EXPECT_TRUE(click.handled);
    EXPECT_TRUE(click.pictures.empty());
    EXPECT_EQ(changed(panel.update()), std::vector<int>{asi});
    // A click where no area is calls nothing and changes nothing.
    EXPECT_FALSE(panel.click(asi, 150, 150).handled);
    EXPECT_TRUE(panel.update().pictures.empty());

    // The radar's OFF button takes the screen cover away and starts the weather moving, a tenth of a pixel
    // at each update.
    const int radar = index_of(panel, "Harlan RDR-40 Weather Radar");
    EXPECT_TRUE(panel.click(radar, 30, 60).handled);
    EXPECT_EQ(changed(panel.update()), std::vector<int>{radar});
    int moves = 0;
    for (int update = 0; update < 30; ++update) {
        const auto drawn = changed(panel.update());
        EXPECT_TRUE(drawn.empty() || drawn == std::vector<int>{radar});
        moves += !drawn.empty();
    }
    EXPECT_GE(moves, 2);
    EXPECT_LE(moves, 4);
}

TEST(Panel, HostVariablesNamedVariablesAndTheLightRedrawWhatTheyTouch) {
    Panel panel(parse_panel_config(SAMPLE_PANEL), GAUGE_GAU_DIR);
    const int asi = index_of(panel, "K80 ASI");
    const int oat = index_of(panel, "WLM K80 Temp gauge");
    panel.update();
    // Token 61 reaches the radar too, which draws nothing from it.
    panel.set_token(61, 120);
    EXPECT_EQ(changed(panel.update()), std::vector<int>{asi});
    // At night everything not lit dims; the temperature gauge's lit set then stands out.
    panel.set_light(standin::Light::night);
    EXPECT_EQ(changed(panel.update()).size(), 8u);
    panel.set_named_var("oat_on", 1);
    EXPECT_EQ(changed(panel.update()), std::vector<int>{oat});
    EXPECT_THROW(panel.set_named_var("no_such_var", 1), standin::HostError);
}

TEST(Panel, DmeClicksPlayTheClickSoundAndSwitchesSendTheirEvents) {
    Panel panel(parse_panel_config(SAMPLE_PANEL), GAUGE_GAU_DIR);
    const int dme1 = index_of(panel, "dme1");
    const int dme1vol = index_of(panel, "dme1vol");
    panel.set_token(773, 1);
    panel.update();
    // The mode area: the knob turns to MIN with a click, and the windows show distance and minutes.
    const PanelReport click = panel.click(dme1, 148, 160);
    ASSERT_EQ(click.sounds.size(), 1u);
    EXPECT_EQ(click.sounds[0].gauge, dme1);
    EXPECT_EQ(click.sounds[0].path, "Sound\\K80tinytog.wav");
    EXPECT_EQ(changed(panel.update()), std::vector<int>{dme1});
    // The audio switch turned on while its unit is on sends the on event.
    const PanelReport on = panel.click(dme1vol, 25, 15);
    EXPECT_EQ(on.sounds.size(), 1u);
    const PanelReport next = panel.update();
    EXPECT_EQ(changed(next), std::vector<int>{dme1vol});
    bool sent = false;
    for (const auto& key : next.keys) sent = sent || (key.gauge == dme1vol && key.event == 65839);
    EXPECT_TRUE(sent);
    // The TEST button plays nothing; its dashes show for 18 updates, then the eights.
    EXPECT_TRUE(panel.click(dme1, 180, 40).sounds.empty());
    EXPECT_EQ(changed(panel.update()), std::vector<int>{dme1});
    for (int update = 2; update <= 17; ++update) EXPECT_TRUE(panel.update().pictures.empty()) << update;
    EXPECT_EQ(changed(panel.update()), std::vector<int>{dme1});
}

TEST(Panel, LinesItCannotPlaceAreReportedAndTheRestRuns) {
    ScratchGauges gauges;
    fs::copy_file(fs::path(GAUGE_GAU_DIR) / "fixtures/no_linkage.gau", gauges.folder / "NoLinkage.gau");
    const PanelConfig config = parse_panel_config(
        "[Window00]\n"
        "gauge00=AIRSPEED!K80 ASI, 0, 0, 150\n"         // 2: module names are found without regard to case
        "gauge01=nosuch!K80 ASI, 0, 0\n"                // 3
        "gauge02=airspeed!K80 VSI, 0, 0\n"              // 4
        "gauge03=airspeed!K80 ASI, 10, 10\n"            // 5
        "gauge04=nolinkage!X, 0, 0\n"                   // 6
        "gauge05=dmepanel, 0, 0\n"                      // 7
        "gauge06=vertspeed, 300, 0, 100, 80\n"          // 8: a module's only gauge
        "gauge07=airtemp!WLM K80 Temp gauge, 0, x\n");  // 9
    Panel panel(config, gauges.folder);
    struct Expected {
        int line;
        const char* says;
    };
    const Expected expected[] = {
        {3, "no module nosuch.gau in"},
        {4, "airspeed.gau has no gauge \"K80 VSI\"; its gauges are \"K80 ASI\""},
        {5, "\"K80 ASI\" is placed already on line 2"},
        {6, "NoLinkage.gau is not a gauge module"},
        {7, "dmepanel.gau has several gauges; name one as dmepanel!TITLE"},
        {9, "y \"x\" is not a whole number"},
    };
    ASSERT_EQ(panel.errors().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(panel.errors()[i].line, expected[i].line);
        EXPECT_NE(panel.errors()[i].text.find(expected[i].says), std::string::npos) << panel.errors()[i].text;
    }
    ASSERT_EQ(panel.gauges().size(), 2u);
    EXPECT_EQ(panel.gauges()[0].title, "K80 ASI");
    EXPECT_EQ(panel.gauges()[0].width, 150);
    EXPECT_EQ(panel.gauges()[0].height, 150);
    EXPECT_EQ(panel.gauges()[1].title, "WLM K80 VSI");
    EXPECT_EQ(panel.gauges()[1].width, 100);
    EXPECT_EQ(panel.gauges()[1].height, 80);
    EXPECT_EQ(changed(panel.update()), (std::vector<int>{0, 1}));
}

// The worker's side of the line protocol, run in-process.
TEST(PanelWorker, AnswersEachCommandAndEndsItWithDone) {
    ScratchGauges gauges;
    const fs::path config = gauges.folder.parent_path() / "panel.cfg";
    std::ofstream(config) << "[Window00]\ngauge00=airspeed!K80 ASI, 5, 6\ngauge01=nosuch!X, 0, 0\n";
    std::istringstream in(
        "update\nhover\t0\t45\t270\nclick\t0\t45\t270\nclick\t0\t5\t5\nclick\t7\t0\t0\nset\t61\t120\nupdate\n"
        "shown\t0\nbogus\nquit\nupdate\n");
    std::ostringstream out, err;
    ASSERT_EQ(
        gaugeview::run_worker({"worker", config.string(), "--gauges", gauges.folder.string()}, in, out, err),
        0)
        << err.str();
    // Pictures are raw bytes after their line: take them out to read the lines.
    std::string text = out.str();
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        std::string line = text.substr(at, end - at);
        at = end + 1;
        if (line.starts_with("picture\t")) {
            EXPECT_EQ(line, "picture\t0\t299\t299\t357604");
            at += 357604;
        }
        lines.push_back(line);
    }
    const std::vector<std::string> expected = {
        "window\t00\tWindow00",
        "gauge\t0\t2\t00\t5\t6\t299\t299\t299\t299\tairspeed\tK80 ASI",
        "sizemm\t0\t57",
        "error\t3\tno module nosuch.gau in " + gauges.folder.string(),
        "var\tasi1_on\t0\t0",
        "token\t61\t0",
        "done",
        "tick\t1",
        "picture\t0\t299\t299\t357604",
        "done",
        "hover\tCURSOR_DOWN\t0\t1",
        "done",
        "tick\t1",
        "clicked\t1",
        "repeats\t1",  // the bug knob's areas ask for repeats while the button is held
        "done",
        "tick\t1",
        "clicked\t0",
        "repeats\t0",
        "done",
        "fail\tno gauge 7 on the panel",
        "done",
        "done",
        "tick\t2",
        "picture\t0\t299\t299\t357604",
        "done",
        // What the gauge shows, as expect lines: 120 knots, the bug at its stop of 50, the normal set.
        "shown\tvalue 1 = 0",
        "shown\tvalue 2 = 0",
        "shown\tvalue 3 = 120",
        "shown\tvalue 4 = 120",
        "shown\tvalue 5 = 50",
        "shown\tvalue 6 = 50",
        "shown\thidden 1 3 5",
        "shown\tnot hidden 0 2 4 6",
        "done",
        "fail\tunknown command \"bogus\"",
        "done",
        "done",
    };
    EXPECT_EQ(lines, expected);
}

// A value that is not a number, or an infinite one, is passed on to the gauges as it is: the temperature
// gauge shows not-a-number at its -60 °C stop and infinity at its +60 °C stop, the same pictures as values
// beyond its scale give. The worker sends a picture only when it changed, so each answer below is compared
// with the one that shows the same temperature.
TEST(PanelWorker, NotANumberAndTheInfinitiesReachTheGauges) {
    ScratchGauges gauges;
    const fs::path config = gauges.folder.parent_path() / "panel.cfg";
    std::ofstream(config) << "[Window00]\ngauge00=airtemp!WLM K80 Temp gauge, 0, 0\n";
    const char* values[] = {"-1", "0", "nan", "0", "inf", "0", "-inf", "0", "1"};
    std::string commands;
    for (const char* value : values) commands += std::string("set\t350\t") + value + "\nupdate\n";
    std::istringstream in(commands);
    std::ostringstream out, err;
    ASSERT_EQ(
        gaugeview::run_worker({"worker", config.string(), "--gauges", gauges.folder.string()}, in, out, err),
        0)
        << err.str();
    // The picture of each update, in order; none for an update that changed nothing.
    std::vector<std::string> pictures;
    const std::string text = out.str();
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        EXPECT_FALSE(line.starts_with("fail")) << line;
        if (!line.starts_with("picture\t")) continue;
        const std::size_t bytes = std::stoul(line.substr(line.rfind('\t') + 1));
        pictures.push_back(text.substr(at, bytes));
        at += bytes;
    }
    ASSERT_EQ(pictures.size(), std::size(values));
    const std::string& at_minus_60 = pictures[0];
    const std::string& at_zero = pictures[1];
    EXPECT_NE(at_minus_60, at_zero);
    EXPECT_EQ(pictures[2], at_minus_60) << "nan";
    EXPECT_NE(pictures[4], at_zero) << "inf";
    EXPECT_EQ(pictures[6], at_minus_60) << "-inf";
    EXPECT_EQ(pictures[8], pictures[4]) << "1 (256 °C) and inf both stop at +60 °C";
}

// With --palette the worker first lists every gauge of every module in the folder, by module name, each
// with its default width and its picture's pixels, and leaves out what cannot be loaded; then the panel runs
// as without it.
TEST(PanelWorker, ThePaletteListsEveryGaugeOfEveryModuleBeforeThePanel) {
    ScratchGauges gauges;
    std::ofstream(gauges.folder / "broken.gau") << "not a module";
    const fs::path config = gauges.folder.parent_path() / "panel.cfg";
    std::ofstream(config) << "[Window00]\ngauge00=dmepanel!dme1, 5, 6\n";
    std::istringstream in("quit\n");
    std::ostringstream out, err;
    ASSERT_EQ(gaugeview::run_worker(
                  {"worker", config.string(), "--gauges", gauges.folder.string(), "--palette"}, in, out, err),
              0)
        << err.str();
    std::vector<std::string> lines;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);) lines.push_back(line);
    const std::vector<std::string> expected = {
        "palette\tairspeed\tK80 ASI\t57\t299\t299",
        "palette\tairtemp\tWLM K80 Temp gauge\t57\t255\t255",
        "palette\tdmepanel\tdme1\t38\t212\t207",
        "palette\tdmepanel\tdme2\t38\t212\t207",
        "palette\tdmepanel\tdme1vol\t38\t31\t31",
        "palette\tdmepanel\tdme2vol\t38\t31\t31",
        "palette\tvertspeed\tWLM K80 VSI\t145\t147\t147",
        "palette\tweatherradar\tHarlan RDR-40 Weather Radar\t57\t500\t306",
        "window\t00\tWindow00",
        "gauge\t0\t2\t00\t5\t6\t212\t207\t212\t207\tdmepanel\tdme1",
        "sizemm\t0\t38",
        "token\t1\t0",
        "done",
        "done",
    };
    EXPECT_EQ(lines, expected);
}

// A `set` line is checked before the host keeps its value, so that no hand-made line can give the tick
// counter what its integers cannot hold.
TEST(PanelWorker, SetLinesBeyondWhatTheHostHoldsAreRefused) {
    ScratchGauges gauges;
    const fs::path config = gauges.folder.parent_path() / "panel.cfg";
    std::ofstream(config) << "[Window00]\n";
    std::istringstream in(
        "set\t1\t1e300\nset\t1\tnan\nset\t1\t-1\nset\t1\t0."
        "5\nset\t61\tinf\nset\t61\t1e999\nset\t0\t5\nset\t1\t41\n"
        "set\t61\t1e300\nupdate\n");
    std::ostringstream out, err;
    ASSERT_EQ(
        gaugeview::run_worker({"worker", config.string(), "--gauges", gauges.folder.string()}, in, out, err),
        0)
        << err.str();
    const std::string tick_range = "fail\tthe tick counter takes a whole number from 0 to 4294967295\ndone\n";
    EXPECT_EQ(
        out.str(),
        "window\t00\tWindow00\n"
        "error\t0\tno line places a gauge: a [WindowNN] section with lines gaugeNN=module!title, x, y is "
        "needed\ndone\n" +
            tick_range + tick_range + tick_range + tick_range +
            "done\n"  // infinity is a value the host holds for any variable but the tick counter
            "fail\t\"1e999\" is not a number\ndone\n"
            "fail\thost variables are numbered from 1\ndone\n"
            "done\n"
            "done\n"
            "tick\t42\ndone\n");
}

// A scenario run against a whole panel, as the workbench records one: `gauge N` chooses the gauge the
// click and expect lines after it are for; a line that no longer holds is named.
TEST(PanelScenario, RunsAsWrittenAndNamesTheLineThatNoLongerHolds) {
    ScratchGauges gauges;
    const fs::path config = gauges.folder.parent_path() / "panel.cfg";
    std::ofstream(config)
        << "[Window00]\ngauge00=airspeed!K80 ASI, 0, 0\ngauge01=airtemp!WLM K80 Temp gauge, 300, 0\n";
    const fs::path scenario = gauges.folder.parent_path() / "recorded.scenario";
    const std::string where = scenario.string() + ":";
    struct Case {
        const char* text;
        int status;
        const char* says;  // in what gaugeview printed, its output and its errors
    };
    const Case cases[] = {
        // The bug wound up one step on the airspeed gauge, the temperature at 25.6 degrees.
        {"set 61=120\nset 350=0.1\nupdate\ngauge 0  # K80 ASI\nclick 72,270\nupdate\nexpect value 4 = 120\n"
         "expect value 6 = 60\ngauge 1\nexpect value 4 = 25.6\n",
         0, "all 3 expectations held"},
        {"set 61=120\nupdate\ngauge 0\nclick 72,270\nupdate\nexpect value 6 = 70\n", 1,
         "recorded.scenario:6: expected element 6"},
        // The click left out: the bug stays at 50.
        {"set 61=120\nupdate\ngauge 0\nupdate\nexpect value 6 = 60\n", 1, "to show 60, got 50"},
        {"click 72,270\nupdate\ngauge 0\nexpect value 6 = 60\n", 2,
         "recorded.scenario:1: no gauge chosen yet"},
        {"gauge 2\nupdate\nexpect value 6 = 60\n", 2,
         "recorded.scenario:1: the panel has no gauge 2 (it places 2)"},
        {"gauge one\nupdate\nexpect value 6 = 60\n", 2, "recorded.scenario:1: expected gauge N"},
        {"gauge 0\nsnapshot a\nexpect value 6 = 50\n", 2, "a panel scenario takes no snapshot"},
        {"gauge 1\nupdate\nexpect value 9 = 0\n", 1, "recorded.scenario:3: the gauge has no element 9"},
    };
    for (const auto& [text, status, says] : cases) {
        std::ofstream(scenario, std::ios::trunc) << text;
        const auto ran = support::run_gaugeview(
            {"panel", config.string(), "--gauges", gauges.folder.string(), "--scenario", scenario.string()});
        EXPECT_EQ(ran.status, status) << text << ran.err;
        EXPECT_NE((ran.out + ran.err).find(says), std::string::npos) << text << "\n" << ran.out << ran.err;
    }
}

}  // namespace
