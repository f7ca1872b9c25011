// A readable listing of every record a module shows the host, as loaded: Linkage and ImportTable, each
// gauge's header, its elements in drawing order with every field, its calibration tables row by row, its
// failure lists and its mouse list. Pointers are shown as what they point at (an element, a table, a list,
// a function numbered in the order it first appears), never as addresses, so that the listing of a .gau and
// of the Linux build of the same sources are the same text where their records are. A reviewer reads it
// line by line against the gauge's tables; records_test compares it with gauges/<module>/records.golden.
#pragma once

#include <string>

#include "host/calls/host.h"
#include "host/loader/module.h"

namespace records {

// The listing of a module as loaded: connected to nothing yet. Version-610 gauges hand their mouse list to
// the host only at install, so the module is then started and each such gauge installed and killed once to
// list it.
std::string listing(standin::Host& host, standin::Module& module);

}  // namespace records
