// The bitmaps the artwork generator drew, read as the host stand-in reads them: file format, the panel
// palette, where pure black (the see-through colour) is and is not, the colours given pixels are drawn
// with, and the scale marks where each dial's model has them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <tuple>

#include "artwork/bitmap.h"
#include "gauges/airspeed/dial.h"
#include "gauges/airspeed/model.h"
#include "gauges/airtemp/dial.h"
#include "gauges/airtemp/model.h"
#include "gauges/vertspeed/dial.h"
#include "gauges/vertspeed/model.h"
#include "gauges/weatherradar/face.h"

namespace standin {
// Colours in failure messages as (r, g, b).
void PrintTo(const Rgb& colour, std::ostream* out) {
    *out << "(" << +colour.red << ", " << +colour.green << ", " << +colour.blue << ")";
}
}  // namespace standin

namespace {

using standin::Bitmap;
using standin::Rgb;

// BLACK is the colour the pictures leave see-through, so most tests below compare against it
// exactly. WHITE is what marks, dots, pointers and needle shafts are checked for.
constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb WHITE = {255, 255, 255};
// Builds a colour with three equal channels, so grey(24) is (24, 24, 24). Being constexpr, it can
// fill the constant tables further down, such as the radar colours and EXACT_COLOURS.
constexpr Rgb grey(std::uint8_t level) {
    return {level, level, level};
}

// Joins the directory given by GAUGE_ARTWORK_DIR, the module's folder and a file name, e.g.
// "<dir>/airspeed/4096.bmp" or "<dir>/vertspeed/bitmaps.rc".
std::string artwork_path(const std::string& module, const std::string& file) {
    return std::string(GAUGE_ARTWORK_DIR) + "/" + module + "/" + file;
}

// Reads each bitmap at most once per run and hands out a reference to the cached copy. The key is
// the module and the id together, so airspeed 4096 and vertspeed 4096 are separate entries.
const Bitmap& bitmap(const std::string& module, std::int32_t id) {
    // The function-local static map keeps every loaded picture alive until the program ends.
    // std::map never moves its nodes on insertion, so references returned earlier stay valid as
    // later pictures are added.
    static std::map<std::pair<std::string, std::int32_t>, Bitmap> loaded;
    const auto key = std::make_pair(module, id);
    auto found = loaded.find(key);
    // Only a miss reads the file. emplace returns the new node's iterator in .first, so both paths
    // end with found pointing at the cached picture.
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
    // Adds 0.5 to reach the middle of the pixel. With the centre at (127.5, 127.5), pixel (127,
    // 127) is 0 away and pixel (0, 0) is hypot(127, 127), about 179.6, away.
    return std::hypot(x + 0.5 - centre_x, y + 0.5 - centre_y);
}

// Formats a pixel as "(x, y)" for failure messages. Offenders and the probe messages also use it.
std::string at(int x, int y) {
    return "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
}

// Pixels that break a rule: how many, and the first few by name, so one fault is one failure.
struct Offenders {
    // count goes up for every offender, while only the first few coordinates are kept as text.
    int count = 0;
    std::string first;
    void add(int x, int y) {
        // count++ compares the old value, so calls 1 to 6 append their pixel and later calls only
        // count. For example, 10 offenders print "10 pixels, first" followed by six coordinates.
        if (count++ < 6) first += at(x, y) + " ";
    }
};
// Lets a whole Offenders value be streamed into an EXPECT message as the total followed by the
// coordinates it kept.
std::ostream& operator<<(std::ostream& out, const Offenders& offenders) {
    return out << offenders.count << " pixels, first " << offenders.first;
}

// The palettes the descriptions give the pictures.
enum class PaletteKind {
    panel,                  // the panel palette
    panel_without_weather,  // the panel palette with entries 233 to 255 black
    vertspeed_needle,       // greys in an order of their own, black at entry 254
    own,                    // a palette of the picture's own
};

// One picture's expected header. FORMATS rows drive both the format test and the expected lines of
// each module's resource script.
struct Format {
    const char* module;
    std::int32_t id;
    int width;
    int height;
    PaletteKind palette;
};
// Every bitmap the tests expect, module by module, with its size and palette kind. A row added
// here is also required as a line in that module's bitmaps.rc.
constexpr Format FORMATS[] = {
    {"airtemp", airtemp::BMP_BACKGROUND, 255, 255, PaletteKind::panel},
    {"airtemp", airtemp::BMP_FACE, 255, 255, PaletteKind::panel},
    {"airtemp", airtemp::BMP_NEEDLE, 105, 23, PaletteKind::panel},
    {"airspeed", 4096, 299, 299, PaletteKind::panel},
    {"airspeed", 12288, 299, 299, PaletteKind::panel},
    {"airspeed", 8192, 130, 19, PaletteKind::panel},
    {"airspeed", 8195, 133, 25, PaletteKind::panel},
    {"vertspeed", 4096, 147, 147, PaletteKind::panel_without_weather},
    {"vertspeed", 8192, 147, 147, PaletteKind::panel},
    {"vertspeed", 12288, 60, 13, PaletteKind::vertspeed_needle},
    {"dmepanel", 4096, 212, 207, PaletteKind::panel},
    {"dmepanel", 4352, 31, 31, PaletteKind::panel},
    {"dmepanel", 4608, 31, 31, PaletteKind::panel},
    {"dmepanel", 4864, 31, 31, PaletteKind::panel},
    {"dmepanel", 5120, 21, 21, PaletteKind::panel},
    {"dmepanel", 5376, 31, 31, PaletteKind::panel},
    {"dmepanel", 5632, 31, 31, PaletteKind::panel},
    {"dmepanel", 5888, 31, 31, PaletteKind::panel},
    {"weatherradar", weatherradar::BMP_BACKGROUND, 500, 306, PaletteKind::panel},
    {"weatherradar", weatherradar::BMP_WEATHER, 366, 1200, PaletteKind::own},
    {"weatherradar", weatherradar::BMP_SCREEN_COVER, 371, 306, PaletteKind::panel},
    {"weatherradar", weatherradar::BMP_OFF_PRESSED, 42, 32, PaletteKind::panel},
};

// True for any colour whose three channels are equal, black and white included.
bool is_grey(Rgb colour) {
    return colour.red == colour.green && colour.green == colour.blue;
}

// Entries 0 to 31: greys from black to white in even steps.
void expect_grey_ramp(const standin::Bitmap& picture) {
    // The ramp must start at pure black and end at pure white.
    EXPECT_EQ(picture.palette[0], BLACK);
    EXPECT_EQ(picture.palette[31], WHITE);
    // Starts at entry 1 so each entry can be compared with the one before it.
    for (int entry = 1; entry < 32; ++entry) {
        const Rgb colour = picture.palette[entry];
        EXPECT_TRUE(is_grey(colour)) << "entry " << entry;
        // 31 steps take the ramp from 0 to 255, so each step is 8 or 9. 31 steps of 8 would reach
        // only 248, so exactly seven of them must be 9.
        const int step = colour.red - picture.palette[entry - 1].red;
        EXPECT_TRUE(step == 8 || step == 9) << "entry " << entry << " steps by " << step;
    }
}

// For each FORMATS row, checks the header fields and then checks the palette against the kind the
// row names. SCOPED_TRACE tags every failure with the module and id.
TEST(ArtworkFiles, AreUncompressedEightBitPicturesWithFullPalettes) {
    // The airtemp background's palette serves as the panel palette for all the other pictures. A
    // change to that one file therefore shows up as failures across every panel picture.
    const auto& panel_palette = airtemp_bitmap(airtemp::BMP_BACKGROUND).palette;
    for (const Format& format : FORMATS) {
        SCOPED_TRACE(std::string(format.module) + " " + std::to_string(format.id));
        const Bitmap& picture = bitmap(format.module, format.id);
        EXPECT_EQ(picture.width, format.width);
        EXPECT_EQ(picture.height, format.height);
        EXPECT_EQ(picture.bits_per_pixel, 8);
        // In the BMP format, a compression field of 0 means plain uncompressed pixel rows.
        EXPECT_EQ(picture.compression, 0u);
        // In an 8-bit BMP, a palette-entry count of 0 means the full 256. Both 0 and 256 pass this
        // check, and any other count fails.
        EXPECT_EQ(picture.palette_entries == 0 ? 256u : picture.palette_entries, 256u);
        switch (format.palette) {
            case PaletteKind::panel:
                EXPECT_EQ(picture.palette, panel_palette) << "the dial pictures share the panel palette";
                expect_grey_ramp(picture);
                break;
            case PaletteKind::panel_without_weather:
                // Entries below 233 must match the panel palette entry for entry, and entries 233
                // to 255 must be pure black. The grey ramp in entries 0 to 31 is then checked as
                // well.
                for (int entry = 0; entry < 256; ++entry)
                    EXPECT_EQ(picture.palette[entry], entry < 233 ? panel_palette[entry] : BLACK)
                        << "entry " << entry;
                expect_grey_ramp(picture);
                break;
            case PaletteKind::vertspeed_needle:
                EXPECT_NE(picture.palette, panel_palette);
                // Every entry must be grey, and black must sit at entry 254 and nowhere else.
                // Comparing the two booleans fails both when 254 is not black and when some other
                // entry is.
                for (int entry = 0; entry < 256; ++entry) {
                    EXPECT_TRUE(is_grey(picture.palette[entry])) << "entry " << entry;
                    EXPECT_EQ(picture.palette[entry] == BLACK, entry == 254) << "entry " << entry;
                }
                break;
            case PaletteKind::own:
                // Only a difference from the panel palette is asserted here. What the weather
                // picture's palette holds is checked by the radar tests.
                EXPECT_NE(picture.palette, panel_palette) << "a palette of its own";
                break;
        }
    }
}

TEST(ArtworkFiles, ResourceScriptNamesEveryBitmapByItsId) {
    // Collects, per module, the set of lines its bitmaps.rc must hold: one line of the form <id>
    // BITMAP "<id>.bmp" for each FORMATS row.
    std::map<std::string, std::set<std::string>> expected;
    for (const Format& format : FORMATS) {
        const std::string id = std::to_string(format.id);
        expected[format.module].insert(id + " BITMAP \"" + id + ".bmp\"");
    }
    for (const auto& [module, lines] : expected) {
        const auto bytes = standin::read_file(artwork_path(module, "bitmaps.rc"));
        // The file's bytes are copied into a string so that getline can split them into lines.
        std::istringstream script(std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        std::set<std::string> found;
        // Empty lines are skipped and the rest go into a set. Order and repeats therefore do not
        // matter, but any other non-empty line makes the sets differ.
        for (std::string line; std::getline(script, line);)
            if (!line.empty()) found.insert(line);
        EXPECT_EQ(found, lines) << module;
    }
}

// A pixel whose colour a picture is drawn with exactly.
struct Probe {
    // module and id pick the picture through bitmap(), x and y pick the pixel, colour is the exact
    // value expected there, and what is the text printed on failure.
    const char* module;
    std::int32_t id;
    int x, y;
    Rgb colour;
    const char* what;
};
// Each picture, pixel by pixel: pure black exactly where the picture is see-through, allowing a pixel or two
// of antialiased edge between the two.
TEST(AirtempArtwork, BackgroundIsBlackOnlyOutsideTheBezel) {
    // Pixels within radius 126 of the picture's middle must not be black. Shown pixels at radius
    // 129 or more are sorted by corner. The ring between 126 and 129 is left unchecked for the
    // antialiased edge.
    const Bitmap& background = airtemp_bitmap(airtemp::BMP_BACKGROUND);
    Offenders black_inside, shown_in_bare_corner;
    int screw_pixels[2] = {0, 0};  // top-left and bottom-right corners
    for (int y = 0; y < background.height; ++y) {
        for (int x = 0; x < background.width; ++x) {
            const bool black = background.colour_at(x, y) == BLACK;
            const double radius = distance(x, y, 127.5, 127.5);
            if (radius <= 126 && black) black_inside.add(x, y);
            // Pixels inside radius 129, or already black, need no corner check.
            if (radius < 129 || black) continue;
            // left != top picks the top-right and bottom-left corners, which must stay black. For
            // example, (250, 5) has left false and top true, so it is an offender. The other two
            // corners hold the screws, and their shown pixels are counted instead.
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
    // The four outermost corner pixels must be black even in the corners that hold screws.
    for (int x : {0, 254})
        for (int y : {0, 254}) EXPECT_EQ(background.colour_at(x, y), BLACK) << "corner " << at(x, y);
    // A screw head about 28 px across covers some 600 pixels.
    for (int pixels : screw_pixels) {
        // The bounds 450 to 800 bracket the roughly 600 pixels of a screw head.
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
            // The band between radius 110.5 and 113 is not checked, which leaves room for the
            // disc's antialiased edge.
            if (radius <= 110.5 && black) black_inside.add(x, y);
            if (radius >= 113 && !black) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the disc: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the disc: " << shown_outside;
}

// Half the needle's height at distance x along it: rows 6 to 16 up to x = 88, then narrowing
// to rows 10 to 12 at its end, x = 105.
double needle_half_height(double x) {
    // The half height stays at 5.5 up to x 88, then falls linearly by 4 over the last 17 px. At x
    // 96.5 it gives 5.5 - 4 * 8.5 / 17 = 3.5, and at x 105 it gives 1.5.
    return x <= 88 ? 5.5 : 5.5 - 4.0 * (x - 88) / (105 - 88);
}

TEST(AirtempArtwork, NeedleIsBlackOnlyOutsideHubShaftAndTip) {
    const Bitmap& needle = airtemp_bitmap(airtemp::BMP_NEEDLE);
    // The middle of the model's pivot pixel, in the same pixel-edge terms that distance() uses.
    const double pivot_x = airtemp::NEEDLE_PIVOT.x + 0.5, pivot_y = airtemp::NEEDLE_PIVOT.y + 0.5;
    Offenders black_inside, shown_outside;
    for (int y = 0; y < needle.height; ++y) {
        for (int x = 0; x < needle.width; ++x) {
            const bool black = needle.colour_at(x, y) == BLACK;
            const double hub = distance(x, y, pivot_x, pivot_y);
            // The vertical distance from the pivot row's middle. The needle lies horizontally in
            // its picture, so this is its distance from the needle's axis.
            const double off_axis = std::abs(y + 0.5 - pivot_y);
            const double half_height = needle_half_height(x + 0.5);
            // Inside means in the hub disc, or within the shaft's half height less one pixel. The
            // allowance never drops below 1, so even the thin tip keeps its middle rows.
            const bool inside = hub <= 10.5 || off_axis <= std::max(half_height - 1, 1.0);
            // Outside needs both conditions: at least 12.5 from the hub and at least 1.5 beyond
            // the shaft's half height. Pixels that are neither inside nor outside form the
            // unchecked antialiased edge.
            const bool outside = hub >= 12.5 && off_axis >= half_height + 1.5;
            if (inside && black) black_inside.add(x, y);
            if (outside && !black) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the needle: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the needle: " << shown_outside;
}

// The pixel `radius` px from the middle of pixel `position` in direction `angle` (radians, y down).
std::pair<int, int> pixel_along(gauge::PixelPoint position, double angle, double radius) {
    // Starts from the pixel's middle and floors the result. Since y grows downward, a positive
    // angle turns clockwise on screen. For example, position (150, 150), angle 0 and radius 120
    // give pixel (270, 150).
    return {static_cast<int>(std::floor(position.x + 0.5 + radius * std::cos(angle))),
            static_cast<int>(std::floor(position.y + 0.5 + radius * std::sin(angle)))};
}

// Whether a pixel within `reach` pixels of that point passes `test`.
template <class Test>
bool any_near(const Bitmap& picture, gauge::PixelPoint position, double angle, double radius, Test test,
              int reach = 1) {
    // The pixel on the ray is the centre of a square of side 2 * reach + 1. The default reach of 1
    // searches 3 by 3, and a reach of 0 tests the single pixel.
    const auto [x, y] = pixel_along(position, angle, radius);
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (test(picture.colour_at(x + dx, y + dy))) return true;
    return false;
}

bool white_near(const Bitmap& face, gauge::PixelPoint position, double angle, double radius) {
    // Requires pure white; a light grey does not count.
    return any_near(face, position, angle, radius, [](Rgb colour) { return colour == WHITE; });
}

bool white_near(const Bitmap& face, double angle, double radius) {
    // Overload for the airtemp face, whose needle position comes from its model.
    return white_near(face, airtemp::NEEDLE_POSITION, angle, radius);
}

// The direction of a mark of a dial's model (gauges/<module>/model.h) from the needle's position.
template <class Mark>
double row_angle(gauge::PixelPoint position, const Mark& row) {
    // atan2 of the mark's offset from the needle's position. Because y points down, angles grow
    // clockwise, matching pixel_along.
    return std::atan2(row.y - position.y, row.x - position.x);
}

// Overload for the airtemp dial, measured from the airtemp needle's position.
double row_angle(const airtemp::Model::Mark& row) {
    return row_angle(airtemp::NEEDLE_POSITION, row);
}

// The direction in which a needle shows `value`: between two marks it turns in proportion to the value,
// clockwise.
template <class Mark, std::size_t Rows>
double value_angle(gauge::PixelPoint position, const Mark (&rows)[Rows], double value) {
    std::size_t row = 0;
    while (row + 2 < Rows && value >= rows[row + 1].value) ++row;
    const double from = row_angle(position, rows[row]);
    // std::remainder brings the difference into [-pi, pi], and adding a full turn to negative
    // results gives the clockwise sweep in [0, 2 pi). For example, from 170 degrees to -170
    // degrees, the difference of -340 degrees becomes a sweep of 20 degrees.
    double sweep = std::remainder(row_angle(position, rows[row + 1]) - from, 2 * std::numbers::pi);
    if (sweep < 0) sweep += 2 * std::numbers::pi;
    // Takes a linear share of that sweep. A value a quarter of the way from one mark's value to
    // the next turns a quarter of the sweep past the first mark.
    return from + sweep * (value - rows[row].value) / (rows[row + 1].value - rows[row].value);
}

TEST(AirtempArtwork, LongTicksPointAtEveryMarkOfTheDial) {
    const Bitmap& face = airtemp_bitmap(airtemp::BMP_FACE);
    // Each mark needs pure white near three radii, 89, 97 and 104, so a tick that is too short or
    // off its angle fails at one of them.
    for (const auto& row : airtemp::Model::marks)
        for (double radius : {89.0, 97.0, 104.0})
            EXPECT_TRUE(white_near(face, row_angle(row), radius))
                << row.value << " degrees, radius " << radius;
}

TEST(AirtempArtwork, ShortTicksSitHalfwayBetweenMarksAndStopShort) {
    const Bitmap& face = airtemp_bitmap(airtemp::BMP_FACE);
    const auto& rows = airtemp::Model::marks;
    // Walks adjacent pairs of marks; i + 1 < size means the last mark is used only as the second
    // of a pair.
    for (std::size_t i = 0; i + 1 < std::size(rows); ++i) {
        const double from = row_angle(rows[i]);
        const double sweep = std::remainder(row_angle(rows[i + 1]) - from, 2 * std::numbers::pi);
        // ASSERT stops the test at the first pair whose short turn is not clockwise, since the
        // halfway angle would then point the wrong way.
        ASSERT_GT(sweep, 0) << "marks turn clockwise with rising value";
        // The short tick's angle is halfway along the clockwise turn between the pair. value is
        // used only in the messages.
        const double angle = from + sweep / 2;
        const double value = (rows[i].value + rows[i + 1].value) / 2;
        EXPECT_TRUE(white_near(face, angle, 92)) << value << " degrees";
        // White at radius 92 but none at 103 places the tick's outer end between the two.
        EXPECT_FALSE(white_near(face, angle, 103)) << value << " degrees: a short tick ends near radius 97";
    }
}

// The DME panel. Ids: 4096 the face, 4352 and 4608 the mode knob at KTS and at OFF, 4864 the HOLD knob,
// 5120 the pressed TEST button, 5376 and 5632 the audio switch's knob turned right and left, 5888 its base.
const Bitmap& dme_bitmap(std::int32_t id) {
    return bitmap("dmepanel", id);
}

// The dot marks one end of the pointer only.
TEST(DmepanelArtwork, KnobsPointWhereTheirDotIs) {
    // Each entry names a picture, a pixel at the end of a pointer that must not carry the white
    // dot, and a label for the message.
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
    // Checks only that the pixel is not pure white. The dots at the other ends are probed in
    // EXACT_COLOURS.
    for (auto [id, x, y, what] : unmarked) EXPECT_NE(dme_bitmap(id).colour_at(x, y), WHITE) << what;
    // The faint half of the switch's line: lighter than the face, far from the bright pointer.
    for (auto [id, x, y] : {std::tuple{5632, 21, 21}, std::tuple{5376, 9, 21}}) {
        const Rgb faint = dme_bitmap(id).colour_at(x, y);
        // The red channel must be between 33 and 159, which keeps the pixel above the switch
        // face's grey(32) and well below the white pointer. Only the red channel is checked.
        EXPECT_GT(faint.red, 32) << id;
        EXPECT_LT(faint.red, 160) << id;
    }
}

TEST(DmepanelArtwork, FaceAndModeKnobsHaveNoPureBlack) {
    // The face and both mode-knob pictures must have no see-through pixel at all.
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
    // The window bounds are inclusive on all four sides.
    struct Window {
        int left, top, right, bottom;
    };
    const Bitmap& face = dme_bitmap(4096);
    // Every pixel of both windows must be exactly grey(8).
    for (Window window : {Window{57, 43, 155, 77}, Window{63, 105, 150, 139}}) {
        Offenders other;
        for (int y = window.top; y <= window.bottom; ++y)
            for (int x = window.left; x <= window.right; ++x)
                if (face.colour_at(x, y) != grey(8)) other.add(x, y);
        EXPECT_EQ(other.count, 0) << "window at " << at(window.left, window.top) << ": " << other;
        // Integer midpoints of the window. For the first window, (57 + 155) / 2 = 106 and (43 +
        // 77) / 2 = 60.
        const int middle_x = (window.left + window.right) / 2, middle_y = (window.top + window.bottom) / 2;
        // One pixel beyond each edge, at the middle of that edge, must differ from grey(8), so the
        // window reaches no further than the given box.
        EXPECT_NE(face.colour_at(window.left - 1, middle_y), grey(8));
        EXPECT_NE(face.colour_at(window.right + 1, middle_y), grey(8));
        EXPECT_NE(face.colour_at(middle_x, window.top - 1), grey(8));
        EXPECT_NE(face.colour_at(middle_x, window.bottom + 1), grey(8));
    }
}

// Round pictures: pure black exactly outside their disc, allowing a pixel of antialiased edge.
TEST(DmepanelArtwork, RoundPicturesAreBlackOnlyOutsideTheirDisc) {
    // Each entry gives the picture id, a centre used for both x and y in pixel-edge terms, and the
    // disc's radius.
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
                // Nothing may be black within radius - 1, and nothing may be shown beyond radius +
                // 1. The 2 px ring between is the allowed antialiased edge.
                if (r <= radius - 1 && black) black_inside.add(x, y);
                if (r >= radius + 1 && !black) shown_outside.add(x, y);
            }
        EXPECT_EQ(black_inside.count, 0) << id << ": " << black_inside;
        EXPECT_EQ(shown_outside.count, 0) << id << ": " << shown_outside;
        // The top-left corner pixel must be see-through as well.
        EXPECT_EQ(picture.colour_at(0, 0), BLACK) << id;
    }
    const Bitmap& base = dme_bitmap(5888);
    // Checks raw palette indices rather than colour_at, so every index the base picture uses must
    // map to black.
    EXPECT_TRUE(std::all_of(base.indices.begin(), base.indices.end(), [&](std::uint8_t index) {
        return base.palette[index] == BLACK;
    })) << "the switch's base is pure black throughout";
}

// The pressed TEST picture is the face's button pushed in: the same ring in the same place, the lamp unlit,
// darker, moved a pixel right and down.
TEST(DmepanelArtwork, PressedTestIsTheFacesButtonPushedIn) {
    const Bitmap& face = dme_bitmap(4096);
    const Bitmap& pressed = dme_bitmap(5120);
    // The ring: the pixels drawn in the ring's grey are the same pixels on the face and in the picture.
    Offenders ring_moved;
    int ring_pixels = 0;
    for (int y = 0; y < pressed.height; ++y)
        for (int x = 0; x < pressed.width; ++x) {
            // The pressed picture is laid over the face from (171, 30), so pressed pixel (x, y) is
            // compared with face pixel (171 + x, 30 + y).
            const bool on_face = face.colour_at(171 + x, 30 + y) == grey(210);
            ring_pixels += on_face ? 1 : 0;
            // The two booleans must agree. A ring-grey pixel on only one side, either way round,
            // counts as moved.
            if (on_face != (pressed.colour_at(x, y) == grey(210))) ring_moved.add(x, y);
        }
    // At least 21 ring pixels are required, so the comparison cannot pass on two pictures that
    // both lack the ring.
    EXPECT_GT(ring_pixels, 20) << "the face's TEST button sits in a light-grey ring";
    EXPECT_EQ(ring_moved.count, 0) << ring_moved;
    // The unlit lamp is centred a pixel right of and below the picture's middle (pixel 10, 10).
    double sum_x = 0, sum_y = 0;
    int red = 0;
    for (int y = 0; y < pressed.height; ++y)
        for (int x = 0; x < pressed.width; ++x)
            if (pressed.colour_at(x, y) == Rgb{189, 45, 45}) sum_x += x, sum_y += y, ++red;
    ASSERT_GT(red, 100);
    // The mean x and y must be within a quarter pixel of 11, one pixel right of and below the
    // middle pixel (10, 10) of the 21 by 21 picture.
    EXPECT_NEAR(sum_x / red, 11.0, 0.25);
    EXPECT_NEAR(sum_y / red, 11.0, 0.25);
    // And the lamp is the face's size: as wide as the face's lit lamp, about 15 pixels.
    int lit = 0;
    // Counts pixels on face row 40, from x 171 to 191, with strong red and little green. Each
    // boolean adds 1 or 0.
    for (int x = 171; x < 192; ++x)
        lit += face.colour_at(x, 40).red > 200 && face.colour_at(x, 40).green < 80;
    EXPECT_NEAR(lit, 13, 2) << "the face's lamp, across its middle row";
    int unlit = 0;
    // The unlit lamp's width on its middle row, row 11, must be within 2 of the face lamp's lit
    // width.
    for (int x = 0; x < pressed.width; ++x) unlit += pressed.colour_at(x, 11) == Rgb{189, 45, 45};
    EXPECT_NEAR(unlit, lit, 2) << "the pushed lamp, across its middle row";
}

// The audio switch: a bright pointer from the centre to one setting's mark, both marks shown, the ring of
// off to the upper left and the bar of on to the upper right.
TEST(DmepanelArtwork, AudioSwitchPointsAtTheMarkOfItsSetting) {
    // half_diagonal is cos 45 degrees, about 0.7071, applied to both axes of a diagonal.
    constexpr double centre = 15.5, half_diagonal = 0.70710678;
    // Maps a radius along the upper-left diagonal (sign -1) or the upper-right one (sign +1) to a
    // pixel; y always moves up. For sign +1 and r 4, the point is 15.5 + 2.83 and 15.5 - 2.83,
    // which the cast turns into (18, 12).
    auto along = [](double angle_sign_x, double r) {
        return std::pair{static_cast<int>(centre + angle_sign_x * r * half_diagonal),
                         static_cast<int>(centre - r * half_diagonal)};
    };
    // A pixel counts as light when its red channel alone is above 180.
    auto light = [](Rgb colour) { return colour.red > 180; };
    struct Switch {
        std::int32_t id;
        double pointed, other;  // -1 upper left (off), +1 upper right (on)
    };
    // For each switch picture: the diagonal its pointer takes, and the opposite one.
    for (auto [id, pointed, other] : {Switch{5632, -1, +1}, Switch{5376, +1, -1}}) {
        SCOPED_TRACE(id);
        const Bitmap& knob = dme_bitmap(id);
        for (double r : {2.0, 4.0, 6.0}) {
            const auto [x, y] = along(pointed, r);
            // The pointer must be pure white at radii 2, 4 and 6.
            EXPECT_EQ(knob.colour_at(x, y), WHITE) << "pointer at radius " << r;
        }
        for (double r : {3.5, 5.0, 6.5}) {
            const auto [x, y] = along(other, r);
            // The opposite diagonal must show the face's grey(32) from radius 3.5 to 6.5, so the
            // pointer runs one way only.
            EXPECT_EQ(knob.colour_at(x, y), grey(32)) << "face toward the other mark, radius " << r;
        }
        // Off: a ring, light round a dark middle. On: a light bar.
        const auto [ring_x, ring_y] = along(-1, 10.5);
        // At radius 10.5 up and to the left, the off ring's middle is dark, with light one or two
        // pixels to its left. At the same radius up and to the right, the on bar itself is light.
        // Both marks are checked in both pictures.
        EXPECT_FALSE(light(knob.colour_at(ring_x, ring_y))) << "the off ring's middle";
        EXPECT_TRUE(light(knob.colour_at(ring_x - 2, ring_y)) || light(knob.colour_at(ring_x - 1, ring_y)))
            << "the off ring, left of its middle";
        const auto [bar_x, bar_y] = along(+1, 10.5);
        EXPECT_TRUE(light(knob.colour_at(bar_x, bar_y))) << "the on bar";
        // The rim is lit at the top left and shaded at the bottom right.
        EXPECT_GT(knob.colour_at(6, 4).red, knob.colour_at(24, 26).red) << "rim";
    }
}

// ---- The weather radar ----

const Bitmap& radar_bitmap(std::int32_t id) {
    return bitmap("weatherradar", id);
}

// The radar face's grey. It is expected beside the colour strip, around every button, and all
// round the pushed OFF button.
constexpr Rgb RADAR_FACE = grey(56);
// The main colour of the blank screen glass. GLASS_BANDS darken toward the glass's edge.
constexpr Rgb GLASS = {68, 88, 36};
constexpr Rgb GLASS_BANDS[] = {{51, 66, 27}, {34, 44, 18}, {17, 22, 9}};  // toward the edge
// The background colour of the weather picture, which its empty rows must hold exactly.
constexpr Rgb WEATHER_FIELD = grey(7);

bool is_glass(Rgb colour) {
    // The glass itself, or any one of its three darker edge bands, counts as glass.
    return colour == GLASS ||
           std::find(std::begin(GLASS_BANDS), std::end(GLASS_BANDS), colour) != std::end(GLASS_BANDS);
}

TEST(WeatherRadarArtwork, NoPictureUsesPureBlack) {
    // Every pixel of all four radar pictures is scanned, and no pixel may be pure black.
    for (std::int32_t id : {weatherradar::BMP_BACKGROUND, weatherradar::BMP_WEATHER,
                            weatherradar::BMP_SCREEN_COVER, weatherradar::BMP_OFF_PRESSED}) {
        const Bitmap& picture = radar_bitmap(id);
        Offenders black;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (picture.colour_at(x, y) == BLACK) black.add(x, y);
        EXPECT_EQ(black.count, 0) << "bitmap " << id << ": " << black;
    }
    // Checks every palette entry, whether or not a pixel uses it.
    for (const Rgb& entry : radar_bitmap(weatherradar::BMP_WEATHER).palette)
        EXPECT_FALSE(entry == BLACK) << "the weather's own palette has no black at all";
}

TEST(WeatherRadarArtwork, ScreenIsFramedInBlackWithALightLineBelowAndRight) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    // Round the glass: the black frame, and the light line along its right and lower edges.
    for (auto [x, y] : {std::pair{75, 150}, {79, 150}, {250, 16}, {250, 21}, {422, 150}, {250, 280}}) {
        const Rgb frame = face.colour_at(x, y);
        EXPECT_TRUE(frame.red < 32 && frame.green < 32 && frame.blue < 32) << "frame at " << at(x, y);
    }
    for (auto [x, y] : {std::pair{426, 150}, {250, 283}}) {
        const Rgb line = face.colour_at(x, y);
        // The highlight must be a grey lighter than 150, at x 426 and at row 283, just beyond the
        // frame's right and lower edges.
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
            // inside is the glass rectangle, x 80 to 419 and y 22 to 276, inclusive.
            const bool inside = x >= 80 && x <= 419 && y >= 22 && y <= 276;
            // clear_of_corners leaves out 10 by 10 squares at each corner of that rectangle, where
            // the glass need not reach. For example, (85, 25) is inside but not clear of the
            // corners, so it need not be glass.
            const bool clear_of_corners = (x >= 90 && x <= 409) || (y >= 32 && y <= 266);
            if (inside && clear_of_corners && !glass) not_glass_inside.add(x, y);
            // Glass anywhere outside the rectangle fails, corners included.
            if (!inside && glass) glass_outside.add(x, y);
        }
    EXPECT_EQ(not_glass_inside.count, 0) << not_glass_inside;
    EXPECT_EQ(glass_outside.count, 0) << glass_outside;
}

TEST(WeatherRadarArtwork, ColourStripIsBlueYellowRedDarkeningDownward) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    // Brightness is the sum of the three channels, from 0 to 765.
    auto brightness = [](Rgb c) { return c.red + c.green + c.blue; };
    struct Part {
        int x;
        const char* name;
        // Captureless lambdas convert to this plain function pointer, so each Part carries its own
        // colour test.
        bool (*is)(Rgb);
    };
    const Part parts[] = {
        {227, "blue", [](Rgb c) { return c.blue > 100 && c.red < 40 && c.green < 40; }},
        {249, "yellow", [](Rgb c) { return c.red > 100 && c.green > 100 && c.blue < 40; }},
        {271, "red", [](Rgb c) { return c.red > 100 && c.green < 40 && c.blue < 40; }},
    };
    for (const Part& part : parts) {
        // Every row of the strip from 291 to 296 must pass the part's colour test, and row 291
        // must be brighter than row 296.
        for (int y = 291; y <= 296; ++y)
            EXPECT_TRUE(part.is(face.colour_at(part.x, y))) << part.name << " row " << y;
        EXPECT_GT(brightness(face.colour_at(part.x, 291)), brightness(face.colour_at(part.x, 296)))
            << part.name;
    }
    // The pixels just left and right of the strip, and just above and below it, must be the plain
    // face grey.
    for (auto [x, y] : {std::pair{215, 293}, {284, 293}, {250, 289}, {250, 298}})
        EXPECT_EQ(face.colour_at(x, y), RADAR_FACE) << "beside the strip at " << at(x, y);
}

TEST(WeatherRadarArtwork, ButtonsSitInTwoColumnsAtTheirHeights) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    // Two columns of five buttons: left edges at x 10 and 453, with tops at the five heights
    // listed.
    for (int left : {10, 453})
        for (int top : {46, 88, 130, 172, 213}) {
            SCOPED_TRACE("button at " + at(left, top));
            // Each button's outline box is 36 by 25 pixels, inclusive: right = left + 35 and
            // bottom = top + 24, with the middles 17 and 12 pixels in.
            const int right = left + 35, bottom = top + 24, middle_x = left + 17, middle_y = top + 12;
            // The outline colour is read from the left edge and must differ from the face. The
            // middles of the other three edges must match it.
            const Rgb outline = face.colour_at(left, middle_y);
            EXPECT_FALSE(outline == RADAR_FACE);
            for (auto [x, y] : {std::pair{right, middle_y}, {middle_x, top}, {middle_x, bottom}})
                EXPECT_EQ(face.colour_at(x, y), outline) << "outline at " << at(x, y);
            EXPECT_EQ(face.colour_at(left - 1, middle_y), RADAR_FACE) << "face left of the button";
            EXPECT_EQ(face.colour_at(middle_x, top - 1), RADAR_FACE) << "face above the button";
            // Two pixels below and right of the box's corner lies shadow, darker in red than the
            // face. At right + 5 the face grey returns.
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
            // Cover column x is face column x + 64; the rows line up one to one.
            const int face_x = x + 64;
            // over_frame is the frame's outer box, x 71 to 425 and y 13 to 282 in face terms.
            // clear_of_corners again leaves out 10 px squares at its corners.
            const bool over_frame = face_x >= 71 && face_x <= 425 && y >= 13 && y <= 282;
            const bool clear_of_corners = (face_x >= 81 && face_x <= 415) || (y >= 23 && y <= 272);
            // Outside that box the cover must copy the face pixel for pixel, except at column 426
            // and row 283, where the highlight line runs.
            if (!over_frame && face_x != 426 && y != 283 &&
                !(cover.colour_at(x, y) == face.colour_at(face_x, y)))
                unlike_face.add(face_x, y);
            if (over_frame && clear_of_corners && !is_glass(cover.colour_at(x, y))) not_glass.add(face_x, y);
        }
    EXPECT_EQ(unlike_face.count, 0) << "beyond the screen the cover is the face: " << unlike_face;
    EXPECT_EQ(not_glass.count, 0) << "blank glass out to the frame's outer edge: " << not_glass;
    // 250 - 64 puts the glass's middle in cover coordinates. 72 - 64 lands on the frame at the
    // left, which the cover paints with the darkest band.
    EXPECT_EQ(cover.colour_at(250 - 64, 150), GLASS);
    EXPECT_EQ(cover.colour_at(72 - 64, 150), GLASS_BANDS[2]) << "the darkest band now lies over the frame";
}

// Pushed in, the OFF button has moved 2 pixels right and down and sunk into the face: its shadow is gone,
// the face shows all round it, its top and left edges lie in shade, and its label has moved with it.
TEST(WeatherRadarArtwork, PressedOffButtonIsTheButtonTwoPixelsFurtherInWithoutItsShadow) {
    const Bitmap& face = radar_bitmap(weatherradar::BMP_BACKGROUND);
    const Bitmap& pressed = radar_bitmap(weatherradar::BMP_OFF_PRESSED);
    // The button's outline on the face spans x 10 to 45 and y 46 to 70; pushed, 2 to 37 and 2 to 26 of the
    // pressed picture.
    const int left = 2, top = 2, right = 37, bottom = 26;
    // The outline colour comes from the face button's left edge at (10, 58), the middle of its 46
    // to 70 span.
    const Rgb outline = face.colour_at(10, 58);
    Offenders not_face, not_outline;
    for (int y = 0; y < pressed.height; ++y)
        for (int x = 0; x < pressed.width; ++x) {
            const bool outside = x < left || x > right || y < top || y > bottom;
            // corner marks the 2 by 2 pixels at each corner of the outline box, which the outline
            // check leaves out.
            const bool corner = (x <= left + 1 || x >= right - 1) && (y <= top + 1 || y >= bottom - 1);
            // Everything outside the box must be plain face grey, so no shadow remains.
            if (outside && !(pressed.colour_at(x, y) == RADAR_FACE)) not_face.add(x, y);
            const bool on_outline =
                !corner && !outside && (x == left || x == right || y == top || y == bottom);
            if (on_outline && !(pressed.colour_at(x, y) == outline)) not_outline.add(x, y);
        }
    EXPECT_EQ(not_face.count, 0) << "the face's grey all round the pushed button, no shadow: " << not_face;
    EXPECT_EQ(not_outline.count, 0) << "the outline, 2 pixels further in: " << not_outline;

    // The face button's own colour inside its outline, sampled at (14, 50).
    const Rgb button_face = face.colour_at(14, 50);
    // Along the top and left inside edges, the pushed button must be darker in red than the button
    // face. Along the lower edge it keeps the button's colour.
    for (auto [x, y, what] : {std::tuple{20, top + 1, "top"}, std::tuple{left + 1, 14, "left"}})
        EXPECT_LT(pressed.colour_at(x, y).red, button_face.red) << "shade along the " << what << " edge";
    EXPECT_EQ(pressed.colour_at(30, bottom - 1), button_face) << "the lower edge unshaded";

    // The label's white ink, box for box, 2 pixels further right and lower.
    auto ink_box = [](const Bitmap& picture, int x0, int y0, int width, int height) {
        // Sentinels: 1 << 20 exceeds any offset and -1 is below any. A window with no ink leaves
        // max_x at -1, which fails the check that the label has ink.
        int min_x = 1 << 20, min_y = 1 << 20, max_x = -1, max_y = -1;
        for (int y = y0; y < y0 + height; ++y)
            for (int x = x0; x < x0 + width; ++x)
                if (picture.colour_at(x, y).red > 200) {
                    min_x = std::min(min_x, x - x0), max_x = std::max(max_x, x - x0);
                    min_y = std::min(min_y, y - y0), max_y = std::max(max_y, y - y0);
                }
        return std::tuple{min_x, min_y, max_x, max_y};
    };
    // Both windows start two pixels inside their outline's top-left corner: (10 + 2, 46 + 2) on
    // the face and (2 + 2, 2 + 2) when pushed. Equal boxes therefore mean the label kept its place
    // within the moved outline.
    const auto [fx0, fy0, fx1, fy1] = ink_box(face, 12, 48, 32, 21);
    const auto [px0, py0, px1, py1] = ink_box(pressed, 4, 4, 32, 21);
    // The face's label must span at least 10 columns.
    EXPECT_GE(fx1, fx0 + 10) << "the label has ink";
    EXPECT_EQ(std::tuple(px0, py0, px1, py1), std::tuple(fx0, fy0, fx1, fy1));
}

TEST(WeatherRadarArtwork, WeatherLiesInItsRowsWithGreenYellowAndRed) {
    const Bitmap& weather = radar_bitmap(weatherradar::BMP_WEATHER);
    // Classifiers by channel thresholds. A pixel may match none of them.
    auto green = [](Rgb c) { return c.green > 100 && c.red < c.green / 2 && c.blue < c.green / 2; };
    auto yellow = [](Rgb c) { return c.red > 200 && c.green > 150 && c.blue < 60; };
    auto red = [](Rgb c) { return c.red > 150 && c.green < 50; };
    auto faint = [](Rgb c) { return c.red < 40 && c.green < 100 && c.blue < 40; };
    struct Band {
        int first, last;
        const char* what;
    };
    // empty_rows_wrong counts non-field pixels in the bare rows, strong_outside_cells counts
    // non-faint pixels in the speck rows, and specks counts shown pixels above and below the
    // cells.
    int empty_rows_wrong = 0, strong_outside_cells = 0, specks[2] = {0, 0};
    int greens = 0, yellows = 0, reds = 0, left_edge = 0, right_edge = 0;
    for (int y = 0; y < weather.height; ++y)
        for (int x = 0; x < weather.width; ++x) {
            const Rgb c = weather.colour_at(x, y);
            const bool field = c == WEATHER_FIELD;
            // Rows 0 to 99 and 1088 to 1199 must be exactly the field colour.
            if (y < 100 || y >= 1088) {
                if (!field) ++empty_rows_wrong;
            } else if (y < 263 || y > 875) {
                if (!faint(c)) ++strong_outside_cells;
                if (!field) ++specks[y < 263 ? 0 : 1];
            } else {
                // Rows 263 to 875 hold the cells; each classifier adds 1 or 0 to its count.
                greens += green(c), yellows += yellow(c), reds += red(c);
                // Non-field pixels in the first and last columns show cells running off each side.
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

// The airspeed indicator. Its dial turns about (150,150); the needle about its pixel (9,9), the bug about
// (0,12).
constexpr gauge::PixelPoint ASI_CENTRE = {150, 150};
// BUG_RED is the red of the bug and of the knob's arrow. RED_LINE is the pure red expected on the
// line at 197 knots.
constexpr Rgb BUG_RED = {252, 60, 60};
constexpr Rgb RED_LINE = {255, 0, 0};

const Bitmap& airspeed_bitmap(std::int32_t id) {
    return bitmap("airspeed", id);
}

int level(Rgb colour) {
    // The integer mean of the channels; for example, (252, 60, 60) gives 124.
    return (colour.red + colour.green + colour.blue) / 3;
}

// Whether (x, y) lies inside the octagon over [left, right] x [top, bottom] whose corners are cut `cut` px
// along each edge.
bool in_octagon(int x, int y, int left, int top, int right, int bottom, int cut) {
    // Nothing outside the bounding box, whose edges are inclusive, is in the octagon.
    if (x < left || x > right || y < top || y > bottom) return false;
    const int from_left = x - left, from_right = right - x, from_top = y - top, from_bottom = bottom - y;
    // A point is in when its distance to the nearer side edge plus its distance to the nearer top
    // or bottom edge reaches cut, which trims a 45 degree triangle off each corner. For a box from
    // (10, 6) with cut 60, pixel (40, 36) gives 30 + 30 = 60 and is in, while (40, 35) gives 59
    // and is out.
    return std::min(from_left, from_right) + std::min(from_top, from_bottom) >= cut;
}

TEST(AirspeedArtwork, BackgroundIsAnOctagonBlackOnlyOutsideIt) {
    const Bitmap& background = airspeed_bitmap(4096);
    Offenders black_inside, shown_outside;
    for (int y = 0; y < background.height; ++y) {
        for (int x = 0; x < background.width; ++x) {
            const bool black = background.colour_at(x, y) == BLACK;
            // About x 8 to 294 and y 4 to 292; how much the corners lose is the artist's.
            if (black && in_octagon(x, y, 10, 6, 292, 290, 60)) black_inside.add(x, y);
            // Shown pixels must lie inside a looser octagon, a few pixels wider on every side with
            // cut 20. Pixels between the two octagons are not checked.
            if (!black && !in_octagon(x, y, 7, 3, 295, 293, 20)) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the bezel: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the bezel: " << shown_outside;
    // A light-grey rim, 3 to 5 px wide, halfway along each edge.
    for (auto [x, y] : {std::pair{150, 6}, {150, 290}, {10, 150}, {292, 150}})
        EXPECT_GE(level(background.colour_at(x, y)), 150) << "rim at " << at(x, y);
}

TEST(AirspeedArtwork, FrontIsPlainInTheBandsAndMixedBetween) {
    const Bitmap& background = airspeed_bitmap(4096);
    Offenders not_plain, not_mixed;
    int dark = 0, mixed = 0;
    // Rows 9 to 286 and columns 90 to 240.
    for (int y = 9; y <= 286; ++y) {
        for (int x = 90; x <= 240; ++x) {  // clear of the screws and the knob
            const Rgb colour = background.colour_at(x, y);
            // Rows up to 64 and from 259 on must be plain grey(24). The rows between may be
            // grey(16) or grey(24) and nothing else.
            if (y <= 64 || y >= 259) {
                if (colour != grey(24)) not_plain.add(x, y);
            } else if (colour == grey(16) || colour == grey(24)) {
                // dark counts grey(16) and mixed counts both greys, so dark / mixed is the share
                // of the darker grey.
                dark += colour == grey(16);
                ++mixed;
            } else {
                not_mixed.add(x, y);
            }
        }
    }
    EXPECT_EQ(not_plain.count, 0) << "not (24,24,24) in the bands: " << not_plain;
    EXPECT_EQ(not_mixed.count, 0) << "neither (16,16,16) nor (24,24,24) between them: " << not_mixed;
    // That share must lie between a third and two thirds. Both bounds use integer division of
    // mixed.
    EXPECT_GT(dark, mixed / 3) << "the two greys mixed";
    EXPECT_LT(dark, mixed * 2 / 3) << "the two greys mixed";
}

TEST(AirspeedArtwork, KnobBearsAnArrowPointingUpAndScrewsFillTheOtherCorners) {
    const Bitmap& background = airspeed_bitmap(4096);
    // The starting bounds lie beyond the picture, so the first red pixel sets all four.
    int left = background.width, right = -1, top = background.height, bottom = -1;
    std::map<int, int> red_per_row;
    for (int y = 0; y < background.height; ++y)
        for (int x = 0; x < background.width; ++x)
            if (background.colour_at(x, y) == BUG_RED) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
                // Rows with no red pixel are never added. operator[] then reads them as 0, so an
                // absent row 257 passes its check of at most 6.
                ++red_per_row[y];
            }
    // x 48 to 70, y 254 to 275, give or take the antialiased edge.
    EXPECT_NEAR(left, 48, 1);
    EXPECT_NEAR(right, 70, 1);
    EXPECT_NEAR(top, 254, 2);
    EXPECT_NEAR(bottom, 275, 1);
    EXPECT_LE(red_per_row[257], 6) << "narrow at the top";
    EXPECT_GE(red_per_row[274], 18) << "wide at the bottom";
    // The knob, a dark disc about 36 px across round (61,267): its rim on every side.
    for (auto [x, y] : {std::pair{44, 267}, {78, 267}, {61, 250}, {61, 284}})
        EXPECT_NE(background.colour_at(x, y), grey(24)) << "knob edge at " << at(x, y);

    // Light-grey screw heads, about 25 px across, one in each quarter outside the face.
    int screw_pixels[2][2] = {};
    for (int y = 0; y < background.height; ++y)
        for (int x = 0; x < background.width; ++x)
            if (distance(x, y, 150.5, 150.5) > 130 && in_octagon(x, y, 14, 10, 288, 286, 48) &&
                level(background.colour_at(x, y)) >= 150)
                ++screw_pixels[y > 150][x > 150];
    for (auto& row : screw_pixels)
        for (int pixels : row) {
            EXPECT_GT(pixels, 80);
            EXPECT_LT(pixels, 500);
        }
}

TEST(AirspeedArtwork, FaceIsBlackOnlyOutsideItsDisc) {
    const Bitmap& face = airspeed_bitmap(12288);
    Offenders black_inside, shown_outside;
    for (int y = 0; y < face.height; ++y) {
        for (int x = 0; x < face.width; ++x) {
            const bool black = face.colour_at(x, y) == BLACK;
            const double radius = distance(x, y, 150.5, 150.5);  // the disc spans pixels 24 to 276
            if (radius <= 125.5 && black) black_inside.add(x, y);
            if (radius >= 127.5 && !black) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the disc: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the disc: " << shown_outside;
    for (auto [x, y] : {std::pair{150, 24}, {150, 276}, {24, 150}, {276, 150}})
        EXPECT_GE(level(face.colour_at(x, y)), 150) << "light-grey rim at " << at(x, y);
}

// How wide the mark is that crosses the circle of `radius` at `angle`: its grey pixels along the arc within
// `span` px of the ray, each counted by how far it is from the face's grey to white.
double mark_width(const Bitmap& face, gauge::PixelPoint position, double angle, double radius,
                  double face_level = 32, double span = 6) {
    // Steps 0.05 px along the arc from -span to +span; dividing the offset by radius turns arc
    // length into an angle.
    constexpr double step = 0.05;
    double width = 0;
    for (double offset = -span; offset <= span; offset += step) {
        const auto [x, y] = pixel_along(position, angle + offset / radius, radius);
        const Rgb colour = face.colour_at(x, y);
        // Each grey pixel adds step times its share of the way from the face grey to white: white
        // counts fully, and the face grey or anything darker counts 0. Coloured pixels are
        // skipped. With face_level 32, a grey of 144 counts about half, 112 / 223.
        if (is_grey(colour)) width += step * std::max(0.0, (colour.red - face_level) / (255 - face_level));
    }
    // The result is roughly the mark's width in pixels; for example, 2 px of white plus 1 px at
    // half strength give about 2.5.
    return width;
}

double airspeed_angle(double knots) {
    // Airspeed angles come from the airspeed model's marks, measured about the dial centre (150,
    // 150).
    return value_angle(ASI_CENTRE, airspeed::Model::marks, knots);
}

TEST(AirspeedArtwork, MarksEveryFiveKnotsFrom50To260AtTheTableAngles) {
    const Bitmap& face = airspeed_bitmap(12288);
    // 50 to 260 in steps of 5 gives 43 marks, and each must reach out to the rim.
    for (int knots = 50; knots <= 260; knots += 5) {
        SCOPED_TRACE(std::to_string(knots) + " knots");
        const double angle = airspeed_angle(knots);
        const bool tens = knots % 10 == 0;
        // Every mark runs out to the rim and in past the airspeed needle's tip, 120 px out.
        for (double radius : {116.0, 120.0, 123.0}) EXPECT_TRUE(white_near(face, ASI_CENTRE, angle, radius));
        // Marks at multiples of 10, and every mark from 150 to 200, are long. All other marks must
        // have no white at radius 109.
        const bool long_mark = tens || (knots >= 150 && knots <= 200);
        EXPECT_EQ(white_near(face, ASI_CENTRE, angle, 109), long_mark) << "long marks reach in to radius 109";
        // Width is measured across the arc at radius 120: at least 3 for 10-knot marks, and at
        // most 2.5 for the others.
        const double width = mark_width(face, ASI_CENTRE, angle, 120);
        if (tens)
            EXPECT_GE(width, 3) << "10-knot marks are thick";
        else
            EXPECT_LE(width, 2.5) << "5-knot marks are thin";
    }
}

TEST(AirspeedArtwork, NoMarksBetween260And50) {
    const Bitmap& face = airspeed_bitmap(12288);
    // The angles at 260 and 50 bound the unmarked gap. A 2 degree margin keeps the width of the
    // two end marks out of the scan.
    const double from = airspeed_angle(260), to = airspeed_angle(50);
    const double margin = 2 * std::numbers::pi / 180;
    // Scans the gap in steps of 0.2 degrees, and radii from 104 to 125 in 1 px steps.
    for (double angle = from + margin; angle <= to - margin; angle += 0.2 * std::numbers::pi / 180)
        for (double radius = 104; radius <= 125; radius += 1)
            EXPECT_FALSE(white_near(face, ASI_CENTRE, angle, radius))
                << "white at " << angle * 180 / std::numbers::pi << " degrees, radius " << radius;
}

// A mean level of 160 or more counts as text or mark rather than face.
bool bright(Rgb colour) {
    return level(colour) >= 160;
}

TEST(AirspeedArtwork, NumeralsStandInsideTheRingAtTheListedSpeedsOnly) {
    const Bitmap& face = airspeed_bitmap(12288);
    // Each numbered speed needs a bright pixel within 4 of radius 88. Each unnumbered speed must
    // have none within 2 of radius 90.
    const int numbered[] = {50, 70, 90, 100, 110, 120, 130, 140, 160, 180, 200, 220, 240, 260};
    const int unnumbered[] = {60, 80, 150, 170, 190, 210, 230, 250};
    for (int knots : numbered)
        EXPECT_TRUE(any_near(face, ASI_CENTRE, airspeed_angle(knots), 88, bright, 4)) << knots << " knots";
    for (int knots : unnumbered)
        EXPECT_FALSE(any_near(face, ASI_CENTRE, airspeed_angle(knots), 90, bright, 2)) << knots << " knots";
}

// Bright pixels in the rows [top, bottom] within `half_width` of the dial's centre column.
int bright_pixels(const Bitmap& picture, int centre_x, int half_width, int top, int bottom) {
    // Counts bright pixels in the inclusive rows top to bottom and the columns centre_x ±
    // half_width.
    int count = 0;
    for (int y = top; y <= bottom; ++y)
        for (int x = centre_x - half_width; x <= centre_x + half_width; ++x)
            count += bright(picture.colour_at(x, y));
    return count;
}

TEST(AirspeedArtwork, AirspeedAboveTheCentreAndKnotsBelow) {
    const Bitmap& face = airspeed_bitmap(12288);
    // Above the centre, rows 95 to 125 over columns 110 to 190 must hold more than 100 bright
    // pixels. Below, rows 175 to 205 need more than 60. The band from 130 to 170 over columns 120
    // to 180 must hold none.
    EXPECT_GT(bright_pixels(face, 150, 40, 95, 125), 100) << "\"AIRSPEED\" above the centre";
    EXPECT_GT(bright_pixels(face, 150, 40, 175, 205), 60) << "\"KNOTS\" below it";
    EXPECT_EQ(bright_pixels(face, 150, 30, 130, 170), 0) << "the middle clear for the hub";
}

// Where the red line crosses the circle of `radius`: its first and last red pixels, as offsets across the
// ray at `angle` (positive clockwise).
struct Crossing {
    // first starts far above and last far below, so found() stays false until a red pixel is met,
    // and width() returns 0 until then.
    double first = 1e9, last = -1e9;
    bool found() const { return first <= last; }
    double width() const { return found() ? last - first : 0; }
    // middle is the crossing's centre in pixels across the ray; a value near 0 means the line lies
    // on the ray.
    double middle() const { return (first + last) / 2; }
};

Crossing red_crossing(const Bitmap& face, double angle, double radius) {
    Crossing crossing;
    // Tries offsets from -10 to +10 px along the arc in 0.05 steps, turned into angles by dividing
    // by the radius.
    for (double offset = -10; offset <= 10; offset += 0.05) {
        const auto [x, y] = pixel_along(ASI_CENTRE, angle + offset / radius, radius);
        const Rgb colour = face.colour_at(x, y);
        // A reddish test rather than exact RED_LINE, so antialiased edge pixels count toward the
        // width.
        if (colour.red >= 150 && colour.green < 100 && colour.blue < 100)
            crossing.first = std::min(crossing.first, offset),
            crossing.last = std::max(crossing.last, offset);
    }
    return crossing;
}

TEST(AirspeedArtwork, RedLineAt197KnotsNarrowAtTheCentreWideAtTheRim) {
    const Bitmap& face = airspeed_bitmap(12288);
    // 197 knots falls between marks, so value_angle interpolates its direction.
    const double angle = airspeed_angle(197);
    for (double radius : {30.0, 110.0})
        EXPECT_TRUE(any_near(
            face, ASI_CENTRE, angle, radius, [](Rgb colour) { return colour == RED_LINE; }, 0))
            << "pure red at radius " << radius;
    for (double radius : {8.0, 30.0, 110.0, 121.0}) {
        const Crossing crossing = red_crossing(face, angle, radius);
        ASSERT_TRUE(crossing.found()) << "radius " << radius;
        EXPECT_NEAR(crossing.middle(), 0, 1) << "on the ray at 197 knots, radius " << radius;
    }
    // The crossing may be at most 3 px wide at radius 8, and must be 6.5 to 10 px wide at radius
    // 121.
    EXPECT_LE(red_crossing(face, angle, 8).width(), 3) << "a pixel or two wide at the centre";
    const double at_rim = red_crossing(face, angle, 121).width();
    EXPECT_GE(at_rim, 6.5) << "about 8 px wide at the rim";
    EXPECT_LE(at_rim, 10) << "about 8 px wide at the rim";
}

TEST(AirspeedArtwork, NeedleTurnsAboutItsHubAndEndsInAPointOnThePivotRow) {
    const Bitmap& needle = airspeed_bitmap(8192);
    Offenders black_inside, shown_outside, edge_not_light_grey;
    for (int y = 0; y < needle.height; ++y) {
        for (int x = 0; x < needle.width; ++x) {
            const Rgb colour = needle.colour_at(x, y);
            const bool black = colour == BLACK;
            const double hub = distance(x, y, 9.5, 9.5);  // 19 px across round pixel (9,9)
            // The shaft rows are 5 to 13, nine rows centred on pivot row 9.
            const bool shaft_row = y >= 5 && y <= 13;
            // The hub within 8.5 and the shaft up to x 105 must not be black. The narrowing point
            // beyond x 105 is left to the checks below.
            if (black && (hub <= 8.5 || (shaft_row && x <= 105))) black_inside.add(x, y);
            // Shown pixels outside the hub disc must lie in the shaft rows. The band from 8.5 to
            // 10.5 around the hub is not checked.
            if (!black && hub >= 10.5 && !shaft_row) shown_outside.add(x, y);
            // Rows 5 and 13, from x 20 to 105, are the shaft's edges and must be a grey between
            // 178 and 211.
            if (x >= 20 && x <= 105 && (y == 5 || y == 13) &&
                !(is_grey(colour) && level(colour) >= 178 && level(colour) <= 211))
                edge_not_light_grey.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the needle: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside hub and shaft: " << shown_outside;
    EXPECT_EQ(edge_not_light_grey.count, 0) << "shaft edges not 178 to 211 grey: " << edge_not_light_grey;
    // The point: the last column holds the pivot row alone, and the shaft narrows toward it.
    for (int y = 0; y < needle.height; ++y)
        EXPECT_EQ(needle.colour_at(129, y) != BLACK, y == 9) << "last column, row " << y;
    // At x 125, rows 5 and 13 must already be black, showing the shaft has narrowed. Column 129,
    // the last of 130, shows only row 9.
    for (int y : {5, 13}) EXPECT_EQ(needle.colour_at(125, y), BLACK) << "narrowed by x 125, row " << y;
    // Symmetric about the pivot row.
    for (int x = 0; x < needle.width; ++x)
        for (int offset = 1; offset <= 9; ++offset)
            EXPECT_EQ(needle.colour_at(x, 9 - offset) == BLACK, needle.colour_at(x, 9 + offset) == BLACK)
                << "column " << x << ", " << offset << " rows from the pivot row";
}

TEST(AirspeedArtwork, BugPointsAtItsPivotAndSitsOnTheRim) {
    const Bitmap& bug = airspeed_bitmap(8195);
    // left starts at the width and right at -1, so the first shown pixel sets both.
    int left = bug.width, right = -1;
    Offenders not_red;
    for (int y = 0; y < bug.height; ++y) {
        for (int x = 0; x < bug.width; ++x) {
            const Rgb colour = bug.colour_at(x, y);
            // Black is see-through, so only shown pixels are bounded and tested for colour.
            if (colour == BLACK) continue;
            left = std::min(left, x), right = std::max(right, x);
            // Reddish means red more than twice green and more than twice blue.
            const bool reddish = colour.red > 2 * colour.green && colour.red > 2 * colour.blue;
            // Pixels that are not reddish pass only when dark, below level 40, as the outline's
            // edge. Anything lighter fails.
            if (!reddish && level(colour) >= 40) not_red.add(x, y);  // dark: the outline's antialiasing
        }
    }
    EXPECT_EQ(not_red.count, 0) << "the bug is red, its edges red-brown: " << not_red;
    // 102 to 123 px from the pivot (0,12): turned about the dial centre, it lies on the face's rim.
    EXPECT_NEAR(left, 102, 1);
    // The rightmost shown column must be exactly 123. The picture is 133 wide, so columns 124 to
    // 132 are empty.
    EXPECT_EQ(right, 123);
    // The tip's column must show row 12, the pivot row.
    EXPECT_NE(bug.colour_at(left, 12), BLACK) << "the tip is on the pivot row";
    int base_rows = 0;
    // Counts the shown rows in column 123; at least 23 of the 25 rows are required.
    for (int y = 0; y < bug.height; ++y) base_rows += bug.colour_at(123, y) != BLACK;
    EXPECT_GE(base_rows, 23) << "the base spans rows 0 to 23";
    // Darker edges: along the base, darker than the red inside.
    EXPECT_LT(level(bug.colour_at(123, 12)), level(BUG_RED));
    // At the middle of the base, red must exceed green. The comparison is written as equality with
    // true.
    EXPECT_EQ(bug.colour_at(123, 12).red > bug.colour_at(123, 12).green, true);
    // Mirrored about row 12: offsets 1 to 12 pair rows 11 with 13 through 0 with 24, covering the
    // full 25-row height.
    for (int x = 0; x < bug.width; ++x)
        for (int offset = 1; offset <= 12; ++offset)
            EXPECT_EQ(bug.colour_at(x, 12 - offset) == BLACK, bug.colour_at(x, 12 + offset) == BLACK)
                << "column " << x << ", " << offset << " rows from the pivot row";
}

// The vertical speed indicator. Its needle turns about (73,73) and its needle about pixel (6,6); its face is
// a disc over x 11 to 134 and y 9 to 132, whose middle, (73,71) in pixel-edge terms, lies above the needle's.
constexpr gauge::PixelPoint VSI_CENTRE = {73, 73};
// The face's centre (73, 71) and radius 62 in pixel-edge terms, used with distance() for the face,
// the background and the screws.
constexpr double VSI_FACE_X = 73, VSI_FACE_Y = 71, VSI_FACE_RADIUS = 62;

const Bitmap& vertspeed_bitmap(std::int32_t id) {
    return bitmap("vertspeed", id);
}

double vertspeed_angle(double feet_per_minute) {
    // Angles from the vertspeed model's marks, measured about (73, 73).
    return value_angle(VSI_CENTRE, vertspeed::Model::marks, feet_per_minute);
}

// Halfway round from +6000 to -6000, where the scale's two ends meet.
double three_o_clock() {
    // The angle of +6000, where the clockwise walk to -6000 starts.
    const double climb = vertspeed_angle(6000);
    // The clockwise sweep from +6000 to -6000, put into [0, 2 pi) as in value_angle. Half of it
    // points between the scale's two ends.
    double sweep = std::remainder(vertspeed_angle(-6000) - climb, 2 * std::numbers::pi);
    if (sweep < 0) sweep += 2 * std::numbers::pi;
    return climb + sweep / 2;
}

TEST(VertspeedArtwork, BackgroundIsAnOctagonBlackOnlyOutsideIt) {
    const Bitmap& background = vertspeed_bitmap(4096);
    Offenders black_inside, shown_outside;
    for (int y = 0; y < background.height; ++y) {
        for (int x = 0; x < background.width; ++x) {
            const bool black = background.colour_at(x, y) == BLACK;
            // About x 4 to 144 and y 2 to 143.
            if (black && in_octagon(x, y, 6, 4, 142, 141, 30)) black_inside.add(x, y);
            // Shown pixels must lie inside a looser octagon with cut 8. Pixels between the two
            // octagons are not checked.
            if (!black && !in_octagon(x, y, 3, 1, 145, 144, 8)) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the bezel: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the bezel: " << shown_outside;
    // Midpoints on all four sides must be a light-grey rim.
    for (auto [x, y] : {std::pair{73, 3}, {73, 142}, {5, 73}, {143, 73}})
        EXPECT_GE(level(background.colour_at(x, y)), 150) << "light-grey rim at " << at(x, y);

    // Light-grey screw heads, about 22 px across, one in each corner outside the dial.
    int screw_pixels[2][2] = {};
    // A screw pixel is further than 66 from the face centre, inside an inner octagon, and light.
    // Quarters are split at 73, and each must hold 61 to 399 pixels.
    for (int y = 0; y < background.height; ++y)
        for (int x = 0; x < background.width; ++x)
            if (distance(x, y, VSI_FACE_X, VSI_FACE_Y) > 66 && in_octagon(x, y, 7, 5, 141, 140, 10) &&
                level(background.colour_at(x, y)) >= 150)
                ++screw_pixels[y > 73][x > 73];
    for (auto& row : screw_pixels)
        for (int pixels : row) {
            EXPECT_GT(pixels, 60);
            EXPECT_LT(pixels, 400);
        }
}

TEST(VertspeedArtwork, BackgroundShowsTheWholeDialOnADitheredDisc) {
    const Bitmap& background = vertspeed_bitmap(4096);
    const Bitmap& face = vertspeed_bitmap(8192);
    Offenders differs, not_dithered;
    int greys[2] = {0, 0};    // (24,24,24) and (32,32,32) round the face
    int lighter_parity = -1;  // the (x + y) parity of the (32,32,32) pixels
    for (int y = 0; y < face.height; ++y) {
        for (int x = 0; x < face.width; ++x) {
            const double radius = distance(x, y, VSI_FACE_X, VSI_FACE_Y);
            // Within radius 61, the background must reproduce the face pixel for pixel.
            if (radius <= VSI_FACE_RADIUS - 1 && background.colour_at(x, y) != face.colour_at(x, y))
                differs.add(x, y);
            // Only a thin ring, 63.2 to 63.8 from the face centre, is checked for the dither.
            if (radius < VSI_FACE_RADIUS + 1.2 || radius > VSI_FACE_RADIUS + 1.8) continue;
            // Just outside the face: the two greys alternating pixel by pixel, like a chessboard.
            const Rgb colour = background.colour_at(x, y);
            const bool lighter = colour == grey(32);
            // Any colour other than the two greys fails inside the ring and is not counted.
            if (!lighter && colour != grey(24)) {
                not_dithered.add(x, y);
                continue;
            }
            // The boolean indexes greys: 0 for grey(24) and 1 for grey(32).
            ++greys[lighter];
            // Adding 1 for darker pixels gives every pixel of a chessboard the same parity. A
            // lighter pixel at (10, 54) gives 64 % 2 = 0, and a darker one at (10, 55) gives (65 +
            // 1) % 2 = 0.
            const int parity = (x + y + !lighter) % 2;
            // The first ring pixel fixes the parity, and every later one must match it.
            if (lighter_parity < 0) lighter_parity = parity;
            if (parity != lighter_parity) not_dithered.add(x, y);
        }
    }
    EXPECT_EQ(differs.count, 0) << "the background's dial differs from the face: " << differs;
    EXPECT_EQ(not_dithered.count, 0) << "not dithered from (24,24,24) and (32,32,32): " << not_dithered;
    // More than 50 darker pixels are required, and the two counts must be within a fifth of their
    // total of each other.
    EXPECT_GT(greys[0], 50);
    EXPECT_NEAR(greys[0], greys[1], (greys[0] + greys[1]) / 5);
}

TEST(VertspeedArtwork, FaceIsBlackOnlyOutsideItsDisc) {
    const Bitmap& face = vertspeed_bitmap(8192);
    Offenders black_inside, shown_outside;
    for (int y = 0; y < face.height; ++y) {
        for (int x = 0; x < face.width; ++x) {
            const bool black = face.colour_at(x, y) == BLACK;
            const double radius = distance(x, y, VSI_FACE_X, VSI_FACE_Y);
            if (radius <= VSI_FACE_RADIUS - 1 && black) black_inside.add(x, y);
            if (radius >= VSI_FACE_RADIUS + 1 && !black) shown_outside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "pure black inside the disc: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside the disc: " << shown_outside;
}

TEST(VertspeedArtwork, MarksAtTheListedRatesUpAndDownAndNowhereElse) {
    const Bitmap& face = vertspeed_bitmap(8192);
    // The marked rates: 0, every 100 from 100 to 1000, then 1500 to 4000 in steps of 500, then
    // 5000 and 6000.
    std::vector<double> marked = {0};
    for (int rate = 100; rate <= 1000; rate += 100) marked.push_back(rate);
    for (int rate : {1500, 2000, 2500, 3000, 3500, 4000, 5000, 6000}) marked.push_back(rate);
    for (double rate : marked) {
        // Each rate is checked as a climb and as a descent; for 0, both signs give the same angle.
        for (double sign : {1.0, -1.0}) {
            // From where the needle's tip reaches, 53 px out, to the rim.
            for (double reach : {53.0, 57.0})
                EXPECT_TRUE(any_near(face, VSI_CENTRE, vertspeed_angle(sign * rate), reach, bright))
                    << sign * rate << " ft/min, " << reach << " px out";
        }
    }
    // The rates between marks from 1250 up, in both signs, must have no bright pixel near radius
    // 56.
    for (double rate : {1250, 1750, 2250, 2750, 3250, 3750, 4250, 4500, 4750, 5250, 5500, 5750})
        for (double sign : {1.0, -1.0})
            EXPECT_FALSE(any_near(face, VSI_CENTRE, vertspeed_angle(sign * rate), 56, bright))
                << "a mark at " << sign * rate << " ft/min";
    // three_o_clock, between the scale's two ends, must be unmarked as well.
    EXPECT_FALSE(any_near(face, VSI_CENTRE, three_o_clock(), 56, bright)) << "a mark between the two ends";
    // Zero stands out: a short thick mark among fine ones.
    EXPECT_GE(mark_width(face, VSI_CENTRE, vertspeed_angle(0), 57, 16, 2), 2.5);
    for (double rate : {100, -100, 200, -200})
        EXPECT_LE(mark_width(face, VSI_CENTRE, vertspeed_angle(rate), 57, 16, 2), 1.5) << rate << " ft/min";
}

TEST(VertspeedArtwork, NumeralsAtHalfOneTwoAndFourThousandBothWaysAndOneSixAtThreeOClock) {
    const Bitmap& face = vertspeed_bitmap(8192);
    // A numeral must show within 3 px of radius 40 at each listed rate, in both signs.
    for (double rate : {500, 1000, 2000, 4000})
        for (double sign : {1.0, -1.0})
            EXPECT_TRUE(any_near(face, VSI_CENTRE, vertspeed_angle(sign * rate), 40, bright, 3))
                << "numeral at " << sign * rate << " ft/min";
    EXPECT_TRUE(any_near(face, VSI_CENTRE, three_o_clock(), 40, bright, 3)) << "the \"6\"";
    // The rates without numerals must have no bright pixel within 2 px.
    for (double rate : {1500, 3000, 5000})
        for (double sign : {1.0, -1.0})
            EXPECT_FALSE(any_near(face, VSI_CENTRE, vertspeed_angle(sign * rate), 40, bright, 2))
                << "numeral at " << sign * rate << " ft/min";
}

TEST(VertspeedArtwork, IvsiAboveTheCentreAndTwoLinesBelow) {
    const Bitmap& face = vertspeed_bitmap(8192);
    // "IVSI" lies in rows 45 to 60 over columns 58 to 88, and the hub's middle rows must be clear.
    EXPECT_GT(bright_pixels(face, 73, 15, 45, 60), 20) << "\"IVSI\" above the centre";
    EXPECT_EQ(bright_pixels(face, 73, 12, 62, 82), 0) << "the middle clear for the hub";
    // "FT/MIN" and "x1000" below: lettering, a clear row, lettering.
    int first = -1, last = -1, clear_between = 0;
    // Scans rows 82 to 112 over columns 53 to 93, recording the first and last lettered rows and
    // counting the unlettered rows after the first.
    for (int y = 82; y <= 112; ++y) {
        const bool lettered = bright_pixels(face, 73, 20, y, y) > 0;
        if (lettered && first < 0) first = y;
        if (lettered) last = y;
        // Unlettered rows after the last lettered one are counted too.
        if (!lettered && first >= 0) ++clear_between;
    }
    ASSERT_GE(first, 0) << "no lettering below the centre";
    // The lettering must span at least 15 rows.
    EXPECT_GE(last - first, 14) << "two lines";
    // Subtracting the trailing rows, 112 - last, leaves only the clear rows between first and
    // last; at least one is required. For example, first 85, last 105 and 10 clear rows give 10 -
    // 7 = 3.
    EXPECT_GT(clear_between - (112 - last), 0) << "with a clear row between them";
}

TEST(VertspeedArtwork, NeedleTurnsAboutItsHubAndEndsInAPointOnThePivotRow) {
    const Bitmap& needle = vertspeed_bitmap(12288);
    Offenders black_inside, shown_outside;
    std::set<int> hub_greys;
    for (int y = 0; y < needle.height; ++y) {
        for (int x = 0; x < needle.width; ++x) {
            const Rgb colour = needle.colour_at(x, y);
            const bool black = colour == BLACK;
            const double hub = distance(x, y, 6.5, 6.5);  // about 11 px across round pixel (6,6)
            // The shaft rows are 4 to 8, centred on pivot row 6.
            const bool shaft_row = y >= 4 && y <= 8;
            // The hub within 5, and the shaft from x 2 to 55, must not be black.
            if (black && (hub <= 5 || (shaft_row && x >= 2 && x <= 55))) black_inside.add(x, y);
            if (!black && hub >= 6 && !shaft_row) shown_outside.add(x, y);
            // Records the distinct red levels within 4.5 of the hub's middle; at least five show
            // that the hub is shaded.
            if (hub <= 4.5) hub_greys.insert(colour.red);
            // The shaft from x 12 to 53 must be pure white. These failures also go into
            // black_inside, which is why its message names both faults.
            if (shaft_row && x >= 12 && x <= 53 && colour != WHITE) black_inside.add(x, y);
        }
    }
    EXPECT_EQ(black_inside.count, 0) << "not white along the shaft or black in the hub: " << black_inside;
    EXPECT_EQ(shown_outside.count, 0) << "not black outside hub and shaft: " << shown_outside;
    EXPECT_GE(hub_greys.size(), 5u) << "a shaded hub";
    // The last column, 59, shows only row 6, and the picture is mirrored about row 6 for offsets 1
    // to 6, covering rows 0 to 12.
    for (int y = 0; y < needle.height; ++y)
        EXPECT_EQ(needle.colour_at(59, y) != BLACK, y == 6) << "last column, row " << y;
    for (int x = 0; x < needle.width; ++x)
        for (int offset = 1; offset <= 6; ++offset)
            EXPECT_EQ(needle.colour_at(x, 6 - offset) == BLACK, needle.colour_at(x, 6 + offset) == BLACK)
                << "column " << x << ", " << offset << " rows from the pivot row";
}

// ---- Colours every picture is drawn with exactly, pixel by pixel ----

// clang-format off
constexpr Probe EXACT_COLOURS[] = {
    {"airtemp",       4096, 127,   6, grey(73),       "bezel ring, top"},
    {"airtemp",       4096, 248, 127, grey(73),       "bezel ring, right"},
    {"airtemp",       4096, 127, 127, grey(32),       "disc inside the bezel, centre"},
    {"airtemp",       4096,  30, 127, grey(32),       "disc inside the bezel, left"},
    {"airtemp",      12288, 127, 160, grey(32),       "face below the centre"},
    {"airtemp",      12288, 127, 215, grey(8),        "near-black segment at the bottom"},
    {"airtemp",      12288,  60, 200, grey(8),        "near-black segment, left"},
    {"airtemp",      12288, 126, 127, WHITE,          "centre dot"},
    {"airtemp",       8192,  11,  11, grey(16),       "hub centre at the pivot"},
    {"airtemp",       8192,  11,   2, grey(65),       "hub ring"},
    {"airtemp",       8192,  60,   6, WHITE,          "shaft, top row"},
    {"airtemp",       8192,  60,  11, WHITE,          "shaft, middle row"},
    {"airtemp",       8192,  60,  16, WHITE,          "shaft, bottom row"},
    {"airtemp",       8192, 104,  11, WHITE,          "tip"},
    {"dmepanel",      4096,  30, 100, grey(73),       "plate"},
    {"dmepanel",      4096, 195, 120, grey(73),       "plate, right of the bezel"},
    {"dmepanel",      4096, 106,  10, grey(210),      "outline, top"},
    {"dmepanel",      4096,  10, 100, grey(210),      "outline, left"},
    {"dmepanel",      4096, 201, 100, grey(210),      "outline, right"},
    {"dmepanel",      4096, 106, 196, grey(210),      "outline, bottom"},
    {"dmepanel",      4096,   6,   6, grey(16),       "screw head, top left"},
    {"dmepanel",      4096, 205, 200, grey(16),       "screw head, bottom right"},
    {"dmepanel",      4096,  52,  91, grey(48),       "bezel, left of the legend"},
    {"dmepanel",      4096, 106, 100, grey(48),       "bezel, between legend and lower window"},
    {"dmepanel",      4096, 184,  43, {255, 0, 0},    "TEST lamp"},
    {"dmepanel",      4096, 151, 169, WHITE,          "mode knob's dot, on the left: MIN"},
    {"dmepanel",      4096,  59, 170, WHITE,          "HOLD knob's dot, on the right: NORM"},
    {"dmepanel",      4352,   0,   0, grey(73),       "KTS knob on the plate's grey"},
    {"dmepanel",      4352,   7,   7, WHITE,          "KTS knob's dot, upper left"},
    {"dmepanel",      4608,  30,  30, grey(73),       "OFF knob on the plate's grey"},
    {"dmepanel",      4608,   7,  22, WHITE,          "OFF knob's dot, lower left"},
    {"dmepanel",      4864,  22,   7, WHITE,          "HOLD knob's dot, upper right"},
    {"dmepanel",      4096, 181,  31, grey(210),      "the TEST button's ring, above the lamp"},
    {"dmepanel",      5120,  10,  10, {189, 45, 45},  "pressed button"},
    {"dmepanel",      5120,  10,   1, grey(210),      "pressed button's ring"},
    {"dmepanel",      5120,   5,   5, grey(24),       "the well above and left of the pushed lamp"},
    {"dmepanel",      5632,  15,  25, grey(32),       "switch face"},
    {"dmepanel",      5632,  11,  11, WHITE,          "switch off: pointer to the upper left"},
    {"dmepanel",      5376,  15,  25, grey(32),       "switch face"},
    {"dmepanel",      5376,  19,  11, WHITE,          "switch on: pointer to the upper right"},
    {"airspeed",      4096, 150,  30, grey(24),       "plain band along the top"},
    {"airspeed",      4096, 150, 275, grey(24),       "plain band along the bottom"},
    {"airspeed",      4096,  59, 268, BUG_RED,        "knob arrow"},
    {"airspeed",      4096,  75, 267, grey(32),       "knob, right of the arrow"},
    {"airspeed",      4096,  61, 281, grey(32),       "knob, under the arrow"},
    {"airspeed",     12288, 150, 215, grey(32),       "face below the centre"},
    {"airspeed",     12288, 100, 150, grey(32),       "face left of the centre"},
    {"airspeed",      8192,   9,   9, grey(32),       "hub centre at the pivot"},
    {"airspeed",      8192,   9,   1, grey(65),       "hub ring"},
    {"airspeed",      8192,   9,  17, grey(65),       "hub ring"},
    {"airspeed",      8192,  60,   6, WHITE,          "shaft"},
    {"airspeed",      8192,  60,   9, WHITE,          "shaft, pivot row"},
    {"airspeed",      8192,  60,  12, WHITE,          "shaft"},
    {"airspeed",      8195, 115,  12, BUG_RED,        "bug"},
    {"airspeed",      8195, 120,   5, BUG_RED,        "bug"},
    {"vertspeed",     8192,  50,  73, grey(16),       "face left of the centre"},
    {"vertspeed",     8192,  96,  73, grey(16),       "face right of the centre"},
    {"vertspeed",     4096,  50,  73, grey(16),       "face left of the centre, on the background"},
    {"vertspeed",     4096,  73,   5, grey(8),        "near-black front above the dial"},
    {"vertspeed",    12288,  30,   4, WHITE,          "shaft, top row"},
    {"vertspeed",    12288,  30,   6, WHITE,          "shaft, pivot row"},
    {"vertspeed",    12288,  30,   8, WHITE,          "shaft, bottom row"},
    {"vertspeed",    12288,  56,   6, WHITE,          "shaft near the tip"},
    {"weatherradar",  4096,  60, 150, RADAR_FACE,     "face between the left buttons and the screen"},
    {"weatherradar",  4096, 440, 150, RADAR_FACE,     "face between the screen and the right buttons"},
    {"weatherradar",  4096, 250, 290, RADAR_FACE,     "face below the screen"},
    {"weatherradar",  4096, 250,   1, grey(235),      "border, top"},
    {"weatherradar",  4096,   1, 150, grey(235),      "border, left"},
    {"weatherradar",  4096, 498, 150, grey(235),      "border, right"},
    {"weatherradar",  4096, 250, 304, grey(235),      "border, bottom"},
    {"weatherradar",  4096, 250, 150, GLASS,          "glass, middle"},
    {"weatherradar",  4096,  89, 150, GLASS,          "glass, just inside its bands"},
    {"weatherradar",  4096,  86, 150, GLASS_BANDS[0], "first darker band"},
    {"weatherradar",  4096,  83, 150, GLASS_BANDS[1], "second darker band"},
    {"weatherradar",  4096,  80, 150, GLASS_BANDS[2], "edge band, left"},
    {"weatherradar",  4096, 419, 150, GLASS_BANDS[2], "edge band, right"},
    {"weatherradar",  4096, 250,  22, GLASS_BANDS[2], "edge band, top"},
    {"weatherradar",  4096, 250, 276, GLASS_BANDS[2], "edge band, bottom"},
};
// clang-format on

TEST(Artwork, PixelsHaveTheirExactColours) {
    // Each probe fetches its picture through the cache and compares one pixel exactly. A failure
    // names the module, the id, the part and the pixel.
    for (const Probe& probe : EXACT_COLOURS) {
        const Rgb found = bitmap(probe.module, probe.id).colour_at(probe.x, probe.y);
        EXPECT_EQ(found, probe.colour)
            << probe.module << " " << probe.id << ", " << probe.what << " at " << at(probe.x, probe.y);
    }
}

}  // namespace
