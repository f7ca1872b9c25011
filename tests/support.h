// Where the tests find the modules, and how they load one: every behaviour test runs against each binary
// a module is built as.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/calls/host.h"
#include "host/loader/module.h"

namespace support {

inline std::string module_so(const std::string& module) {
    return std::string(GAUGE_MODULE_DIR) + "/" + module + ".so";
}
inline std::string module_gau(const std::string& module) {
    return std::string(GAUGE_GAU_DIR) + "/" + module + ".gau";
}
inline std::string artwork_dir(const std::string& module) {
    return std::string(GAUGE_ARTWORK_DIR) + "/" + module;
}
inline std::string fixture_so(const std::string& fixture) {
    return std::string(GAUGE_FIXTURE_DIR) + "/" + fixture + ".so";
}
inline std::string fixture_bitmaps() {
    return std::string(GAUGE_SOURCE_DIR) + "/tests/fixtures/bitmaps";
}
// The folder the build made as the simulator's: Sound/K80tinytog.wav, the click the DME panel plays.
inline std::string simulator_folder() {
    const std::string sound = GAUGE_SOUND_DIR;
    return sound.substr(0, sound.find_last_of('/'));
}

// A pointer as the 32-bit word the host's call log records.
inline std::uint32_t address(const void* pointer) {
    return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
}

// The forms a module ships or is tested in.
enum class Binary { shared_object, gau };

inline std::string binary_name(Binary binary) {
    return binary == Binary::gau ? "gau" : "so";
}
inline void PrintTo(Binary binary, std::ostream* out) {
    *out << binary_name(binary);
}

inline std::vector<Binary> module_binaries() {
    return {Binary::shared_object, Binary::gau};
}

// A fresh instance of the module, not yet connected to the host.
inline std::unique_ptr<standin::ModuleImage> open_module(const std::string& module, Binary binary) {
    if (binary == Binary::gau) return standin::open_gau(module_gau(module));
    return standin::open_shared_object(module_so(module), artwork_dir(module));
}

// A fresh instance as the host loads it: entry point for process attach, host_table written, init called.
inline std::unique_ptr<standin::Module> load_module(standin::Host& host, const std::string& module,
                                                    Binary binary) {
    auto loaded = std::make_unique<standin::Module>(host, open_module(module, binary));
    loaded->start();
    return loaded;
}

// Draws the gauge and gives the drawing-order index of each element drawn.
inline std::vector<std::size_t> drawn_indices(standin::Gauge& gauge) {
    std::vector<std::size_t> indices;
    const auto order = gauge.elements();
    for (gauge::ElementHeader* element : gauge.draw())
        indices.push_back(std::find(order.begin(), order.end(), element) - order.begin());
    return indices;
}

inline std::unique_ptr<standin::Module> load_fixture(standin::Host& host, const std::string& fixture) {
    return standin::Module::load(host, fixture_so(fixture), fixture_bitmaps());
}

}  // namespace support
