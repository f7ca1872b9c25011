// Helpers for the rules of the modules the tester knows (rules_*.cpp), and one maker per module.
#pragma once

#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/element.h"
#include "panel.h"

namespace fuzz {

inline void require(bool holds, const char* rule, const std::string& detail) {
    if (!holds) throw Violation(rule, detail);
}

inline bool is_hidden(const gauge::ElementHeader& element) {
    return (element.draw_flags & gauge::DRAW_HIDDEN) != 0;
}

// Equal, or both not a number.
inline bool same_value(double a, double b) {
    return a == b || (std::isnan(a) && std::isnan(b));
}

// Equal but for the last bits: the modules' floating point may round once more than the tester's.
inline bool close_value(double a, double b) {
    return same_value(a, b) || std::fabs(a - b) <= 4 * std::fabs(b) * 2.2204460492503131e-16;
}

std::string describe_value(double value);

// The DRAW_HIDDEN bits of a gauge's elements in drawing order: the rules compare them between steps, since
// only a gauge's update (or, for the radar, its button) may change them.
std::vector<bool> hidden_bits(DrivenGauge& gauge);

// The whole part of a host value as a 32-bit integer, where it has one.
inline std::optional<std::int32_t> whole_part(double value) {
    if (!(value > -2147483649.0 && value < 2147483648.0)) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::unique_ptr<ModuleRules> airspeed_rules();
std::unique_ptr<ModuleRules> vertspeed_rules();
std::unique_ptr<ModuleRules> airtemp_rules();
std::unique_ptr<ModuleRules> weatherradar_rules();
std::unique_ptr<ModuleRules> dmepanel_rules();

}  // namespace fuzz
