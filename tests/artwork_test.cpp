// The bitmaps the artwork generator drew, read as the host stand-in reads them: file format, the panel
// palette, where pure black (the see-through colour) is and is not, the described colours, and the scale
// marks against the calibration table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "gauges/airtemp/dial.h"
#include "host/bitmap.h"

namespace {

using standin::Bitmap;
using standin::Rgb;

constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb WHITE = {255, 255, 255};
constexpr Rgb grey(std::uint8_t level) {
    return {level, level, level};
}

std::string artwork_path(const std::string& module, const std::string& file) {
    return std::string(GAUGE_ARTWORK_DIR) + "/" + module + "/" + file;
}

const Bitmap& bitmap(const std::string& module, std::int32_t id) {
    static std::map<std::pair<std::string, std::int32_t>, Bitmap> loaded;
    const auto key = std::make_pair(module, id);
    auto found = loaded.find(key);
    if (found == loaded.end())
        found = loaded.emplace(key, standin::read_bmp_file(artwork_path(module, std::to_string(id) + ".bmp")))
                    .first;
    return found->second;
}

const Bitmap& airtemp_bitmap(std::int32_t id) {
    return bitmap("airtemp", id);
}

// Distance of pixel (x, y)'s middle from a point given in pixel-edge coordinates.
double distance(int x, int y, double centre_x, double centre_y) {
    return std::hypot(x + 0.5 - centre_x, y + 0.5 - centre_y);
}

std::string at(int x, int y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Pixels that break a rule: how many, and the first few by name, so one fault is one failure.
struct Offenders {
    int count = 0;
    std::string first;
    void add(int x, int y) {
        if (count++ < 6) first += at(x, y) + " ";
    }
};
std::ostream& operator<<(std::ostream& out, const Offenders& offenders) {
    return out << offenders.count << " pixels, first " << offenders.first;
}

struct Format {
    const char* module;
    std::int32_t id;
    int width;
    int height;
};
constexpr Format FORMATS[] = {
    {"airtemp", airtemp::BMP_BACKGROUND, 255, 255},
    {"airtemp", airtemp::BMP_FACE, 255, 255},
    {"airtemp", airtemp::BMP_NEEDLE, 105, 23},
    {"dmepanel", 4096, 212, 207},
    {"dmepanel", 4352, 31, 31},
    {"dmepanel", 4608, 31, 31},
    {"dmepanel", 4864, 31, 31},
    {"dmepanel", 5120, 21, 21},
    {"dmepanel", 5376, 31, 31},
    {"dmepanel", 5632, 31, 31},
    {"dmepanel", 5888, 31, 31},
};

TEST(ArtworkFiles, AreUncompressedEightBitPicturesWithTheFullPanelPalette) {
    const auto& panel_palette = bitmap(FORMATS[0].module, FORMATS[0].id).palette;
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(std::string(format.module) + " " + std::to_string(format.id));
        const Bitmap& picture = bitmap(format.module, format.id);
        EXPECT_EQ(picture.width, format.width);
        EXPECT_EQ(picture.height, format.height);
        EXPECT_EQ(picture.bits_per_pixel, 8);
        EXPECT_EQ(picture.compression, 0u);
        EXPECT_EQ(picture.palette_entries == 0 ? 256u : picture.palette_entries, 256u);
        EXPECT_EQ(picture.palette, panel_palette) << "every dial picture shares the panel palette";

        // Entries 0 to 31: greys from black to white in even steps.
        EXPECT_EQ(picture.palette[0], BLACK);
        EXPECT_EQ(picture.palette[31], WHITE);
        for (int entry = 1; entry < 32; ++entry) {
            const Rgb colour = picture.palette[entry];
            EXPECT_TRUE(colour.red == colour.green && colour.green == colour.blue) << "entry " << entry;
            const int step = colour.red - picture.palette[entry - 1].red;
            EXPECT_TRUE(step == 8 || step == 9) << "entry " << entry << " steps by " << step;
        }
    }
}

TEST(ArtworkFiles, ResourceScriptNamesEveryBitmapByItsId) {
    std::map<std::string, std::set<std::string>> expected;
    for (const Format& format : FORMATS) {
        const std::string id = std::to_string(format.id);
        expected[format.module].insert(id + " BITMAP \"" + id + ".bmp\"");
    }
    for (const auto& [module, lines] : expected) {
        const auto bytes = standin::read_file(artwork_path(module, "bitmaps.rc"));
        std::istringstream script(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        std::set<std::string> found;
        for (std::string line; std::getline(script, line);)
            if (!line.empty()) found.insert(line);
        EXPECT_EQ(found, lines) << module;
    }
}

// Pixels the artwork descriptions give a colour.
struct Probe {
    std::int32_t id;
    int x, y;
    Rgb colour;
    const char* what;
};
constexpr Probe AIRTEMP_PROBES[] = {
    {airtemp::BMP_BACKGROUND, 127, 6, grey(73), "bezel ring, top"},
    {airtemp::BMP_BACKGROUND, 248, 127, grey(73), "bezel ring, right"},
    {airtemp::BMP_BACKGROUND, 127, 127, grey(32), "disc inside the bezel, centre"},
    {airtemp::BMP_BACKGROUND, 30, 127, grey(32), "disc inside the bezel, left"},
    {airtemp::BMP_FACE, 127, 160, grey(32), "face below the centre"},
    {airtemp::BMP_FACE, 127, 215, grey(8), "near-black segment at the bottom"},
    {airtemp::BMP_FACE, 60, 200, grey(8), "near-black segment, left"},
    {airtemp::BMP_FACE, 126, 127, WHITE, "centre dot"},
    {airtemp::BMP_NEEDLE, 11, 11, grey(16), "hub centre at the pivot"},
    {airtemp::BMP_NEEDLE, 11, 2, grey(65), "hub ring"},
    {airtemp::BMP_NEEDLE, 60, 6, WHITE, "shaft, top row"},
    {airtemp::BMP_NEEDLE, 60, 11, WHITE, "shaft, middle row"},
    {airtemp::BMP_NEEDLE, 60, 16, WHITE, "shaft, bottom row"},
    {airtemp::BMP_NEEDLE, 104, 11, WHITE, "tip"},
};

TEST(AirtempArtwork, DescribedColoursAreExact) {
    for (const Probe& probe : AIRTEMP_PROBES) {
        const Rgb found = airtemp_bitmap(probe.id).colour_at(probe.x, probe.y);
        EXPECT_EQ(found, probe.colour) << probe.what << " at " << at(probe.x, probe.y) << " is ("
                                       << +found.red << ", " << +found.green << ", " << +found.blue << ")";
    }
}

// Each picture, pixel by pixel: pure black exactly where the picture is see-through, allowing a pixel or two
// of antialiased edge between the two.
TEST(AirtempArtwork, BackgroundIsBlackOnlyOutsideTheBezel) {
    const Bitmap& background = airtemp_bitmap(airtemp::BMP_BACKGROUND);
    Offenders black_inside, shown_in_bare_corner;
    int screw_pixels[2] = {0, 0};  // top-left and bottom-right corners
    for (int y = 0; y < background.height; ++y) {
        for (int x = 0; x < background.width; ++x) {
            const bool black = background.colour_at(x, y) == BLACK;
            const double radius = distance(x, y, 127.5, 127.5);
            if (radius <= 126 && black) black_inside.add(x, y);
            if (radius < 129 || black) continue;
            const bool left = x < 127, top = y < 127;
            if (left != top)
                shown_in_bare_corner.add(x, y);
            else
                ++screw_pixels[left ? 0 : 1];
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the bezel: " << black_inside;
    EXPECT_EQ(shown_in_bare_corner.count, 0)
        << "not black in the corners without screws: " << shown_in_bare_corner;
    for (int x : {0, 254})
        for (int y : {0, 254}) EXPECT_EQ(background.colour_at(x, y), BLACK) << "corner " << at(x, y);
    // A screw head about 28 px across covers some 600 pixels.
    for (int pixels : screw_pixels) {
        EXPECT_GT(pixels, 450);
        EXPECT_LT(pixels, 800);
    }
}

TEST(AirtempArtwork, FaceIsBlackOnlyOutsideItsDisc) {
    const Bitmap& face = airtemp_bitmap(airtemp::BMP_FACE);
    Offenders black_inside, shown_outside;
    for (int y = 0; y < face.height; ++y) {
        for (int x = 0; x < face.width; ++x) {
            const bool black = face.colour_at(x, y) == BLACK;
            const double radius = distance(x, y, 127, 127);  // the disc spans pixels 15 to 238
            if (radius <= 110.5 && black) black_inside.add(x, y);
            if (radius >= 113 && !black) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the disc: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the disc: " << shown_outside;
}

// Half the needle's height at distance x along it, as described: rows 6 to 16 up to x = 88, then narrowing
// to rows 10 to 12 at its end, x = 105.
double needle_half_height(double x) {
    return x <= 88 ? 5.5 : 5.5 - 4.0 * (x - 88) / (105 - 88);
}

TEST(AirtempArtwork, NeedleIsBlackOnlyOutsideHubShaftAndTip) {
    const Bitmap& needle = airtemp_bitmap(airtemp::BMP_NEEDLE);
    const double pivot_x = airtemp::NEEDLE_PIVOT.x + 0.5, pivot_y = airtemp::NEEDLE_PIVOT.y + 0.5;
    Offenders black_inside, shown_outside;
    for (int y = 0; y < needle.height; ++y) {
        for (int x = 0; x < needle.width; ++x) {
            const bool black = needle.colour_at(x, y) == BLACK;
            const double hub = distance(x, y, pivot_x, pivot_y);
            const double off_axis = std::abs(y + 0.5 - pivot_y);
            const double half_height = needle_half_height(x + 0.5);
            const bool inside = hub <= 10.5 || off_axis <= std::max(half_height - 1, 1.0);
            const bool outside = hub >= 12.5 && off_axis >= half_height + 1.5;
            if (inside && black) black_inside.add(x, y);
            if (outside && !black) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the needle: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the needle: " << shown_outside;
}

// Whether a pure white pixel lies within one pixel of the point `radius` px from the needle position in
// direction `angle` (radians, y down).
bool white_near(const Bitmap& face, double angle, double radius) {
    const double x = airtemp::NEEDLE_POSITION.x + 0.5 + radius * std::cos(angle);
    const double y = airtemp::NEEDLE_POSITION.y + 0.5 + radius * std::sin(angle);
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx)
            if (face.colour_at(static_cast<int>(x) + dx, static_cast<int>(y) + dy) == WHITE) return true;
    return false;
}

double row_angle(const gauge::NonlinearityEntry& row) {
    return std::atan2(row.y - airtemp::NEEDLE_POSITION.y, row.x - airtemp::NEEDLE_POSITION.x);
}

TEST(AirtempArtwork, LongTicksPointAtEveryCalibrationRow) {
    const Bitmap& face = airtemp_bitmap(airtemp::BMP_FACE);
    for (const auto& row : airtemp::temperature_scale)
        for (double radius : {89.0, 97.0, 104.0})
            EXPECT_TRUE(white_near(face, row_angle(row), radius))
                << row.value << " degrees, radius " << radius;
}

TEST(AirtempArtwork, ShortTicksSitHalfwayBetweenRowsAndStopShort) {
    const Bitmap& face = airtemp_bitmap(airtemp::BMP_FACE);
    const auto& rows = airtemp::temperature_scale;
    for (std::size_t i = 0; i + 1 < std::size(rows); ++i) {
        const double from = row_angle(rows[i]);
        const double sweep = std::remainder(row_angle(rows[i + 1]) - from, 2 * std::numbers::pi);
        ASSERT_GT(sweep, 0) << "rows turn clockwise with rising value";
        const double angle = from + sweep / 2;
        const double value = (rows[i].value + rows[i + 1].value) / 2;
        EXPECT_TRUE(white_near(face, angle, 92)) << value << " degrees";
        EXPECT_FALSE(white_near(face, angle, 103)) << value << " degrees: a short tick ends near radius 97";
    }
}

// The DME panel. Ids: 4096 the face, 4352 and 4608 the mode knob at KTS and at OFF, 4864 the HOLD knob,
// 5120 the pressed TEST button, 5376 and 5632 the audio switch's knob turned right and left, 5888 its base.
const Bitmap& dme_bitmap(std::int32_t id) {
    return bitmap("dmepanel", id);
}

constexpr Probe DME_PROBES[] = {
    {4096, 30, 100, grey(73), "plate"},
    {4096, 195, 120, grey(73), "plate, right of the bezel"},
    {4096, 106, 10, grey(210), "outline, top"},
    {4096, 10, 100, grey(210), "outline, left"},
    {4096, 201, 100, grey(210), "outline, right"},
    {4096, 106, 196, grey(210), "outline, bottom"},
    {4096, 6, 6, grey(16), "screw head, top left"},
    {4096, 205, 200, grey(16), "screw head, bottom right"},
    {4096, 52, 91, grey(48), "bezel, left of the legend"},
    {4096, 106, 100, grey(48), "bezel, between legend and lower window"},
    {4096, 184, 43, {255, 0, 0}, "TEST lamp"},
    {4096, 151, 169, WHITE, "mode knob's dot, on the left: MIN"},
    {4096, 59, 170, WHITE, "HOLD knob's dot, on the right: NORM"},
    {4352, 0, 0, grey(73), "KTS knob on the plate's grey"},
    {4352, 7, 7, WHITE, "KTS knob's dot, upper left"},
    {4608, 30, 30, grey(73), "OFF knob on the plate's grey"},
    {4608, 7, 22, WHITE, "OFF knob's dot, lower left"},
    {4864, 22, 7, WHITE, "HOLD knob's dot, upper right"},
    {5120, 10, 10, {189, 45, 45}, "pressed button"},
    {5120, 10, 1, grey(210), "pressed button's ring"},
    {5632, 22, 8, grey(32), "switch face"},
    {5632, 15, 1, grey(128), "switch rim"},
    {5632, 9, 9, WHITE, "switch off: pointer to the upper left"},
    {5376, 8, 8, grey(32), "switch face"},
    {5376, 21, 9, WHITE, "switch on: pointer to the upper right"},
};

TEST(DmepanelArtwork, DescribedColoursAreExact) {
    for (const Probe& probe : DME_PROBES) {
        const Rgb found = dme_bitmap(probe.id).colour_at(probe.x, probe.y);
        EXPECT_EQ(found, probe.colour)
            << probe.id << " " << probe.what << " at " << at(probe.x, probe.y) << " is (" << +found.red
            << ", " << +found.green << ", " << +found.blue << ")";
    }
}

// The dot marks one end of the pointer only.
TEST(DmepanelArtwork, KnobsPointWhereTheirDotIs) {
    struct Unmarked {
        std::int32_t id;
        int x, y;
        const char* what;
    };
    const Unmarked unmarked[] = {
        {4096, 173, 169, "mode knob, right end"}, {4096, 39, 170, "HOLD knob, left end"},
        {4352, 22, 22, "KTS knob, lower right"},  {4608, 22, 7, "OFF knob, upper right"},
        {4864, 7, 22, "HOLD knob, lower left"},
    };
    for (auto [id, x, y, what] : unmarked) EXPECT_NE(dme_bitmap(id).colour_at(x, y), WHITE) << what;
    // The faint half of the switch's line: lighter than the face, far from the bright pointer.
    for (auto [id, x, y] : {std::tuple{5632, 21, 21}, std::tuple{5376, 9, 21}}) {
        const Rgb faint = dme_bitmap(id).colour_at(x, y);
        EXPECT_GT(faint.red, 32) << id;
        EXPECT_LT(faint.red, 160) << id;
    }
}

TEST(DmepanelArtwork, FaceAndModeKnobsHaveNoPureBlack) {
    for (std::int32_t id : {4096, 4352, 4608}) {
        const Bitmap& picture = dme_bitmap(id);
        Offenders black;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.colour_at(x, y) == BLACK) black.add(x, y);
        EXPECT_EQ(black.count, 0) << id << ": " << black;
    }
}

TEST(DmepanelArtwork, WindowsAreNearBlackToTheirEdges) {
    struct Window {
        int left, top, right, bottom;
    };
    const Bitmap& face = dme_bitmap(4096);
    for (Window window : {Window{57, 43, 155, 77}, Window{63, 105, 150, 139}}) {
        Offenders other;
        for (int y = window.top; y <= window.bottom; ++y)
            for (int x = window.left; x <= window.right; ++x)
                if (face.colour_at(x, y) != grey(8)) other.add(x, y);
        EXPECT_EQ(other.count, 0) << "window at " << at(window.left, window.top) << ": " << other;
        const int middle_x = (window.left + window.right) / 2, middle_y = (window.top + window.bottom) / 2;
        EXPECT_NE(face.colour_at(window.left - 1, middle_y), grey(8));
        EXPECT_NE(face.colour_at(window.right + 1, middle_y), grey(8));
        EXPECT_NE(face.colour_at(middle_x, window.top - 1), grey(8));
        EXPECT_NE(face.colour_at(middle_x, window.bottom + 1), grey(8));
    }
}

// Round pictures: pure black exactly outside their disc, allowing a pixel of antialiased edge.
TEST(DmepanelArtwork, RoundPicturesAreBlackOnlyOutsideTheirDisc) {
    struct Round {
        std::int32_t id;
        double centre, radius;
    };
    for (auto [id, centre, radius] :
         {Round{4864, 15.5, 14.5}, Round{5120, 10.5, 10}, Round{5376, 15.5, 15}, Round{5632, 15.5, 15}}) {
        const Bitmap& picture = dme_bitmap(id);
        Offenders black_inside, shown_outside;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const bool black = picture.colour_at(x, y) == BLACK;
                const double r = distance(x, y, centre, centre);
                if (r <= radius - 1 && black) black_inside.add(x, y);
                if (r >= radius + 1 && !black) shown_outside.add(x, y);
            }
        EXPECT_EQ(black_inside.count, 0) << id << ": " << black_inside;
        EXPECT_EQ(shown_outside.count, 0) << id << ": " << shown_outside;
        EXPECT_EQ(picture.colour_at(0, 0), BLACK) << id;
    }
    const Bitmap& base = dme_bitmap(5888);
    EXPECT_TRUE(std::all_of(base.indices.begin(), base.indices.end(), [&](std::uint8_t index) {
        return base.palette[index] == BLACK;
    })) << "the switch's base is pure black throughout";
}

}  // namespace
