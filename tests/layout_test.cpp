// The records are read in place by a 32-bit host: their sizes and offsets are an interface. The headers
// assert them at compile time; this table shows them holding in the build the tests run.
#include <gtest/gtest.h>

#include <cstddef>

#include "framework/failure.h"
#include "framework/icon.h"
#include "framework/linkage.h"
#include "framework/moving_image.h"
#include "framework/needle.h"
#include "framework/static_image.h"
#include "framework/string_element.h"

using namespace gauge;

namespace {

// One row of the layout table, for each size or offset the host reads a record by; `what` labels a
// failing row, `actual` is what this build computes and `expected` is the host's value.
struct Layout {
    const char* what;
    std::size_t actual;
    std::size_t expected;
};

// The type is stringized into the label, so SIZE(ImportTable, 16) gives the row "sizeof
// ImportTable" with sizeof(ImportTable) beside 16.
#define SIZE(type, expected)                    \
    Layout {                                    \
        "sizeof " #type, sizeof(type), expected \
    }
// offsetof is only guaranteed for standard-layout types, and a template argument list holding a
// comma would split into extra macro arguments; Linkage<1> has no comma, so it passes as one
// argument.
#define AT(type, field, expected)                         \
    Layout {                                              \
#type "." #field, offsetof(type, field), expected \
    }

// The first row checks for 4-byte pointers. Every later value holds only in a 32-bit build, so
// when a wider build fails many rows at once, that row names the cause. Linkage<1> at 32 and
// Linkage<4> at 44 mean each extra entry adds (44 - 32) / 3 = 4 bytes.
const Layout layouts[] = {
    SIZE(void*, 4),
    SIZE(ImportTable, 16),
    AT(ImportTable, host_table, 4),
    SIZE(Linkage<1>, 32),
    SIZE(Linkage<4>, 44),
    AT(Linkage<1>, module_init, 4),
    AT(Linkage<1>, module_deinit, 8),
    AT(Linkage<1>, gauge_table, 24),
    SIZE(GaugeHeader, 88),
    SIZE(GaugeHeader700, 120),
    AT(GaugeHeader, title, 4),
    AT(GaugeHeader, element_list, 8),
    AT(GaugeHeader, query_routine, 12),
    AT(GaugeHeader, kill_routine, 36),
    AT(GaugeHeader, size_x_mm, 44),
    AT(GaugeHeader, mouse_rects, 80),
    AT(GaugeHeader, service_callback, 84),
    SIZE(ElementHeader, 60),
    AT(ElementHeader, bitmap_id, 4),
    AT(ElementHeader, position, 8),
    AT(ElementHeader, previous_position, 16),
    AT(ElementHeader, pivot, 24),
    AT(ElementHeader, gauge, 32),
    AT(ElementHeader, previous_element, 36),
    AT(ElementHeader, next_elements, 40),
    AT(ElementHeader, failures, 44),
    AT(ElementHeader, draw_flags, 48),
    AT(ElementHeader, instrument_flags, 52),
    AT(ElementHeader, reserved, 56),
    SIZE(ModuleVar, 28),
    AT(ModuleVar, value, 12),
    AT(ModuleVar, old_value, 20),
    SIZE(StaticImageElement, 80),
    SIZE(StaticImageElement700, 96),
    AT(StaticImageElement, host_image, 60),
    SIZE(NeedleElement, 224),
    AT(NeedleElement, source_var, 60),
    AT(NeedleElement, update_callback, 88),
    AT(NeedleElement, aux_pair, 104),
    AT(NeedleElement, nonlinearity, 112),
    AT(NeedleElement, nonlinearity_count, 116),
    AT(NeedleElement, needle_option, 120),
    SIZE(IconElement, 132),
    SIZE(IconElement700, 136),
    AT(IconElement, update_callback, 88),
    AT(IconElement, icon_mode, 108),
    AT(IconElement, image_count, 112),
    SIZE(NonlinearityEntry, 24),
    AT(NonlinearityEntry, value, 8),
    AT(NonlinearityEntry, degrees, 16),
    SIZE(FailureRecord, 12),
    SIZE(MouseRect, 44),
    AT(MouseRect, box, 4),
    AT(MouseRect, cursor, 20),
    AT(MouseRect, help_id, 24),
    AT(MouseRect, mouse_flags, 28),
    AT(MouseRect, event_id, 32),
    AT(MouseRect, handler, 36),
    AT(MouseRect, api_data, 40),
    SIZE(MovingImageElement, 244),
    AT(MovingImageElement, source_var_x, 60),
    AT(MovingImageElement, update_callback_x, 88),
    AT(MovingImageElement, min_x, 92),
    AT(MovingImageElement, max_x, 100),
    AT(MovingImageElement, zero_word_x, 108),
    AT(MovingImageElement, source_var_y, 112),
    AT(MovingImageElement, update_callback_y, 140),
    AT(MovingImageElement, min_y, 144),
    AT(MovingImageElement, max_y, 152),
    AT(MovingImageElement, zero_word_y, 160),
    AT(MovingImageElement, host_work, 164),
    SIZE(StringElement, 316),
    AT(StringElement, source_var, 60),
    AT(StringElement, text, 184),
    AT(StringElement, width, 192),
    AT(StringElement, height, 196),
    AT(StringElement, text_color, 208),
    AT(StringElement, background_color, 212),
    AT(StringElement, highlight_color, 216),
    AT(StringElement, font_name, 248),
    AT(StringElement, font_weight, 280),
    AT(StringElement, font_charset, 284),
    AT(StringElement, text_format, 288),
    AT(StringElement, char_count, 292),
    AT(StringElement, update_callback, 312),
};

// EXPECT_EQ, not ASSERT_EQ, so one run reports every row that is out of place, each by its label.
TEST(Layout, RecordsHaveTheSizesAndOffsetsTheHostReads) {
    for (const Layout& layout : layouts) EXPECT_EQ(layout.actual, layout.expected) << layout.what;
}

// Named bits are OR'ed into one word and compared with its value, so a bit that moves, or two
// names that share a bit, changes the word.
TEST(Layout, CodesAndBitsHaveTheirValues) {
    EXPECT_EQ(DRAW_TRANSPARENT | DRAW_ERASE | DRAW_BRIGHT | DRAW_BIT14 | DRAW_HIDDEN, 0x40004007u);
    EXPECT_EQ(MOUSE_LEFT_CLICK | MOUSE_BIT21, 0x20200000u);
    // The codes go into vectors so that a whole group is checked by one expectation, and a failure
    // prints both lists side by side.
    EXPECT_EQ((std::vector<int>{RECT_LIST_END, RECT_PARENT, RECT_CHILD, RECT_PARENT_END}),
              (std::vector<int>{0, 1, 2, 3}));
    // A vector of int, because one cursor code is negative.
    EXPECT_EQ((std::vector<int>{CURSOR_NONE, CURSOR_UP, CURSOR_DOWN, CURSOR_HAND}),
              (std::vector<int>{-1, 1, 2, 5}));
    EXPECT_EQ((std::vector<unsigned>{SERVICE_INSTALL, SERVICE_UPDATE, SERVICE_KILL}),
              (std::vector<unsigned>{2, 6, 12}));
    EXPECT_EQ(
        (std::vector<int>{ELEMENT_STATIC, ELEMENT_NEEDLE, ELEMENT_STRING, ELEMENT_ICON, ELEMENT_MOVING}),
        (std::vector<int>{0, 1, 2, 4, 5}));
}

// Each host operation is checked three ways: its enum value is its slot number, HOST_SLOTS lists
// it at the same index, and host_operation_name gives its name. The slot numbers have gaps (30,
// 35, 38 and 39 are absent), so the slots are not a contiguous range.
TEST(Layout, HostOperationsHaveTheirSlotsAndNames) {
    struct Operation {
        HostSlot slot;
        unsigned number;
        const char* name;
    };
    // clang-format off
    const Operation operations[] = {
        {HostSlot::query_elements,         24, "query_elements"},
        {HostSlot::install_elements,       25, "install_elements"},
        {HostSlot::initialize_elements,    26, "initialize_elements"},
        {HostSlot::update_elements,        27, "update_elements"},
        {HostSlot::generate_elements,      28, "generate_elements"},
        {HostSlot::draw_elements,          29, "draw_elements"},
        {HostSlot::kill_elements,          31, "kill_elements"},
        {HostSlot::install_mouse_rects,    32, "install_mouse_rects"},
        {HostSlot::register_mouse_rects,   33, "register_mouse_rects"},
        {HostSlot::unregister_mouse_rects, 34, "unregister_mouse_rects"},
        {HostSlot::send_key_event,         36, "send_key_event"},
        {HostSlot::register_named_var,     37, "register_named_var"},
        {HostSlot::read_token_var,         40, "read_token_var"},
        {HostSlot::unregister_named_var,   41, "unregister_named_var"},
    };
    // clang-format on
    ASSERT_EQ(std::size(HOST_SLOTS), std::size(operations));
    // The ASSERT_EQ on the two counts above keeps HOST_SLOTS[i] in range for every i of this loop.
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        const auto& [slot, number, name] = operations[i];
        EXPECT_EQ(static_cast<unsigned>(slot), number) << name;
        EXPECT_EQ(HOST_SLOTS[i], slot) << name;
        // The number is streamed so that a wrong name still shows which slot gave it.
        EXPECT_STREQ(host_operation_name(slot), name) << number;
    }
}

}  // namespace
