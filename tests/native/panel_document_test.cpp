// The panel configuration as a document: whatever the file holds (comments, line ends of each kind, a
// byte-order mark, keys of the simulator's, odd spacing, sections in any case or given twice, text past the
// gauges), a file without edits is written back byte for byte, and an edit of a gauge changes its own line
// and no other byte.
#include "tools/common/panel_document.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using panel_file::GaugePlace;
using panel_file::PanelDocument;

// The file's lines, each with its line end, the byte-order mark on the first.
std::vector<std::string> lines_of(const std::string& bytes) {
    // Each piece keeps its line end. "\r\n" counts as one end, and a lone "\r" or "\n" counts as
    // one. A last line without an end is kept as it is, and empty input gives no lines. For
    // example, "a\r\nb\rc" gives "a\r\n", "b\r" and "c".
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find_first_of("\r\n", start);
        // At the last byte, compare looks at a one-byte tail. That tail cannot equal "\r\n", so a
        // final lone CR or LF takes one byte.
        end = end == std::string::npos ? bytes.size() : end + (bytes.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        lines.push_back(bytes.substr(start, end - start));
        start = end;
    }
    return lines;
}

// Each line written with the line end given, "\n" in the text standing for it.
std::string with_ends(std::string text, const std::string& end) {
    // Every '\n' byte is replaced by end. The texts given here hold no '\r', so each line ends in
    // end alone.
    std::string out;
    for (char c : text) out += c == '\n' ? end : std::string(1, c);
    return out;
}

// Line numbers here count from 1, in the same lines that lines_of cuts. The expected line texts
// leave out the line end, which the tests take from the file itself.
struct Case {
    const char* what;
    std::string text;
    int place_line;          // a gauge line to move
    GaugePlace place;        // where to
    std::string placed;      // the line as it is written then, without its line end
    std::string add_window;  // a window to add a gauge to
    int added_line;          // where the added line goes
    std::string added;       // the added line, without its line end
    int remove_line;         // a gauge line to remove
};

std::vector<Case> cases() {
    const std::string commented =
        "// The K80 panel\n"
        "[Window Titles]\n"
        "Window00=Main panel\n"
        "\n"
        "[Window00]\n"
        "size_mm=800,400\n"
        "; gauges from the left\n"
        "gauge00=airspeed!K80 ASI, 10, 20 // the first\n"
        "gauge01=airtemp!WLM K80 Temp gauge, 300, 20, 120\n"
        "\n"
        "[Window01]\n"
        "gauge00=dmepanel!dme1, 0, 0\n";
    // Across the cases, a move keeps spacing, tabs and a trailing comment, and a width left out
    // drops that field. An added gauge goes right after its window's last gauge line, or after the
    // file's last line. Its key is one past the highest number in that window, so it follows
    // gauge07 with gauge08 even when gauge01 has extra fields. Both [WINDOW00] and [window00]
    // count as window 00, and the gauge under [Vcockpit01] is not counted as one of its gauges.
    return {
        {"comments and LF",
         commented,
         8,
         {15, 25, {}, {}},
         "gauge00=airspeed!K80 ASI, 15, 25 // the first",
         "00",
         10,
         "gauge02=vertspeed!WLM K80 VSI, 1, 2",
         9},
        {"CR LF and a byte-order mark",
         "\xEF\xBB\xBF" + with_ends(commented, "\r\n"),
         9,
         {300, 20, 150, 140},
         "gauge01=airtemp!WLM K80 Temp gauge, 300, 20, 150, 140",
         "01",
         13,
         "gauge01=vertspeed!WLM K80 VSI, 1, 2",
         8},
        {"CR alone",
         with_ends(commented, "\r"),
         9,
         {300, 20, {}, {}},
         "gauge01=airtemp!WLM K80 Temp gauge, 300, 20",
         "00",
         10,
         "gauge02=vertspeed!WLM K80 VSI, 1, 2",
         12},
        {"tabs and odd spacing",
         "[Window00]\n"
         "  gauge00 =\tairspeed!K80 ASI ,\t10 ,20\n"
         "gauge01=airtemp!WLM K80 Temp gauge,1,2,  50  // small\n",
         2,
         {11, 21, 100, {}},
         "  gauge00 =\tairspeed!K80 ASI ,\t11 ,21,100",
         "00",
         4,
         "gauge02=vertspeed!WLM K80 VSI, 1, 2",
         3},
        {"a width taken out keeps the comment",
         "[Window00]\n"
         "gauge01=airtemp!WLM K80 Temp gauge,1,2,  50  // small\n",
         2,
         {3, 4, {}, {}},
         "gauge01=airtemp!WLM K80 Temp gauge,3,4  // small",
         "00",
         3,
         "gauge02=vertspeed!WLM K80 VSI, 1, 2",
         2},
        {"unknown keys, sections in any case, a section given twice",
         "[WINDOW00]\n"
         "position=7\n"
         "Gauge00=airspeed!K80 ASI, 1, 2\n"
         "[Window01]\n"
         "gauge00=dmepanel!dme1, 0, 0\n"
         "[window00]\n"
         "ident=MAIN_PANEL\n"
         "gauge07=airtemp!WLM K80 Temp gauge, 3, 4\n"
         "zoom=1\n"
         "[Vcockpit01]\n"
         "gauge00=vertspeed!WLM K80 VSI, 0, 0\n",
         3,
         {-5, 6, {}, {}},
         "Gauge00=airspeed!K80 ASI, -5, 6",
         "00",
         9,
         "gauge08=vertspeed!WLM K80 VSI, 1, 2",
         8},
        {"a line with extra fields and text past the gauges",
         "[Window00]\n"
         "gauge00=airspeed!K80 ASI, 1, 2\n"
         "gauge01=vertspeed!WLM K80 VSI, 1, 2, 3, 4, extra\n"
         "[Sound]\n"
         "engine=whatever, with, commas\n"
         "and a line that is no key at all",
         2,
         {1, 2, 299, 299},
         "gauge00=airspeed!K80 ASI, 1, 2, 299, 299",
         "00",
         4,
         "gauge02=vertspeed!WLM K80 VSI, 1, 2",
         2},
    };
}

// The edge cases include an empty text, a byte-order mark alone, blank lines with mixed ends, and
// no line end at all. The last one is built with length 5 because it holds a nul byte.
TEST(PanelDocument, AFileWithoutEditsIsWrittenBackByteForByte) {
    for (const Case& c : cases()) EXPECT_EQ(PanelDocument(c.text).bytes(), c.text) << c.what;
    for (const std::string& text : {std::string(), std::string("\xEF\xBB\xBF"), std::string("\n\r\n\r"),
                                    std::string("no line end"), std::string("\0\x01\xff\r\n", 5)})
        EXPECT_EQ(PanelDocument(text).bytes(), text);
}

TEST(PanelDocument, MovingOrResizingAGaugeChangesItsLineAlone) {
    for (const Case& c : cases()) {
        PanelDocument document(c.text);
        document.place_gauge(c.place_line, c.place);
        // Moving a gauge must leave the line count unchanged and every other line byte-equal to
        // the original.
        const auto before = lines_of(c.text), after = lines_of(document.bytes());
        ASSERT_EQ(after.size(), before.size()) << c.what;
        for (std::size_t i = 0; i < before.size(); ++i) {
            if (static_cast<int>(i) + 1 != c.place_line) {
                EXPECT_EQ(after[i], before[i]) << c.what << ", line " << i + 1;
                continue;
            }
            // The line keeps its own line end (and a byte-order mark before it).
            const std::string end = before[i].substr(before[i].find_last_not_of("\r\n") + 1);
            const std::string mark = i == 0 && c.text.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
            EXPECT_EQ(after[i], mark + c.placed + end) << c.what;
        }
        // What the line says now is what was asked.
        const auto& placed = document.config().placements;
        // The check reads the edit back through config(), so the rewritten line must parse to
        // exactly the x, y, width and height that were asked for.
        const auto moved =
            std::find_if(placed.begin(), placed.end(), [&](const auto& p) { return p.line == c.place_line; });
        ASSERT_NE(moved, placed.end()) << c.what;
        EXPECT_EQ(moved->x, c.place.x) << c.what;
        EXPECT_EQ(moved->y, c.place.y) << c.what;
        EXPECT_EQ(moved->width, c.place.width) << c.what;
        EXPECT_EQ(moved->height, c.place.height) << c.what;
    }
}

// add_gauge returns the new line's number. Lines before it must stay in place and lines after it
// must move down by one.
TEST(PanelDocument, AddingAppendsOneLineInItsWindowsSectionInTheFilesLineEnd) {
    for (const Case& c : cases()) {
        PanelDocument document(c.text);
        EXPECT_EQ(document.add_gauge(c.add_window, "vertspeed!WLM K80 VSI", {1, 2, {}, {}}), c.added_line)
            << c.what;
        const auto before = lines_of(c.text), after = lines_of(document.bytes());
        ASSERT_EQ(after.size(), before.size() + 1) << c.what;
        const std::size_t at = static_cast<std::size_t>(c.added_line - 1);
        for (std::size_t i = 0; i < at; ++i) EXPECT_EQ(after[i], before[i]) << c.what << ", line " << i + 1;
        for (std::size_t i = at; i < before.size(); ++i)
            EXPECT_EQ(after[i + 1], before[i]) << c.what << ", line " << i + 1;
        // The added line takes the first line's end as the file's line end. In the byte-order-mark
        // case, that first line also holds the mark, which find_last_not_of leaves out.
        const std::string end = before[0].substr(before[0].find_last_not_of("\r\n") + 1);
        EXPECT_EQ(after[at], c.added + end) << c.what;
        EXPECT_EQ(document.config().placements.size(), PanelDocument(c.text).config().placements.size() + 1)
            << c.what;
    }
}

TEST(PanelDocument, RemovingDeletesOneLine) {
    for (const Case& c : cases()) {
        PanelDocument document(c.text);
        document.remove_gauge(c.remove_line);
        std::vector<std::string> expected = lines_of(c.text);
        const std::string mark =
            c.remove_line == 1 && c.text.starts_with("\xEF\xBB\xBF") ? "\xEF\xBB\xBF" : "";
        expected.erase(expected.begin() + (c.remove_line - 1));
        if (!mark.empty()) expected[0].insert(0, mark);
        EXPECT_EQ(lines_of(document.bytes()), expected) << c.what;
    }
}

TEST(PanelDocument, AGaugeAddedAfterALastLineWithoutLineEndGivesThatLineOne) {
    PanelDocument document("[Window00]\r\ngauge00=airspeed!K80 ASI, 1, 2");
    // The earlier last line gains the file's CR LF, and the new line is written without an end, so
    // it stays last. A width of 70 is written as a fourth field, and the key gauge01 follows
    // gauge00.
    EXPECT_EQ(document.add_gauge("00", "airtemp", {5, 6, 70, {}}), 3);
    EXPECT_EQ(document.bytes(), "[Window00]\r\ngauge00=airspeed!K80 ASI, 1, 2\r\ngauge01=airtemp, 5, 6, 70");
    // An empty section takes the gauge right after its header, before the blank line that ends it.
    PanelDocument empty("[Window00]\n\n[Window01]\ngauge00=airspeed!K80 ASI, 1, 2\n");
    EXPECT_EQ(empty.add_gauge("00", "airtemp", {0, 0, {}, {}}), 2);
    EXPECT_EQ(empty.bytes(),
              "[Window00]\ngauge00=airtemp, 0, 0\n\n[Window01]\ngauge00=airspeed!K80 ASI, 1, 2\n");
}

TEST(PanelDocument, AnEditThatCannotBeMadeChangesNothing) {
    const std::string text = "[Window00]\ngauge00=airspeed!K80 ASI, 1, 2\ngauge01=x, y, 0\n";
    struct Wrong {
        const char* what;
        std::function<void(PanelDocument&)> edit;
    };
    const Wrong wrongs[] = {
        {"placing a line that is no gauge",
         [](PanelDocument& d) {
             d.place_gauge(1, {0, 0, {}, {}});
         }},
        {"placing a gauge line that cannot be used",
         [](PanelDocument& d) {
             d.place_gauge(3, {0, 0, {}, {}});
         }},
        {"a height without a width",
         [](PanelDocument& d) {
             d.place_gauge(2, {0, 0, {}, 5});
         }},
        {"a width of 0",
         [](PanelDocument& d) {
             d.place_gauge(2, {0, 0, 0, {}});
         }},
        {"a place beyond any panel",
         [](PanelDocument& d) {
             d.place_gauge(2, {99999, 0, {}, {}});
         }},
        {"a window that is not there",
         [](PanelDocument& d) {
             d.add_gauge("07", "airtemp", {0, 0, {}, {}});
         }},
        {"names with a comma",
         [](PanelDocument& d) {
             d.add_gauge("00", "airtemp!a, b", {0, 0, {}, {}});
         }},
        {"names with a line end",
         [](PanelDocument& d) {
             d.add_gauge("00", "airtemp\n[Window09]", {0, 0, {}, {}});
         }},
        {"removing a line past the end", [](PanelDocument& d) { d.remove_gauge(9); }},
    };
    // Each edit gets a fresh document, so one failed edit cannot hide another. Each edit must
    // throw std::invalid_argument and leave every byte as it was.
    for (const Wrong& wrong : wrongs) {
        PanelDocument document(text);
        EXPECT_THROW(wrong.edit(document), std::invalid_argument) << wrong.what;
        EXPECT_EQ(document.bytes(), text) << wrong.what;
    }
}

TEST(PanelDocument, WindowsSayTheirSizeBackgroundVisibilityAndTheKeysNotUsed) {
    // Window01's title comes from the lowercase key window01 under [Window Titles]. Window00 has
    // no title there and takes the name of its section.
    const PanelDocument document(
        "[Window Titles]\nwindow01=Radio stack\n"
        "[Window00]\nfile=main.bmp\nsize_mm=800, 400\nposition=7\nvisible=1\n"
        "[Window01]\nsize_mm=640\nvisible=0\nident=RADIO\n"
        "[Window02]\nsize_mm=wide,400\n");
    const auto& windows = document.config().windows;
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[0].title, "Window00");
    EXPECT_EQ(windows[0].file, "main.bmp");
    EXPECT_EQ(windows[0].file_line, 4);
    EXPECT_EQ(windows[0].size_width, 800);
    EXPECT_EQ(windows[0].size_height, 400);
    EXPECT_EQ(windows[0].size_line, 5);
    EXPECT_TRUE(windows[0].visible);
    ASSERT_EQ(windows[0].unused.size(), 1u);
    // position=7 is the one key of Window00 reported as unused, while file, size_mm and visible
    // are all read.
    EXPECT_EQ(windows[0].unused[0].line, 6);
    EXPECT_EQ(windows[0].unused[0].key, "position");
    EXPECT_EQ(windows[1].title, "Radio stack");
    EXPECT_EQ(windows[1].size_width, 640);
    EXPECT_EQ(windows[1].size_height, std::nullopt);
    EXPECT_FALSE(windows[1].visible);
    EXPECT_EQ(windows[2].size_width, std::nullopt);
    // An unreadable width leaves size_width empty and explains why in size_problem instead of
    // failing the parse.
    EXPECT_EQ(windows[2].size_problem, "size_mm's width \"wide\" is not a whole number");
    // A window with no gauge lines starts its keys at gauge00.
    EXPECT_EQ(document.next_gauge_key("00"), "gauge00");
}

}  // namespace
