// The module frame as the host meets it: the exported records, the gauge headers of both versions, the
// routines every gauge shares, the service callback contract and the entry point.
#include <gtest/gtest.h>

#include <cstring>

#include "declared_modules.h"
#include "framework/linkage.h"
#include "framework/static_image.h"
#include "support.h"

using namespace gauge;
using standin::Host;
using standin::Module;
using support::address;

namespace {

// Copies a record into 32-bit words so that layouts can be compared word by word. Callers pass a
// whole number of words, e.g. 16 bytes give four words.
std::vector<std::uint32_t> words_of(const void* record, std::size_t bytes) {
    std::vector<std::uint32_t> words(bytes / 4);
    std::memcpy(words.data(), record, bytes);
    return words;
}

// Every module of the build, held to what it declares in its own folder, as each binary.
using ModuleAndBinary = std::tuple<gauges::DeclaredModule, support::Binary>;

// Each test runs once for every pair of a declared module and a binary. Members initialise in
// declaration order, so declared and binary must stay above file, which is built from both.
class EveryModule : public ::testing::TestWithParam<ModuleAndBinary> {
  protected:
    Host host;
    // GetParam returns a reference that lasts for the whole test, so keeping a reference into the
    // tuple is sound.
    const gauges::DeclaredModule& declared = std::get<0>(GetParam());
    const support::Binary binary = std::get<1>(GetParam());
    // Joins the module name and the binary name with a dot; it appears only in failure messages.
    const std::string file = declared.name + "." + support::binary_name(binary);
    // Each call opens a fresh, unconnected image of this module in this binary.
    std::unique_ptr<standin::ModuleImage> open() { return support::open_module(declared.name, binary); }
    // Searches linearly and returns the first gauge whose title matches.
    const gauges::DeclaredGauge* declared_gauge(const std::string& title) const {
        for (const gauges::DeclaredGauge& gauge : declared.gauges)
            if (gauge.title == title) return &gauge;
        return nullptr;  // LinkageListsTheDeclaredGaugesThenANullWord fails on a title not declared
    }
};

// Before connect, the import table's four words are 15 and three zeros; connect must write only
// the second word, the host table's address.
TEST_P(EveryModule, ImportTableChangesOnlyInHostTableWhenTheHostWritesIt) {
    Module module(host, open());
    EXPECT_EQ(words_of(&module.import_table(), 16), (std::vector<std::uint32_t>{15, 0, 0, 0}));
    module.connect();
    EXPECT_EQ(words_of(&module.import_table(), 16),
              (std::vector<std::uint32_t>{15, address(host.table()), 0, 0}));
}

// The titles are compared first because the number of words read below depends on the declared
// gauge count. On a mismatch the test reports both lists and stops before reading past the record.
TEST_P(EveryModule, LinkageListsTheDeclaredGaugesThenANullWord) {
    Module module(host, open());
    if (module.titles() != declared.titles()) {
        ADD_FAILURE() << declared.name << ": " << declared.declaration() << " declares the gauges "
                      << testing::PrintToString(declared.titles()) << ", " << file << " has "
                      << module.quoted_titles();
        return;
    }
    const std::size_t gauges = declared.gauges.size();
    // Six leading words (24 bytes), one word per gauge and the closing null word: three gauges
    // give 24 + 16 = 40 bytes, ten words.
    const auto words = words_of(module.linkage_words(), 24 + 4 * (gauges + 1));
    EXPECT_EQ(words[0], 19u);
    EXPECT_NE(words[1], 0u) << "module_init";
    EXPECT_NE(words[2], 0u) << "module_deinit";
    EXPECT_EQ((std::vector<std::uint32_t>{words[3], words[4], words[5]}),
              (std::vector<std::uint32_t>{0, 0, 0}));
    // From word 6 on, the words must be the header addresses in the module's own order.
    for (std::size_t i = 0; i < gauges; ++i)
        EXPECT_EQ(words[6 + i], address(module.gauge_headers()[i])) << "gauge " << i;
    EXPECT_EQ(words[6 + gauges], 0u) << "the null word ending gauge_table";
}

// Version 610: 88 bytes, the routines set, every other word zero. Version 700: 120 bytes, the routines,
// the mouse list and the service callback set, every other word zero.
TEST_P(EveryModule, HeadersSetTheirRoutinesAndLeaveEveryOtherWordZero) {
    auto module = support::load_module(host, declared.name, binary);
    for (const GaugeHeader* header : module->gauge_headers()) {
        // Any version other than 610 or 700 ends the test for this module; the version picks which
        // header size is read.
        const bool v700 = header->version == 700;
        ASSERT_TRUE(v700 || header->version == 610) << header->title;
        const auto words = words_of(header, v700 ? sizeof(GaugeHeader700) : sizeof(GaugeHeader));
        // Word 11 is left out of both loops and is checked against the declared size_x_mm instead.
        for (std::size_t word = 1; word <= 9; ++word)
            EXPECT_NE(words[word], 0u) << header->title << " word " << word;
        EXPECT_EQ(words[10], 0u) << header->title << " reserved";
        // The size mismatch is reported with ADD_FAILURE so the remaining headers still get
        // checked. A title that is not declared yields null and skips this check.
        if (const auto* gauge = declared_gauge(header->title); gauge && header->size_x_mm != gauge->size_x_mm)
            ADD_FAILURE() << declared.name << ": \"" << gauge->title << "\" has size_x_mm "
                          << header->size_x_mm << " in " << file << ", " << declared.declaration()
                          << " declares " << gauge->size_x_mm;
        // From word 12 on, a word is nonzero exactly when it is word 20 or 21 of a version-700
        // header. A 610 header is 22 words, so its words 12 to 21 must all be zero.
        for (std::size_t word = 12; word < words.size(); ++word) {
            const bool set = v700 && (word == 20 || word == 21);
            EXPECT_EQ(words[word] != 0, set) << header->title << " word " << word;
        }
    }
}

// The entry point must answer 1 for each of the four reasons and must record no host operation.
TEST_P(EveryModule, EntryPointReturnsTrueForEveryReason) {
    Module module(host, open());
    for (std::uint32_t reason : {standin::DLL_PROCESS_ATTACH, standin::DLL_THREAD_ATTACH,
                                 standin::DLL_THREAD_DETACH, standin::DLL_PROCESS_DETACH})
        EXPECT_EQ(module.image().call_entry_point(reason), 1) << "reason " << reason;
    EXPECT_TRUE(host.calls().empty());
}

// The routines every gauge shares forward to the host, on the gauge's own root (version 610) or on the
// first gauge's root (version 700), passing generate's phase through whatever its value.
TEST_P(EveryModule, ForwardingRoutinesCallTheirOperationOnTheRoot) {
    auto module = support::load_module(host, declared.name, binary);
    const GaugeHeader* first = module->gauge_headers().front();
    // Version-700 routines act on the first gauge's tree whichever header they are called through, so that
    // tree stays installed while the others are driven.
    auto first_gauge = module->gauge(std::size_t{0});
    // When the first header is version 700, the first gauge is installed once before the loop and
    // killed after it. Index 0 then skips its own install and kill, so the shared tree is never
    // torn down mid-loop.
    const bool shared = first->version == 700;
    if (shared) first_gauge.install();
    for (std::size_t index = 0; index < declared.gauges.size(); ++index) {
        auto gauge = module->gauge(index);
        const std::string title = declared.gauges[index].title;
        // The expected root for a 700 header is the first header's element_list target; for a 610
        // header it is this gauge's own root.
        const std::uint32_t root =
            address(gauge.header().version == 700 ? *first->element_list : gauge.root());
        const bool installs = !(shared && index == 0);
        if (installs) gauge.install();
        // Clearing the calls drops those made by install, so indices 0 to 7 below are the eight
        // forwarding calls: query, initialize, draw, then five generates.
        host.clear_calls();
        gauge.header().query_routine();
        gauge.header().initialize_routine();
        gauge.header().draw_routine();
        // The phases include the top bit alone and all ones, to show that generate passes the
        // value through unchanged.
        for (std::uint32_t phase : {0u, 1u, 2u, 0x80000000u, 0xFFFFFFFFu})
            gauge.header().generate_routine(phase);
        host.check();
        const std::vector<std::string> expected = {
            "query_elements",    "initialize_elements", "draw_elements",     "generate_elements",
            "generate_elements", "generate_elements",   "generate_elements", "generate_elements"};
        ASSERT_EQ(host.operations(), expected) << title;
        for (const auto& call : host.calls())
            EXPECT_EQ(call.words[0], root) << title << " " << call.operation;
        // Index 7 is the last generate (phase 0xFFFFFFFF) and index 6 the one before it
        // (0x80000000).
        EXPECT_EQ(host.calls()[7].words, (std::vector<std::uint32_t>{root, 0xFFFFFFFFu})) << title;
        EXPECT_EQ(host.calls()[6].words[1], 0x80000000u) << title;
        // Only a gauge this iteration installed is killed here; the shared first gauge is killed
        // after the loop.
        if (installs) gauge.kill();
    }
    if (shared) first_gauge.kill();
}

// What a module's gauges register with the host under a name is what the module declares, and each kill
// takes it back.
TEST_P(EveryModule, InstallRegistersTheDeclaredNamedVariablesAndKillTakesThemBack) {
    // Names are gathered across gauges in declaration order, so the comparison after the loop is
    // order-sensitive: the registration order must equal declared.named_vars.
    auto module = support::load_module(host, declared.name, binary);
    std::vector<std::string> registered;
    for (std::size_t index = 0; index < declared.gauges.size(); ++index) {
        auto gauge = module->gauge(index);
        gauge.install();
        for (const auto& call : host.calls())
            if (call.operation == "register_named_var") registered.push_back(call.name);
        // Clearing after collecting keeps one gauge's registrations from being counted again on
        // the next pass.
        host.clear_calls();
        gauge.kill();
        // After each kill, none of the module's declared names may remain registered, whichever
        // gauge registered them.
        for (const std::string& name : declared.named_vars) EXPECT_FALSE(host.has_named_var(name)) << name;
    }
    if (registered != declared.named_vars)
        ADD_FAILURE() << declared.name << ": " << declared.declaration() << " declares the named variables "
                      << testing::PrintToString(declared.named_vars) << ", the gauges of " << file
                      << " register " << testing::PrintToString(registered);
}

// Builds the test name as the module name, an underscore and the binary name.
std::string module_and_binary_name(const ::testing::TestParamInfo<ModuleAndBinary>& info) {
    return std::get<0>(info.param).name + "_" + support::binary_name(std::get<1>(info.param));
}

// Combine yields every pairing of a declared module with a binary.
INSTANTIATE_TEST_SUITE_P(Modules, EveryModule,
                         ::testing::Combine(::testing::ValuesIn(gauges::declared_modules()),
                                            ::testing::ValuesIn(support::module_binaries())),
                         module_and_binary_name);

class Frame : public ::testing::TestWithParam<support::Binary> {
  protected:
    Host host;
};

// A table of the test's own whose generate slot only counts, to see which table a call goes through.
int calls_through_other_table = 0;
// Takes the GAUGE_CALL convention so it can sit in a table slot and be called through it by module
// code.
void GAUGE_CALL count_generate(ElementHeader*, std::uint32_t) {
    ++calls_through_other_table;
}

// Only the generate slot of a copied host table is swapped before the module's import table is
// pointed at the copy. Two generates should reach count_generate, and the one after restoring
// should reach the host, showing that host_table is read on each call rather than kept.
TEST_P(Frame, EveryCallReadsHostTableAfresh) {
    auto module = support::load_module(host, "airtemp", GetParam());
    auto gauge = module->gauge("WLM K80 Temp gauge");
    gauge.install();
    HostPanelTable other = *host.table();
    other.slot[static_cast<std::uint32_t>(HostSlot::generate_elements)] =
        reinterpret_cast<void*>(&count_generate);

    // The counter is global and outlives earlier instantiations, so it is reset before counting.
    calls_through_other_table = 0;
    module->import_table().host_table = &other;
    gauge.header().generate_routine(1);
    gauge.header().generate_routine(2);
    module->import_table().host_table = host.table();
    gauge.header().generate_routine(3);
    EXPECT_EQ(calls_through_other_table, 2);
    // The host records only install's two operations and the single generate made after the table
    // was restored.
    ASSERT_EQ(host.operations(),
              (std::vector<std::string>{"install_elements", "register_named_var", "generate_elements"}));
    EXPECT_EQ(host.calls().back().words[1], 3u);
}

INSTANTIATE_TEST_SUITE_P(Binaries, Frame, ::testing::ValuesIn(support::module_binaries()),
                         [](const auto& info) { return support::binary_name(info.param); });

// A version-610 gauge's mouse list reaches the host from install to kill, and clicks only in that time.
TEST(Frame610, ClicksReachTheHandlerOnlyWhileTheListIsRegistered) {
    Host host;
    auto module = support::load_fixture(host, "fixture610");
    auto gauge = module->gauge("fixture knob");
    // The module exports its click counter, which is read here as one int32.
    auto& clicks = *static_cast<std::int32_t*>(module->image().find_export("fixture_clicks"));
    EXPECT_FALSE(gauge.click(15, 15)) << "before install";
    gauge.install();
    const GaugeHeader* header = &gauge.header();
    // Install must make exactly these three host operations, in this order.
    ASSERT_EQ(host.operations(),
              (std::vector<std::string>{"install_elements", "install_mouse_rects", "register_mouse_rects"}));
    const auto& root = reinterpret_cast<const StaticImageElement&>(*gauge.root());
    // Call 1 (install_mouse_rects) carries the header address in word 1 and the root's host_image
    // address plus 4 in word 2.
    EXPECT_EQ(host.calls()[1].words[1], address(header));
    EXPECT_EQ(host.calls()[1].words[2], address(root.host_image) + 4) << "size_ref: host_image plus 4";
    // Across these clicks x is accepted from 10 to 19, and y 19 is inside, so only two clicks
    // count.
    EXPECT_TRUE(gauge.click(15, 15));
    EXPECT_TRUE(gauge.click(10, 19));
    EXPECT_FALSE(gauge.click(20, 15)) << "the box ends before x + width";
    EXPECT_FALSE(gauge.click(9, 15));
    EXPECT_EQ(clicks, 2);
    gauge.kill();
    // After kill a click is refused, the counter stays at 2 and the last host operation is the
    // unregister.
    EXPECT_FALSE(gauge.click(15, 15)) << "after kill";
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(host.operations().back(), "unregister_mouse_rects");
}

// Version 700, through a small module of two gauges that share one set of routines.
class Frame700 : public ::testing::Test {
  protected:
    Host host;
    // The module must be initialised before first and second, which read its headers; declaration
    // order guarantees this.
    std::unique_ptr<Module> module = support::load_fixture(host, "fixture700");
    GaugeHeader& first = *module->gauge_headers()[0];
    GaugeHeader& second = *module->gauge_headers()[1];
    // A row per gauge and a column per service code, ordered install, update, kill, as the counts
    // checked below show.
    std::int32_t (&service_counts)[2][3] =
        *static_cast<std::int32_t (*)[2][3]>(module->image().find_export("fixture_service_counts"));
};

TEST_F(Frame700, HeaderIs120BytesWithItsListAndCallbackSet) {
    for (GaugeHeader* header : {&first, &second}) {
        EXPECT_EQ(header->version, 700);
        EXPECT_EQ(header->size_x_mm, 38);
        const auto words = words_of(header, sizeof(GaugeHeader700));
        EXPECT_EQ(words[20], address(header->mouse_rects));
        EXPECT_EQ(words[21], address(reinterpret_cast<void*>(header->service_callback)));
        EXPECT_NE(words[20], 0u);
        EXPECT_NE(words[21], 0u);
        EXPECT_EQ(words[10], 0u);
        for (std::size_t word = 12; word < 20; ++word) EXPECT_EQ(words[word], 0u) << "word " << word;
        for (std::size_t word = 22; word < 30; ++word) EXPECT_EQ(words[word], 0u) << "word " << word;
    }
    // One set of routines in both headers.
    EXPECT_EQ(std::memcmp(&first.query_routine, &second.query_routine, 7 * sizeof(void*)), 0);
}

TEST_F(Frame700, SharedRoutinesActOnTheFirstGaugeWhicheverHeaderCallsThem) {
    const std::uint32_t first_root = address(*first.element_list);
    // Distinct roots are needed; otherwise the checks below could not tell the two trees apart.
    ASSERT_NE(first_root, address(*second.element_list));
    // Each routine is called through the second header. Install passes the resource handle, which
    // must arrive as word 1 of call 0, and generate passes 7 as word 1 of call 3.
    second.install_routine(module->image().resource_handle());
    second.initialize_routine();
    second.update_routine();
    second.generate_routine(7);
    second.draw_routine();
    second.query_routine();
    second.kill_routine();
    host.check();
    const std::vector<std::string> operations = {
        "install_elements", "initialize_elements", "update_elements", "generate_elements",
        "draw_elements",    "query_elements",      "kill_elements"};
    EXPECT_EQ(host.operations(), operations);
    for (const auto& call : host.calls()) EXPECT_EQ(call.words[0], first_root) << call.operation;
    EXPECT_EQ(host.calls()[0].words[1], address(module->image().resource_handle()));
    EXPECT_EQ(host.calls()[3].words[1], 7u);
}

TEST_F(Frame700, ServiceCallbackActsOnItsThreeCodesAndIgnoresTheRest) {
    // Ten codes outside the three the callback handles, each sent with nonzero data; none may
    // change a count or reach the host.
    const std::uint32_t unknown_codes[] = {0, 1, 3, 4, 5, 7, 8, 11, 13, 0xFFFFFFFF};
    for (std::uint32_t code : unknown_codes) second.service_callback(&second, code, 0xDEADBEEF);
    EXPECT_EQ(service_counts[1][0] + service_counts[1][1] + service_counts[1][2], 0);
    EXPECT_TRUE(host.calls().empty());

    // service_data means nothing: any value gives the same effect.
    second.service_callback(&second, SERVICE_INSTALL, 0xFFFFFFFF);
    second.service_callback(&second, SERVICE_UPDATE, 12345);
    second.service_callback(&second, SERVICE_UPDATE, 0);
    second.service_callback(&second, SERVICE_KILL, 2);
    // Row 1 is the second gauge, the one passed as the header: one install, two updates, one kill.
    // Row 0 must stay untouched.
    EXPECT_EQ((std::vector<int>{service_counts[1][0], service_counts[1][1], service_counts[1][2]}),
              (std::vector<int>{1, 2, 1}));
    EXPECT_EQ((std::vector<int>{service_counts[0][0], service_counts[0][1], service_counts[0][2]}),
              (std::vector<int>{0, 0, 0}));
}

TEST_F(Frame700, HostDrivesEachGaugeThroughItsOwnTreeAndList) {
    auto one = module->gauge("fixture one");
    auto two = module->gauge("fixture two");
    // In this module fixture_clicks is two counters, indexed by gauge.
    auto& clicks = *static_cast<std::int32_t(*)[2]>(module->image().find_export("fixture_clicks"));
    EXPECT_FALSE(two.click(25, 10)) << "no click reaches a gauge before it is installed";
    // The second gauge is installed first, so click routing cannot depend on install order.
    two.install();
    one.install();
    EXPECT_TRUE(two.click(25, 10));
    EXPECT_FALSE(two.click(5, 10)) << "outside the gauge's own box";
    EXPECT_EQ(clicks[1], 1);
    EXPECT_EQ(clicks[0], 0);

    // The first gauge's icon is hidden as built; its service update shows it in its own tree only.
    EXPECT_EQ(one.draw().size(), 1u);
    one.update();
    EXPECT_EQ(one.draw().size(), 2u);
    two.kill();
    EXPECT_FALSE(two.click(25, 10)) << "no click reaches a gauge after it is killed";
    // Killing the second gauge reaches its service callback once with the kill code.
    EXPECT_EQ(service_counts[1][2], 1);
    EXPECT_TRUE(host.calls().empty()) << "the version-700 gauges call no host operation here";
}

}  // namespace
