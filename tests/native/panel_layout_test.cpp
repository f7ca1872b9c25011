// A window's layout in its design units, and the warnings a panel builder gets: gauges outside their window
// or overlapping, a key given twice, a shape far from the gauge's own, a background that cannot be read, a
// window without its size.
#include "tools/common/panel_layout.h"

#include <gtest/gtest.h>

namespace {

using panel_file::Background;
using panel_file::GaugeFacts;
using panel_file::PanelDocument;

// A picture 200 x 100 pixels whose header says 50 units wide by default.
constexpr GaugeFacts WIDE{.pixel_width = 200, .pixel_height = 100, .size_x_mm = 50};

// Every placement gets the same facts, in the same order as config().placements.
std::vector<std::optional<GaugeFacts>> all(const PanelDocument& document, const GaugeFacts& facts) {
    return std::vector<std::optional<GaugeFacts>>(document.config().placements.size(), facts);
}

TEST(PanelLayout, ALineWithoutASizeTakesTheDefaultWidthAndTheHeightInProportion) {
    const PanelDocument document(
        "[Window00]\nsize_mm=1000,1000\n"
        "gauge00=a!A, 0, 0\n"              // 50 wide, the default; 25 high in proportion
        "gauge01=b!B, 100, 0, 81\n"        // a width alone: 41 (40.5 rounded) high
        "gauge02=c!C, 200, 0, 30, 90\n");  // both given
    // The default width is size_x_mm, and a missing height follows the picture's proportions. For
    // gauge00 that gives 50 wide and 50 × 100 / 200 = 25 high. For gauge01, 81 × 100 / 200 = 40.5
    // is rounded up to 41.
    const auto layout = panel_file::lay_out(document.config(), all(document, WIDE), {});
    struct Expected {
        int width, height;
        bool given_width, given_height;
    };
    const Expected expected[] = {{50, 25, false, false}, {81, 41, true, false}, {30, 90, true, true}};
    ASSERT_EQ(layout.gauges.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(layout.gauges[i].width, expected[i].width) << i;
        EXPECT_EQ(layout.gauges[i].height, expected[i].height) << i;
        EXPECT_EQ(layout.gauges[i].given_width, expected[i].given_width) << i;
        EXPECT_EQ(layout.gauges[i].given_height, expected[i].given_height) << i;
    }
    // A gauge whose header gives no default width is placed at its picture's width.
    const auto pixels = panel_file::lay_out(document.config(), all(document, {200, 100, 0}), {});
    EXPECT_EQ(pixels.gauges[0].width, 200);
    EXPECT_EQ(pixels.gauges[0].height, 100);
    EXPECT_EQ(layout.windows.at(0).width, 1000);
    EXPECT_TRUE(layout.windows.at(0).given);
}

TEST(PanelLayout, EachWarningNamesItsLineAndKind) {
    const PanelDocument document(
        "[Window00]\n"
        "size_mm=400,200\n"
        "gauge00=a!A, 0, 0\n"              // 3: 50 x 25 at the corner: fine
        "gauge01=b!B, 380, 10\n"           // 4: reaches past the right edge
        "gauge02=c!C, -1, 100\n"           // 5: starts left of the window
        "gauge03=d!D, 20, 10\n"            // 6: overlaps gauge00
        "gauge00=e!E, 100, 100\n"          // 7: gauge00 again
        "gauge05=f!F, 200, 100, 50, 28\n"  // 8: 11% narrower than its picture: a warning
        "gauge06=g!G, 300, 100, 50, 23\n"  // 9: 8.7% wider: within the rule
        "gauge07=h!H, 350, 175, 50, 25\n"  // 10: touches the corner exactly: inside, no overlap
        "[Window01]\n"
        "file=gone.bmp\n"
        "gauge00=i!I, 0, 0\n");
    const std::vector<std::optional<Background>> backgrounds = {std::nullopt,
                                                                Background{0, 0, "is not in /panel"}};
    // The backgrounds are indexed by window. Window00 has none, and Window01's background has no
    // size, only the reason it could not be read.
    const auto layout = panel_file::lay_out(document.config(), all(document, WIDE), backgrounds);
    std::vector<std::pair<int, std::string>> found;
    for (const auto& warning : layout.warnings) found.emplace_back(warning.line, warning.kind);
    const std::vector<std::pair<int, std::string>> expected = {
        {4, "outside"},     {5, "outside"}, {6, "overlap"},    {7, "repeated-key"},
        {8, "proportions"}, {11, "size"},   {12, "background"}};
    EXPECT_EQ(found, expected);
    const auto text = [&](int line) {
        for (const auto& warning : layout.warnings)
            if (warning.line == line) return warning.text;
        return std::string();
    };
    EXPECT_EQ(text(4), "gauge01 \"B\" at 380, 10 (50 x 25) reaches outside its window of 400 x 200");
    EXPECT_EQ(text(6), "gauge03 \"D\" overlaps gauge00 \"A\" (line 3)");
    EXPECT_EQ(text(7),
              "gauge00 is given again in [Window00] (first on line 3): the simulator reads one line "
              "for a key; both are drawn here");
    EXPECT_EQ(text(8),
              "gauge05 \"F\" is drawn at 50 x 28, 11% narrower in proportion than its picture of "
              "200 x 100 pixels");
    EXPECT_EQ(text(12), "the background bitmap gone.bmp is not in /panel; the window is shown without it");
    // placement is a 0-based index into placements: 1 is the line-4 gauge. The background warning
    // concerns no gauge and carries −1.
    EXPECT_EQ(layout.warnings[0].placement, 1);
    EXPECT_EQ(layout.warnings[0].window, "00");
    EXPECT_EQ(layout.warnings.back().placement, -1);
}

TEST(PanelLayout, AWindowWithoutItsSizeTakesTheBackgroundsOrTheGaugesAndSaysSo) {
    const PanelDocument document(
        "[Window00]\nfile=a.bmp\ngauge00=a!A, 0, 0\n"
        "[Window01]\ngauge00=b!B, 10, 20\n"
        "[Window02]\nsize_mm=300\nfile=c.bmp\ngauge00=c!C, 0, 0\n"
        "[Window03]\nsize_mm=300\ngauge00=d!D, 0, 70\n"
        "[Window04]\nsize_mm=0,5\ngauge00=e!E, 0, 0\n");
    // There is one optional background for each of the five windows, in window order.
    const std::vector<std::optional<Background>> backgrounds = {
        Background{640, 480, ""}, std::nullopt, Background{600, 100, ""}, std::nullopt, std::nullopt};
    const auto layout = panel_file::lay_out(document.config(), all(document, WIDE), backgrounds);
    struct Expected {
        int width, height;
        int line;
        const char* says;
    };
    // A missing size_mm is reported on the section header, and a faulty one on the size_mm line.
    // Window01's 60 × 45 is its gauge at 10, 20 plus 50 × 25. Window02's height is 300 × 100 / 600
    // = 50. Window03's is 70 + 25 = 95. Window04's zero width falls back to the gauge extent of 50
    // × 25.
    const Expected expected[] = {
        {640, 480, 1,
         "[Window00] has no size_mm=W,H; the window is taken as 640 x 480, its background bitmap's pixels"},
        {60, 45, 4, "[Window01] has no size_mm=W,H; the window is taken as 60 x 45, the gauges' extent"},
        {300, 50, 7,
         "size_mm gives a width alone; the window is taken as 300 x 50, in the proportions of its background "
         "bitmap"},
        {300, 95, 11,
         "size_mm gives a width alone; the window is taken as 300 x 95, down to its lowest gauge"},
        {50, 25, 14, "size_mm's width 0 is not above 0; the window is taken as 50 x 25, the gauges' extent"},
    };
    ASSERT_EQ(layout.windows.size(), 5u);
    std::vector<panel_file::LayoutWarning> sizes;
    for (const auto& warning : layout.warnings)
        if (warning.kind == "size") sizes.push_back(warning);
    ASSERT_EQ(sizes.size(), 5u);
    for (std::size_t w = 0; w < 5; ++w) {
        EXPECT_EQ(layout.windows[w].width, expected[w].width) << w;
        EXPECT_EQ(layout.windows[w].height, expected[w].height) << w;
        // given is false for every window here, since each size is derived.
        EXPECT_FALSE(layout.windows[w].given) << w;
        EXPECT_EQ(sizes[w].line, expected[w].line) << w;
        EXPECT_EQ(sizes[w].text, expected[w].says) << w;
    }
}

}  // namespace
