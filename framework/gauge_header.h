// The gauge header: what the host knows of one gauge, in its two versions.
#pragma once

#include "boundary.h"
#include "element.h"
#include "mouse_rect.h"

namespace gauge {

struct GaugeHeader;

using GaugeRoutine = void(GAUGE_CALL*)();
using InstallRoutine = void(GAUGE_CALL*)(ResourceHandle resource_handle);
using GenerateRoutine = void(GAUGE_CALL*)(std::uint32_t phase);
// Version 700: the gauge's own work, called with one of the SERVICE_* codes; service_data is never read.
using ServiceCallback = void(GAUGE_CALL*)(GaugeHeader* gauge, std::uint32_t service_code,
                                          std::uint32_t service_data);

enum ServiceCode : std::uint32_t {
    SERVICE_INSTALL = 2,  // once, before the gauge's mouse handlers can run
    SERVICE_UPDATE = 6,   // on every update
    SERVICE_KILL = 12,    // once, at the end
};

enum HeaderVersion : std::int32_t {
    HEADER_VERSION_610 = 610,
    HEADER_VERSION_700 = 700,
};

#pragma pack(push, 4)
// The version-610 header, and the first 88 bytes of a version-700 one.
struct GaugeHeader {
    std::int32_t version;          // HeaderVersion
    const char* title;             // the name the panel configuration places the gauge by
    ElementHeader** element_list;  // a cell holding the root element; never changed
    GaugeRoutine query_routine;
    InstallRoutine install_routine;
    GaugeRoutine initialize_routine;
    GaugeRoutine update_routine;
    GenerateRoutine generate_routine;
    GaugeRoutine draw_routine;
    GaugeRoutine kill_routine;
    std::uint32_t reserved;            // 0
    std::int32_t size_x_mm;            // default width in millimetres
    std::uint32_t zero_words[8];       // 0
    const MouseRect* mouse_rects;      // version 700: the gauge's list; 610: null
    ServiceCallback service_callback;  // version 700: the gauge's own work; 610: null
};

// Version 700 adds eight zero words after the common part.
struct GaugeHeader700 {
    GaugeHeader header;
    std::uint32_t extension[8];  // 0
};
#pragma pack(pop)
static_assert(sizeof(GaugeHeader) == 88);
static_assert(sizeof(GaugeHeader700) == 120);
static_assert(offsetof(GaugeHeader, version) == 0);
static_assert(offsetof(GaugeHeader, title) == 4);
static_assert(offsetof(GaugeHeader, element_list) == 8);
static_assert(offsetof(GaugeHeader, query_routine) == 12);
static_assert(offsetof(GaugeHeader, install_routine) == 16);
static_assert(offsetof(GaugeHeader, initialize_routine) == 20);
static_assert(offsetof(GaugeHeader, update_routine) == 24);
static_assert(offsetof(GaugeHeader, generate_routine) == 28);
static_assert(offsetof(GaugeHeader, draw_routine) == 32);
static_assert(offsetof(GaugeHeader, kill_routine) == 36);
static_assert(offsetof(GaugeHeader, reserved) == 40);
static_assert(offsetof(GaugeHeader, size_x_mm) == 44);
static_assert(offsetof(GaugeHeader, zero_words) == 48);
static_assert(offsetof(GaugeHeader, mouse_rects) == 80);
static_assert(offsetof(GaugeHeader, service_callback) == 84);
static_assert(offsetof(GaugeHeader700, extension) == 88);

}  // namespace gauge
