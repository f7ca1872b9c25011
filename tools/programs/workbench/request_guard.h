// What the server refuses before any route sees a request: a request for a name that is not this server's
// (such as a name of another site that a rebinding resolver points at this machine, so that a page of that
// site could read and drive the workbench), what cpp-httplib lets through but HTTP/1.1 calls malformed, and a
// post from a page other than the workbench's own.
#pragma once

#include <httplib.h>

#include <string>
#include <string_view>
#include <vector>

namespace workbench {

// The names the server answers under: this machine's own names for the address it listens on, each with
// the port (without one only on port 80, as browsers write it there).
class ServedNames {
  public:
    // `listen` as --listen gave it.
    ServedNames(const std::string& listen, int port);
    // Whether a Host header's value, or the host and port of an Origin, names this server as reached at the
    // connection's local address `local`: localhost, 127.0.0.1, [::1], the listen address or `local` itself.
    bool names_us(std::string_view host, std::string_view local) const;
    // "127.0.0.1:8080 or localhost:8080", for messages.
    std::string said() const;

  private:
    std::vector<std::string> names_;  // lower case; IPv6 addresses in brackets
    std::string listen_;
    int port_;
};

struct Refusal {
    int status = 0;  // 400, 403 or 501; 0: the request may go on to its route
    std::string message;
};

Refusal refusal(const httplib::Request& request, const ServedNames& names);

}  // namespace workbench
