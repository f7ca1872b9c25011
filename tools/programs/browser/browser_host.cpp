// The workbench inside the page: the Workbench the server runs, with its clock driven by the page's timer
// (Workbench::turn()), its worker the panel in the page's own memory (in_process_worker.h), and the page's
// requests answered by the server's own routes (workbench_routes.h). The page's back end (page_backend.js)
// only carries requests, events and files across these C functions.
//
// The panel's files lie in the memory file system's panel folder; the Sound folder and the bitmaps are
// embedded in the program, and the gauges folder names the modules linked into it.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/loader/linked_module.h"
#include "in_process_worker.h"
#include "tools/programs/workbench/workbench.h"
#include "tools/programs/workbench/workbench_routes.h"

// The page carries the bitmaps inside it, in this folder of its memory file system.
const char* standin::linked_bitmaps_folder() {
    return "/bitmaps";
}

namespace {

namespace fs = std::filesystem;

const fs::path PANEL_FOLDER = "/panel";
// One empty MODULE.gau for each module linked in: what the page's palette and the state's gauges folder
// speak of.
const fs::path GAUGES_FOLDER = "/Gauges";
// The simulator's folder, where the gauges' Sound\... files are found.
const fs::path ROOT_FOLDER = "/";

std::unique_ptr<workbench::Workbench> bench;
std::uint64_t events_read = 0;  // the last event handed to the page

// What the last call that returns a size left for the page to read.
std::string bytes;
int status = 0;
std::string content_type;
std::string headers;  // "Name: value" lines

// A file name of the panel folder itself: no folder in it, not "." or "..".
bool plain_name(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A URL's part with its %XX escapes decoded, and '+' as a space where `plus_is_space` (form fields).
std::string decoded(std::string_view text, bool plus_is_space) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = hex_digit(text[i + 1]), low = hex_digit(text[i + 2]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        out += plus_is_space && text[i] == '+' ? ' ' : text[i];
    }
    return out;
}

// The fields of a query or of a form body (name=value&...), decoded, added in their order.
void add_fields(std::string_view text, std::vector<std::pair<std::string, std::string>>& params) {
    while (!text.empty()) {
        const std::size_t end = std::min(text.find('&'), text.size());
        const std::string_view field = text.substr(0, end);
        text.remove_prefix(std::min(end + 1, text.size()));
        if (field.empty()) continue;
        const std::size_t equals = std::min(field.find('='), field.size());
        params.emplace_back(decoded(field.substr(0, equals), true),
                            equals < field.size() ? decoded(field.substr(equals + 1), true) : "");
    }
}

void make_gauges_folder() {
    std::error_code error;
    fs::create_directories(GAUGES_FOLDER, error);
    for (const standin::LinkedModule& linked : standin::linked_modules())
        std::ofstream(GAUGES_FOLDER / (std::string(linked.name) + ".gau"), std::ios::app);
}

}  // namespace

extern "C" {

// Opens the panel folder's configuration `name` as the server opens the file it is started with: a new
// workbench on it (a new working copy, nothing to undo) whose worker starts at the first turn. Returns 0, or
// -1 when no such file is in the panel folder.
EMSCRIPTEN_KEEPALIVE int workbench_open(const char* name) {
    const fs::path config = PANEL_FOLDER / name;
    std::error_code error;
    if (!plain_name(name) || !fs::is_regular_file(config, error)) return -1;
    bench.reset();
    make_gauges_folder();
    workbench::Options options{.config_path = config.string(),
                               .gauges_dir = GAUGES_FOLDER.string(),
                               .root_dir = ROOT_FOLDER.string(),
                               .open_panel = true};
    bench =
        std::make_unique<workbench::Workbench>(std::move(options), browser::in_process_workers(), std::cout);
    events_read = 0;
    return 0;
}

// One pass of the workbench's clock; returns the milliseconds until the next is due (0: at once), or -1
// when no panel is open.
EMSCRIPTEN_KEEPALIVE int workbench_turn() {
    if (!bench) return -1;
    const auto wait = bench->turn();
    return static_cast<int>(std::min<long long>(wait.count(), 60000));
}

// The events published since the last call, as the server's event stream sends them ("id: N", "event:
// NAME", "data: JSON", a blank line). Returns their size in bytes (workbench_bytes()).
EMSCRIPTEN_KEEPALIVE std::size_t workbench_events() {
    bytes = bench ? bench->events_after(events_read, std::chrono::milliseconds(0)) : std::string();
    return bytes.size();
}

// Answers a request of the page: `path` as the URL has it (escapes and all), `query` without its '?', `body`
// a form's fields (name=value&...). Returns the answer's size; workbench_status(), workbench_content_type()
// and workbench_headers() say the rest.
EMSCRIPTEN_KEEPALIVE std::size_t workbench_request(const char* method, const char* path, const char* query,
                                                   const char* body) {
    workbench::Request request{.method = method, .path = decoded(path, false), .body = body};
    add_fields(query, request.params);
    add_fields(request.body, request.params);
    workbench::Answer answer;
    if (bench) {
        answer = workbench::answer(*bench, request);
    } else {
        answer = workbench::error_answer(503, "no panel is open");
    }
    status = answer.status;
    content_type = answer.content_type;
    headers.clear();
    for (const auto& [name, value] : answer.headers) headers += name + ": " + value + "\n";
    if (!answer.file.empty()) {
        // A file (a click sound) is read whole.
        std::ifstream file(answer.file, std::ios::binary);
        std::ostringstream read;
        read << file.rdbuf();
        bytes = std::move(read).str();
    } else {
        bytes = std::string(answer.text());
    }
    return bytes.size();
}

EMSCRIPTEN_KEEPALIVE int workbench_status() {
    return status;
}

EMSCRIPTEN_KEEPALIVE const char* workbench_content_type() {
    return content_type.c_str();
}

EMSCRIPTEN_KEEPALIVE const char* workbench_headers() {
    return headers.c_str();
}

// Empties the panel folder, before the files of another panel are written to it.
EMSCRIPTEN_KEEPALIVE void workbench_clear_panel() {
    std::error_code error;
    fs::remove_all(PANEL_FOLDER, error);
    fs::create_directories(PANEL_FOLDER, error);
}

// Writes a file of the panel folder, as another program would change it on disk. Returns 0, or -1 when the
// name is not a plain file name or the file cannot be written.
EMSCRIPTEN_KEEPALIVE int workbench_write_file(const char* name, const char* data, std::size_t size) {
    if (!plain_name(name)) return -1;
    std::error_code error;
    fs::create_directories(PANEL_FOLDER, error);
    // Written apart and renamed over the file, as an editor saves: the workbench never reads half of it.
    const fs::path file = PANEL_FOLDER / name,
                   written = PANEL_FOLDER / (std::string(".") + name + ".writing");
    {
        std::ofstream out(written, std::ios::binary | std::ios::trunc);
        out.write(data, static_cast<std::streamsize>(size));
        if (!out) return -1;
    }
    fs::rename(written, file, error);
    return error ? -1 : 0;
}

// Reads a file of the panel folder: its size (the bytes are in workbench_bytes()), or -1 when it is not
// there.
EMSCRIPTEN_KEEPALIVE long workbench_read_file(const char* name) {
    std::error_code error;
    const fs::path file = PANEL_FOLDER / name;
    if (!plain_name(name) || !fs::is_regular_file(file, error)) return -1;
    std::ifstream in(file, std::ios::binary);
    std::ostringstream read;
    read << in.rdbuf();
    bytes = std::move(read).str();
    return static_cast<long>(bytes.size());
}

// The bytes the last call that returned a size left.
EMSCRIPTEN_KEEPALIVE const char* workbench_bytes() {
    return bytes.data();
}

}  // extern "C"
