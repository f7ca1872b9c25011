// The three dial instruments, held to their models (gauges/<module>/model.h): each needle shows its host
// value converted to the dial's unit and limited to the dial, the airspeed bug stays on the 10-knot steps
// from 50 to 260 that the clicks give it, and the lighting variable alone chooses, at each update, which of
// the two element sets is hidden.
#include <algorithm>
#include <cmath>

#include "framework/needle.h"
#include "gauges/airspeed/model.h"
#include "gauges/airtemp/model.h"
#include "gauges/vertspeed/model.h"
#include "rules.h"

namespace fuzz {
namespace {

// What the rules need of a dial's model, with element indices in drawing order.
struct Dial {
    const char* title;
    const char* lighting;                 // the named variable that lights the gauge
    bool (*lit)(std::int32_t lighting);   // whether a value of it lights the gauge
    std::vector<std::size_t> lit_set;     // shown while lit
    std::vector<std::size_t> normal_set;  // shown otherwise
    std::int32_t token;                   // the host variable the needles show
    std::vector<std::size_t> needles;
    double (*converted)(double host_value);  // in the dial's unit
    double (*shown)(double host_value);      // converted, then held to the dial
    bool conversion_rounds;                  // allow the last bits to differ from the tester's arithmetic
    std::vector<std::size_t> bugs;           // the speed bug needles (airspeed)
};

template <class Model>
Dial dial() {
    Dial dial{
        .title = Model::title,
        .lighting = Model::lighting,
        .lit = [](std::int32_t value) { return Model::lit(value); },
        .lit_set = {std::begin(Model::lit_set), std::end(Model::lit_set)},
        .normal_set = {std::begin(Model::normal_set), std::end(Model::normal_set)},
        .token = Model::token,
        .needles = {std::begin(Model::needles), std::end(Model::needles)},
        .converted = [](double value) { return Model::converted(value); },
        .shown = [](double value) { return Model::shown(value); },
        .conversion_rounds = Model::conversion_rounds,
    };
    if constexpr (requires { Model::bugs; }) dial.bugs = {std::begin(Model::bugs), std::end(Model::bugs)};
    return dial;
}

using Bug = airspeed::Model;

class DialRules final : public ModuleRules {
  public:
    explicit DialRules(Dial dial) : dial_(std::move(dial)) {}

    void after_step(const Step& step, Panel& panel) override {
        DrivenGauge* gauge = panel.find(dial_.title);
        if (gauge == nullptr) return;
        if (step.event.kind == EventKind::named_var && step.event.name == dial_.lighting)
            lighting_ = static_cast<std::int32_t>(step.event.number);
        if (step.gauge == gauge && step.row != nullptr && !dial_.bugs.empty()) {
            if (step.row_index == Bug::bug_down_row) speed_bug_ = Bug::bug_lowered(speed_bug_);
            if (step.row_index == Bug::bug_up_row) speed_bug_ = Bug::bug_raised(speed_bug_);
        }
        if (step.gauge == gauge && step.event.kind == EventKind::update) check_update(*gauge, panel);
        const std::vector<bool> hidden = hidden_bits(*gauge);
        if (hidden_.empty()) hidden_.assign(hidden.size(), false);  // nothing is hidden as built
        require(hidden == hidden_, "a hidden bit changed outside an update",
                "\"" + gauge->title + "\" after " + to_text(step.event));
    }

  private:
    void check_update(DrivenGauge& gauge, Panel& panel) {
        const bool lit = dial_.lit(lighting_);
        const std::string when =
            "\"" + gauge.title + "\" with " + dial_.lighting + " " + std::to_string(lighting_);
        for (std::size_t index : dial_.lit_set)
            require(is_hidden(gauge.driver.element(index)) == !lit,
                    "the lighting variable chose the wrong set",
                    when + ": element " + std::to_string(index) + (lit ? " is hidden" : " is shown"));
        for (std::size_t index : dial_.normal_set)
            require(is_hidden(gauge.driver.element(index)) == lit,
                    "the lighting variable chose the wrong set",
                    when + ": element " + std::to_string(index) + (lit ? " is shown" : " is hidden"));

        const double host_value = panel.host().token(dial_.token);
        const double expected = dial_.shown(host_value);
        const std::string title = dial_.title;
        cover(title + ": needles checked" + (lit ? ", lit" : ""));
        if (std::isnan(host_value)) cover(title + ": a host value that is not a number");
        if (!same_value(expected, dial_.converted(host_value))) cover(title + ": a value limited");
        for (std::size_t index : dial_.needles) {
            const double shown = gauge.driver.shown_value(index);
            const std::string what = "\"" + gauge.title + "\" needle " + std::to_string(index) + " for " +
                                     describe_value(host_value) + " shows " + describe_value(shown) +
                                     ", not " + describe_value(expected);
            require(dial_.conversion_rounds ? close_value(shown, expected) : same_value(shown, expected),
                    "a needle shows another value than its dial reads", what);
            const auto& needle = reinterpret_cast<const gauge::NeedleElement&>(gauge.driver.element(index));
            require(same_value(needle.source_var.value, shown), "a needle's value differs from what it shows",
                    "\"" + gauge.title + "\" needle " + std::to_string(index) + " holds " +
                        describe_value(needle.source_var.value) + " and shows " + describe_value(shown));
        }
        for (std::size_t index : dial_.bugs) {
            const double shown = gauge.driver.shown_value(index);
            require(shown == speed_bug_, "the speed bug left the setting its clicks gave",
                    "\"" + gauge.title + "\" bug " + std::to_string(index) + " shows " +
                        describe_value(shown) + ", the clicks set " + std::to_string(speed_bug_));
            if (shown == Bug::bug_slowest || shown == Bug::bug_fastest)
                cover(title + ": the bug at an end of its range");
            require(shown >= Bug::bug_slowest && shown <= Bug::bug_fastest &&
                        std::fmod(shown - Bug::bug_slowest, Bug::bug_step) == 0.0,
                    "the speed bug left the 10-knot steps from 50 to 260", describe_value(shown));
        }
        hidden_ = hidden_bits(gauge);
    }

    Dial dial_;
    std::int32_t lighting_ = 0;  // the cell is 0 as built and keeps what the panel last set
    std::int32_t speed_bug_ = Bug::bug_at_load;
    std::vector<bool> hidden_;  // the hidden bits as the last update left them
};

}  // namespace

std::unique_ptr<ModuleRules> airspeed_rules() {
    return std::make_unique<DialRules>(dial<airspeed::Model>());
}

std::unique_ptr<ModuleRules> vertspeed_rules() {
    return std::make_unique<DialRules>(dial<vertspeed::Model>());
}

std::unique_ptr<ModuleRules> airtemp_rules() {
    return std::make_unique<DialRules>(dial<airtemp::Model>());
}

}  // namespace fuzz
