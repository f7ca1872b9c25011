// A scenario's expect lines as their author meets them, run in-process on the shipped modules: a line that
// does not hold is named with what the host saw and the run goes on to exit 1; a malformed line, or one the
// gauge cannot meet at all, stops the scenario before it runs; the listing numbers the elements the lines
// name.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "gaugeview_run.h"
#include "support.h"
#include "tools/programs/gaugeview/gaugeview.h"
#include "tools/programs/gaugeview/steps.h"

namespace {

namespace fs = std::filesystem;

using Result = support::GaugeviewResult;
// Each call runs gaugeview in this process with the given arguments. It returns the exit status
// and the captured standard output and error, which the tests compare to the character.
const auto run = support::run_gaugeview;

// Gives each test a scratch folder holding an output folder for snapshots. Both are created before
// each test and removed after it, so files written by one test cannot make another test's is_empty
// check fail.
class ScenarioExpectations : public ::testing::Test {
  protected:
    // The process id in the name keeps two test processes running at once on one machine from
    // sharing a folder.
    fs::path scratch = fs::temp_directory_path() / ("scenario-expect-test-" + std::to_string(::getpid()));
    fs::path output = scratch / "output";

    // Creating the output folder also creates scratch, which write() needs to exist before it
    // opens a file there.
    void SetUp() override { fs::create_directories(output); }
    void TearDown() override { fs::remove_all(scratch); }

    // Writes a scenario file into scratch, replacing any earlier file of that name, and returns
    // its full path. gaugeview begins its messages with that path, so the expected texts are built
    // from the return value.
    std::string write(const std::string& name, const std::string& text) const {
        const std::string file = (scratch / name).string();
        // The temporary stream is flushed and closed at the end of this statement, so the file is
        // complete before gaugeview reads it.
        std::ofstream(file) << text;
        return file;
    }
};

// Uses a scenario stored in the source tree rather than one written here, so the line numbers in
// the messages are those of that file.
TEST_F(ScenarioExpectations, AWrongExpectationIsNamedByItsLineAndTheRunGoesOn) {
    const std::string fixture =
        std::string(GAUGE_SOURCE_DIR) + "/tests/fixtures/scenarios/wrong_expectations.scenario";
    const Result result = run(
        {support::module_gau("airtemp"), "WLM K80 Temp gauge", "--scenario", fixture, "-o", output.string()});
    EXPECT_EQ(result.status, gaugeview::EXIT_FAILED);
    // Every failed-expectation message begins with the scenario path and the line number, unlike
    // the closing summary, which begins with "gaugeview: ".
    const std::string at = fixture + ":";
    // The failures appear in line order, one message per failing line: 8, 11, 13, 14, 15 and 16
    // make the 6 counted in "6 of 13". The other seven expect lines in the file held.
    EXPECT_EQ(
        result.err,
        at + "8: expected element 4 (needle, bitmap 8192) to show 26, got 25.6\n" +  //
            at + "11: expected element 4 (needle, bitmap 8192) at 180 degrees within 10, got 58.9 degrees\n" +
            at + "13: expected element 2 hidden, got element 2 (icon, bitmap 12288) not hidden\n" + at +
            "14: expected elements 0, 1, 2 not hidden, got element 1 (icon, bitmap 12288) hidden\n" + at +
            "15: expected key events 65834 (value 0) x 2 since the last expect keys, got none\n" + at +
            "16: expected the click sound played once since the last expect sound, got no click sound\n" +
            "gaugeview: " + fixture + ": 6 of 13 expectations failed\n");
    // The steps after the wrong lines ran: their snapshot is there.
    EXPECT_TRUE(fs::exists(output / "after-the-wrong-lines.png")) << result.out;
}

// Each kind of line fails where it should: texts to the character, key events counted from the last
// expect keys, click sounds from the last expect sound, hidden bits before the first update, both values
// of a moving picture.
TEST_F(ScenarioExpectations, EachKindOfExpectationFailsWithWhatTheHostSaw) {
    // expectations is the number of expect lines in the scenario, which the summary counts. says
    // is everything after the scenario path in the single failure message.
    struct Case {
        std::string module, title, scenario;
        int expectations;
        std::string says;
    };
    // Each scenario has exactly one failing line. For example, "expect text 2 = \"10\"" fails
    // because the host holds " 10" with a leading space. In the keys case, "update 2" meets "x 2";
    // the next update makes one more event since that expect, so "x 3" fails with "x 1".
    const Case cases[] = {
        {"dmepanel", "dme1",
         "set 773=1\nset 31=25.7\nset 32=150.4\nclick 150,160\nupdate\nexpect text 3 = \"25.7\"\n"
         "expect text 2 = \"10\"\n",
         2, ":7: expected \"10\" in element 2 (text string, bitmap -1), got \" 10\""},
        {"dmepanel", "dme1vol", "update 2\nexpect keys 65834 x 2\nupdate\nexpect keys 65834 x 3\n", 2,
         ":4: expected key events 65834 (value 0) x 3 since the last expect keys, got 65834 (value 0) x 1"},
        {"dmepanel", "dme1vol", "update\nexpect keys 65834 (value 1)\n", 1,
         ":2: expected key events 65834 (value 1) x 1 since the last expect keys, got 65834 (value 0) x 1"},
        {"dmepanel", "dme1vol",
         "click 24,15\nexpect sound played\nclick 8,15\nclick 24,15\nexpect sound played\n", 2,
         ":5: expected the click sound played once since the last expect sound, got the click sound played "
         "twice"},
        {"dmepanel", "dme1vol", "click 8,15\nexpect sound played\n", 1,
         ":2: expected the click sound played once since the last expect sound, got no click sound"},
        {"dmepanel", "dme1vol", "click 24,15\nexpect sound none\n", 1,
         ":2: expected no click sound since the last expect sound, got the click sound played once"},
        {"dmepanel", "dme1vol", "expect hidden 2\n", 1,
         ":1: expected element 2 hidden, got element 2 (icon, bitmap 5376) not hidden"},
        {"weatherradar", "Harlan RDR-40 Weather Radar", "update\nexpect value 1 = 1, 610\n", 1,
         ":2: expected element 1 (moving picture, bitmap 8195) to show 1, 610, got 0, 610"},
        {"vertspeed", "WLM K80 VSI", "set 65=nan\nupdate\nexpect value 4 = nan\n", 1,
         ":3: expected element 4 (needle, bitmap 12288) to show nan, got -6000"},
        {"airspeed", "K80 ASI", "expect value 4 = 0\n", 1,
         ":1: expected element 4 (needle, bitmap 8192) to show 0, got no value: the gauge has not been "
         "updated "
         "yet"},
    };
    for (const Case& c : cases) {
        // The same file name is reused, so each case overwrites the previous scenario.
        const std::string scenario = write("case.scenario", c.scenario);
        const Result result = run({support::module_gau(c.module), c.title, "--scenario", scenario, "--root",
                                   support::simulator_folder(), "-o", output.string()});
        EXPECT_EQ(result.status, gaugeview::EXIT_FAILED) << c.scenario;
        // The summary uses the singular when the scenario has one expect line, for example "1 of 1
        // expectation failed", and the plural otherwise, for example "1 of 2 expectations failed".
        EXPECT_EQ(result.err, scenario + c.says + "\ngaugeview: " + scenario + ": 1 of " +
                                  std::to_string(c.expectations) +
                                  (c.expectations == 1 ? " expectation failed\n" : " expectations failed\n"))
            << c.scenario;
    }
}

// The same kinds of line hold where the gauge does what they say; the run then ends well and says so.
TEST_F(ScenarioExpectations, ExpectationsThatHoldEndWell) {
    // The expect lines here are the seven the summary counts: sound played, two texts, hidden, not
    // hidden, keys none and sound none. The second text is " 10" with its leading space, the value
    // the failing case reports, and the "#" after the first text starts a comment.
    const std::string scenario = write("holds.scenario",
                                       "set 773=1\n"
                                       "set 31=25.7\n"
                                       "set 32=150.4\n"
                                       "click 150,160\n"
                                       "expect sound played\n"
                                       "update 2\n"
                                       "expect text 3 = \"25.7\"  # the distance\n"
                                       "expect text 2 = \" 10\"\n"
                                       "expect hidden 4 5\n"
                                       "expect not hidden 0 2 3\n"
                                       "expect keys none\n"
                                       "expect sound none\n");
    const Result result = run({support::module_gau("dmepanel"), "dme1", "--scenario", scenario, "--root",
                               support::simulator_folder()});
    // A scenario whose expectations all hold exits with EXIT_OK, writes nothing to standard error,
    // and reports its count on standard output.
    EXPECT_EQ(result.status, gaugeview::EXIT_OK) << result.err;
    EXPECT_EQ(result.err, "");
    EXPECT_NE(result.out.find(scenario + ": all 7 expectations held\n"), std::string::npos) << result.out;
}

// A line that names what the gauge does not have stops the scenario before any step runs: nothing is
// written.
TEST_F(ScenarioExpectations, ALineTheGaugeCannotMeetStopsTheScenarioBeforeItRuns) {
    struct Case {
        std::string line, says;
    };
    // The temperature gauge has elements 0 to 4. An element number out of range, a value count,
    // kind or text that the named element cannot have, or an angle asked of an element that is no
    // needle is refused here.
    const Case cases[] = {
        {"expect value 9 = 1", "the gauge has no element 9 (its elements are 0 to 4)"},
        {"expect hidden 0 5", "the gauge has no element 5 (its elements are 0 to 4)"},
        {"expect value 0 = 1", "element 0 (static picture, bitmap 4096) shows no value"},
        {"expect value 4 = 1, 2", "element 4 (needle, bitmap 8192) shows one value, not two"},
        {"expect angle 1 = 0", "element 1 (icon, bitmap 12288) is no needle and has no angle"},
        {"expect text 4 = \"25\"", "element 4 (needle, bitmap 8192) is no text string"},
    };
    for (const Case& c : cases) {
        const std::string scenario = write("cannot.scenario", "snapshot first\nupdate\n" + c.line + "\n");
        const Result result = run({support::module_gau("airtemp"), "WLM K80 Temp gauge", "--scenario",
                                   scenario, "-o", output.string()});
        EXPECT_EQ(result.status, gaugeview::EXIT_FAILED) << c.line;
        // These messages start with "gaugeview: " and are the only output. No summary follows,
        // because no expectation was checked.
        EXPECT_EQ(result.err, "gaugeview: " + scenario + ":3: " + c.says + "\n") << c.line;
        EXPECT_TRUE(fs::is_empty(output)) << c.line << ": the scenario ran";
    }
}

TEST(ExpectLines, AMalformedLineIsRefusedWithTheFormItShouldHave) {
    const std::string value_form =
        "expected expect value ELEMENT = NUMBER [within TOLERANCE], e.g. expect value 4 = 25.6 (a moving "
        "picture: = X, Y)";
    const std::string text_form = "expected expect text ELEMENT = \"TEXT\", e.g. expect text 3 = \"25.7\"";
    const std::string keys_form =
        "expected expect keys EVENT [x COUNT], ... or expect keys none, e.g. expect keys 65834 x 3";
    const std::string sound_form = "expected expect sound played [x COUNT] or expect sound none";
    struct Case {
        std::string line, says;
    };
    // Well-formed lines with a number out of range get their own message instead of the usage
    // form. For example, a tolerance of -1, an angle of 360 (angles run from 0 up to, but not
    // including, 360), a key count of 0, and "sound played x 0", for which "sound none" is named.
    const Case cases[] = {
        {"expect", "\"expect\": expected expect value, angle, text, hidden, not hidden, keys or sound"},
        {"expect colour 3 = red",
         "unknown expectation \"colour\" (expected value, angle, text, hidden, not hidden, keys or sound)"},
        {"expect value 4 25.6", "malformed \"expect value 4 25.6\": " + value_form},
        {"expect value four = 25.6", "malformed \"expect value four = 25.6\": " + value_form},
        {"expect value 4 = warm", "malformed \"expect value 4 = warm\": " + value_form},
        {"expect value 4 = 1, 2, 3", "malformed \"expect value 4 = 1, 2, 3\": " + value_form},
        {"expect value 4 = 25.6 within", "malformed \"expect value 4 = 25.6 within\": " + value_form},
        {"expect value 4 = 25.6 plus 1", "malformed \"expect value 4 = 25.6 plus 1\": " + value_form},
        {"expect value 4 = 25.6 within -1", "a tolerance is a finite number 0 or more, not -1"},
        {"expect angle 4 = 360",
         "an angle is in degrees clockwise from 12 o'clock, from 0 up to 360, not 360"},
        {"expect angle 4 = 270 within",
         "malformed \"expect angle 4 = 270 within\": expected expect angle "
         "ELEMENT = DEGREES [within TOLERANCE], e.g. expect angle 4 = 270 within 10"},
        {"expect text 3 = 25.7", "malformed \"expect text 3 = 25.7\": " + text_form},
        {"expect text 3 = \"25.7\" miles", "malformed \"expect text 3 = \"25.7\" miles\": " + text_form},
        {"expect text 3 = \"25.7", "the text \"25.7 has no closing quote"},
        {"expect hidden",
         "malformed \"expect hidden\": expected expect hidden ELEMENT..., e.g. expect hidden 1 3"},
        {"expect hidden 1 two",
         "malformed \"expect hidden 1 two\": expected expect hidden ELEMENT..., e.g. expect hidden 1 3"},
        {"expect not 1",
         "malformed \"expect not 1\": expected expect not hidden ELEMENT..., e.g. expect not hidden 0 2 4"},
        {"expect keys", "malformed \"expect keys\": " + keys_form},
        {"expect keys 65834 x", "malformed \"expect keys 65834 x\": " + keys_form},
        {"expect keys 65834 (value)", "malformed \"expect keys 65834 (value)\": " + keys_form},
        {"expect keys none 65834", "malformed \"expect keys none 65834\": " + keys_form},
        {"expect keys 65834 x 0", "a key event is expected once or more often, not 0 times"},
        {"expect sound loud", "malformed \"expect sound loud\": " + sound_form},
        {"expect sound played twice", "malformed \"expect sound played twice\": " + sound_form},
        {"expect sound played x 0", "\"expect sound played x 0\": write expect sound none"},
    };
    for (const Case& c : cases) {
        try {
            // If the parser returns, the bad line was accepted, which is a failure in itself.
            gaugeview::parse_scenario("snapshot a\n" + c.line + "\n", "t.scenario");
            ADD_FAILURE() << c.line << " was taken";
        } catch (const gaugeview::UsageError& error) {
            EXPECT_EQ(std::string(error.what()), "t.scenario:2: " + c.says) << c.line;
        }
    }
}

// What a line says, read back: a '#' inside a quoted text is part of it, quotes inside it are escaped, runs
// of one key event add up, and values or counts that are left out take their defaults.
TEST(ExpectLines, ALineReadsAsWritten) {
    using Kind = gaugeview::Expectation::Kind;
    // In the first line, the escaped quotes and the "#" lie inside the quoted text and belong to
    // it; the "#" after the closing quote starts a comment, which is dropped.
    const auto steps = gaugeview::parse_scenario(
        "expect text 3 = \"say \\\"8#8\\\"\"  # the quote and the hash are the text's\n"
        "expect keys 65834 x 2, 65834, 65839 (value 1)\n"
        "expect value 1 = 0, 609.9 within 0.05\n"
        "expect not hidden 0, 2 4\n"
        "expect sound played x 3\n",
        "t.scenario");
    ASSERT_EQ(steps.size(), 5u);
    for (const auto& step : steps) EXPECT_EQ(step.kind, gaugeview::Step::Kind::expect);
    EXPECT_EQ(steps[0].expectation.kind, Kind::text);
    EXPECT_EQ(steps[0].expectation.text, "say \"8#8\"");
    EXPECT_EQ(steps[1].expectation.kind, Kind::keys);
    // "65834 x 2" and a bare "65834" add up to one run of 3 with value 0. "65839 (value 1)" makes
    // a second run with a count of 1, so a bare event means value 0 and a count of 1.
    const std::vector<gaugeview::KeyRun> runs = {{{65834, 0}, 3}, {{65839, 1}, 1}};
    EXPECT_EQ(steps[1].expectation.keys, runs);
    EXPECT_EQ(steps[2].expectation.elements, std::vector<std::size_t>{1});
    // A moving picture's line carries two numbers, X then Y, and the tolerance after "within" is
    // kept as written.
    EXPECT_EQ(steps[2].expectation.numbers, (std::vector<double>{0, 609.9}));
    EXPECT_EQ(steps[2].expectation.tolerance, 0.05);
    EXPECT_EQ(steps[3].expectation.kind, Kind::not_hidden);
    // Commas and spaces both separate element numbers.
    EXPECT_EQ(steps[3].expectation.elements, (std::vector<std::size_t>{0, 2, 4}));
    EXPECT_EQ(steps[4].expectation.sounds, 3u);
    EXPECT_EQ(steps[4].where, "t.scenario:5: ");
}

// The listing numbers every gauge's elements in drawing order, as expect lines name them, with what tells
// them apart: kind, bitmap, place, the host variable they name, the lit set, what is hidden as built.
TEST(ExpectLines, TheListingNamesTheElementsTheLinesTake) {
    // Run with only the module path, gaugeview lists each gauge's elements and exits with EXIT_OK.
    // For the temperature gauge, elements 1 and 3 are marked bright, the lit face and lit needle,
    // in the same order as the drawing order the expect lines use.
    const Result temperature = run({support::module_gau("airtemp")});
    EXPECT_EQ(temperature.status, gaugeview::EXIT_OK) << temperature.err;
    for (const char* line :
         {"    element 0: static picture, bitmap 4096 at 0,0\n",
          "    element 1: icon, bitmap 12288 at 0,0, bright\n", "    element 2: icon, bitmap 12288 at 0,0\n",
          "    element 3: needle, bitmap 8192 at 126,127, names host variable 350, bright\n",
          "    element 4: needle, bitmap 8192 at 126,127, names host variable 350\n"})
        EXPECT_NE(temperature.out.find(line), std::string::npos) << "no \"" << line << "\" in\n"
                                                                 << temperature.out;

    // The listing marks elements hidden as built, such as element 1 here. A text string shows no
    // bitmap and instead gives its character count.
    const Result dme = run({support::module_gau("dmepanel")});
    EXPECT_EQ(dme.status, gaugeview::EXIT_OK) << dme.err;
    for (const char* line :
         {"    element 1: icon, bitmap 5120 at 171,30, hidden\n",
          "    element 3: text string at 71,46, 4 characters, names host variable 1, bright\n"})
        EXPECT_NE(dme.out.find(line), std::string::npos) << "no \"" << line << "\" in\n" << dme.out;
}

}  // namespace
