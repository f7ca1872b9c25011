// Editing the panel over HTTP as the page does, with a fake worker in place of the i386 gaugeview: moves and
// resizes written into their lines, gauges added and removed, undo, Save with its .bak, a file changed on
// disk that Save refuses to write over, --read-only, edits from another site refused, and the windows'
// background bitmaps served as PNG.
#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>
#include <zlib.h>

#include <fstream>
#include <sstream>

#include "fake_worker.h"
#include "http_server.h"
#include "workbench.h"

namespace {

using namespace std::chrono_literals;
using workbench::testing::FakeWorker;
using workbench::testing::WorkerTranscript;
namespace fs = std::filesystem;

const std::string PANEL =
    "// the test panel\r\n"
    "[Window Titles]\r\n"
    "Window00=Main\r\n"
    "[Window00]\r\n"
    "size_mm=400,200\r\n"
    "file=back.bmp\r\n"
    "gauge00=airtemp!Temp, 10, 20\r\n"
    "gauge01=vertspeed!VSI, 300, 20, 80\r\n"
    "position=7\r\n"
    "[Window01]\r\n"
    "visible=0\r\n"
    "file=TRUE.BMP\r\n"
    "gauge00=dmepanel!dme1, 0, 0\r\n";

// The gauges the panel places, as gaugeview worker announces them, and the palette.
workbench::WorkerSupervisor::Launch fake_panel(std::shared_ptr<WorkerTranscript> transcript) {
    return [transcript] {
        return std::make_unique<FakeWorker>(
            "palette\tairspeed\tK80 ASI\t57\t299\t299\n"
            "palette\tairtemp\tTemp\t50\t100\t100\n"
            "window\t00\tMain\n"
            "window\t01\tWindow01\n"
            "gauge\t0\t7\t00\t10\t20\t100\t100\t100\t100\tairtemp\tTemp\n"
            "sizemm\t0\t50\n"
            "gauge\t1\t8\t00\t300\t20\t80\t40\t100\t50\tvertspeed\tVSI\n"
            "sizemm\t1\t40\n"
            "gauge\t2\t13\t01\t0\t0\t20\t20\t20\t20\tdmepanel\tdme1\n"
            "sizemm\t2\t10\n",
            [](const std::string& command) -> std::string { return command == "update" ? "tick\t1\n" : ""; },
            transcript);
    };
}

// A .bmp file of `width` x 2 pixels, the top row red, the bottom one blue: 8 bits a pixel with a palette
// of the two, or 24.
std::string bitmap(int width, int bits) {
    // Each BMP row is padded to a multiple of 4 bytes: 3 pixels at 8 bits is 3 bytes, rounded to
    // 4; 5 pixels at 24 bits is 15 bytes, rounded to 16.
    const int stride = ((width * bits / 8) + 3) & ~3;
    // Only the 8-bit file carries a colour table, 256 entries of 4 bytes.
    const int palette = bits == 8 ? 256 * 4 : 0;
    // The pixels start after the 14-byte file header, the 40-byte info header and the table when
    // there is one: 1078 for 8 bits, 54 for 24.
    const int offset = 14 + 40 + palette;
    std::string file;
    // Writes `value` little-endian in `bytes` bytes, as every BMP field is stored.
    const auto put = [&](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) file += static_cast<char>((value >> (8 * i)) & 0xff);
    };
    file += "BM";
    // The whole file's size, headers, table and both padded rows: 1078 + 4 * 2 = 1086 for
    // back.bmp.
    put(offset + stride * 2, 4);
    put(0, 4);
    put(offset, 4);
    put(40, 4);
    put(width, 4);
    put(2, 4);  // bottom-up
    put(1, 2);
    put(bits, 2);
    put(0, 4);
    put(stride * 2, 4);
    put(2835, 4);
    put(2835, 4);
    // The number of table entries in use; 0 for 24 bits, which has no table.
    put(bits == 8 ? 256 : 0, 4);
    put(0, 4);
    if (bits == 8) {
        put(0x000000ff, 4);  // 0: blue (B G R 0)
        put(0x00ff0000, 4);  // 1: red
        // The other 254 entries are zero, so the table holds the full 256 declared above.
        file.append(254 * 4, '\0');
    }
    for (int row : {1, 0}) {  // the bottom row first
        std::string line;
        for (int x = 0; x < width; ++x) {
            // At 8 bits a pixel is its table index, 1 (red) for the top row. At 24 bits the bytes
            // go blue, green, red, so the top row is 00 00 ff and the bottom row ff 00 00.
            if (bits == 8)
                line += static_cast<char>(row == 0 ? 1 : 0);
            else
                line += row == 0 ? std::string("\0\0\xff", 3) : std::string("\xff\0\0", 3);
        }
        // Pads the row with zeros up to the stride computed above.
        line.resize(static_cast<std::size_t>(stride), '\0');
        file += line;
    }
    return file;
}

// A PNG as the server writes it (one IDAT, filters 0 and 1, 8-bit RGBA): its width, height and pixels.
struct Decoded {
    std::uint32_t width = 0, height = 0;
    std::string rgba;
};

// Gathers the IDAT data and inflates it with zlib into `height` rows, each one filter byte plus
// width * 4 bytes. It then undoes filter 1 (Sub) by adding the byte one pixel to the left. A wrong
// signature gives an empty Decoded with width and height 0, and so does an inflate that fails.
Decoded decode_png(const std::string& png) {
    Decoded out;
    const auto word = [&](std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(png[at])) << 24 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 1])) << 16 |
               static_cast<std::uint32_t>(static_cast<unsigned char>(png[at + 2])) << 8 |
               static_cast<unsigned char>(png[at + 3]);
    };
    if (!png.starts_with("\x89PNG\r\n\x1a\n")) return out;
    std::string packed;
    // Each chunk is a 4-byte length, a 4-byte type, the data and a 4-byte CRC, hence the step of
    // 12 + length; the CRC is not read.
    for (std::size_t at = 8; at + 8 <= png.size();) {
        const std::uint32_t length = word(at);
        const std::string type = png.substr(at + 4, 4);
        // Width and height are the first two big-endian words of IHDR's data.
        if (type == "IHDR") out.width = word(at + 8), out.height = word(at + 12);
        if (type == "IDAT") packed += png.substr(at + 8, length);
        at += 12 + length;
    }
    // The inflated size is known in advance: for the 3 x 2 background, 2 * (1 + 12) = 26 bytes.
    std::string rows(static_cast<std::size_t>(out.height) * (1 + out.width * 4), '\0');
    uLongf size = rows.size();
    if (uncompress(reinterpret_cast<Bytef*>(rows.data()), &size,
                   reinterpret_cast<const Bytef*>(packed.data()), packed.size()) != Z_OK)
        return {};
    for (std::uint32_t y = 0; y < out.height; ++y) {
        const std::size_t start = y * (1 + out.width * 4);
        // Drops the filter byte that starts the row.
        std::string row = rows.substr(start + 1, out.width * 4);
        if (rows[start] == 1)
            for (std::size_t i = 4; i < row.size(); ++i) row[i] = static_cast<char>(row[i] + row[i - 4]);
        out.rgba += row;
    }
    return out;
}

// Reads the bytes in binary mode, so CRLF line ends are compared as written.
std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write(const fs::path& path, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // workbench or the test reads them.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The panel's folder, and a workbench serving it on a free port with the fake worker.
class Editing : public ::testing::Test {
  protected:
    // back.bmp, 3 x 2 at 8 bits, is Window00's background. true.bmp, 5 x 2 at 24 bits, is the only
    // file for Window01, whose line names TRUE.BMP; the background test expects it served 5 wide
    // from that name. Gauges stays empty.
    void SetUp() override {
        fs::create_directories(folder / "Gauges");
        write(config, PANEL);
        write(folder / "back.bmp", bitmap(3, 8));
        write(folder / "true.bmp", bitmap(5, 24));
    }
    // Only a test that called serve() has a workbench to stop. The workbench stops before the
    // server, as in Served in the other test, and then the serving thread is joined. The folder is
    // removed in every case, so the next test starts from PANEL again.
    void TearDown() override {
        if (bench) {
            bench->stop();
            server->stop();
            serving.join();
        }
        fs::remove_all(folder);
    }

    // Starts the workbench on this panel at 50 updates a second and binds port 0 so the system
    // picks a free one. It then serves on a thread of its own and waits for the worker to run. An
    // ASSERT that fails in here returns from serve() only, and the test's later steps still run.
    void serve(bool read_only = false) {
        bench = std::make_unique<workbench::Workbench>(
            workbench::Options{.config_path = config.string(),
                               .gauges_dir = (folder / "Gauges").string(),
                               .root_dir = folder.string(),
                               .rate = 50,
                               .read_only = read_only},
            fake_panel(transcript), log);
        server = std::make_unique<workbench::HttpServer>(*bench);
        port = server->bind("127.0.0.1", 0);
        ASSERT_GT(port, 0);
        serving = std::thread([this] { server->serve(); });
        bench->start();
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        client->set_read_timeout(15s);
        ASSERT_TRUE(until([](const nlohmann::json& s) { return s["worker"]["status"] == "running"; }));
    }

    nlohmann::json state() { return nlohmann::json::parse(client->Get("/state")->body); }

    // Re-reads the state after each event of the workbench, waiting at most 1 s for one, so the
    // condition is checked as soon as something changes. Returns false after 3000 rounds without
    // it.
    template <class Condition>
    bool until(Condition condition) {
        std::uint64_t after = 0;
        for (int events = 0; events < 3000; ++events) {
            if (condition(state())) return true;
            bench->events_after(after, 1s);
        }
        return false;
    }

    // A post as the workbench's own page makes it, or as a page of `origin`.
    httplib::Result post(const std::string& path, const std::string& body, const std::string& origin = "") {
        return client->Post(
            path, {{"Origin", origin.empty() ? "http://127.0.0.1:" + std::to_string(port) : origin}}, body,
            "application/x-www-form-urlencoded");
    }

    // The lines of the file on disk that differ from the panel's, as (line, text now).
    std::vector<std::pair<int, std::string>> changed_lines() {
        std::vector<std::pair<int, std::string>> changed;
        std::istringstream before(PANEL), after(read(config));
        std::string old_line, new_line;
        for (int number = 1; std::getline(after, new_line); ++number)
            if (!std::getline(before, old_line) || old_line != new_line)
                changed.emplace_back(number, new_line);
        return changed;
    }

    // The process id keeps folders of runs at the same time apart; every test in the process
    // reuses the name, which TearDown removes.
    const fs::path folder = fs::temp_directory_path() / ("workbench-edit-" + std::to_string(::getpid()));
    const fs::path config = folder / "panel.cfg";
    std::shared_ptr<WorkerTranscript> transcript = std::make_shared<WorkerTranscript>();
    // What the workbench writes on its terminal, read by the warnings check of the first test.
    std::ostringstream log_text;
    std::ostream& log = log_text;
    std::unique_ptr<workbench::Workbench> bench;
    std::unique_ptr<workbench::HttpServer> server;
    std::thread serving;
    int port = 0;
    std::unique_ptr<httplib::Client> client;
};

TEST_F(Editing, TheStateSaysTheLayoutInDesignUnitsTheWindowsAndThePalette) {
    serve();
    const auto s = state();
    ASSERT_EQ(s["windows"].size(), 2u);
    EXPECT_EQ(s["windows"][0]["size"], nlohmann::json::array({400, 200}));
    EXPECT_EQ(s["windows"][0]["sizeGiven"], true);
    EXPECT_EQ(s["windows"][0]["unused"], nlohmann::json::parse(R"([{"line": 9, "key": "position"}])"));
    EXPECT_EQ(s["windows"][1]["visible"], false);
    EXPECT_EQ(s["windows"][1]["background"]["url"], "/background/01");
    const auto& gauges = s["gauges"];
    ASSERT_EQ(gauges.size(), 3u);
    // No width: the default width, 50, and the height in proportion to the 100 x 100 picture.
    EXPECT_EQ(gauges[0]["key"], "gauge00");
    EXPECT_EQ(gauges[0]["line"], 7);
    EXPECT_EQ(gauges[0]["width"], 50);
    EXPECT_EQ(gauges[0]["height"], 50);
    EXPECT_EQ(gauges[0]["sizeXmm"], 50);
    EXPECT_EQ(gauges[0]["text"], "gauge00=airtemp!Temp, 10, 20");
    // A width alone keeps the picture's proportions (100 x 50).
    EXPECT_EQ(gauges[1]["width"], 80);
    EXPECT_EQ(gauges[1]["height"], 40);
    EXPECT_EQ(gauges[1]["given"], nlohmann::json::parse(R"({"width": true, "height": false})"));
    ASSERT_EQ(s["palette"].size(), 2u);
    EXPECT_EQ(s["palette"][0],
              nlohmann::json::parse(R"({"module": "airspeed", "title": "K80 ASI", "sizeXmm": 57,
                                                         "pixels": [299, 299]})"));
    EXPECT_EQ(s["editing"], nlohmann::json::parse(R"({"enabled": true, "edited": false, "undo": 0, "redo": 0,
                                                      "diskChanged": false, "saved": 0})"));
    // The window without a size_mm is taken as its background's 5 x 2 pixels, which its gauge reaches
    // past; both are warned of, on the page and on the terminal as FILE:LINE: text.
    ASSERT_EQ(s["warnings"].size(), 2u);
    EXPECT_EQ(s["warnings"][0]["kind"], "size");
    EXPECT_EQ(s["warnings"][1]["kind"], "outside");
    EXPECT_EQ(s["warnings"][1]["line"], 13);
    EXPECT_EQ(s["warnings"][1]["gauge"], 2);
    EXPECT_NE(log_text.str().find(config.string() + ":10: [Window01] has no size_mm=W,H"), std::string::npos)
        << log_text.str();
}

TEST_F(Editing, AMoveAndAResizeAreSavedIntoTheirLinesAloneAndUndoneBackToTheFile) {
    serve();
    struct Step {
        const char* body;
        std::vector<std::pair<int, std::string>> saved;  // the lines that differ from the file then
    };
    // Each step is saved before the next, so `saved` lists every line that differs from PANEL by
    // then, earlier steps included.
    const Step steps[] = {
        // A move at the size the line comes to without one writes no size.
        {"op=place&gauge=0&x=11&y=21&width=50&height=50", {{7, "gauge00=airtemp!Temp, 11, 21\r"}}},
        // A width alone still in proportion writes the width.
        {"op=place&gauge=0&x=11&y=21&width=70&height=70", {{7, "gauge00=airtemp!Temp, 11, 21, 70\r"}}},
        // Out of proportion: both.
        {"op=place&gauge=0&x=11&y=21&width=70&height=35", {{7, "gauge00=airtemp!Temp, 11, 21, 70, 35\r"}}},
        // A line that had its width keeps it though it is the default now.
        {"op=place&gauge=1&x=0&y=0&width=40&height=20",
         {{7, "gauge00=airtemp!Temp, 11, 21, 70, 35\r"}, {8, "gauge01=vertspeed!VSI, 0, 0, 40\r"}}},
    };
    for (const Step& step : steps) {
        const auto answer = post("/edit", step.body);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << step.body << ": " << answer->body;
        EXPECT_EQ(nlohmann::json::parse(answer->body)["ok"], true);
        const auto unsaved = state();
        EXPECT_EQ(unsaved["editing"]["edited"], true) << step.body;
        EXPECT_EQ(unsaved["gauges"][step.saved.back().first - 7]["edited"], true) << step.body;
        // One save a step brings editing.saved to 4 by the end.
        const auto saved = post("/save", "");
        ASSERT_EQ(saved->status, 200) << saved->body;
        EXPECT_EQ(changed_lines(), step.saved) << step.body;
    }
    const auto s = state();
    EXPECT_EQ(s["gauges"][0]["width"], 70);
    EXPECT_EQ(s["gauges"][0]["height"], 35);
    EXPECT_EQ(s["gauges"][0]["edited"], false);  // saved: the line is the file's now
    EXPECT_EQ(s["gauges"][0]["text"], "gauge00=airtemp!Temp, 11, 21, 70, 35");
    EXPECT_EQ(s["editing"]["saved"], 4);
    // 70 x 35 is twice as wide in proportion as the 100 x 100 picture.
    bool warned = false;
    for (const auto& warning : s["warnings"])
        warned = warned || (warning["kind"] == "proportions" && warning["gauge"] == 0);
    EXPECT_TRUE(warned) << s["warnings"];

    // All four edits can be undone though each was saved; a fifth undo finds nothing and gets 400.
    for (int undo = 0; undo < 4; ++undo) ASSERT_EQ(post("/undo", "")->status, 200) << undo;
    const auto nothing = post("/undo", "");
    EXPECT_EQ(nothing->status, 400);
    EXPECT_EQ(nlohmann::json::parse(nothing->body)["error"], "there is nothing to undo");
    ASSERT_EQ(post("/save", "")->status, 200);
    // Saved after everything is undone, the file is PANEL byte for byte, comment line and CRLF
    // ends included.
    EXPECT_EQ(read(config), PANEL);
    EXPECT_EQ(post("/redo", "")->status, 200);
    // One redo of the four undone leaves 3.
    EXPECT_EQ(state()["editing"]["redo"], 3);
    // Nothing outside the panel's own file and its .bak was written.
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        files.push_back(entry.path().filename().string());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files,
              (std::vector<std::string>{"Gauges", "back.bmp", "panel.cfg", "panel.cfg.bak", "true.bmp"}));
}

TEST_F(Editing, AGaugeAddedOrRemovedChangesOneLineAndTheWorkerRunsTheCopyAtOnce) {
    serve();
    // The + is the form encoding of the space in "K80 ASI".
    const auto added = post("/edit", "op=add&window=00&module=airspeed&title=K80+ASI&x=5&y=6");
    ASSERT_EQ(added->status, 200) << added->body;
    // The worker is started a second time, with the edited panel, before anything is saved.
    ASSERT_TRUE(until([&](const nlohmann::json&) { return transcript->started >= 2; }));
    ASSERT_EQ(post("/edit", "op=remove&gauge=2")->status, 200);
    ASSERT_EQ(post("/save", "")->status, 200);
    std::string expected = PANEL;
    // Removing gauge 2 takes away Window01's only gauge line and leaves its other lines.
    expected.replace(expected.find("[Window01]"), std::string::npos,
                     "[Window01]\r\nvisible=0\r\nfile=TRUE.BMP\r\n");
    // The added gauge takes the next key, gauge02. Its line goes after Window00's last gauge,
    // before position=7, with the title's space written out.
    expected.insert(expected.find("position=7"), "gauge02=airspeed!K80 ASI, 5, 6\r\n");
    EXPECT_EQ(read(config), expected);
    // The removal starts the worker once more.
    ASSERT_TRUE(until([&](const nlohmann::json&) { return transcript->started >= 3; }));

    struct Wrong {
        const char* body;
        const char* says;
    };
    // Each refused edit must give status 400 and exactly the text the page shows.
    const Wrong wrongs[] = {
        {"op=add&window=07&module=airspeed&x=0&y=0", "no window [Window07] in the configuration"},
        {"op=add&window=00&module=a/b&x=0&y=0",
         "the line cannot be used: module \"a/b\" is not a file name in the gauges folder"},
        {"op=place&gauge=99&x=0&y=0&width=1&height=1", "no gauge 99 on a line of the configuration"},
        {"op=place&gauge=0&x=0&y=0&width=0&height=1", "parameter \"width\" must lie between 1 and 16384"},
        {"op=turn&gauge=0", "op is place, add or remove"},
    };
    for (const Wrong& wrong : wrongs) {
        const auto answer = post("/edit", wrong.body);
        EXPECT_EQ(answer->status, 400) << wrong.body;
        EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], wrong.says) << wrong.body;
    }
}

TEST_F(Editing, EditsFromAnotherSiteAreRefusedOnEveryRoute) {
    serve();
    // Every route that changes the panel or its file is tried, each with a foreign Origin.
    for (const char* path : {"/edit", "/undo", "/redo", "/save", "/load-from-disk"}) {
        const auto answer = post(path, "op=place&gauge=0&x=1&y=1&width=50&height=50", "http://example.com");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 403) << path;
    }
    // No edit was taken: there is nothing to undo, the file is as it was, and no .bak was written.
    EXPECT_EQ(state()["editing"]["undo"], 0);
    EXPECT_EQ(read(config), PANEL);
    EXPECT_FALSE(fs::exists(folder / "panel.cfg.bak"));
}

TEST_F(Editing, ReadOnlyRefusesEveryEdit) {
    serve(true);
    EXPECT_EQ(state()["editing"]["enabled"], false);
    for (const char* path : {"/edit", "/undo", "/redo", "/save", "/load-from-disk"}) {
        // The page's own Origin, so the refusal comes from --read-only alone.
        const auto answer = post(path, "op=place&gauge=0&x=1&y=1&width=50&height=50");
        EXPECT_EQ(answer->status, 403) << path;
        EXPECT_EQ(nlohmann::json::parse(answer->body)["error"], "the workbench was started with --read-only")
            << path;
    }
    EXPECT_EQ(read(config), PANEL);
}

TEST_F(Editing, AFileChangedOnDiskIsNeverOverwrittenAndCanBeLoaded) {
    serve();
    // Without unsaved edits, a file changed on disk is loaded again as it is.
    std::string moved = PANEL;
    // "10, 20" first occurs in gauge00's line, so only that gauge moves.
    moved.replace(moved.find("10, 20"), 6, "11, 21");
    write(config, moved);
    // The reload starts the worker again, so the wait also covers its running.
    ASSERT_TRUE(until([](const nlohmann::json& s) {
        return s["gauges"][0]["text"] == "gauge00=airtemp!Temp, 11, 21" && s["worker"]["status"] == "running";
    }));
    EXPECT_EQ(state()["editing"]["diskChanged"], false);
    write(config, PANEL);
    ASSERT_TRUE(until(
        [](const nlohmann::json& s) { return s["gauges"][0]["text"] == "gauge00=airtemp!Temp, 10, 20"; }));

    // With unsaved edits, it is only said to have changed.
    ASSERT_EQ(post("/edit", "op=place&gauge=0&x=1&y=2&width=50&height=50")->status, 200);
    std::string theirs = PANEL;
    theirs.replace(theirs.find("10, 20"), 6, "12, 22");
    write(config, theirs);
    ASSERT_TRUE(until([](const nlohmann::json& s) { return s["editing"]["diskChanged"] == true; }));
    // The unsaved edit stays on the page.
    EXPECT_EQ(state()["gauges"][0]["x"], 1);
    const auto refused = post("/save", "");
    // Save is refused with 409 while the file on disk differs from the one loaded.
    EXPECT_EQ(refused->status, 409);
    EXPECT_EQ(nlohmann::json::parse(refused->body)["error"],
              "panel.cfg changed on disk since the workbench loaded it; Save did not write it");
    EXPECT_EQ(read(config), theirs);
    // The refused Save wrote nothing, not even the backup.
    EXPECT_FALSE(fs::exists(folder / "panel.cfg.bak"));

    // Loading from disk drops the unsaved edit and its undo history and takes the line written on
    // disk.
    ASSERT_EQ(post("/load-from-disk", "")->status, 200);
    const auto s = state();
    EXPECT_EQ(s["editing"]["edited"], false);
    EXPECT_EQ(s["editing"]["diskChanged"], false);
    EXPECT_EQ(s["editing"]["undo"], 0);
    EXPECT_EQ(s["gauges"][0]["text"], "gauge00=airtemp!Temp, 12, 22");
    EXPECT_EQ(read(config), theirs);
}

TEST_F(Editing, BackgroundBitmapsOfEightAndTwentyFourBitsAreServedAsPng) {
    write(folder / "back.bmp", bitmap(3, 8));
    serve();
    struct Case {
        const char* window;
        std::uint32_t width;
    };
    // Window 00 has the 8-bit, 3-wide back.bmp, and window 01 has the 24-bit, 5-wide true.bmp.
    for (const Case c : {Case{"00", 3}, Case{"01", 5}}) {
        const auto answer = client->Get(std::string("/background/") + c.window);
        ASSERT_TRUE(answer);
        ASSERT_EQ(answer->status, 200) << c.window;
        EXPECT_EQ(answer->get_header_value("Content-Type"), "image/png");
        const Decoded picture = decode_png(answer->body);
        ASSERT_EQ(picture.width, c.width) << c.window;
        ASSERT_EQ(picture.height, 2u) << c.window;
        // The top row red, the bottom one blue, whatever order the file keeps its rows and colours in.
        EXPECT_EQ(picture.rgba.substr(0, 4), std::string("\xff\0\0\xff", 4)) << c.window;
        EXPECT_EQ(picture.rgba.substr(picture.rgba.size() - 4), std::string("\0\0\xff\xff", 4)) << c.window;
    }
    EXPECT_EQ(state()["windows"][0]["background"]["width"], 3);
    // There is no Window02.
    EXPECT_EQ(client->Get("/background/02")->status, 404);
}

TEST_F(Editing, AMissingOrUnreadableBackgroundIsALineNumberedWarningAndTheWindowRuns) {
    // Window01's TRUE.BMP is now missing, and back.bmp begins with the BM signature but holds no
    // bitmap.
    fs::remove(folder / "true.bmp");
    write(folder / "back.bmp", "BM this is no bitmap");
    serve();
    const auto s = state();
    std::vector<std::pair<int, std::string>> backgrounds;
    for (const auto& warning : s["warnings"])
        if (warning["kind"] == "background") backgrounds.emplace_back(warning["line"], warning["text"]);
    ASSERT_EQ(backgrounds.size(), 2u) << s["warnings"];
    // Each warning points at a file= line: 6 for [Window00] and 12 for [Window01].
    EXPECT_EQ(backgrounds[0].first, 6);
    EXPECT_TRUE(backgrounds[0].second.starts_with("the background bitmap back.bmp cannot be read: "))
        << backgrounds[0].second;
    EXPECT_EQ(backgrounds[1].first, 12);
    EXPECT_EQ(backgrounds[1].second, "the background bitmap TRUE.BMP is not in " + folder.string() +
                                         "; the window is shown without it");
    // A window without a readable background has none in the state or at /background, while all
    // three gauges still load.
    EXPECT_EQ(s["windows"][0]["background"], nullptr);
    EXPECT_EQ(s["gauges"].size(), 3u);
    EXPECT_EQ(client->Get("/background/00")->status, 404);
}

}  // namespace
