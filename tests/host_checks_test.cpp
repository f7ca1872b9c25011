// The host stand-in says clearly what is wrong when a module or its driver breaks the host's contract.
#include <gtest/gtest.h>

#include "framework/mouse_rect.h"
#include "support.h"

using standin::Host;
using standin::HostError;

namespace {

// Runs a step that must fail, and returns the message.
template <class Step>
std::string error_of(Step step) {
    // Only HostError is caught, so any other exception escapes and fails the test outright; a step
    // that throws nothing yields "(no error)", which contains none of the expected messages, so
    // the EXPECT that follows fails and prints it.
    try {
        step();
    } catch (const HostError& error) {
        return error.what();
    }
    return "(no error)";
}

// Each broken record is a gauge in the "broken_records" fixture, and the case title is the gauge's
// title in that module.
TEST(HostChecks, BrokenRecordsAreNamedAtInstall) {
    struct Case {
        const char* title;
        const char* message;
    };
    const Case cases[] = {
        {"empty next", "empty next_elements array"},
        {"no failure end", "failure list has no end row"},
        {"descending scale", "calibration table values do not ascend at row 1"},
        {"bad mouse list", "row 2 is RECT_PARENT where RECT_LIST_END belongs"},
    };
    for (const auto& [title, message] : cases) {
        // The host is built inside the loop so that it is destroyed before the next case starts,
        // since a second live Host throws.
        Host host;
        auto module = support::load_fixture(host, "broken_records");
        auto gauge = module->gauge(title);
        // The test uses find rather than equality because the host may wrap the rule in more text,
        // such as the "mouse list of <title>: " prefix checked below.
        EXPECT_NE(error_of([&] { gauge.install(); }).find(message), std::string::npos) << title;
    }
}

// This gives child rows a non-null handler with the GAUGE_CALL convention; its body is never
// relied on.
std::int32_t GAUGE_CALL some_handler(gauge::MousePoint*, std::uint32_t) {
    return 0;
}

// A list that breaks the form is refused at install_mouse_rects with the row and the rule it breaks.
TEST(HostChecks, MalformedMouseListsAreNamedByRowAndRule) {
    using namespace gauge;
    // This is one well-formed child row, and each case below differs from it in a single field
    // through with, which changes a copy and leaves child intact.
    const MouseRect child = {.kind = RECT_CHILD,
                             .box = {1, 1, 5, 5},
                             .cursor = CURSOR_HAND,
                             .mouse_flags = MOUSE_LEFT_CLICK,
                             .handler = some_handler};
    auto with = [&](auto change) {
        MouseRect row = child;
        change(row);
        return row;
    };
    struct Case {
        std::vector<MouseRect> rows;
        const char* message;
    };
    // A valid list runs parent row, child rows, parent end, list end; each case breaks exactly one
    // rule, e.g. the first puts child at row 0, where RECT_PARENT belongs.
    const Case cases[] = {
        {{child, parent_end_rect(), list_end_rect()}, "row 0 is RECT_CHILD where RECT_PARENT belongs"},
        {{parent_rect(), parent_end_rect(), child}, "row 2 is RECT_CHILD where RECT_LIST_END belongs"},
        {{parent_rect(), list_end_rect()}, "row 1 is RECT_LIST_END where RECT_PARENT_END belongs"},
        {{parent_rect(), with([](MouseRect& r) { r.handler = nullptr; }), parent_end_rect(), list_end_rect()},
         "row 1 has no handler"},
        {{parent_rect(), child, with([](MouseRect& r) { r.cursor = CURSOR_NONE; }), parent_end_rect(),
          list_end_rect()},
         "row 2 has cursor -1; a child row shows CURSOR_UP, CURSOR_DOWN or CURSOR_HAND"},
        {{parent_rect(), with([](MouseRect& r) { r.mouse_flags = MOUSE_BIT21; }), parent_end_rect(),
          list_end_rect()},
         "row 1 has mouse_flags MOUSE_BIT21; a child row takes MOUSE_LEFT_CLICK, alone or with MOUSE_BIT21"},
        {{parent_rect(), with([](MouseRect& r) { r.box.width = 0; }), parent_end_rect(), list_end_rect()},
         "row 1 has a box of 0 x 5 pixels"},
        {{parent_rect(), with([](MouseRect& r) { r.help_id = 7; }), parent_end_rect(), list_end_rect()},
         "row 1 has help_id 7; only the parent row carries one"},
        {{{.kind = RECT_PARENT, .box = {0, 0, 10, 10}, .cursor = CURSOR_NONE},
          parent_end_rect(),
          list_end_rect()},
         "row 0 has a box"},
        {{parent_rect(), parent_end_rect(), {.kind = RECT_LIST_END, .cursor = CURSOR_NONE, .event_id = 3}},
         "row 2 has event_id 3; it must be 0"},
        {{parent_rect(), {.kind = RECT_PARENT_END, .cursor = CURSOR_NONE, .help_id = 9}, list_end_rect()},
         "row 1 has help_id 9; only the parent row carries one"},
    };
    for (const auto& [rows, message] : cases) {
        Host host;
        auto module = support::load_fixture(host, "broken_records");
        // Rows are written over the start of the exported list in the freshly loaded image, so the
        // export must hold at least five rows, the longest case.
        auto* list = static_cast<MouseRect*>(module->image().find_export("broken_mouse_list"));
        std::copy(rows.begin(), rows.end(), list);
        auto gauge = module->gauge("bad mouse list");
        const std::string error = error_of([&] { gauge.install(); });
        // The host names the list by its gauge's title, so the expected text is the prefix plus
        // the rule.
        EXPECT_NE(error.find("mouse list of bad mouse list: " + std::string(message)), std::string::npos)
            << "expected: " << message << "\n     got: " << error;
    }
}

// A gauge is installed once before update or draw, may be installed again only after kill, and
// takes nothing after kill.
TEST(HostChecks, RoutinesOutOfLifecycleOrderAreRefused) {
    Host host;
    auto module = support::load_module(host, "airtemp", support::Binary::shared_object);
    auto gauge = module->gauge("WLM K80 Temp gauge");
    EXPECT_EQ(error_of([&] { gauge.update(); }), "update called before install");
    EXPECT_EQ(error_of([&] { gauge.draw(); }), "draw called before install");
    gauge.install();
    EXPECT_EQ(error_of([&] { gauge.install(); }), "install called twice without kill");
    gauge.kill();
    EXPECT_EQ(error_of([&] { gauge.update(); }), "update called after kill");
    EXPECT_EQ(error_of([&] { gauge.kill(); }), "kill called after kill");
    // Only the accepted install and kill reach the host, and together they leave four logged
    // calls.
    EXPECT_TRUE(host.calls().size() == 4) << "refused steps reach neither the module nor the host";
}

TEST(HostChecks, NoRoutineRunsBeforeTheHostTableIsWritten) {
    Host host;
    // The Module is built straight from the opened binary, so host_table has not been written into
    // ImportTable when install is tried.
    standin::Module module(host, support::open_module("airtemp", support::Binary::shared_object));
    auto gauge = module.gauge("WLM K80 Temp gauge");
    EXPECT_EQ(error_of([&] { gauge.install(); }),
              "install called before the host wrote host_table into ImportTable");
    EXPECT_TRUE(host.calls().empty());
}

TEST(HostChecks, AModuleCallOnATreeThatIsNotInstalledIsNamed) {
    Host host;
    auto module = support::load_module(host, "airtemp", support::Binary::shared_object);
    auto gauge = module->gauge("WLM K80 Temp gauge");
    // This bypasses the gauge's order checks and throws no HostError here; the host holds the
    // fault and reports it at check().
    gauge.header().update_routine();  // straight through the header, as a careless host might
    EXPECT_NE(
        error_of([&] { host.check(); }).find("update_elements on an element tree that is not installed"),
        std::string::npos);
}

TEST(HostChecks, UnknownTitlesAndMissingModulesAreNamed) {
    Host host;
    auto module = support::load_module(host, "airtemp", support::Binary::shared_object);
    // The error lists every gauge title the module does have, to show what the caller could have
    // meant.
    EXPECT_EQ(error_of([&] { module->gauge("K80 ASI"); }),
              module->image().path() + " has no gauge \"K80 ASI\"; its gauges are \"WLM K80 Temp gauge\"");
    // A missing file is a plain runtime_error, not a HostError.
    EXPECT_THROW(standin::open_shared_object("/nonexistent/airtemp.so", "/nonexistent"), std::runtime_error);
    // This throws because host is still alive in this scope.
    EXPECT_THROW(Host(), HostError) << "one host at a time";
}

}  // namespace

namespace {

TEST(HostChecks, TheCallLogStaysBoundedHoweverLongTheRun) {
    Host host;
    auto module = support::load_module(host, "airtemp", support::Binary::shared_object);
    auto gauge = module->gauge("WLM K80 Temp gauge");
    gauge.install();
    const std::size_t limit = Host::DEFAULT_CALL_LOG_LIMIT;
    const std::uint64_t made_before = host.calls_made();
    // With cycles equal to the limit and three calls per cycle, the run makes three times as many
    // calls as the log can keep.
    const int cycles = static_cast<int>(limit);  // three calls a cycle: three times what the log keeps
    for (int i = 0; i < cycles; ++i) {
        gauge.update();
        gauge.generate(0);
        gauge.draw();
    }
    // calls_made counts every call, including those the log has dropped.
    EXPECT_EQ(host.calls_made() - made_before, 3u * cycles);
    EXPECT_LE(host.calls().size(), limit);
    // The log may trim below its limit but keeps at least three quarters of it; say the limit is
    // 400, it then holds 300 to 400 calls, ending with the last draw.
    EXPECT_GE(host.calls().size(), limit * 3 / 4) << "the log keeps the latest calls";
    EXPECT_EQ(host.calls().back().operation, "draw_elements");

    // A host that keeps no log records nothing, however many calls it carries out.
    host.set_call_log_limit(0);
    // Setting the limit to 0 empties the log at once, not just for later calls.
    EXPECT_TRUE(host.calls().empty());
    for (int i = 0; i < 100; ++i) gauge.update();
    EXPECT_TRUE(host.calls().empty());
    // The counter keeps running with no log: 3 × cycles + 100.
    EXPECT_EQ(host.calls_made() - made_before, 3u * cycles + 100);
    gauge.kill();
}

}  // namespace
