#include "request_guard.h"

#include <algorithm>

namespace workbench {
namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// An address as a Host header writes it: IPv6 addresses in brackets.
std::string host_form(std::string_view address) {
    const std::string name = lower(address);
    return name.find(':') != std::string::npos && !name.starts_with("[") ? std::string("[") + name + "]"
                                                                         : name;
}

// A text from a request as a message quotes it: short.
std::string quote_of(std::string_view text) {
    std::string quote = "\"";
    quote.append(text.substr(0, 80)).append(text.size() > 80 ? "…" : "").append("\"");
    return quote;
}

}  // namespace

ServedNames::ServedNames(const std::string& listen, int port)
    : names_{"localhost", "127.0.0.1", "[::1]", host_form(listen)}, listen_(host_form(listen)), port_(port) {}

bool ServedNames::names_us(std::string_view host, std::string_view local) const {
    const std::string text = lower(host);
    std::string name, port;
    if (text.starts_with("[")) {
        const std::size_t close = text.find(']');
        if (close == std::string::npos) return false;
        name = text.substr(0, close + 1);
        port = text.substr(close + 1);
    } else {
        const std::size_t colon = text.find(':');
        name = text.substr(0, colon);
        port = colon == std::string::npos ? "" : text.substr(colon);
    }
    if (port.empty() ? port_ != 80 : port != std::string(":") + std::to_string(port_)) return false;
    return std::find(names_.begin(), names_.end(), name) != names_.end() ||
           (!local.empty() && name == host_form(local));
}

std::string ServedNames::said() const {
    const std::string port = std::string(":") + std::to_string(port_);
    std::string said = listen_ == "localhost" ? std::string("127.0.0.1") : listen_;
    said.append(port).append(" or localhost").append(port);
    return said;
}

Refusal refusal(const httplib::Request& request, const ServedNames& names) {
    const std::size_t hosts = request.get_header_value_count("Host");
    if (hosts == 0) return {400, "the request names no Host"};
    if (hosts > 1) return {400, "the request names more than one Host"};
    const std::string length = request.get_header_value("Content-Length");
    if (request.get_header_value_count("Content-Length") > 1 ||
        (request.has_header("Content-Length") &&
         (length.empty() || length.size() > 12 ||
          length.find_first_not_of("0123456789") != std::string::npos)))
        return {400, "the request's Content-Length is not one number of bytes"};
    // A page of another site reaches this machine under a name of its own: its requests name that.
    const std::string host = request.get_header_value("Host");
    if (!names.names_us(host, request.local_addr))
        return {403, "this server answers requests for " + names.said() + " only, not for " + quote_of(host)};
    // The controls answer the workbench's own page only: a form or script of another page that posts to this
    // machine is refused (browsers name the page a post comes from in Origin). A post without Origin comes
    // from a program, not from a page.
    if (request.method == "POST" && request.has_header("Origin")) {
        const std::string origin = request.get_header_value("Origin");
        if (!origin.starts_with("http://") || !names.names_us(origin.substr(7), request.local_addr))
            return {403, "the workbench takes posts from its own page only, not from " + quote_of(origin)};
    }
    if (request.has_header("Transfer-Encoding") && request.get_header_value("Transfer-Encoding") != "chunked")
        return {501, "the transfer coding " + quote_of(request.get_header_value("Transfer-Encoding")) +
                         " is not understood"};
    return {};
}

}  // namespace workbench
