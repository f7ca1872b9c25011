// The panel configuration as both the worker and the server meet it: line ends of every kind and a
// byte-order mark read alike, and a file in a wide encoding, or without a usable line, is one error about the
// file as a whole.
#include "tools/programs/gaugeview/panel_config.h"

#include <gtest/gtest.h>

namespace {

using gaugeview::PanelConfig;
using gaugeview::parse_panel_config;

const std::string PANEL[] = {"[Window Titles]",
                             "Window00=Main",
                             "[Window00]",
                             "gauge00=airspeed!K80 ASI, 10, 20",
                             "gauge01=airtemp!WLM K80 Temp gauge, x, 0",
                             "gauge02=dmepanel!dme1, 5, 6, 100"};

// Puts start (for example a byte-order mark) in front of the first line and line_end after every
// line, the last one included. A case that wants no final line end has to cut it off itself, as
// the last case in the line-end test does.
std::string joined(const std::string& start, const std::string& line_end) {
    std::string text = start;
    for (const std::string& line : PANEL) text += line + line_end;
    return text;
}

// UTF-16 or UTF-32 as an editor saves it: each ASCII character widened, with or without a byte-order mark.
std::string widened(const std::string& text, int width, bool big_endian, bool mark) {
    std::string out;
    // Each ASCII character becomes one unit of width bytes, with the character in the low-order
    // byte: the first byte for little-endian and the last for big-endian. For example, 'A' at
    // width 2 big-endian gives "\0A", and at width 4 little-endian gives "A\0\0\0".
    const auto put = [&](char c) {
        std::string unit(static_cast<std::size_t>(width), '\0');
        unit[big_endian ? unit.size() - 1 : 0] = c;
        out += unit;
    };
    // Each four-byte mark is built with an explicit length because it holds nul bytes. A string
    // built from the bare literal would stop at the first nul.
    if (mark) {
        if (width == 2)
            out += big_endian ? "\xFE\xFF" : "\xFF\xFE";
        else
            out += big_endian ? std::string("\0\0\xFE\xFF", 4) : std::string("\xFF\xFE\0\0", 4);
    }
    for (char c : text) put(c);
    return out;
}

TEST(PanelConfig, EveryKindOfLineEndAndAByteOrderMarkReadAlike) {
    const PanelConfig plain = parse_panel_config(joined("", "\n"));
    ASSERT_EQ(plain.placements.size(), 2u);
    ASSERT_EQ(plain.errors.size(), 1u);
    EXPECT_EQ(plain.errors[0].line, 5);
    EXPECT_EQ(plain.windows.at(0).title, "Main");
    struct Case {
        const char* what;
        std::string text;
    };
    const Case cases[] = {
        {"CR LF", joined("", "\r\n")},
        {"CR alone", joined("", "\r")},
        {"a byte-order mark and LF", joined("\xEF\xBB\xBF", "\n")},
        {"a byte-order mark and CR", joined("\xEF\xBB\xBF", "\r")},
        {"a byte-order mark and CR LF, no last line end",
         joined("\xEF\xBB\xBF", "\r\n").substr(0, joined("\xEF\xBB\xBF", "\r\n").size() - 2)},
    };
    for (const Case& c : cases) {
        const PanelConfig config = parse_panel_config(c.text);
        ASSERT_EQ(config.placements.size(), plain.placements.size()) << c.what;
        for (std::size_t i = 0; i < config.placements.size(); ++i) {
            EXPECT_EQ(config.placements[i].line, plain.placements[i].line) << c.what;
            EXPECT_EQ(config.placements[i].module, plain.placements[i].module) << c.what;
            EXPECT_EQ(config.placements[i].title, plain.placements[i].title) << c.what;
            EXPECT_EQ(config.placements[i].width, plain.placements[i].width) << c.what;
        }
        ASSERT_EQ(config.errors.size(), 1u) << c.what;
        EXPECT_EQ(config.errors[0].line, 5) << c.what;
        EXPECT_EQ(config.errors[0].text, plain.errors[0].text) << c.what;
        EXPECT_EQ(config.windows.at(0).title, "Main") << c.what;
    }
    // Blank lines of CR LF count one line each, not two.
    const PanelConfig blank = parse_panel_config("\r\n\r\n[Window00]\r\ngauge00=airspeed!K80 ASI, 1, 2\r\n");
    ASSERT_EQ(blank.placements.size(), 1u);
    EXPECT_EQ(blank.placements[0].line, 4);
}

TEST(PanelConfig, AFileInAWideEncodingOrWithoutAUsableLineIsOneErrorAboutTheFile) {
    struct Case {
        const char* what;
        std::string text;
        const char* says;
    };
    // The text is widened after CR LF has been added, so the line ends are widened too. Every
    // ASCII byte then sits between nul bytes, with or without a mark.
    const std::string panel = joined("", "\r\n");
    const Case cases[] = {
        {"UTF-16 LE with a mark", widened(panel, 2, false, true), "the file is UTF-16 text"},
        {"UTF-16 BE with a mark", widened(panel, 2, true, true), "the file is UTF-16 text"},
        {"UTF-16 LE without a mark", widened(panel, 2, false, false), "the file is UTF-16 text"},
        {"UTF-16 BE without a mark", widened(panel, 2, true, false), "the file is UTF-16 text"},
        {"UTF-32 LE with a mark", widened(panel, 4, false, true), "the file is UTF-32 text"},
        {"UTF-32 BE without a mark", widened(panel, 4, true, false), "the file is UTF-32 text"},
        {"an empty file", "", "no line places a gauge"},
        {"a byte-order mark alone", "\xEF\xBB\xBF", "no line places a gauge"},
        {"windows without gauges", "[Window00]\r\nsize_mm=640\r\n[Vcockpit01]\r\ngauge00=airspeed, 0, 0\r\n",
         "no line places a gauge"},
        {"bytes of a picture", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), "no line places a gauge"},
    };
    for (const Case& c : cases) {
        const PanelConfig config = parse_panel_config(c.text);
        EXPECT_TRUE(config.placements.empty()) << c.what;
        ASSERT_EQ(config.errors.size(), 1u) << c.what;
        EXPECT_EQ(config.errors[0].line, 0) << c.what;
        EXPECT_TRUE(config.errors[0].text.starts_with(c.says)) << c.what << ": " << config.errors[0].text;
    }
    // A file whose gauge lines are all wrong says so line by line, not as a whole.
    const PanelConfig wrong = parse_panel_config("[Window00]\ngauge00=airspeed, x, 0\n");
    ASSERT_EQ(wrong.errors.size(), 1u);
    EXPECT_EQ(wrong.errors[0].line, 2);
}

}  // namespace
