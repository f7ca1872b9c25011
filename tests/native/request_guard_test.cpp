// What the server refuses before a route sees it, as it stands: malformed framing, unknown transfer codings,
// and posts whose Origin is not the server's own address.
#include "request_guard.h"

#include <gtest/gtest.h>

namespace {

struct Case {
    const char* what;
    std::string method, version;
    httplib::Headers headers;
    int refused;  // 0: let through
};

TEST(RequestGuard, RequestsAreLetThroughOrRefusedAsTheyStand) {
    const std::string own = "127.0.0.1:8080";
    const Case cases[] = {
        {"a page's own request", "GET", "HTTP/1.1", {{"Host", own}}, 0},
        {"no Host in HTTP/1.1", "GET", "HTTP/1.1", {}, 400},
        {"no Host in HTTP/1.0", "GET", "HTTP/1.0", {}, 0},
        {"two Hosts", "GET", "HTTP/1.0", {{"Host", own}, {"Host", "example.com"}}, 400},
        {"a Content-Length", "POST", "HTTP/1.1", {{"Host", own}, {"Content-Length", "11"}}, 0},
        {"two Content-Lengths",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Content-Length", "1"}, {"Content-Length", "1"}},
         400},
        {"a Content-Length of letters", "GET", "HTTP/1.1", {{"Host", own}, {"Content-Length", "abc"}}, 400},
        {"a negative Content-Length", "GET", "HTTP/1.1", {{"Host", own}, {"Content-Length", "-5"}}, 400},
        {"an empty Content-Length", "GET", "HTTP/1.1", {{"Host", own}, {"Content-Length", ""}}, 400},
        {"a Content-Length of 13 digits",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Content-Length", "1000000000000"}},
         400},
        {"a chunked body", "POST", "HTTP/1.1", {{"Host", own}, {"Transfer-Encoding", "chunked"}}, 0},
        {"a gzip body", "POST", "HTTP/1.1", {{"Host", own}, {"Transfer-Encoding", "gzip"}}, 501},
        // Posts: the page's own Origin names the address it was loaded from, which is the Host.
        {"a post from the page", "POST", "HTTP/1.1", {{"Host", own}, {"Origin", "http://" + own}}, 0},
        {"a post from another site",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Origin", "http://example.com"}},
         403},
        {"a post from another port",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Origin", "http://127.0.0.1:8081"}},
         403},
        {"a post from an opaque origin", "POST", "HTTP/1.1", {{"Host", own}, {"Origin", "null"}}, 403},
        {"a post with an Origin and no Host", "POST", "HTTP/1.0", {{"Origin", "http://" + own}}, 403},
        // As it stands, and looser than it might be: the scheme is not compared, a post without Origin (a
        // command-line client) goes through, and so does a request other than a post from any Origin.
        {"a post from the https origin",
         "POST",
         "HTTP/1.1",
         {{"Host", own}, {"Origin", "https://" + own}},
         0},
        {"a post without Origin", "POST", "HTTP/1.1", {{"Host", own}}, 0},
        {"a read from another site", "GET", "HTTP/1.1", {{"Host", own}, {"Origin", "http://example.com"}}, 0},
        {"a post to another name of this machine",
         "POST",
         "HTTP/1.1",
         {{"Host", "localhost:8080"}, {"Origin", "http://localhost:8080"}},
         0},
    };
    for (const Case& c : cases) {
        httplib::Request request;
        request.method = c.method;
        request.version = c.version;
        request.headers = c.headers;
        EXPECT_EQ(workbench::refusal(request), c.refused) << c.what;
    }
}

}  // namespace
