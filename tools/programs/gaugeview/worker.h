// `gaugeview worker PANEL_CONFIG --gauges DIR`: runs a whole panel for the workbench server, which starts it
// as a child and speaks to it over its standard input and output, one command a line. The server holds
// only pictures and words; every gauge runs here, so a gauge that brings this process down takes nothing
// else with it.
//
// The commands and records are those of tools/common/worker_protocol.h, which the server reads with the
// same header.
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace gaugeview {

int run_worker(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace gaugeview
