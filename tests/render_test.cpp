// The host's pictures, checked by geometry: where the calibration rows put the needle's tip, which pixels a
// hidden or transparent element leaves alone, where a moving picture and a text land. The bitmaps are
// plain shapes made here, so that every pixel can be predicted without stored pictures.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <numbers>

#include "artwork/bmp_writer.h"
#include "framework/moving_image.h"
#include "framework/static_image.h"
#include "framework/string_element.h"
#include "gauges/airtemp/dial.h"
#include "host/render/render.h"
#include "support.h"

using namespace gauge;
using standin::Bitmap;
using standin::Light;
using standin::Picture;
using standin::Rgb;
using standin::Rgba;

namespace {

namespace fs = std::filesystem;

// Drawing order of the temperature gauge.
enum Element : std::size_t { BACKGROUND, LIT_FACE, NORMAL_FACE, LIT_NEEDLE, NORMAL_NEEDLE };

constexpr Rgb BLACK = {0, 0, 0};
constexpr Rgb BEZEL = {73, 73, 73};
constexpr Rgb DIAL = {32, 32, 32};
constexpr Rgb SHAFT = {255, 255, 255};
constexpr Rgba NOTHING = {};

// A bitmap whose pixel colours come from a function of the pixel; black is palette entry 0.
Bitmap shape(int width, int height, const std::function<Rgb(int, int)>& colour_at) {
    Bitmap bitmap{.width = width, .height = height, .bits_per_pixel = 8};
    int used = 1;
    bitmap.indices.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Rgb colour = colour_at(x, y);
            int index = 0;
            while (index < used && !(bitmap.palette[index] == colour)) ++index;
            if (index == used) bitmap.palette[used++] = colour;
            bitmap.indices[static_cast<std::size_t>(y) * width + x] = static_cast<std::uint8_t>(index);
        }
    return bitmap;
}

// The temperature gauge's three bitmaps as plain shapes:
// - background: bezel grey, with pure black 20 x 20 squares in the corners;
// - face: a dial-grey disc of radius 100 about the dial centre, pure black around it;
// - needle: a white shaft 3 pixels high along +x from the pivot, long enough that its tip reaches the
//   calibration points, about 106 pixels from the needle position.
bool in_corner(int x, int y) {
    return (x < 20 || x >= 235) && (y < 20 || y >= 235);
}
bool on_disc(int x, int y) {
    return std::hypot(x - 127, y - 127) <= 100;
}
constexpr int NEEDLE_REACH = 106;

class ShapeArtwork {
  public:
    ShapeArtwork() {
        fs::create_directories(folder_);
        standin::write_bmp_file(shape(255, 255, [](int x, int y) { return in_corner(x, y) ? BLACK : BEZEL; }),
                                (folder_ / "4096.bmp").string());
        standin::write_bmp_file(shape(255, 255, [](int x, int y) { return on_disc(x, y) ? DIAL : BLACK; }),
                                (folder_ / "12288.bmp").string());
        const int pivot = airtemp::NEEDLE_PIVOT.x;
        standin::write_bmp_file(
            shape(pivot + NEEDLE_REACH + 1, 23,
                  [&](int x, int y) { return x >= pivot && y >= 10 && y <= 12 ? SHAFT : BLACK; }),
            (folder_ / "8192.bmp").string());
    }
    ~ShapeArtwork() {
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    std::string folder() const { return folder_.string(); }

  private:
    fs::path folder_ = fs::temp_directory_path() / ("render-test-" + std::to_string(::getpid()));
};

// The temperature gauge with the shape artwork, installed and initialised.
class TemperatureGauge : public ::testing::Test {
  protected:
    ShapeArtwork artwork;
    standin::Host host;
    std::unique_ptr<standin::Module> module =
        standin::Module::load(host, support::module_so("airtemp"), artwork.folder());
    standin::Gauge gauge = module->gauge("WLM K80 Temp gauge");

    void SetUp() override {
        gauge.install();
        gauge.initialize();
    }

    // One update at a temperature, then a draw with the given elements hidden as well (for this draw only).
    Picture picture_at(double celsius, const std::vector<Element>& also_hidden = {}) {
        host.set_token(airtemp::TOKEN_OUTSIDE_AIR, celsius / airtemp::HOST_UNITS_PER_DEGREE);
        gauge.update();
        std::vector<std::uint32_t> flags;
        for (Element element : also_hidden) {
            flags.push_back(gauge.element(element).draw_flags);
            gauge.element(element).draw_flags |= DRAW_HIDDEN;
        }
        gauge.draw();
        Picture picture = standin::render(host, gauge);
        for (std::size_t i = 0; i < also_hidden.size(); ++i)
            gauge.element(also_hidden[i]).draw_flags = flags[i];
        return picture;
    }

    // The needle's tip: of the pixels the needle changed, the one farthest from the needle position.
    std::pair<double, double> tip_at(double celsius) {
        const Picture without = picture_at(celsius, {LIT_NEEDLE, NORMAL_NEEDLE});
        const Picture with = picture_at(celsius);
        const auto [cx, cy] = airtemp::NEEDLE_POSITION;
        std::pair<double, double> tip{cx, cy};
        double farthest = -1;
        for (int y = 0; y < with.height; ++y)
            for (int x = 0; x < with.width; ++x)
                if (!(with.at(x, y) == without.at(x, y)) && std::hypot(x - cx, y - cy) > farthest) {
                    farthest = std::hypot(x - cx, y - cy);
                    tip = {x, y};
                }
        return tip;
    }
};

double angle_about_needle(double x, double y) {
    return std::atan2(y - airtemp::NEEDLE_POSITION.y, x - airtemp::NEEDLE_POSITION.x);
}

// The turn from one angle to another, the shorter way round, in degrees; clockwise on screen is positive.
double turn_degrees(double from, double to) {
    double turn = (to - from) * 180 / std::numbers::pi;
    while (turn > 180) turn -= 360;
    while (turn <= -180) turn += 360;
    return turn;
}

TEST_F(TemperatureGauge, NeedleTipLiesOnTheRowPointAtEveryRowValue) {
    for (const NonlinearityEntry& row : airtemp::temperature_scale) {
        const auto [x, y] = tip_at(row.value);
        EXPECT_LE(std::hypot(x - row.x, y - row.y), 2.5)
            << row.value << " degrees: tip at (" << x << ", " << y << "), row point (" << row.x << ", "
            << row.y << ")";
    }
}

TEST_F(TemperatureGauge, ValueBetweenRowsTurnsTheNeedleBetweenTheirPoints) {
    // Row pairs from both halves of the scale, and the pair whose angles straddle the left horizontal
    // (about 171 and -164 degrees), where a naive interpolation would swing the needle the long way round.
    struct Case {
        int row;
        double fraction;  // of the way to the next row
    };
    constexpr Case cases[] = {{0, 0.5}, {1, 0.5}, {1, 0.2}, {5, 0.5}, {6, 0.25}, {11, 0.5}, {11, 0.9}};
    const auto& scale = airtemp::temperature_scale;
    for (auto [row, fraction] : cases) {
        const NonlinearityEntry& from = scale[row];
        const NonlinearityEntry& to = scale[row + 1];
        const double celsius = from.value + fraction * (to.value - from.value);
        const auto [x, y] = tip_at(celsius);
        const double tip = angle_about_needle(x, y);
        const double sweep = turn_degrees(angle_about_needle(from.x, from.y), angle_about_needle(to.x, to.y));
        const double turned = turn_degrees(angle_about_needle(from.x, from.y), tip);
        EXPECT_GT(turned, 0) << celsius << " degrees: the tip is not past row " << row;
        EXPECT_LT(turned, sweep) << celsius << " degrees: the tip is not before row " << row + 1;
        EXPECT_NEAR(turned, fraction * sweep, 1.5) << celsius << " degrees";
        EXPECT_NEAR(std::hypot(x - airtemp::NEEDLE_POSITION.x, y - airtemp::NEEDLE_POSITION.y), NEEDLE_REACH,
                    1.5)
            << celsius << " degrees";
    }
}

TEST(NeedleAngle, HoldsAtTheEndRowsAndShowsTheFirstRowForNotANumber) {
    // The temperature gauge limits its values itself, so the host's own limits are checked on the record.
    NeedleElement needle = {
        .header = {.kind = ELEMENT_NEEDLE, .position = airtemp::NEEDLE_POSITION},
        .nonlinearity = airtemp::temperature_scale,
        .nonlinearity_count = airtemp::TEMPERATURE_SCALE_ROWS,
    };
    const auto& first = airtemp::temperature_scale[0];
    const auto& last = airtemp::temperature_scale[airtemp::TEMPERATURE_SCALE_ROWS - 1];
    const double first_angle = angle_about_needle(first.x, first.y);
    const double last_angle = angle_about_needle(last.x, last.y);
    struct Case {
        double value;
        double angle;
    };
    const Case cases[] = {
        {-60.0, first_angle},
        {-61.0, first_angle},
        {-1e300, first_angle},
        {-std::numeric_limits<double>::infinity(), first_angle},
        {std::numeric_limits<double>::quiet_NaN(), first_angle},
        {60.0, last_angle},
        {75.0, last_angle},
        {std::numeric_limits<double>::infinity(), last_angle},
    };
    for (auto [value, angle] : cases)
        EXPECT_NEAR(turn_degrees(angle, standin::needle_angle(needle, value)), 0, 1e-9) << "value " << value;
}

// What the gauge's shapes must give where the background, the face or both are drawn: each transparent
// element's pure black leaves what lies under it, and where nothing is drawn the picture stays empty.
Rgba expected_pixel(int x, int y, bool background_drawn, bool face_drawn) {
    if (face_drawn && on_disc(x, y)) return standin::opaque(DIAL);
    if (background_drawn && !in_corner(x, y)) return standin::opaque(BEZEL);
    return NOTHING;
}

TEST_F(TemperatureGauge, HiddenElementsLeaveNoPixelAndPureBlackLeavesWhatIsUnder) {
    struct Case {
        const char* name;
        std::vector<Element> hidden;  // on top of the lit set, which "oat_on" 0 hides
        bool background_drawn, face_drawn;
    };
    const Case cases[] = {
        {"needle hidden", {NORMAL_NEEDLE}, true, true},
        {"needle and background hidden", {NORMAL_NEEDLE, BACKGROUND}, false, true},
        {"needle and face hidden", {NORMAL_NEEDLE, NORMAL_FACE}, true, false},
    };
    for (const Case& c : cases) {
        const Picture picture = picture_at(20.0, c.hidden);
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x)
                if (!(picture.at(x, y) == expected_pixel(x, y, c.background_drawn, c.face_drawn)) &&
                    wrong++ < 3)
                    ADD_FAILURE() << c.name << ": pixel (" << x << ", " << y << ")";
        EXPECT_EQ(wrong, 0) << c.name << ": pixels that differ from the background and face alone";
    }
}

TEST_F(TemperatureGauge, AtNightOnlyTheLitSetKeepsItsBrightness) {
    host.set_named_var("oat_on", 1);
    const Picture day = picture_at(20.0);
    const Picture night = standin::render(host, gauge, Light::night);
    const Rgb dimmed_bezel = {static_cast<std::uint8_t>(std::lround(BEZEL.red * standin::NIGHT_DIMMING)),
                              static_cast<std::uint8_t>(std::lround(BEZEL.green * standin::NIGHT_DIMMING)),
                              static_cast<std::uint8_t>(std::lround(BEZEL.blue * standin::NIGHT_DIMMING))};
    EXPECT_EQ(night.at(127, 10), standin::opaque(dimmed_bezel)) << "the bezel is not part of the lit set";
    EXPECT_EQ(night.at(127, 200), standin::opaque(DIAL)) << "the lit face keeps its colours";
    // A pixel well inside the lit needle's shaft, four fifths of the way to the 20 degree row point.
    const NonlinearityEntry& row = airtemp::temperature_scale[8];
    const auto [cx, cy] = airtemp::NEEDLE_POSITION;
    const int x = static_cast<int>(std::lround(cx + 0.8 * (row.x - cx)));
    const int y = static_cast<int>(std::lround(cy + 0.8 * (row.y - cy)));
    EXPECT_EQ(day.at(x, y), standin::opaque(SHAFT));
    EXPECT_EQ(night.at(x, y), standin::opaque(SHAFT)) << "the lit needle keeps its colours";
}

// Trees built here, so that every element and every pixel under test is known.
struct HandBuiltTree {
    StaticImageElement background;
    standin::TreeState tree;

    HandBuiltTree(int width, int height, Rgb colour) {
        background.header = {.kind = ELEMENT_STATIC, .bitmap_id = 1};
        tree.root = &background.header;
        tree.picture = {.resource_id = 1, .width = width, .height = height};
        add(&background.header,
            std::make_shared<Bitmap>(shape(width, height, [&](int, int) { return colour; })));
    }
    standin::ElementState& add(ElementHeader* element, std::shared_ptr<const Bitmap> bitmap) {
        tree.drawn.push_back(tree.elements.size());
        tree.elements.push_back({.element = element, .bitmap = std::move(bitmap)});
        return tree.elements.back();
    }
};

TEST(MovingPicture, ValuesShiftThePictureInsideItsPlaceAndAreHeldToTheirRanges) {
    constexpr Rgb GROUND = {90, 90, 90};
    constexpr int LEFT = 10, TOP = 5, WIDTH = 5,
                  HEIGHT = 50;  // the picture: 5 x 50 cells, each its own colour
    auto cell = [](int x, int y) {
        const int n = y * WIDTH + x + 1;
        return Rgb{static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(255 - n), 100};
    };
    struct Case {
        double x, y;
        double min_x, max_x, min_y, max_y;
        int shown_from_x, shown_from_y;  // the picture's column and row at the place's top-left corner
    };
    constexpr Case cases[] = {
        {0, 0, 0, 0, 0, 30, 0, 0},    {0, 12, 0, 0, 0, 30, 0, 12},    {0, 12.4, 0, 0, 0, 30, 0, 12},
        {0, 100, 0, 0, 0, 30, 0, 30}, {0, -5, 0, 0, 0, 30, 0, 0},     {3, 0, 0, 0, 0, 30, 0, 0},
        {2, 7, 0, 4, 0, 30, 2, 7},    {12, 27, 10, 14, 20, 30, 2, 7},
    };
    for (const Case& c : cases) {
        HandBuiltTree built(40, 40, GROUND);
        MovingImageElement moving = {
            .header = {.kind = ELEMENT_MOVING, .bitmap_id = 2, .position = {LEFT, TOP}},
            .min_x = c.min_x,
            .max_x = c.max_x,
            .min_y = c.min_y,
            .max_y = c.max_y,
        };
        built.add(&moving.header, std::make_shared<Bitmap>(shape(WIDTH, HEIGHT, cell))).shown = {c.x, c.y};
        const Picture picture = standin::render(built.tree);
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const int u = x - LEFT + c.shown_from_x, v = y - TOP + c.shown_from_y;
                const bool in_place = x >= LEFT && x < LEFT + WIDTH && y >= TOP && y < TOP + HEIGHT;
                const bool on_picture = u >= 0 && u < WIDTH && v >= 0 && v < HEIGHT;
                const Rgb expected = in_place && on_picture ? cell(u, v) : GROUND;
                if (!(picture.at(x, y) == standin::opaque(expected)) && wrong++ < 3)
                    ADD_FAILURE() << "values " << c.x << ", " << c.y << ": pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0) << "values " << c.x << ", " << c.y;
    }
}

// A screen on a face: the moving picture that follows the face shows through the screen (its colour and the
// darker band round it) and nowhere else, not over the frame, the face, nor a patch of the screen's colour
// that the frame cuts off.
TEST(MovingPicture, ShowsOnlyThroughTheWindowItsParentLeaves) {
    constexpr Rgb FACE = {90, 90, 90}, FRAME = {16, 16, 16}, SCREEN = {68, 88, 36},
                  SCREEN_EDGE = {34, 44, 18};
    constexpr Rgb WEATHER = {0, 200, 0};
    auto on_screen = [](int x, int y) { return x >= 6 && x <= 23 && y >= 5 && y <= 20; };
    auto face = [&](int x, int y) {
        if (x >= 30 && x <= 33 && y >= 5 && y <= 8) return SCREEN;  // cut off from the screen
        if (!(x >= 4 && x <= 25 && y >= 3 && y <= 22)) return FACE;
        if (!on_screen(x, y)) return FRAME;
        return x == 6 || x == 23 || y == 5 || y == 20 ? SCREEN_EDGE : SCREEN;
    };
    for (bool linked : {true, false}) {
        SCOPED_TRACE(linked ? "the face leads to the moving picture" : "no element leads to it");
        HandBuiltTree built(40, 30, FACE);
        built.tree.elements.front().bitmap = std::make_shared<Bitmap>(shape(40, 30, face));
        MovingImageElement moving = {
            .header = {.kind = ELEMENT_MOVING, .bitmap_id = 2, .position = {5, 4}},
            .max_y = 10,
        };
        ElementHeader* const after_face[] = {&moving.header, nullptr};
        if (linked) built.background.header.next_elements = after_face;
        built.add(&moving.header, std::make_shared<Bitmap>(shape(30, 20, [&](int, int) { return WEATHER; })))
            .shown = {0, 0};
        const Picture picture = standin::render(built.tree);
        int wrong = 0;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const bool in_place = x >= 5 && x < 35 && y >= 4 && y < 24;
                const bool shows = linked ? on_screen(x, y) : in_place;
                if (!(picture.at(x, y) == standin::opaque(shows ? WEATHER : face(x, y))) && wrong++ < 3)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ")";
            }
        EXPECT_EQ(wrong, 0);
    }
}

// The box of pixels that differ from `ground`, as left, top, right, bottom (inclusive).
std::array<int, 4> ink_box(const Picture& picture, Rgba ground) {
    std::array<int, 4> box = {picture.width, picture.height, -1, -1};
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x)
            if (!(picture.at(x, y) == ground))
                box = {std::min(box[0], x), std::min(box[1], y), std::max(box[2], x), std::max(box[3], y)};
    return box;
}

TEST(TextString, FillsItsBoxAndPlacesTheTextByItsFormat) {
    constexpr Rgb GROUND = {90, 90, 90};
    constexpr Rgb ORANGE = {255, 128, 0};
    constexpr int LEFT = 10, TOP = 5, WIDTH = 80, HEIGHT = 30;
    struct Case {
        std::uint32_t format;
        std::uint32_t draw_flags;
        bool centred;     // else at the box's left edge
        bool box_filled;  // else transparent black leaves the ground
    };
    constexpr Case cases[] = {
        {DT_CENTER | DT_VCENTER | DT_SINGLELINE, DRAW_ERASE | DRAW_BRIGHT, true, true},
        {DT_SINGLELINE, 0, false, true},
        {DT_CENTER | DT_VCENTER | DT_SINGLELINE, DRAW_TRANSPARENT, true, false},
    };
    for (const Case& c : cases) {
        HandBuiltTree built(100, 40, GROUND);
        StringElement text = {
            .header = {.kind = ELEMENT_STRING,
                       .bitmap_id = NO_BITMAP,
                       .position = {LEFT, TOP},
                       .draw_flags = c.draw_flags},
            .width = WIDTH,
            .height = HEIGHT,
            .text_color = colorref(ORANGE.red, ORANGE.green, ORANGE.blue),
            .background_color = colorref(0, 0, 0),
            .font_name = "ARIAL",
            .font_weight = 400,
            .text_format = c.format,
            .char_count = 4,
        };
        standin::ElementState& state = built.add(&text.header, nullptr);
        state.text_buffer = {'8', '8', '.', '8', '\0'};
        const Picture picture = standin::render(built.tree);
        const std::string name = "format " + std::to_string(c.format);

        const Rgba box_ground = c.box_filled ? standin::opaque(BLACK) : standin::opaque(GROUND);
        Picture inside(WIDTH, HEIGHT);
        bool outside_untouched = true;
        for (int y = 0; y < picture.height; ++y)
            for (int x = 0; x < picture.width; ++x) {
                const bool in_box = x >= LEFT && x < LEFT + WIDTH && y >= TOP && y < TOP + HEIGHT;
                if (in_box)
                    inside.at(x - LEFT, y - TOP) = picture.at(x, y);
                else if (!(picture.at(x, y) == standin::opaque(GROUND)))
                    outside_untouched = false;
            }
        EXPECT_TRUE(outside_untouched) << name << ": text or box outside the box";
        const auto [left, top, right, bottom] = ink_box(inside, box_ground);
        ASSERT_GE(right, left) << name << ": no text drawn";
        EXPECT_EQ(inside.at(0, 0), box_ground) << name;
        EXPECT_TRUE(std::find(inside.pixels.begin(), inside.pixels.end(), standin::opaque(ORANGE)) !=
                    inside.pixels.end())
            << name << ": no pixel in the text colour";
        if (c.centred) {
            EXPECT_NEAR(left, WIDTH - 1 - right, 2) << name << ": not centred across";
            EXPECT_NEAR(top, HEIGHT - 1 - bottom, 2) << name << ": not centred up and down";
        } else {
            EXPECT_LE(left, 3) << name << ": not at the left edge";
        }
    }
}

TEST(TextString, MissingFontIsNamedInTheError) {
    ::setenv("GAUGE_TEXT_FONT", "/nonexistent/Arial.ttf", 1);
    HandBuiltTree built(100, 40, {90, 90, 90});
    StringElement text = {.header = {.kind = ELEMENT_STRING, .bitmap_id = NO_BITMAP},
                          .width = 80,
                          .height = 30,
                          .char_count = 4};
    built.add(&text.header, nullptr).text_buffer = {'1', '\0'};
    try {
        standin::render(built.tree);
        ADD_FAILURE() << "rendered text without a font";
    } catch (const standin::RenderError& error) {
        EXPECT_NE(std::string(error.what()).find("/nonexistent/Arial.ttf"), std::string::npos)
            << error.what();
    }
    ::unsetenv("GAUGE_TEXT_FONT");
}

}  // namespace

// A gauge without a background draws into an empty picture, which is cleared and reused like any other
// (the sanitizer build stops at a null pointer handed to a block operation).
TEST(Picture, AnEmptyPictureIsClearedAndGrowsAgain) {
    standin::Picture picture(0, 0);
    EXPECT_TRUE(picture.pixels.empty());
    picture.clear(-3, 5);
    EXPECT_EQ(picture.width, 0);
    EXPECT_TRUE(picture.pixels.empty());
    picture.clear(2, 3);
    ASSERT_EQ(picture.pixels.size(), 6u);
    for (const auto& pixel : picture.pixels) EXPECT_EQ(pixel.alpha, 0);
}
