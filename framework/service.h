// The service callback of a version-700 gauge: three codes do work, every other code does nothing.
#pragma once

#include "gauge_header.h"

namespace gauge {

using ServiceStep = void (*)(GaugeHeader& gauge);

// service_data is never read: nothing the host passes there means anything to our gauges.
template <ServiceStep on_install, ServiceStep on_update, ServiceStep on_kill>
void GAUGE_CALL service_callback(GaugeHeader* gauge, std::uint32_t service_code, std::uint32_t) {
    switch (service_code) {
        case SERVICE_INSTALL:
            on_install(*gauge);
            break;
        case SERVICE_UPDATE:
            on_update(*gauge);
            break;
        case SERVICE_KILL:
            on_kill(*gauge);
            break;
        default:
            break;
    }
}

}  // namespace gauge
