// The DME panel module: two DME indicators and their two audio switches, one gauge_table.
#pragma once

#include "framework/linkage.h"

// Entry 0 is "dme1": the shared routines of all four headers act on its tree.
GAUGE_EXPORT gauge::Linkage<4> Linkage;
