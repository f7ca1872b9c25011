// gaugeview: shows a gauge without the simulator. Lists a module's gauges and bitmaps, renders one state of
// a gauge to PNG, or runs a scenario that renders a PNG per snapshot. The command is a thin wrapper around
// run_gaugeview, so that tests can run it in-process.
#pragma once

#include <ostream>
#include <string>
#include <vector>

namespace gaugeview {

// Exit statuses.
inline constexpr int EXIT_OK = 0;
inline constexpr int EXIT_FAILED = 1;  // the module, the gauge or a file let us down
inline constexpr int EXIT_USAGE = 2;   // the command line or the scenario is malformed

// Runs the command with its arguments (without the program name). Reports go to `out`; an error is one
// line on `err`, and the result is then non-zero.
int run_gaugeview(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The module the arguments name, for a message about the process that ran the command; "the module" when
// they name none.
std::string module_named(const std::vector<std::string>& args);

}  // namespace gaugeview
