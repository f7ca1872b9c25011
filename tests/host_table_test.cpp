// The host's table of operations: each operation in the slot the host offers it at, under its name, typed
// here apart from the list the modules and the host stand-in are both made from.
#include <gtest/gtest.h>

#include <iterator>

#include "framework/host_table.h"

using namespace gauge;

namespace {

TEST(HostTable, OperationsHaveTheirSlotsAndNames) {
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
    for (std::size_t i = 0; i < std::size(operations); ++i) {
        const auto& [slot, number, name] = operations[i];
        EXPECT_EQ(static_cast<unsigned>(slot), number) << name;
        EXPECT_EQ(HOST_SLOTS[i], slot) << name;
        EXPECT_STREQ(host_operation_name(slot), name) << number;
    }
}

}  // namespace
