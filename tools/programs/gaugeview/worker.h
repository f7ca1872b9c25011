// `gaugeview worker PANEL_CONFIG --gauges DIR`: runs a whole panel for the workbench server, which starts it
// as a child and speaks to it over its standard input and output, one command a line. The server holds
// only pictures and words; every gauge runs here, so a gauge that brings this process down takes nothing
// else with it.
//
// The commands and records are those of tools/common/worker_protocol.h, which the server reads with the
// same header.
#pragma once

#include <filesystem>
#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace gaugeview {

class Panel;

// The palette records, before the panel's: every gauge the modules of `gauges_dir` offer (gauge_palette()).
void write_palette(const std::filesystem::path& gauges_dir, std::ostream& out);
// The records the worker writes at start, before any command (the panel's windows, gauges, errors, named
// variables and host variables read).
void write_panel_start(const Panel& panel, std::ostream& out);
// Carries out one command line and writes its records, then the done record; a command that cannot be
// carried out writes a fail record with why, and the panel goes on. False once the panel is to close.
bool answer_panel_command(Panel& panel, const std::string& line, std::ostream& out);

int run_worker(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace gaugeview
