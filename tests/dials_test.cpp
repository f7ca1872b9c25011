// The three dial instruments held to their models (gauges/<module>/model.h), each as both binaries, driven
// as the host drives them: host values in, the value and the needle's angle out; the limits and what lies
// beyond them; the lighting variable's choice of set; the calls of install and kill; the state that
// outlasts a kill but not a new load. What only one dial has (the airspeed's bug knob, the vertical speed's
// help id, the temperature gauge's lack of a mouse list) is tested in its own file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <tuple>

#include "framework/needle.h"
#include "framework/static_image.h"
#include "gauges/airspeed/model.h"
#include "gauges/airtemp/model.h"
#include "gauges/vertspeed/model.h"
#include "host/render/render.h"
#include "support.h"

using namespace gauge;
using standin::Host;
using support::address;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();
constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// What the suite needs of a dial's model; element indices in drawing order, 0 the background.
struct Dial {
    std::string module, title;
    std::int32_t token;  // the host variable the needles show
    std::string unit;
    double (*host_value)(double shown);  // the host value that reads as a value of the dial
    double (*shown)(double host_value);  // what the needles show for a host value
    bool conversion_rounds;
    double centre_x, centre_y;
    struct Mark {
        int x, y;  // the pixel the needle points at
        double value;
    };
    std::vector<Mark> marks;
    std::string lighting;
    bool (*lit)(std::int32_t lighting);
    std::vector<std::size_t> lit_set, normal_set, needles;
    std::vector<std::string> install_calls, kill_calls;
};

template <class Model>
Dial dial() {
    Dial dial{
        .module = Model::module,
        .title = Model::title,
        .token = Model::token,
        .unit = Model::unit,
        .host_value = [](double shown) { return Model::host_value(shown); },
        .shown = [](double host_value) { return Model::shown(host_value); },
        .conversion_rounds = Model::conversion_rounds,
        .centre_x = Model::centre_x,
        .centre_y = Model::centre_y,
        .lighting = Model::lighting,
        .lit = [](std::int32_t value) { return Model::lit(value); },
        .lit_set = {std::begin(Model::lit_set), std::end(Model::lit_set)},
        .normal_set = {std::begin(Model::normal_set), std::end(Model::normal_set)},
        .needles = {std::begin(Model::needles), std::end(Model::needles)},
        .install_calls = {std::begin(Model::install_calls), std::end(Model::install_calls)},
        .kill_calls = {std::begin(Model::kill_calls), std::end(Model::kill_calls)},
    };
    for (const auto& mark : Model::marks) dial.marks.push_back({mark.x, mark.y, mark.value});
    return dial;
}

const Dial dials[] = {dial<airspeed::Model>(), dial<vertspeed::Model>(), dial<airtemp::Model>()};

void PrintTo(const Dial& dial, std::ostream* out) {
    *out << dial.module;
}

// Equal, or both not a number; where the conversion rounds, equal but for the last bits.
bool same(double shown, double expected, bool rounding) {
    if (shown == expected || (std::isnan(shown) && std::isnan(expected))) return true;
    return rounding && std::fabs(shown - expected) <= 4 * std::fabs(expected) * 2.2204460492503131e-16;
}

double turn_between(double a, double b) {
    return std::fabs(std::remainder(a - b, 2 * std::numbers::pi));
}

using DialAndBinary = std::tuple<Dial, support::Binary>;

class Dials : public ::testing::TestWithParam<DialAndBinary> {
  protected:
    const Dial& dial = std::get<0>(GetParam());
    Host host;
    std::unique_ptr<standin::Module> module =
        support::load_module(host, dial.module, std::get<1>(GetParam()));
    standin::Gauge gauge = module->gauge(dial.title);

    NeedleElement& needle(std::size_t which) {
        return reinterpret_cast<NeedleElement&>(gauge.element(which));
    }
    std::vector<std::size_t> drawn() { return support::drawn_indices(gauge); }
    // The background and the set the model shows for a value of the lighting variable.
    std::vector<std::size_t> shown_set(std::int32_t lighting) const {
        std::vector<std::size_t> set = dial.lit(lighting) ? dial.lit_set : dial.normal_set;
        set.insert(set.begin(), 0);
        return set;
    }
    // Sets the host value, updates, and holds every needle to what the model shows for it.
    void expect_shown(double host_value) {
        host.set_token(dial.token, host_value);
        gauge.update();
        const double expected = dial.shown(host_value);
        for (std::size_t which : dial.needles) {
            const double shown = gauge.shown_value(which);
            EXPECT_TRUE(same(shown, expected, dial.conversion_rounds))
                << "host value " << host_value << " shows " << shown << " " << dial.unit << ", not "
                << expected << ", needle " << which;
            EXPECT_TRUE(same(needle(which).source_var.value, shown, false))
                << "the needle's value holds " << needle(which).source_var.value << ", it shows " << shown;
        }
    }
};

// Each mark of the dial: its value in the host's unit in, the value and the needle's angle out (the host
// turns the value into the direction of a calibration row's point from the needle's position).
TEST_P(Dials, NeedlesPointAtEveryMarkOfTheDial) {
    gauge.install();
    for (const Dial::Mark& mark : dial.marks) {
        SCOPED_TRACE(std::to_string(mark.value) + " " + dial.unit);
        expect_shown(dial.host_value(mark.value));
        const double angle = std::atan2(mark.y - dial.centre_y, mark.x - dial.centre_x);
        for (std::size_t which : dial.needles) {
            const double shown = gauge.shown_value(which);
            EXPECT_LT(turn_between(standin::needle_angle(needle(which), shown), angle), 1e-6)
                << "needle " << which << " does not point at " << mark.x << "," << mark.y;
        }
    }
}

// The ends of the dial, a hair and well beyond them, and what no dial shows: infinities, a value that is not
// a number, the smallest and largest doubles.
TEST_P(Dials, HoldTheirLimitsAndWhatLiesBeyond) {
    gauge.install();
    const double lowest = dial.marks.front().value, highest = dial.marks.back().value;
    const double span = highest - lowest;
    for (double end : {lowest, highest}) {
        const double host_value = dial.host_value(end);
        for (double value : {host_value, std::nextafter(host_value, INF), std::nextafter(host_value, -INF),
                             dial.host_value(end + span / 10), dial.host_value(end - span / 10)}) {
            SCOPED_TRACE("near the end at " + std::to_string(end) + " " + dial.unit);
            expect_shown(value);
        }
    }
    for (double value : {0.0, -0.0, INF, -INF, NaN, 1e300, -1e300, std::numeric_limits<double>::max(),
                         std::numeric_limits<double>::lowest(), std::numeric_limits<double>::denorm_min(),
                         -std::numeric_limits<double>::denorm_min()})
        expect_shown(value);
}

TEST_P(Dials, LightingVariableChoosesTheSet) {
    gauge.install();
    const auto elements = gauge.elements();
    std::vector<std::size_t> all(elements.size());
    for (std::size_t i = 0; i < all.size(); ++i) all[i] = i;
    EXPECT_EQ(drawn(), all) << "until the first update both sets show";
    std::vector<std::uint32_t> as_loaded;
    for (ElementHeader* element : elements) as_loaded.push_back(element->draw_flags);
    for (std::int32_t value : {0, 1, 2, -1, INT32_MIN, INT32_MAX, 1, 0}) {
        SCOPED_TRACE(dial.lighting + " " + std::to_string(value));
        host.set_named_var(dial.lighting, value);
        gauge.update();
        const std::vector<std::size_t> shown = shown_set(value);
        EXPECT_EQ(drawn(), shown);
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const bool hidden = std::find(shown.begin(), shown.end(), i) == shown.end();
            EXPECT_EQ(elements[i]->draw_flags, as_loaded[i] | (hidden ? DRAW_HIDDEN : 0u))
                << "only the hidden bit moves, element " << i;
        }
    }
}

TEST_P(Dials, InstallAndKillMakeTheirCallsInOrder) {
    gauge.install();
    const std::uint32_t root = address(gauge.root());
    const std::uint32_t header = address(&gauge.header());
    const std::uint32_t list = address(gauge.mouse_list());
    const auto& background = reinterpret_cast<const StaticImageElement&>(*gauge.root());
    EXPECT_EQ(host.operations(), dial.install_calls);
    for (const standin::HostCall& call : host.calls()) {
        SCOPED_TRACE(call.operation);
        if (call.operation == "install_elements") {
            EXPECT_EQ(call.words,
                      (std::vector<std::uint32_t>{root, address(module->image().resource_handle())}));
        } else if (call.operation == "register_named_var") {
            EXPECT_EQ(call.name, dial.lighting);
            EXPECT_EQ(call.words[1], 19u) << "the type code of an integer";
        } else if (call.operation == "install_mouse_rects") {
            EXPECT_EQ(call.words,
                      (std::vector<std::uint32_t>{list, header, address(background.host_image) + 4}))
                << "size_ref: the root's host_image, as install_elements left it, plus 4";
        } else if (call.operation == "register_mouse_rects") {
            EXPECT_EQ(call.words, (std::vector<std::uint32_t>{list, header}));
        }
    }
    EXPECT_TRUE(host.has_named_var(dial.lighting));

    host.clear_calls();
    gauge.update();
    EXPECT_EQ(host.operations(), (std::vector<std::string>{"update_elements"}));
    EXPECT_EQ(host.calls()[0].words, (std::vector<std::uint32_t>{root}));

    host.clear_calls();
    gauge.kill();
    EXPECT_EQ(host.operations(), dial.kill_calls);
    for (const standin::HostCall& call : host.calls()) {
        SCOPED_TRACE(call.operation);
        if (call.operation == "kill_elements") {
            EXPECT_EQ(call.words, (std::vector<std::uint32_t>{root}));
        } else if (call.operation == "unregister_named_var") {
            EXPECT_EQ(call.name, dial.lighting);
        } else if (call.operation == "unregister_mouse_rects") {
            EXPECT_EQ(call.words, (std::vector<std::uint32_t>{list, header}));
        }
    }
    EXPECT_FALSE(host.has_named_var(dial.lighting));
}

TEST_P(Dials, StateOutlastsKillAndInstall) {
    gauge.install();
    host.set_named_var(dial.lighting, 1);
    gauge.update();
    std::vector<std::uint32_t> flags;
    for (ElementHeader* element : gauge.elements()) flags.push_back(element->draw_flags);
    gauge.kill();
    EXPECT_THROW(host.set_named_var(dial.lighting, 0), standin::HostError) << "the name is gone after kill";
    for (std::size_t i = 0; i < flags.size(); ++i)
        EXPECT_EQ(gauge.element(i).draw_flags, flags[i]) << "kill resets nothing, element " << i;

    gauge.install();
    EXPECT_EQ(host.named_var(dial.lighting), 1) << "the cell keeps its value";
    gauge.update();
    EXPECT_EQ(drawn(), shown_set(1));
}

TEST_P(Dials, FreshInstanceStartsFromTheStateAtLoad) {
    gauge.install();
    host.set_named_var(dial.lighting, 1);
    gauge.update();
    gauge.kill();
    auto fresh = support::load_module(host, dial.module, std::get<1>(GetParam()));
    auto fresh_gauge = fresh->gauge(dial.title);
    for (ElementHeader* element : fresh_gauge.elements()) EXPECT_EQ(element->draw_flags & DRAW_HIDDEN, 0u);
    fresh_gauge.install();
    EXPECT_EQ(host.named_var(dial.lighting), 0);
    fresh_gauge.update();
    EXPECT_EQ(support::drawn_indices(fresh_gauge), shown_set(0));
}

INSTANTIATE_TEST_SUITE_P(Models, Dials,
                         ::testing::Combine(::testing::ValuesIn(dials),
                                            ::testing::ValuesIn(support::module_binaries())),
                         [](const auto& info) {
                             return std::get<0>(info.param).module + "_" +
                                    support::binary_name(std::get<1>(info.param));
                         });

}  // namespace
