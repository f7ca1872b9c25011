// `gaugeview worker PANEL_CONFIG --gauges DIR`: runs a whole panel for the workbench server, which starts it
// as a child and speaks to it over its standard input and output, one command a line. The server holds
// only pictures and words; every gauge runs here, so a gauge that brings this process down takes nothing
// else with it.
//
// Fields are separated by tabs. At start, and in answer to each command, the worker writes record lines
// and ends with a line "done":
//
//   at start   window ID TITLE                  a window of the panel
//              gauge I LINE WINDOW X Y W H BW BH MODULE TITLE
//                                               a placed gauge: its line, its place and size on the panel,
//                                               the size of its background, in which clicks are given
//              error LINE TEXT                  a line that cannot be used
//              var NAME VALUE I                 a named variable gauge I registered
//   update     tick N                           the tick counter after it stepped; then the update's records
//   click I X Y                                 a left click at a pixel of gauge I's background;
//              tick N                           the tick it came after (it shows from the next update on)
//              clicked 0|1                      whether a handler ran; then the click's records
//   hover I X Y
//              hover CURSOR HELP ROW            what the host shows there (ROW -1: no clickable area)
//   set TOKEN VALUE                             a host variable
//   var NAME VALUE                              a named variable
//   light day|night
//   quit                                        kills the gauges and ends
//
// Records of a step: token ID I (gauge I read host variable ID for the first time), key I EVENT VALUE,
// sound I PATH (a click sound played), stopped I TEXT (gauge I broke the host's rules and no longer runs),
// picture I W H BYTES followed by BYTES bytes of RGBA pixels, top row first (gauge I looks different).
// A command that cannot be carried out is answered "fail TEXT".
#pragma once

#include <istream>
#include <ostream>
#include <string>
#include <vector>

namespace gaugeview {

int run_worker(const std::vector<std::string>& args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace gaugeview
