// The records a module shows the host, as built, and which of their bits anyone may change afterwards. The
// host writes only its own words and the `value` of each ModuleVar; gauge code writes `value` in its
// callbacks and the DRAW_HIDDEN bit of its own elements. Everything else stays as the module was built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/gauge_header.h"

namespace fuzz {

class RecordSnapshot {
  public:
    // Takes the gauge's header, title, root cell, every element of its tree with the arrays, failure lists
    // and calibration tables they point to, and a version-700 header's mouse list.
    void add_gauge(const gauge::GaugeHeader* header);
    // A mouse list handed to the host (version 610), once the host has it.
    void add_mouse_list(const gauge::MouseRect* list, const std::string& whose);
    // Linkage with its gauge table, and ImportTable, whose host_table word is the host's.
    void add_module(const void* linkage, std::size_t gauges, const void* import_table);

    // What differs from the records as built beyond the bits that may change, as a sentence naming the
    // record, the byte and the values; empty when nothing does.
    std::string first_difference() const;

    // The records as they are now, every bit compared: for steps that must change nothing at all.
    RecordSnapshot exact_copy() const;

  private:
    struct Region {
        const std::byte* address;
        std::vector<std::byte> original;
        std::vector<std::uint8_t> compared;  // per byte, the bits that must keep their value
        std::string name;
    };
    Region& add(const void* address, std::size_t size, std::string name);
    void add_element(const gauge::ElementHeader* element, bool version_700, const std::string& gauge_name,
                     std::size_t index);

    std::vector<Region> regions_;
};

}  // namespace fuzz
