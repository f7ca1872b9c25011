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

class Panel;

// The records the worker writes at start, before any command (the panel's windows, gauges, errors, named
// variables and host variables read).
void write_panel_start(const Panel& panel, std::ostream& out);
// Carries out one command line and writes its records; false once the panel is to close. A command that
// cannot be carried out throws, with the text of the fail record.
bool run_panel_command(Panel& panel, const std::string& line, std::ostream& out);

int run_worker(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace gaugeview
