// How the server finds and runs its worker, `gaugeview worker`. The commands users run by name sit side by
// side (build/bin after tools/build): gaugeview-server finds gaugeview beside itself. That gaugeview is a
// script that runs the i386 program directly or under qemu-i386, whichever this machine needs; the i386
// program itself, as `gaugeview serve` or a test names it with --worker, is run under the emulator here.
#pragma once

#include <string>
#include <vector>

namespace workbench {

// The path of the program `name` in the folder of the running program; empty when that folder is unknown.
std::string beside_this_program(const std::string& name);

// The command that runs `program`: an i386 program runs under the emulator where the machine cannot run
// i386 programs itself (qemu-i386 -L /; GAUGEVIEW_EMULATOR names another, empty for none); any other
// program, such as the gaugeview script, runs as it is.
std::vector<std::string> worker_command(const std::string& program);

}  // namespace workbench
