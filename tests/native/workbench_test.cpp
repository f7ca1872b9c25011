// The workbench and its routes together, as the page meets them over HTTP, with a fake worker in place of
// the i386 gaugeview: the state, the controls and the Origin check on them, a picture, and the event stream
// picked up where a reconnecting page left it.
#include "workbench.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <sstream>

#include "fake_worker.h"
#include "http_server.h"

namespace {

using namespace std::chrono_literals;
using workbench::testing::FakeWorker;
using workbench::testing::WorkerTranscript;

class WorkbenchOverHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        workbench::Options options{.config_path = "/nonexistent/panel.cfg",
                                   .gauges_dir = "/nonexistent/Gauges",
                                   .root_dir = "/nonexistent",
                                   .rate = 100};
        bench_ = std::make_unique<workbench::Workbench>(
            options,
            [transcript = transcript_] {
                auto ticks = std::make_shared<std::int64_t>(0);
                return std::make_unique<FakeWorker>(
                    "window\tWindow00\tMain\n"
                    "gauge\t0\t4\tWindow00\t10\t20\t30\t40\t1\t1\tairtemp\tTemp\xe9rature\n"
                    "var\toat_on\t0\t0\n"
                    "token\t350\t0\n",
                    [ticks](const std::string& command) -> std::string {
                        if (command == "update")
                            return "tick\t" + std::to_string(++*ticks) + "\npicture\t0\t1\t1\t4\n" +
                                   std::string("\xff\x80\x00\xff", 4);
                        if (command.starts_with("click"))
                            return "tick\t" + std::to_string(*ticks) + "\nclicked\t1\nkey\t0\t65834\t0\n";
                        return "";
                    },
                    transcript);
            },
            log_);
        server_ = std::make_unique<workbench::HttpServer>(*bench_);
        port_ = server_->bind("127.0.0.1", 0);
        ASSERT_GT(port_, 0);
        serving_ = std::thread([this] { server_->serve(); });
        bench_->start();
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        // Until the worker runs and the gauge has its first picture: each wait is for an event.
        std::uint64_t after = 0;
        for (int events = 0; events < 1000; ++events) {
            const auto state = this->state();
            if (state["worker"]["status"] == "running" && state["gauges"][0]["version"] > 0) return;
            bench_->events_after(after, 30s);
        }
        FAIL() << "the fake worker did not come up";
    }

    void TearDown() override {
        bench_->stop();  // releases the event streams, which the server waits for
        server_->stop();
        if (serving_.joinable()) serving_.join();
    }

    nlohmann::json state() {
        const auto answer = client_->Get("/state");
        if (!answer || answer->status != 200)
            return nlohmann::json::object({{"worker", {{"status", "none"}}}});
        return nlohmann::json::parse(answer->body);
    }

    // The number of the first event the stream sends after a page reconnects with this Last-Event-ID.
    std::uint64_t first_event_after(std::uint64_t last_event_id) {
        std::string received;
        client_->Get("/events", {{"Last-Event-ID", std::to_string(last_event_id)}},
                     [&](const char* data, std::size_t length) {
                         received.append(data, length);
                         return received.find("\n\n") == std::string::npos;  // one whole event
                     });
        EXPECT_TRUE(received.starts_with("id: ")) << received;
        return std::stoull(received.substr(4));
    }

    std::shared_ptr<WorkerTranscript> transcript_ = std::make_shared<WorkerTranscript>();
    std::ostringstream log_;
    std::unique_ptr<workbench::Workbench> bench_;
    std::unique_ptr<workbench::HttpServer> server_;
    int port_ = 0;
    std::thread serving_;
    std::unique_ptr<httplib::Client> client_;
};

TEST_F(WorkbenchOverHttp, TheStateIsValidJsonWhateverBytesTheTitlesHold) {
    const auto answer = client_->Get("/state");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    const auto state = nlohmann::json::parse(answer->body);
    EXPECT_EQ(state["gauges"][0]["title"], "Temp\\xE9rature");
    EXPECT_EQ(state["tokens"][0]["readers"][0], "Temp\\xE9rature");
    EXPECT_EQ(state["vars"][0]["name"], "oat_on");
    EXPECT_EQ(state["config"], "panel.cfg");
    EXPECT_EQ(state["worker"]["restarts"], 0);

    const auto picture = client_->Get("/picture/0");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_TRUE(picture->body.starts_with("\x89PNG"));
    EXPECT_EQ(client_->Get("/picture/1")->status, 404);
}

TEST_F(WorkbenchOverHttp, ControlsAnswerThePageAndNoOtherSite) {
    const std::string own = "http://127.0.0.1:" + std::to_string(port_);
    const auto foreign = client_->Post("/light", {{"Origin", "http://example.com"}}, "value=night",
                                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    const auto page =
        client_->Post("/light", {{"Origin", own}}, "value=night", "application/x-www-form-urlencoded");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(nlohmann::json::parse(page->body), nlohmann::json({{"ok", true}}));
    EXPECT_EQ(
        client_->Post("/light", {{"Origin", own}}, "value=dusk", "application/x-www-form-urlencoded")->status,
        400);
    EXPECT_EQ(
        client_->Post("/var", {{"Origin", own}}, "name=vsi_on&value=1", "application/x-www-form-urlencoded")
            ->status,
        409);

    const auto click = client_->Post("/click", "gauge=0&x=1&y=2", "application/x-www-form-urlencoded");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->status, 200);
    EXPECT_EQ(nlohmann::json::parse(click->body)["handled"], true);
    EXPECT_EQ(state()["light"], "night");
    EXPECT_EQ(state()["keys"][0]["event"], 65834);

    const auto sent = transcript_->sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "light\tnight"), 1);  // the refused post never got there
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "click\t0\t1\t2"), 1);
}

TEST_F(WorkbenchOverHttp, AReconnectingPageGoesOnAfterTheLastEventItGot) {
    for (std::uint64_t after = 0; bench_->resume_point(std::nullopt) < 4;) bench_->events_after(after, 30s);
    const std::uint64_t last = state()["lastEvent"];
    EXPECT_EQ(first_event_after(last - 3), last - 2);
    EXPECT_EQ(first_event_after(last), last + 1);
}

}  // namespace
