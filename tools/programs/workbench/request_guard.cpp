#include "request_guard.h"

#include <string>

namespace workbench {

int refusal(const httplib::Request& request) {
    // No Host or two of them, two Content-Lengths or one that is no number.
    const std::size_t hosts = request.get_header_value_count("Host");
    const std::string length = request.get_header_value("Content-Length");
    if ((request.version == "HTTP/1.1" && hosts != 1) || hosts > 1 ||
        request.get_header_value_count("Content-Length") > 1 ||
        (request.has_header("Content-Length") &&
         (length.empty() || length.size() > 12 ||
          length.find_first_not_of("0123456789") != std::string::npos)))
        return 400;
    // The controls answer the page itself only: a form on another site that posts to this machine is
    // refused (browsers name the page a request comes from in Origin).
    if (request.method == "POST" && request.has_header("Origin")) {
        const std::string origin = request.get_header_value("Origin");
        const auto scheme = origin.find("://");
        if (scheme == std::string::npos || origin.substr(scheme + 3) != request.get_header_value("Host"))
            return 403;
    }
    if (request.has_header("Transfer-Encoding") && request.get_header_value("Transfer-Encoding") != "chunked")
        return 501;
    return 0;
}

}  // namespace workbench
