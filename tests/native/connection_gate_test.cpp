// The server's front door: requests framed within their bounds or refused before a serving thread sees them,
// and a port that one server holds refused to a second.
#include "connection_gate.h"

#include <gtest/gtest.h>

namespace {

using workbench::ConnectionGate;
using workbench::frame_request;
using workbench::Framing;
using workbench::GateLimits;

std::string lines(int count, const std::string& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line;
    return text;
}

TEST(ConnectionGate, RequestsAreFramedWithinTheirBoundsOrRefused) {
    const GateLimits limits;  // 16 KiB and 64 lines of head, 4096 bytes of body
    const std::string get = "GET /state HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n";
    const std::string post = "POST /light HTTP/1.1\r\nHost: 127.0.0.1:8080\r\n";
    struct Case {
        const char* what;
        std::string received;
        decltype(Framing::state) state;
        int status = 0;  // of a refusal
    };
    const Case cases[] = {
        {"a whole request", get + "\r\n", Framing::whole},
        {"a head not yet ended", get, Framing::incomplete},
        {"a head of 63 header lines", "GET / HTTP/1.1\r\n" + lines(63, "A: b\r\n") + "\r\n", Framing::whole},
        {"a head of 64 header lines", "GET / HTTP/1.1\r\n" + lines(64, "A: b\r\n") + "\r\n", Framing::refused,
         431},
        // A flood of headers is refused as soon as its lines pass the bound, not when it ends.
        {"a flood of headers still coming", "GET / HTTP/1.1\r\n" + lines(100, "A: b\r\n"), Framing::refused,
         431},
        {"a header line of 20000 bytes", get + "X: " + std::string(20000, 'a'), Framing::refused, 431},
        {"a body whole", post + "Content-Length: 11\r\n\r\nvalue=night", Framing::whole},
        {"a body still coming", post + "Content-Length: 11\r\n\r\nvalue", Framing::incomplete},
        {"a body of 4096 bytes", post + "Content-Length: 4096\r\n\r\n" + std::string(4096, 'a'),
         Framing::whole},
        // Told before the body comes, and before any 100 Continue.
        {"a body of 4097 bytes", post + "Content-Length: 4097\r\n\r\n", Framing::refused, 413},
        {"a body of a gigabyte behind Expect",
         post + "Expect: 100-continue\r\nContent-Length: 1000000000\r\n\r\n", Framing::refused, 413},
        {"a post without a length", post + "\r\n", Framing::refused, 411},
        {"a chunked body", post + "Transfer-Encoding: chunked\r\n\r\n", Framing::refused, 411},
        {"a gzip body", post + "Transfer-Encoding: gzip\r\nContent-Length: 3\r\n\r\n", Framing::refused, 501},
        {"two lengths", post + "Content-Length: 1\r\ncontent-length: 1\r\n\r\nv", Framing::refused, 400},
        {"a length of letters", post + "Content-Length: eleven\r\n\r\n", Framing::refused, 400},
        {"one range", get + "Range: bytes=0-99\r\n\r\n", Framing::whole},
        {"several ranges", get + "Range: bytes=0-1,0-1,0-1\r\n\r\n", Framing::refused, 416},
        {"an expectation not known", get + "Expect: miracles\r\n\r\n", Framing::refused, 417},
    };
    for (const Case& c : cases) {
        const Framing framing = frame_request(c.received, limits);
        EXPECT_EQ(framing.state, c.state) << c.what;
        EXPECT_EQ(framing.refusal.status, c.status) << c.what;
        EXPECT_EQ(framing.refusal.message.empty(), c.status == 0) << c.what;
    }
}

TEST(ConnectionGate, AWholeRequestIsCutFromWhatFollowsAndLosesItsExpectLine) {
    const GateLimits limits;
    const std::string first = "POST /light HTTP/1.1\r\nHost: h\r\nContent-Length: 11\r\n\r\nvalue=night";
    const std::string next = "GET /state HTTP/1.1\r\nHost: h\r\n\r\n";
    Framing framing = frame_request(first + next, limits);
    ASSERT_EQ(framing.state, Framing::whole);
    EXPECT_EQ(framing.length, first.size());
    EXPECT_EQ(framing.request, first);

    // The gate answers 100 Continue itself; the routes never see the Expect line.
    const std::string asking =
        "POST /light HTTP/1.1\r\nHost: h\r\nExpect: 100-Continue\r\nContent-Length: 11\r\n\r\n";
    framing = frame_request(asking, limits);
    EXPECT_EQ(framing.state, Framing::incomplete);
    EXPECT_TRUE(framing.wants_continue);
    framing = frame_request(asking + "value=night", limits);
    ASSERT_EQ(framing.state, Framing::whole);
    EXPECT_EQ(framing.request, first);
}

TEST(ConnectionGate, ASecondServerOnAPortInUseIsRefusedInOneLine) {
    ConnectionGate first, second;
    std::string error;
    const int port = first.bind("127.0.0.1", 0, error);
    ASSERT_GT(port, 0) << error;
    EXPECT_EQ(second.bind("127.0.0.1", port, error), -1);
    EXPECT_EQ(error, "port " + std::to_string(port) + " is in use; choose another with --port");
    // Nor may it listen on every address of the machine, which would take the first one's requests too.
    ConnectionGate third;
    EXPECT_EQ(third.bind("0.0.0.0", port, error), -1);
    EXPECT_EQ(error, "port " + std::to_string(port) + " is in use; choose another with --port");
    EXPECT_EQ(third.bind("no.such.host.invalid", 0, error), -1);
    EXPECT_TRUE(error.starts_with("cannot listen on no.such.host.invalid: ")) << error;
}

}  // namespace
