// What the worker says in answer to a command (or at start): its record lines up to "done", read into
// plain values. The line format is tools/common/worker_protocol.h.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "worker_channel.h"

namespace workbench {

// A placed gauge as the worker announces it at start.
struct GaugePlace {
    int line = 0;  // of the panel configuration
    std::string window, module, title;
    int x = 0, y = 0, width = 0, height = 0;          // on the panel
    int background_width = 0, background_height = 0;  // clicks and hovers are given in these pixels
    int size_x_mm = 0;                                // its default width in the window's design units
};

// A gauge a module in the gauges folder offers, for the page's palette.
struct PaletteEntry {
    std::string module, title;
    int size_x_mm = 0;
    int width = 0, height = 0;  // its background's pixels
};

struct HoverAnswer {
    std::string cursor;
    std::uint32_t help_id = 0;
    int row = -1;  // of the gauge's mouse list; -1: no clickable area there
    std::string error;
};

struct WorkerPicture {
    int gauge = 0;
    int width = 0, height = 0;
    std::string rgba;  // top row first
    std::string png;   // filled in by the server before the picture is kept
};

struct KeySent {
    int gauge = 0;
    std::uint32_t event = 0, value = 0;
};

struct WorkerAnswer {
    std::optional<std::int64_t> tick;
    std::optional<bool> clicked;
    std::optional<bool> repeats;     // click: the area asks for its handler again while the button is held
    std::vector<std::string> shown;  // shown: expect lines of what the gauge shows, without "expect "
    std::optional<HoverAnswer> hover;
    std::optional<std::string> fail;
    std::vector<std::pair<std::string, std::string>> windows;  // id, title
    std::vector<GaugePlace> gauges;
    std::vector<PaletteEntry> palette;                             // at a start with --palette
    std::vector<std::pair<int, std::string>> errors;               // line, text
    std::vector<std::tuple<std::string, std::int32_t, int>> vars;  // name, value, registering gauge
    std::vector<std::pair<std::int32_t, int>> tokens;              // host variable, reading gauge
    std::vector<KeySent> keys;
    std::vector<std::pair<int, std::string>> sounds;   // gauge, path as the gauge named it
    std::vector<std::pair<int, std::string>> stopped;  // gauge, why
    std::vector<WorkerPicture> pictures;
};

// A gauge's picture is at most this many pixels wide and high: 64 MiB of pixels, far beyond any gauge.
inline constexpr int MAX_PICTURE_SIDE = 4096;

// Reads the records up to "done", each line within `timeout`. A line that breaks the protocol, or a picture
// whose size does not add up, is a WorkerLost, as is a worker that ends or falls silent.
WorkerAnswer read_answer(WorkerChannel& worker, std::chrono::milliseconds timeout);

}  // namespace workbench
