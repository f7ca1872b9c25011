// The weather radar: the OFF button toggles the radar, the screen cover and the pressed button follow it
// (each icon's flags 0x2 or 0x40000002, never hidden together once clicked), and the picture's vertical
// value stands still while off and steps down by 0.1 per update while on, wrapping to 610 once it reaches
// zero: always in (0, 610]. The horizontal value names no host variable and stays 0.
#include "rules.h"

namespace fuzz {
namespace {

constexpr const char* TITLE = "Harlan RDR-40 Weather Radar";
constexpr std::size_t WEATHER_PICTURE = 1;
constexpr std::size_t SCREEN_COVER = 2;
constexpr std::size_t PRESSED_BUTTON = 3;
constexpr std::size_t POWER_ROW = 1;
constexpr double SCROLL_START = 610.0;

class RadarRules final : public ModuleRules {
  public:
    void after_step(const Step& step, Panel& panel) override {
        DrivenGauge* gauge = panel.find(TITLE);
        if (gauge == nullptr) return;
        if (step.gauge == gauge && step.row != nullptr && step.row_index == POWER_ROW) {
            radar_off_ = !radar_off_;
            clicked_ = true;
        }
        if (step.gauge == gauge && step.event.kind == EventKind::update) check_update(*gauge);
        check_icons(*gauge, step);
    }

  private:
    void check_update(DrivenGauge& gauge) {
        const std::vector<double> shown = gauge.driver.shown(WEATHER_PICTURE);
        require(shown.size() == 2, "the weather picture shows no pair of values", TITLE);
        require(shown[0] == 0.0, "the weather picture moved sideways",
                "the horizontal value is " + describe_value(shown[0]));
        const double y = shown[1];
        require(y > 0.0 && y <= SCROLL_START, "the weather picture left (0, 610]",
                "the vertical value is " + describe_value(y));
        double expected = scroll_offset_;
        if (!radar_off_) {
            expected -= 0.1;
            if (expected <= 0.0) {
                expected = SCROLL_START;
                cover("radar: the picture started again from 610");
            }
        }
        cover(radar_off_ ? "radar: the picture stood still while off" : "radar: the picture moved while on");
        require(std::fabs(y - expected) < 1e-9, "the weather picture did not move as the radar's state says",
                std::string(radar_off_ ? "off" : "on") + ": from " + describe_value(scroll_offset_) + " to " +
                    describe_value(y) + ", not " + describe_value(expected));
        scroll_offset_ = y;
    }

    void check_icons(DrivenGauge& gauge, const Step& step) {
        const std::uint32_t cover = gauge.driver.element(SCREEN_COVER).draw_flags;
        const std::uint32_t pressed = gauge.driver.element(PRESSED_BUTTON).draw_flags;
        const std::string after = "after " + to_text(step.event);
        for (std::uint32_t flags : {cover, pressed})
            require(flags == 0x2 || flags == 0x40000002,
                    "a radar icon's flags are neither 0x2 nor 0x40000002", after);
        if (!clicked_) {
            require(cover == 0x2 && pressed == 0x2, "a radar icon was hidden before any click", after);
            return;
        }
        require(((cover & gauge::DRAW_HIDDEN) != 0) == !radar_off_,
                "the screen cover does not follow the radar's state", after);
        require(((pressed & gauge::DRAW_HIDDEN) != 0) == radar_off_,
                "the pressed OFF button does not follow the radar's state", after);
    }

    bool radar_off_ = true;
    bool clicked_ = false;
    double scroll_offset_ = SCROLL_START;
};

}  // namespace

std::unique_ptr<ModuleRules> weatherradar_rules() {
    return std::make_unique<RadarRules>();
}

}  // namespace fuzz
