// The weather radar, held to its model (gauges/weatherradar/model.h): the OFF button toggles the radar, the
// screen cover and the pushed-in button follow it (each icon drawn or hidden, nothing else changing, never
// both hidden once clicked), and the picture's vertical value stands still while off and steps down by a
// tenth an update while on, starting again from 610 before it reaches zero. The horizontal value stays 0.
#include "gauges/weatherradar/model.h"
#include "rules.h"

namespace fuzz {
namespace {

using Model = weatherradar::Model;

class RadarRules final : public ModuleRules {
  public:
    void after_step(const Step& step, Panel& panel) override {
        DrivenGauge* gauge = panel.find(Model::title);
        if (gauge == nullptr) return;
        if (step.gauge == gauge && step.row != nullptr && step.row_index == Model::power_row) radar_.click();
        if (step.gauge == gauge && step.event.kind == EventKind::update) check_update(*gauge);
        check_icons(*gauge, step);
    }

  private:
    void check_update(DrivenGauge& gauge) {
        const std::vector<double> shown = gauge.driver.shown(Model::weather_picture);
        require(shown.size() == 2, "the weather picture shows no pair of values", Model::title);
        require(shown[0] == Model::horizontal, "the weather picture moved sideways",
                "the horizontal value is " + describe_value(shown[0]));
        const double y = shown[1];
        require(y > 0.0 && y <= Model::scroll_start, "the weather picture left (0, 610]",
                "the vertical value is " + describe_value(y));
        const double before = radar_.scroll;
        const double expected = radar_.update();
        if (!radar_.off && expected > before) cover("radar: the picture started again from 610");
        cover(radar_.off ? "radar: the picture stood still while off" : "radar: the picture moved while on");
        // The module's arithmetic may round once more than the model's: the model follows what it shows.
        require(std::fabs(y - expected) < 1e-9, "the weather picture did not move as the radar's state says",
                std::string(radar_.off ? "off" : "on") + ": from " + describe_value(before) + " to " +
                    describe_value(y) + ", not " + describe_value(expected));
        radar_.scroll = y;
    }

    void check_icons(DrivenGauge& gauge, const Step& step) {
        const std::uint32_t cover = gauge.driver.element(Model::screen_cover).draw_flags;
        const std::uint32_t pressed = gauge.driver.element(Model::pressed_button).draw_flags;
        const std::string after = "after " + to_text(step.event);
        for (std::uint32_t flags : {cover, pressed})
            require(flags == Model::icon_shown || flags == Model::icon_hidden,
                    "a radar icon's flags are neither 0x2 nor 0x40000002", after);
        require((cover == Model::icon_shown) == radar_.cover_shown(),
                radar_.clicked ? "the screen cover does not follow the radar's state"
                               : "a radar icon was hidden before any click",
                after);
        require((pressed == Model::icon_shown) == radar_.pressed_button_shown(),
                radar_.clicked ? "the pressed OFF button does not follow the radar's state"
                               : "a radar icon was hidden before any click",
                after);
    }

    Model::Radar radar_;
};

}  // namespace

std::unique_ptr<ModuleRules> weatherradar_rules() {
    return std::make_unique<RadarRules>();
}

}  // namespace fuzz
