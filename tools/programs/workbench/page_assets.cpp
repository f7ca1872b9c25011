/*
 * Lists the page's built-in files as URL path, content and content type, so the server can answer
 * each path from memory. Each file is a pair of extern symbols, a char array and its length, which
 * the language requires to be defined once somewhere in the program. page_assets wraps each pair
 * in a string_view, and with it the path it is served at and a UTF-8 content type. The table is
 * built on the first call and is then kept for the rest of the program.
 */
#include "page_assets.h"

#include <cstddef>

namespace workbench {
namespace page {
// The length comes separately from each array, so a file's content needs no terminating zero and
// may contain zero bytes.
extern const char index_html[], workbench_js[], workbench_css[];
extern const std::size_t index_html_size, workbench_js_size, workbench_css_size;
extern const char element_js[], units_js[], board_extras_js[], board_extras_css[];
extern const std::size_t element_js_size, units_js_size, board_extras_js_size, board_extras_css_size;
extern const char flight_js[], flight_css[];
extern const std::size_t flight_js_size, flight_css_size;
extern const char board_js[], editor_js[];
extern const std::size_t board_js_size, editor_js_size;
extern const char panel_files_js[];
extern const std::size_t panel_files_js_size;
}  // namespace page

// Twelve entries: the page at "/" and eleven scripts and style sheets; a path not in this table is
// not one of the page's files.
std::span<const PageAsset> page_assets() {
    // A function-local static is initialised once, thread-safely, on the first call, and lives
    // until the program ends, so the span returned stays valid for every caller.
    static const PageAsset assets[] = {
        {"/", {page::index_html, page::index_html_size}, "text/html; charset=utf-8"},
        {"/workbench.js", {page::workbench_js, page::workbench_js_size}, "text/javascript; charset=utf-8"},
        {"/workbench.css", {page::workbench_css, page::workbench_css_size}, "text/css; charset=utf-8"},
        {"/element.js", {page::element_js, page::element_js_size}, "text/javascript; charset=utf-8"},
        {"/units.js", {page::units_js, page::units_js_size}, "text/javascript; charset=utf-8"},
        {"/board_extras.js",
         {page::board_extras_js, page::board_extras_js_size},
         "text/javascript; charset=utf-8"},
        {"/board_extras.css",
         {page::board_extras_css, page::board_extras_css_size},
         "text/css; charset=utf-8"},
        {"/flight.js", {page::flight_js, page::flight_js_size}, "text/javascript; charset=utf-8"},
        {"/flight.css", {page::flight_css, page::flight_css_size}, "text/css; charset=utf-8"},
        {"/board.js", {page::board_js, page::board_js_size}, "text/javascript; charset=utf-8"},
        {"/editor.js", {page::editor_js, page::editor_js_size}, "text/javascript; charset=utf-8"},
        {"/panel_files.js",
         {page::panel_files_js, page::panel_files_js_size},
         "text/javascript; charset=utf-8"},
    };
    // The array becomes a span of all twelve entries.
    return assets;
}

}  // namespace workbench
