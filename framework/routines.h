// Gauge routines that only forward to the host, shared by every module.
#pragma once

#include "host_calls.h"

namespace gauge {

// Version 610: the routines a gauge does not specialise, acting on the root held in the gauge's cell.
// The cell is read at each call.
template <ElementHeader** root_cell>
void GAUGE_CALL forward_query() {
    host::query_elements(*root_cell);
}
template <ElementHeader** root_cell>
void GAUGE_CALL forward_initialize() {
    host::initialize_elements(*root_cell);
}
template <ElementHeader** root_cell>
void GAUGE_CALL forward_generate(std::uint32_t phase) {
    host::generate_elements(*root_cell, phase);
}
template <ElementHeader** root_cell>
void GAUGE_CALL forward_draw() {
    host::draw_elements(*root_cell);
}

// A version-610 header: the gauge's own install, update and kill routines, the forwarding ones for the rest.
template <ElementHeader** root_cell>
constexpr GaugeHeader header_610(const char* title, std::int32_t size_x_mm, InstallRoutine install,
                                 GaugeRoutine update, GaugeRoutine kill) {
    return {
        .version = HEADER_VERSION_610,
        .title = title,
        .element_list = root_cell,
        .query_routine = forward_query<root_cell>,
        .install_routine = install,
        .initialize_routine = forward_initialize<root_cell>,
        .update_routine = update,
        .generate_routine = forward_generate<root_cell>,
        .draw_routine = forward_draw<root_cell>,
        .kill_routine = kill,
        .size_x_mm = size_x_mm,
    };
}

// Version 700: one set of routines for every gauge of a module. Each acts on the tree of the module's
// first gauge (entry 0 of gauge_table), whichever header the host called it through.
template <auto* linkage>
ElementHeader* first_gauge_root() {
    return *linkage->gauge_table[0]->element_list;
}
template <auto* linkage>
void GAUGE_CALL shared_query() {
    host::query_elements(first_gauge_root<linkage>());
}
template <auto* linkage>
void GAUGE_CALL shared_install(ResourceHandle resource_handle) {
    host::install_elements(first_gauge_root<linkage>(), resource_handle);
}
template <auto* linkage>
void GAUGE_CALL shared_initialize() {
    host::initialize_elements(first_gauge_root<linkage>());
}
template <auto* linkage>
void GAUGE_CALL shared_update() {
    host::update_elements(first_gauge_root<linkage>());
}
template <auto* linkage>
void GAUGE_CALL shared_generate(std::uint32_t phase) {
    host::generate_elements(first_gauge_root<linkage>(), phase);
}
template <auto* linkage>
void GAUGE_CALL shared_draw() {
    host::draw_elements(first_gauge_root<linkage>());
}
template <auto* linkage>
void GAUGE_CALL shared_kill() {
    host::kill_elements(first_gauge_root<linkage>());
}

// The seven routine slots of a version-700 header, as designated initialisers cannot spread them.
template <auto* linkage>
constexpr GaugeHeader shared_routines_header(const char* title, ElementHeader** element_list,
                                             std::int32_t size_x_mm, const MouseRect* mouse_rects,
                                             ServiceCallback service_callback) {
    return {
        .version = HEADER_VERSION_700,
        .title = title,
        .element_list = element_list,
        .query_routine = shared_query<linkage>,
        .install_routine = shared_install<linkage>,
        .initialize_routine = shared_initialize<linkage>,
        .update_routine = shared_update<linkage>,
        .generate_routine = shared_generate<linkage>,
        .draw_routine = shared_draw<linkage>,
        .kill_routine = shared_kill<linkage>,
        .size_x_mm = size_x_mm,
        .mouse_rects = mouse_rects,
        .service_callback = service_callback,
    };
}

}  // namespace gauge
