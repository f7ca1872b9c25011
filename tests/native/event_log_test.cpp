// The page's event stream: what is kept, and where a page that reconnects goes on.
#include "event_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

namespace {

using workbench::EventLog;
using namespace std::chrono_literals;

// The numbers of the events in a stream's text, in order.
std::vector<std::uint64_t> ids(const std::string& text) {
    std::vector<std::uint64_t> found;
    const std::regex id("^id: (\\d+)$", std::regex::multiline);
    for (auto match = std::sregex_iterator(text.begin(), text.end(), id); match != std::sregex_iterator();
         ++match)
        found.push_back(std::stoull((*match)[1]));
    return found;
}

void publish(EventLog& log, int count, const std::string& data = "{}") {
    for (int i = 0; i < count; ++i) log.publish("frame", data);
}

TEST(EventLog, AnEventIsSentAsTheStreamFormatWantsIt) {
    EventLog log;
    EXPECT_EQ(log.publish("state", R"({"state":2})"), 1u);
    std::uint64_t after = 0;
    const auto read = log.read(after, 0ms);
    EXPECT_EQ(read.text, "id: 1\nevent: state\ndata: {\"state\":2}\n\n");
    EXPECT_FALSE(read.missed);
    EXPECT_EQ(after, 1u);
}

TEST(EventLog, OnlyTheNewestEventsAreKept) {
    EventLog log(3, 1 << 20);
    publish(log, 5);
    std::uint64_t after = 0;
    auto read = log.read(after, 0ms);
    EXPECT_TRUE(read.missed);
    EXPECT_EQ(ids(read.text), (std::vector<std::uint64_t>{3, 4, 5}));
    // A reader that is just within what is kept misses nothing.
    after = 2;
    read = log.read(after, 0ms);
    EXPECT_FALSE(read.missed);
    EXPECT_EQ(ids(read.text), (std::vector<std::uint64_t>{3, 4, 5}));
}

TEST(EventLog, TheBytesKeptAreBoundedButTheNewestEventStays) {
    const std::string data(100, 'x');  // 100 bytes of data make an event of about 130
    EventLog log(1000, 400);
    publish(log, 10, data);
    std::uint64_t after = 0;
    auto read = log.read(after, 0ms);
    EXPECT_TRUE(read.missed);
    EXPECT_EQ(ids(read.text), (std::vector<std::uint64_t>{8, 9, 10}));
    EXPECT_LE(read.text.size(), 400u);

    const std::string big(5000, 'y');
    log.publish("frame", big);
    after = 10;
    read = log.read(after, 0ms);
    EXPECT_FALSE(read.missed);
    EXPECT_EQ(ids(read.text), std::vector<std::uint64_t>{11});
    EXPECT_NE(read.text.find(big), std::string::npos);
}

TEST(EventLog, APageThatReconnectsGoesOnAfterTheEventItNames) {
    EventLog log(4, 1 << 20);
    publish(log, 3);
    struct Case {
        std::optional<std::string> last_event_id;
        std::uint64_t resumes_after;
    };
    const Case cases[] = {
        {std::nullopt, 3},  // a new page: what comes next
        {"2", 2},
        {"0", 0},
        {"3", 3},
        {"4", 3},  // a number this server never sent (another
                   // server's): what comes next
        {"", 3},
        {"two", 3},
        {"2x", 3},
        {"-1", 3},
        {" 2", 3},
        {"99999999999999999999999", 3},
    };
    for (const auto& [last_event_id, resumes_after] : cases)
        EXPECT_EQ(log.resume_point(last_event_id), resumes_after) << last_event_id.value_or("(none)");

    // The stream broke after event 2; events 3 to 5 came meanwhile: the reconnected page gets exactly those.
    publish(log, 2);
    std::uint64_t after = log.resume_point("2");
    auto read = log.read(after, 0ms);
    EXPECT_FALSE(read.missed);
    EXPECT_EQ(ids(read.text), (std::vector<std::uint64_t>{3, 4, 5}));
    // Away longer than the log reaches back: the page is told that it missed events.
    publish(log, 10);
    after = log.resume_point("5");
    read = log.read(after, 0ms);
    EXPECT_TRUE(read.missed);
    EXPECT_EQ(ids(read.text), (std::vector<std::uint64_t>{12, 13, 14, 15}));
    EXPECT_EQ(after, 15u);
}

TEST(EventLog, AReaderFarBehindTakesTheEventsAPartAtATime) {
    EventLog log;
    publish(log, 10, std::string(1000, 'z'));
    std::uint64_t after = 0;
    std::vector<std::uint64_t> got;
    for (int reads = 0; reads < 10 && after < 10; ++reads) {
        const auto read = log.read(after, 0ms, 2500);
        EXPECT_LE(read.text.size(), 2500u);
        for (const std::uint64_t id : ids(read.text)) got.push_back(id);
    }
    EXPECT_EQ(got, (std::vector<std::uint64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // An event larger than a part still goes, alone.
    log.publish("frame", std::string(5000, 'w'));
    EXPECT_EQ(ids(log.read(after, 0ms, 2500).text), std::vector<std::uint64_t>{11});
}

TEST(EventLog, AWaitingReaderIsReleasedByAnEventOrByClosing) {
    EventLog log;
    std::uint64_t after = log.last();
    EventLog::Read read;
    std::thread reader([&] { read = log.read(after, 1h); });
    log.publish("click", "{}");
    reader.join();
    EXPECT_EQ(ids(read.text), std::vector<std::uint64_t>{1});

    std::thread closed_reader([&] { read = log.read(after, 1h); });
    log.close();
    closed_reader.join();
    EXPECT_TRUE(read.text.empty());
    EXPECT_TRUE(log.closed());
}

}  // namespace
