// What the server refuses before a route sees it: a request for a name that is not the server's own (a
// rebinding name among them), malformed framing, unknown transfer codings, and posts from a page other than
// the workbench's.
#include "request_guard.h"

#include <gtest/gtest.h>

namespace {

using workbench::ServedNames;

// One request to judge. refused is the status expected, and local is the address the connection
// arrived at, which decides the name in the wildcard cases of the next test.
struct Case {
    const char* what;
    std::string method, version;
    httplib::Headers headers;
    int refused;                      // 0: let through
    std::string local = "127.0.0.1";  // the address the connection came to
};

TEST(RequestGuard, OnlyRequestsForTheServersOwnNamesAndPostsFromItsOwnPageGoThrough) {
    const ServedNames names("127.0.0.1", 8080);
    const std::string own = "127.0.0.1:8080";
    const Case cases[] = {
        {"a page's own request", "GET", "HTTP/1.1", {{"Host", own}}, 0},
        {"the page loaded as localhost", "GET", "HTTP/1.1", {{"Host", "LocalHost:8080"}}, 0},
        {"no Host in HTTP/1.1", "GET", "HTTP/1.1", {}, 400},
        {"no Host in HTTP/1.0", "GET", "HTTP/1.0", {}, 400},
        {"two Hosts", "GET", "HTTP/1.0", {{"Host", own}, {"Host", "example.com"}}, 400},
        // A page of another site whose name a rebinding resolver points at 127.0.0.1 reads nothing.
        {"a rebinding name", "GET", "HTTP/1.1", {{"Host", "rebind.example:8080"}}, 403},
        {"a rebinding name posting as itself",
         "POST",
         "HTTP/1.1",
         {{"Host", "rebind.example:8080"}, {"Origin", "http://rebind.example:8080"}},
         403},
        {"another port", "GET", "HTTP/1.1", {{"Host", "127.0.0.1:8081"}}, 403},
        {"no port", "GET", "HTTP/1.1", {{"Host", "127.0.0.1"}}, 403},
        {"another address of this machine", "GET", "HTTP/1.1", {{"Host", "127.0.0.2:8080"}}, 403},
        {"a port with letters after it", "GET", "HTTP/1.1", {{"Host", "127.0.0.1:8080x"}}, 403},
        {"a Content-Length", "POST", "HTTP/1.1", {{"Host", own}, {"Content-Length", "11"}}, 0},
        {"two Content-Lengths",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Content-Length", "1"}, {"Content-Length", "1"}},
         400},
        {"a Content-Length of letters", "GET", "HTTP/1.1", {{"Host", own}, {"Content-Length", "abc"}}, 400},
        {"a negative Content-Length", "GET", "HTTP/1.1", {{"Host", own}, {"Content-Length", "-5"}}, 400},
        {"a Content-Length of 13 digits",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Content-Length", "1000000000000"}},
         400},
        {"a gzip body", "POST", "HTTP/1.1", {{"Host", own}, {"Transfer-Encoding", "gzip"}}, 501},
        // Posts: the page's own Origin is one of the server's names.
        {"a post from the page", "POST", "HTTP/1.1", {{"Host", own}, {"Origin", "http://" + own}}, 0},
        {"a post from the page as localhost",
         "POST",
         "HTTP/1.1",
         {{"Host", "localhost:8080"}, {"Origin", "http://localhost:8080"}},
         0},
        {"a post without Origin, from a program", "POST", "HTTP/1.1", {{"Host", own}}, 0},
        {"a post from another site",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Origin", "http://example.com"}},
         403},
        {"a post from a rebinding name to the right Host",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Origin", "http://rebind.example:8080"}},
         403},
        {"a post from another port",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Origin", "http://127.0.0.1:8081"}},
         403},
        {"a post from the https origin",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Origin", "https://" + own}},
         403},
        {"a post from an opaque origin", "POST", "HTTP/1.1", {{"Host", own}, {"Origin", "null"}}, 403},
        {"a read from another site", "GET", "HTTP/1.1", {{"Host", own}, {"Origin", "http://example.com"}}, 0},
    };
    // The request is given just the method, version, headers and local address that the cases
    // vary.
    for (const Case& c : cases) {
        httplib::Request request;
        request.method = c.method;
        request.version = c.version;
        request.headers = c.headers;
        request.local_addr = c.local;
        // A status of 0 lets the request through with an empty message, and every refusal carries
        // a message.
        const auto refused = workbench::refusal(request, names);
        EXPECT_EQ(refused.status, c.refused) << c.what;
        EXPECT_EQ(refused.message.empty(), c.refused == 0) << c.what;
    }
}

// names_us decides from the Host header and the address the connection came to.
TEST(RequestGuard, TheNamesFollowTheAddressListenedOnAndThePort) {
    struct Names {
        std::string listen;
        int port;
        std::string host, local;
        bool ours;
    };
    // An IPv6 address counts when it is bracketed, so an unbracketed ::1:8080 or a bracket left
    // open is refused. Listening on localhost accepts that name. On a wildcard, another network
    // address or a host name such as fileserver is refused.
    const Names cases[] = {
        {"127.0.0.1", 8080, "localhost:8080", "127.0.0.1", true},
        {"::1", 8080, "[::1]:8080", "::1", true},
        {"::1", 8080, "::1:8080", "::1", false},
        {"localhost", 8080, "localhost:8080", "127.0.0.1", true},
        // Listening on every address: the address a connection came to is its name.
        {"0.0.0.0", 8080, "192.168.1.5:8080", "192.168.1.5", true},
        {"0.0.0.0", 8080, "192.168.1.6:8080", "192.168.1.5", false},
        {"0.0.0.0", 8080, "fileserver:8080", "192.168.1.5", false},
        {"::", 8080, "[fe80::1]:8080", "fe80::1", true},
        // Browsers leave out port 80.
        {"127.0.0.1", 80, "127.0.0.1", "127.0.0.1", true},
        {"127.0.0.1", 80, "127.0.0.1:80", "127.0.0.1", true},
        {"127.0.0.1", 8080, "[127.0.0.1:8080", "127.0.0.1", false},
    };
    for (const Names& c : cases)
        EXPECT_EQ(ServedNames(c.listen, c.port).names_us(c.host, c.local), c.ours)
            << c.host << " listening on " << c.listen << " port " << c.port;
    // The refusal names what the server answers to, and the name it was asked for.
    httplib::Request request;
    request.method = "GET";
    request.version = "HTTP/1.1";
    // A GET with no Origin, so the Host alone decides, and the message quotes it as given.
    request.headers = {{"Host", "rebind.example:8080"}};
    EXPECT_EQ(workbench::refusal(request, ServedNames("127.0.0.1", 8080)).message,
              "this server answers requests for 127.0.0.1:8080 or localhost:8080 only, not for "
              "\"rebind.example:8080\"");
}

}  // namespace
