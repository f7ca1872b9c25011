/*
 * Builds the three palettes as compile-time constants. build_panel_palette fills each section in
 * turn through the cursor `at`, and section_ends compares the cursor with the PaletteSection
 * boundary after each section, so a section of the wrong length fails the build. The palette
 * without weather copies the panel palette and blacks out its last section. The falling-grey
 * palette is built on its own. The accessors return references to these constants.
 */
#include "artwork/palette.h"

#include <iterator>

namespace artwork {
namespace {

constexpr int RAMP_STEPS = 31;
constexpr int CUBE_LEVELS[] = {0, 64, 128, 191, 255};
constexpr Rgb SHADED_REDS[] = {{252, 60, 60}, {255, 0, 0}, {189, 45, 45}};
constexpr Rgb RED_BROWNS[] = {{140, 45, 35}, {100, 38, 30}};  // the darker edges of red shapes
constexpr Rgb WEATHER_STOPS[] = {{0, 64, 0}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}};
constexpr int WEATHER_STEPS[] = {8, 8, 7};  // entries from each stop toward the next

constexpr int ramp_level(int step) {
    // Rounds step * 255 / 31 to the nearest level: step 1 gives 270 / 31 = 8, and step 31 gives
    // 255.
    return (step * 255 + RAMP_STEPS / 2) / RAMP_STEPS;
}

// `from` moved toward `to` by numerator/denominator, rounded.
constexpr Rgb blend(Rgb from, Rgb to, int numerator, int denominator) {
    const auto mix = [&](int a, int b) {
        // A weighted average, rounded to nearest: 252 moved toward 32 by 1/6 gives (1260 + 32 + 3)
        // / 6 = 215.
        return static_cast<std::uint8_t>((a * (denominator - numerator) + b * numerator + denominator / 2) /
                                         denominator);
    };
    return {mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

// A section of the wrong length would shift every entry after it; in a constant expression this throw is a
// build error.
constexpr void section_ends(int at, PaletteSection next) {
    if (at != next) throw "a panel palette section has the wrong number of entries";
}

constexpr Palette build_panel_palette() {
    Palette palette{};
    int at = GREY_RAMP;
    // Steps 0 to 31 inclusive make the section's 32 entries.
    for (int step = 0; step <= RAMP_STEPS; ++step) palette[at++] = grey(ramp_level(step));

    section_ends(at, NAMED);
    for (Rgb colour : NAMED_COLOURS) palette[at++] = colour;
    section_ends(at, HALF_GREYS);

    // Step 0 gives (0 + 8 + 1) / 2 = 4; 31 steps lie between the 32 ramp entries.
    for (int step = 0; step < RAMP_STEPS; ++step)
        palette[at++] = grey((ramp_level(step) + ramp_level(step + 1) + 1) / 2);
    section_ends(at, COLOUR_CUBE);

    // 5³ = 125 combinations minus the 5 greys leave 120, so 81 + 120 ends at 201.
    for (int red : CUBE_LEVELS)
        for (int green : CUBE_LEVELS)
            for (int blue : CUBE_LEVELS)
                if (!(red == green && green == blue))
                    palette[at++] = {static_cast<std::uint8_t>(red), static_cast<std::uint8_t>(green),
                                     static_cast<std::uint8_t>(blue)};
    section_ends(at, RED_SHADES);

    // Antialiased edges of red marks on a dark face and of their highlights.
    for (Rgb red : SHADED_REDS) {
        // The 3 reds with 10 blends each, plus the 2 browns, make 32 entries, so 201 + 32 ends at
        // 233.
        for (int sixth = 1; sixth <= 5; ++sixth) palette[at++] = blend(red, grey(32), sixth, 6);
        for (int sixth = 1; sixth <= 5; ++sixth) palette[at++] = blend(red, WHITE, sixth, 6);
    }
    for (Rgb brown : RED_BROWNS) palette[at++] = brown;
    section_ends(at, WEATHER);

    // Step 0 of each run is the stop itself, and the last run stops one step short of red: 8 + 8 +
    // 7 = 23 entries, so 233 + 23 ends at 256.
    for (std::size_t stop = 0; stop + 1 < std::size(WEATHER_STOPS); ++stop)
        for (int step = 0; step < WEATHER_STEPS[stop]; ++step)
            palette[at++] = blend(WEATHER_STOPS[stop], WEATHER_STOPS[stop + 1], step, WEATHER_STEPS[stop]);

    section_ends(at, PALETTE_END);
    return palette;
}

constexpr Palette PANEL_PALETTE = build_panel_palette();

static_assert(PANEL_PALETTE[GREY_RAMP] == BLACK && PANEL_PALETTE[GREY_RAMP + RAMP_STEPS] == WHITE);

constexpr Palette build_panel_palette_without_weather() {
    Palette palette = PANEL_PALETTE;
    for (int entry = WEATHER; entry < PALETTE_END; ++entry) palette[entry] = BLACK;
    return palette;
}

constexpr Palette PANEL_PALETTE_WITHOUT_WEATHER = build_panel_palette_without_weather();

constexpr Palette build_falling_grey_palette() {
    Palette palette{};
    // Entry 0 is grey(254) and entry 254 is black; entry 255 is set to white below, so all 256
    // entries are set.
    for (int entry = 0; entry <= FALLING_GREYS_BLACK; ++entry)
        palette[entry] = grey(FALLING_GREYS_BLACK - entry);
    palette[PALETTE_END - 1] = WHITE;
    return palette;
}

constexpr Palette FALLING_GREY_PALETTE = build_falling_grey_palette();

static_assert(FALLING_GREY_PALETTE[FALLING_GREYS_BLACK] == BLACK && FALLING_GREY_PALETTE[0] == grey(254));

}  // namespace

const Palette& panel_palette() {
    return PANEL_PALETTE;
}

const Palette& panel_palette_without_weather() {
    return PANEL_PALETTE_WITHOUT_WEATHER;
}

const Palette& falling_grey_palette() {
    return FALLING_GREY_PALETTE;
}

}  // namespace artwork
