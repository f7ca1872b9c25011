// The gauges' dial data: each module's bitmap ids, needle position and pivot, and calibration tables,
// straight from the headers the gauges are built from.
#pragma once

#include "artwork/dial_types.h"
#include "gauges/airspeed/dial.h"
#include "gauges/airtemp/dial.h"
#include "gauges/vertspeed/dial.h"
