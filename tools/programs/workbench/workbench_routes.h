// The workbench's routes as one plain function: the page's request in, the answer out. The web server hands
// it what it read from a connection and writes back what it returns; the page's back end in the browser calls
// it directly. It knows no transport: no sockets, no threads, no HTTP library; each call answers at once
// from the Workbench. What belongs to a transport stays with it: the server's guard on names and origins,
// the page's own files and the event stream.
//
// A malformed or out-of-range parameter is answered 400 before the Workbench is asked anything; a request
// the panel cannot carry out now, 409; a path that names nothing, 404. Errors are JSON: {"error": "why"}.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "workbench.h"

namespace workbench {

// A request of the page, as its transport read it.
struct Request {
    std::string method;  // "GET" or "POST"; "HEAD" is answered as "GET"
    std::string path;    // decoded, without the query: "/picture/0", "/Sound/K80tinytog.wav"
    // The query's parameters, then a form body's, decoded, in the order they came. A name given more than
    // once counts with its first value.
    std::vector<std::pair<std::string, std::string>> params;
    std::string body;  // as sent; a form body's parameters are in params already

    // The first value given for `name`, or null.
    const std::string* param(std::string_view name) const;
};

// The answer to send back.
struct Answer {
    int status = 200;
    std::string content_type;  // "application/json", "image/png", "audio/wav", ...
    // The answer's bytes, shared: a picture goes out as the workbench keeps it, not as a copy. Null only
    // when the answer is a file.
    std::shared_ptr<const std::string> body;
    // Headers beyond the content type and length, in the order to send them: Cache-Control on every
    // answer, X-Picture-Version on a picture, Content-Disposition on a download.
    std::vector<std::pair<std::string, std::string>> headers;
    // A file on the disk whose bytes are the answer (a click sound), of file_size bytes when it was looked
    // at: the server sends it a chunk at a time, the browser reads it whole. Empty for any other answer.
    std::filesystem::path file;
    std::uintmax_t file_size = 0;

    // The bytes in body, or none.
    std::string_view text() const;
    // The first value of the header `name` (as written here, case and all), or null.
    const std::string* header(std::string_view name) const;
};

// A refusal as every route and transport writes it: {"error": why} as JSON, with this status.
Answer error_answer(int status, const std::string& why);

// Answers every route the Workbench serves: /state, /picture/N, /background/N, /hover, /shown,
// /recording.scenario and the click sounds by GET; the controls, the clock, states, recordings and the
// editing by POST.
Answer answer(Workbench& workbench, const Request& request);

}  // namespace workbench
