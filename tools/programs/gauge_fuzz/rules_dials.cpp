// The three dial instruments: each needle shows its host value converted and limited as its Part says, the
// airspeed bug stays on the 10-knot steps from 50 to 260 that the clicks give it, and the lighting
// variable alone chooses, at each update, which of the two element sets is hidden.
#include <cmath>

#include "framework/needle.h"
#include "rules.h"

namespace fuzz {
namespace {

struct DialSpec {
    const char* title;
    const char* named_var;
    bool lit_only_at_one;                 // the set switches at exactly 1, not at any value but 0
    std::vector<std::size_t> lit_set;     // element indices in drawing order, shown while lit
    std::vector<std::size_t> normal_set;  // shown otherwise
    std::int32_t token;
    std::vector<std::size_t> needles;    // the needles that show the token
    double (*shown)(double host_value);  // what they show for a host value
    bool rounding;                       // the conversion rounds: allow the last bits to differ
    std::vector<std::size_t> bugs;       // the speed bug needles (airspeed)
};

constexpr std::int32_t BUG_LOWEST = 50;
constexpr std::int32_t BUG_HIGHEST = 260;

class DialRules final : public ModuleRules {
  public:
    explicit DialRules(DialSpec spec) : spec_(std::move(spec)) {}

    void after_step(const Step& step, Panel& panel) override {
        DrivenGauge* gauge = panel.find(spec_.title);
        if (gauge == nullptr) return;
        if (step.event.kind == EventKind::named_var && step.event.name == spec_.named_var)
            named_var_ = static_cast<std::int32_t>(step.event.number);
        if (step.gauge == gauge && step.row != nullptr && !spec_.bugs.empty()) {
            // Row 1 lowers the bug, row 2 raises it, by one step each call, within the dial.
            if (step.row_index == 1) speed_bug_ = std::max(BUG_LOWEST, speed_bug_ - 10);
            if (step.row_index == 2) speed_bug_ = std::min(BUG_HIGHEST, speed_bug_ + 10);
        }
        if (step.gauge == gauge && step.event.kind == EventKind::update) check_update(*gauge, panel);
        const std::vector<bool> hidden = hidden_bits(*gauge);
        if (hidden_.empty()) hidden_.assign(hidden.size(), false);  // nothing is hidden as built
        require(hidden == hidden_, "a hidden bit changed outside an update",
                "\"" + gauge->title + "\" after " + to_text(step.event));
    }

  private:
    void check_update(DrivenGauge& gauge, Panel& panel) {
        const bool lit = spec_.lit_only_at_one ? named_var_ == 1 : named_var_ != 0;
        const std::string when =
            "\"" + gauge.title + "\" with " + spec_.named_var + " " + std::to_string(named_var_);
        for (std::size_t index : spec_.lit_set)
            require(is_hidden(gauge.driver.element(index)) == !lit,
                    "the lighting variable chose the wrong set",
                    when + ": element " + std::to_string(index) + (lit ? " is hidden" : " is shown"));
        for (std::size_t index : spec_.normal_set)
            require(is_hidden(gauge.driver.element(index)) == lit,
                    "the lighting variable chose the wrong set",
                    when + ": element " + std::to_string(index) + (lit ? " is shown" : " is hidden"));

        const double host_value = panel.host().token(spec_.token);
        const double expected = spec_.shown(host_value);
        const std::string title = spec_.title;
        cover(title + ": needles checked" + (lit ? ", lit" : ""));
        if (std::isnan(host_value)) cover(title + ": a host value that is not a number");
        if (!std::isnan(host_value) && expected != host_value && !spec_.rounding)
            cover(title + ": a value limited");
        for (std::size_t index : spec_.needles) {
            const double shown = gauge.driver.shown_value(index);
            const std::string what = "\"" + gauge.title + "\" needle " + std::to_string(index) + " for " +
                                     describe_value(host_value) + " shows " + describe_value(shown) +
                                     ", not " + describe_value(expected);
            require(spec_.rounding ? close_value(shown, expected) : same_value(shown, expected),
                    "a needle shows a value its Part does not give", what);
            const auto& needle = reinterpret_cast<const gauge::NeedleElement&>(gauge.driver.element(index));
            require(same_value(needle.source_var.value, shown), "a needle's value differs from what it shows",
                    "\"" + gauge.title + "\" needle " + std::to_string(index) + " holds " +
                        describe_value(needle.source_var.value) + " and shows " + describe_value(shown));
        }
        for (std::size_t index : spec_.bugs) {
            const double shown = gauge.driver.shown_value(index);
            require(shown == speed_bug_, "the speed bug left the setting its clicks gave",
                    "\"" + gauge.title + "\" bug " + std::to_string(index) + " shows " +
                        describe_value(shown) + ", the clicks set " + std::to_string(speed_bug_));
            if (shown == BUG_LOWEST || shown == BUG_HIGHEST)
                cover(title + ": the bug at an end of its range");
            require(shown >= BUG_LOWEST && shown <= BUG_HIGHEST && std::fmod(shown, 10.0) == 0.0,
                    "the speed bug left the 10-knot steps from 50 to 260", describe_value(shown));
        }
        hidden_ = hidden_bits(gauge);
    }

    DialSpec spec_;
    std::int32_t named_var_ = 0;  // the cell is 0 as built and keeps what the panel last set
    std::int32_t speed_bug_ = BUG_LOWEST;
    std::vector<bool> hidden_;  // the hidden bits as the last update left them
};

// A value limited to -limit..limit, a value that is not a number to -limit; both tests in this order.
double limited(double value, double limit) {
    if (value > limit) value = limit;
    if (!(value >= -limit)) value = -limit;
    return value;
}

}  // namespace

std::unique_ptr<ModuleRules> airspeed_rules() {
    return std::make_unique<DialRules>(DialSpec{
        .title = "K80 ASI",
        .named_var = "asi1_on",
        .lit_only_at_one = false,
        .lit_set = {1, 3, 5},
        .normal_set = {2, 4, 6},
        .token = 61,
        .needles = {3, 4},
        .shown = [](double knots) { return knots > 260.0 ? 260.0 : knots; },
        .rounding = false,
        .bugs = {5, 6},
    });
}

std::unique_ptr<ModuleRules> vertspeed_rules() {
    return std::make_unique<DialRules>(DialSpec{
        .title = "WLM K80 VSI",
        .named_var = "vsi_on",
        .lit_only_at_one = false,
        .lit_set = {1, 3},
        .normal_set = {2, 4},
        .token = 65,
        .needles = {3, 4},
        .shown = [](double host_value) { return limited(host_value / 1.30048, 6000.0); },
        .rounding = true,
    });
}

std::unique_ptr<ModuleRules> airtemp_rules() {
    return std::make_unique<DialRules>(DialSpec{
        .title = "WLM K80 Temp gauge",
        .named_var = "oat_on",
        .lit_only_at_one = true,
        .lit_set = {1, 3},
        .normal_set = {2, 4},
        .token = 350,
        .needles = {3, 4},
        .shown = [](double host_value) { return limited(host_value * 256.0, 60.0); },
        .rounding = false,
    });
}

}  // namespace fuzz
