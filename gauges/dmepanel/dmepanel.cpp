// dmepanel.gau: two DME indicators and their audio switches, version-700 gauges that share one set of
// routines and each do their own work in a service callback.
#include "dmepanel.h"

#include "audio_switch.h"
#include "dme_indicator.h"

using namespace gauge;

constinit gauge::Linkage<4> Linkage = {
    .module_id = LINKAGE_MODULE_ID,
    .module_init = module_init,
    .module_deinit = module_deinit,
    .gauge_table = {&dmepanel::dme1.gauge_header.header, &dmepanel::dme2.gauge_header.header,
                    &dmepanel::dme1vol.gauge_header.header, &dmepanel::dme2vol.gauge_header.header, nullptr},
};
