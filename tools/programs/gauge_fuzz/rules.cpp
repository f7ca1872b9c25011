/*
 * Forwards value descriptions to value_text, collects one hidden bit per element in the driver's
 * element order, and picks the rules of each known module by its exact name.
 */
#include "rules.h"

#include "events.h"

namespace fuzz {

std::string describe_value(double value) {
    return value_text(value);
}

std::vector<bool> hidden_bits(DrivenGauge& gauge) {
    std::vector<bool> bits;
    for (const gauge::ElementHeader* element : gauge.driver.elements()) bits.push_back(is_hidden(*element));
    return bits;
}

std::unique_ptr<ModuleRules> rules_for_module(const std::string& name) {
    if (name == "airspeed") return airspeed_rules();
    if (name == "vertspeed") return vertspeed_rules();
    if (name == "airtemp") return airtemp_rules();
    if (name == "weatherradar") return weatherradar_rules();
    if (name == "dmepanel") return dmepanel_rules();
    // Any other name gets no rules, so the caller receives nullptr.
    return nullptr;
}

}  // namespace fuzz
