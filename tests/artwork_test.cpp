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

#include "gauges/airtemp/dial.h"
#include "gauges/weatherradar/face.h"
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
    bool panel_palette = true;  // false for a picture with a palette of its own
};
constexpr Format FORMATS[] = {
    {"airtemp", airtemp::BMP_BACKGROUND, 255, 255},
    {"airtemp", airtemp::BMP_FACE, 255, 255},
    {"airtemp", airtemp::BMP_NEEDLE, 105, 23},
    {"weatherradar", weatherradar::BMP_BACKGROUND, 500, 306},
    {"weatherradar", weatherradar::BMP_WEATHER, 366, 1200, false},
    {"weatherradar", weatherradar::BMP_SCREEN_COVER, 371, 306},
    {"weatherradar", weatherradar::BMP_OFF_PRESSED, 42, 32},
};

TEST(ArtworkFiles, AreUncompressedEightBitPicturesWithTheirPalettes) {
    const auto& panel_palette = bitmap(FORMATS[0].module, FORMATS[0].id).palette;
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(std::string(format.module) + " " + std::to_string(format.id));
        const Bitmap& picture = bitmap(format.module, format.id);
        EXPECT_EQ(picture.width, format.width);
        EXPECT_EQ(picture.height, format.height);
        EXPECT_EQ(picture.bits_per_pixel, 8);
        EXPECT_EQ(picture.compression, 0u);
        EXPECT_EQ(picture.palette_entries == 0 ? 256u : picture.palette_entries, 256u);
        if (!format.panel_palette) {
            EXPECT_NE(picture.palette, panel_palette) << "a palette of its own";
            continue;
        }
        EXPECT_EQ(picture.palette, panel_palette) << "every other picture shares the panel palette";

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

// ---- The weather radar ----

const Bitmap& radar_bitmap(std::int32_t id) {
    return bitmap("weatherradar", id);
}

constexpr Rgb RADAR_FACE = grey(56);
constexpr Rgb GLASS = {68, 88, 36};
constexpr Rgb GLASS_BANDS[] = {{51, 66, 27}, {34, 44, 18}, {17, 22, 9}};  // toward the edge
constexpr Rgb WEATHER_FIELD = grey(7);

bool is_glass(Rgb colour) {
    return colour == GLASS ||
           std::find(std::begin(GLASS_BANDS), std::end(GLASS_BANDS), colour) != std::end(GLASS_BANDS);
}

TEST(WeatherRadarArtwork, NoPictureUsesPureBlack) {
    for (std::int32_t id : {weatherradar::BMP_BACKGROUND, weatherradar::BMP_WEATHER,
                            weatherradar::BMP_SCREEN_COVER, weatherradar::BMP_OFF_PRESSED}) {
        const Bitmap& picture = radar_bitmap(id);
        Offenders black;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.colour_at(x, y) == BLACK) black.add(x, y);
        EXPECT_EQ(black.count, 0) << "bitmap " << id << ": " << black;
    }
    for (const Rgb& entry : radar_bitmap(weatherradar::BMP_WEATHER).palette)
        EXPECT_FALSE(entry == BLACK) << "the weather's own palette has no black at all";
}

TEST(WeatherRadarArtwork, FaceColoursAreThoseDescribed) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    const Probe probes[] = {
        {0, 60, 150, RADAR_FACE, "face between the left buttons and the screen"},
        {0, 440, 150, RADAR_FACE, "face between the screen and the right buttons"},
        {0, 250, 290, RADAR_FACE, "face below the screen"},
        {0, 250, 1, grey(235), "border, top"},
        {0, 1, 150, grey(235), "border, left"},
        {0, 498, 150, grey(235), "border, right"},
        {0, 250, 304, grey(235), "border, bottom"},
        {0, 250, 150, GLASS, "glass, middle"},
        {0, 89, 150, GLASS, "glass, just inside its bands"},
        {0, 86, 150, GLASS_BANDS[0], "first darker band"},
        {0, 83, 150, GLASS_BANDS[1], "second darker band"},
        {0, 80, 150, GLASS_BANDS[2], "edge band, left"},
        {0, 419, 150, GLASS_BANDS[2], "edge band, right"},
        {0, 250, 22, GLASS_BANDS[2], "edge band, top"},
        {0, 250, 276, GLASS_BANDS[2], "edge band, bottom"},
    };
    for (const Probe& probe : probes) {
        const Rgb found = face.colour_at(probe.x, probe.y);
        EXPECT_EQ(found, probe.colour) << probe.what << " at " << at(probe.x, probe.y) << " is ("
                                       << +found.red << ", " << +found.green << ", " << +found.blue << ")";
    }
    // Round the glass: the black frame, and the light line along its right and lower edges.
    for (auto [x, y] : {std::pair{75, 150}, {79, 150}, {250, 16}, {250, 21}, {422, 150}, {250, 280}}) {
        const Rgb frame = face.colour_at(x, y);
        EXPECT_TRUE(frame.red < 32 && frame.green < 32 && frame.blue < 32) << "frame at " << at(x, y);
    }
    for (auto [x, y] : {std::pair{426, 150}, {250, 283}}) {
        const Rgb line = face.colour_at(x, y);
        EXPECT_TRUE(line.red > 150 && line.red == line.green && line.green == line.blue)
            << "highlight at " << at(x, y);
    }
}

TEST(WeatherRadarArtwork, GlassFillsItsAreaAndNoMore) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    Offenders not_glass_inside, glass_outside;
    for (int y = 0; y < face.height; ++y)
        for (int x = 0; x < face.width; ++x) {
            const bool glass = is_glass(face.colour_at(x, y));
            const bool inside = x >= 80 && x <= 419 && y >= 22 && y <= 276;
            const bool clear_of_corners = (x >= 90 && x <= 409) || (y >= 32 && y <= 266);
            if (inside && clear_of_corners && !glass) not_glass_inside.add(x, y);
            if (!inside && glass) glass_outside.add(x, y);
        }
    EXPECT_EQ(not_glass_inside.count, 0) << not_glass_inside;
    EXPECT_EQ(glass_outside.count, 0) << glass_outside;
}

TEST(WeatherRadarArtwork, ColourStripIsBlueYellowRedDarkeningDownward) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    auto brightness = [](Rgb c) { return c.red + c.green + c.blue; };
    struct Part {
        int x;
        const char* name;
        bool (*is)(Rgb);
    };
    const Part parts[] = {
        {227, "blue", [](Rgb c) { return c.blue > 100 && c.red < 40 && c.green < 40; }},
        {249, "yellow", [](Rgb c) { return c.red > 100 && c.green > 100 && c.blue < 40; }},
        {271, "red", [](Rgb c) { return c.red > 100 && c.green < 40 && c.blue < 40; }},
    };
    for (const Part& part : parts) {
        for (int y = 291; y <= 296; ++y)
            EXPECT_TRUE(part.is(face.colour_at(part.x, y))) << part.name << " row " << y;
        EXPECT_GT(brightness(face.colour_at(part.x, 291)), brightness(face.colour_at(part.x, 296)))
            << part.name;
    }
    for (auto [x, y] : {std::pair{215, 293}, {284, 293}, {250, 289}, {250, 298}})
        EXPECT_EQ(face.colour_at(x, y), RADAR_FACE) << "beside the strip at " << at(x, y);
}

TEST(WeatherRadarArtwork, ButtonsSitInTwoColumnsAtTheDescribedHeights) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    for (int left : {10, 453})
        for (int top : {46, 88, 130, 172, 213}) {
            SCOPED_TRACE("button at " + at(left, top));
            const int right = left + 35, bottom = top + 24, middle_x = left + 17, middle_y = top + 12;
            const Rgb outline = face.colour_at(left, middle_y);
            EXPECT_FALSE(outline == RADAR_FACE);
            for (auto [x, y] : {std::pair{right, middle_y}, {middle_x, top}, {middle_x, bottom}})
                EXPECT_EQ(face.colour_at(x, y), outline) << "outline at " << at(x, y);
            EXPECT_EQ(face.colour_at(left - 1, middle_y), RADAR_FACE) << "face left of the button";
            EXPECT_EQ(face.colour_at(middle_x, top - 1), RADAR_FACE) << "face above the button";
            const Rgb shadow = face.colour_at(right + 2, bottom + 2);
            EXPECT_LT(shadow.red, RADAR_FACE.red) << "a dark shadow below and right";
            EXPECT_EQ(face.colour_at(right + 5, middle_y), RADAR_FACE) << "face beyond the shadow";
        }
}

TEST(WeatherRadarArtwork, ScreenCoverIsTheMiddleOfTheFaceWithTheGlassOverTheFrame) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    const Bitmap& cover = radar_bitmap(weatherradar::BMP_SCREEN_COVER);
    Offenders unlike_face, not_glass;
    for (int y = 0; y < cover.height; ++y)
        for (int x = 0; x < cover.width; ++x) {
            const int face_x = x + 64;
            const bool over_frame = face_x >= 71 && face_x <= 425 && y >= 13 && y <= 282;
            const bool clear_of_corners = (face_x >= 81 && face_x <= 415) || (y >= 23 && y <= 272);
            if (!over_frame && face_x != 426 && y != 283 &&
                !(cover.colour_at(x, y) == face.colour_at(face_x, y)))
                unlike_face.add(face_x, y);
            if (over_frame && clear_of_corners && !is_glass(cover.colour_at(x, y))) not_glass.add(face_x, y);
        }
    EXPECT_EQ(unlike_face.count, 0) << "beyond the screen the cover is the face: " << unlike_face;
    EXPECT_EQ(not_glass.count, 0) << "blank glass out to the frame's outer edge: " << not_glass;
    EXPECT_EQ(cover.colour_at(250 - 64, 150), GLASS);
    EXPECT_EQ(cover.colour_at(72 - 64, 150), GLASS_BANDS[2]) << "the darkest band now lies over the frame";
}

TEST(WeatherRadarArtwork, PressedOffButtonIsTheButtonTwoPixelsFurtherIn) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    const Bitmap& pressed = radar_bitmap(weatherradar::BMP_OFF_PRESSED);
    Offenders wrong;
    for (int y = 0; y < pressed.height; ++y)
        for (int x = 0; x < pressed.width; ++x) {
            const Rgb expected = x < 2 || y < 2 ? RADAR_FACE : face.colour_at(10 + x - 2, 46 + y - 2);
            if (!(pressed.colour_at(x, y) == expected)) wrong.add(x, y);
        }
    EXPECT_EQ(wrong.count, 0) << wrong;
}

TEST(WeatherRadarArtwork, WeatherLiesInItsRowsWithGreenYellowAndRed) {
    const Bitmap& weather = radar_bitmap(weatherradar::BMP_WEATHER);
    auto green = [](Rgb c) { return c.green > 100 && c.red < c.green / 2 && c.blue < c.green / 2; };
    auto yellow = [](Rgb c) { return c.red > 200 && c.green > 150 && c.blue < 60; };
    auto red = [](Rgb c) { return c.red > 150 && c.green < 50; };
    auto faint = [](Rgb c) { return c.red < 40 && c.green < 100 && c.blue < 40; };
    struct Band {
        int first, last;
        const char* what;
    };
    int empty_rows_wrong = 0, strong_outside_cells = 0, specks[2] = {0, 0};
    int greens = 0, yellows = 0, reds = 0, left_edge = 0, right_edge = 0;
    for (int y = 0; y < weather.height; ++y)
        for (int x = 0; x < weather.width; ++x) {
            const Rgb c = weather.colour_at(x, y);
            const bool field = c == WEATHER_FIELD;
            if (y < 100 || y >= 1088) {
                if (!field) ++empty_rows_wrong;
            } else if (y < 263 || y > 875) {
                if (!faint(c)) ++strong_outside_cells;
                if (!field) ++specks[y < 263 ? 0 : 1];
            } else {
                greens += green(c), yellows += yellow(c), reds += red(c);
                if (x == 0 && !field) ++left_edge;
                if (x == weather.width - 1 && !field) ++right_edge;
            }
        }
    EXPECT_EQ(empty_rows_wrong, 0) << "rows 0 to 99 and 1088 to 1199 are the bare field";
    EXPECT_EQ(strong_outside_cells, 0) << "above and below the cells only faint specks";
    EXPECT_GT(specks[0], 10) << "specks between rows 100 and 260";
    EXPECT_GT(specks[1], 5) << "specks between rows 1020 and 1087";
    EXPECT_GT(greens, yellows) << "green outer zones round yellow inner ones";
    EXPECT_GT(yellows, reds) << "a few red cores";
    EXPECT_GT(reds, 500);
    EXPECT_GT(left_edge, 20) << "a cell cut by the left edge";
    EXPECT_GT(right_edge, 100) << "a cell cut by the right edge";
}

}  // namespace
