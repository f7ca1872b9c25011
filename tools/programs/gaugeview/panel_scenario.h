// `gaugeview panel PANEL_CONFIG --gauges DIR --scenario FILE`: runs a scenario against a whole panel, every
// gauge the configuration places running together as the simulator runs them (panel.h), as the workbench
// records one. Its lines are a gauge's scenario's, and `gauge N` chooses the gauge (by its place among the
// panel's gauges, from 0) that the click and expect lines after it are for. An expect line that fails is
// said with its line; the scenario runs to its end, then gaugeview exits 1.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace gaugeview {

// `args` start with the command's word, "panel".
int run_panel_scenario(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace gaugeview
