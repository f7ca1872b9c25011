// The workbench and its routes together, with a fake worker in place of the i386 gaugeview: the routes
// called directly as the browser's back end calls them (every parameter checked before the Workbench is
// asked, and the answers' statuses, texts and headers), then as the page meets them over HTTP: the state,
// the controls and the guard on them, a picture, the event stream picked up where a reconnecting page left
// it, and the server under the floods and slow clients an adversary on this machine can make.
#include "workbench.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>

#include "fake_worker.h"
#include "http_server.h"
#include "workbench_routes.h"

namespace {

using namespace std::chrono_literals;
using workbench::WorkerLost;
using workbench::testing::FakeWorker;
using workbench::testing::WorkerTranscript;
namespace fs = std::filesystem;

// The fake worker's panel: one gauge that draws a picture at every update, sends a key event at a click and
// plays the click sound.
workbench::WorkerSupervisor::Launch fake_panel(std::shared_ptr<WorkerTranscript> transcript) {
    // Each launch gets its own tick counter, so a worker started again counts ticks from 1. An
    // update answers the next tick and a 1 x 1 picture of gauge 0 whose 4 bytes follow its line. A
    // click keeps the tick and answers that it was handled, with a key event and a sound. Any
    // other command gets nothing. The title's \xe9 byte is not UTF-8, and the state test expects
    // it escaped.
    return [transcript] {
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
                    return "tick\t" + std::to_string(*ticks) +
                           "\nclicked\t1\nkey\t0\t65834\t0\nsound\t0\tSound\\K80tinytog.wav\n";
                return "";
            },
            transcript);
    };
}

// What the server writes on the terminal, kept for the test to read while the server's threads write.
class LockedLog : public std::streambuf {
  public:
    std::string text() {
        std::lock_guard lock(mutex_);
        return text_;
    }

  protected:
    int overflow(int c) override {
        if (c != traits_type::eof()) {
            std::lock_guard lock(mutex_);
            text_ += static_cast<char>(c);
        }
        return c;
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        std::lock_guard lock(mutex_);
        text_.append(s, static_cast<std::size_t>(n));
        return n;
    }

  private:
    std::mutex mutex_;
    std::string text_;
};

// Waits, an event of the workbench at a time, until the state `state()` reads meets the condition; false if
// it never does.
template <class State, class Condition>
bool until_state(workbench::Workbench& bench, State state, Condition condition) {
    std::uint64_t after = 0;
    for (int events = 0; events < 3000; ++events) {
        if (condition(state())) return true;
        bench.events_after(after, 30s);
    }
    return false;
}

// A workbench and its server on a free port of 127.0.0.1, serving on a thread of its own.
class Served {
  public:
    // `kept` and `log` are declared before `bench`, so the log stream exists when bench is built
    // with it. The server binds port 0 and serves on its own thread before the workbench starts.
    Served(workbench::Options options, workbench::WorkerSupervisor::Launch launch)
        : bench(options, std::move(launch), log) {
        server = std::make_unique<workbench::HttpServer>(bench);
        port = server->bind("127.0.0.1", 0);
        serving = std::thread([this] { server->serve(); });
        bench.start();
        client = std::make_unique<httplib::Client>("127.0.0.1", port);
        // A hang of the server is a failure, not a test that waits for ever; nothing answers near this late.
        client->set_read_timeout(15s);
    }

    ~Served() {
        bench.stop();  // releases the event streams, which the server waits for
        server->stop();
        serving.join();
    }

    // A failed or non-200 answer gives a state whose worker status is "none". A condition on the
    // status then reads false and the wait goes on, instead of the parse throwing.
    nlohmann::json state() {
        const auto answer = client->Get("/state");
        if (!answer || answer->status != 200)
            return nlohmann::json::object({{"worker", {{"status", "none"}}}});
        return nlohmann::json::parse(answer->body);
    }

    template <class Condition>
    bool until(Condition condition) {
        return until_state(
            bench, [this] { return state(); }, condition);
    }

    // What the server wrote on the terminal so far.
    std::string said() { return kept.text(); }

    LockedLog kept;
    std::ostream log{&kept};
    workbench::Workbench bench;
    std::unique_ptr<workbench::HttpServer> server;
    int port = 0;
    std::thread serving;
    std::unique_ptr<httplib::Client> client;
};

// A connection of its own: sends `request`, then reads until the server closes it, a whole answer has come
// or 15 s pass.
class RawClient {
  public:
    // A plain blocking socket to 127.0.0.1. A connect that fails only leaves connected() false,
    // and sends on that socket then return false.
    explicit RawClient(int port) {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~RawClient() { ::close(socket_); }

    bool connected() const { return connected_; }

    // False when the server closed the connection before taking it all.
    bool send(const std::string& bytes) {
        // MSG_NOSIGNAL makes a send to a closed connection return an error instead of raising
        // SIGPIPE in the test process. A partial send goes on from where it stopped.
        for (std::size_t sent = 0; sent < bytes.size();) {
            const ssize_t wrote = ::send(socket_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
            if (wrote <= 0) return false;
            sent += static_cast<std::size_t>(wrote);
        }
        return true;
    }

    // What came back until `ends` is in it, the connection closes or 15 s pass.
    std::string receive(const std::string& ends = "") {
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        while ((ends.empty() || received_.find(ends) == std::string::npos) &&
               std::chrono::steady_clock::now() < deadline) {
            pollfd watched{.fd = socket_, .events = POLLIN, .revents = 0};
            if (::poll(&watched, 1, 100) <= 0) continue;
            char chunk[4096];
            const ssize_t got = ::recv(socket_, chunk, sizeof chunk, 0);
            if (got <= 0) break;
            received_.append(chunk, static_cast<std::size_t>(got));
        }
        return received_;
    }

  private:
    int socket_;
    bool connected_ = false;
    std::string received_;
};

// The status of an answer's first line; 0 for none.
int status(const std::string& answer) {
    // Reads the number after "HTTP/1.1 ": "HTTP/1.1 403 Forbidden" gives 403.
    if (!answer.starts_with("HTTP/1.1 ")) return 0;
    return std::atoi(answer.c_str() + 9);
}

// A request as a page sends a form: "id=1&value=2" (no escapes in these tests' values).
std::vector<std::pair<std::string, std::string>> form(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> params;
    std::istringstream fields(text);
    for (std::string field; std::getline(fields, field, '&');) {
        const auto equals = field.find('=');
        params.emplace_back(field.substr(0, equals),
                            equals == std::string::npos ? std::string() : field.substr(equals + 1));
    }
    return params;
}

// A workbench with its routes called directly, as the browser's back end calls them: no server, no socket.
class Routed {
  public:
    // `log` is declared before `bench`, so it exists when the workbench is built with it; the
    // worker starts at once, with no server or socket.
    Routed(workbench::Options options, workbench::WorkerSupervisor::Launch launch)
        : bench(options, std::move(launch), log) {
        bench.start();
    }
    ~Routed() { bench.stop(); }

    workbench::Answer get(const std::string& path, const std::string& query = "") {
        return workbench::answer(bench, {.method = "GET", .path = path, .params = form(query)});
    }
    workbench::Answer post(const std::string& path, const std::string& body) {
        // A post's parameters are parsed from its body, and the raw body is passed along as well.
        return workbench::answer(bench, {.method = "POST", .path = path, .params = form(body), .body = body});
    }
    nlohmann::json state() { return nlohmann::json::parse(get("/state").text()); }

    template <class Condition>
    bool until(Condition condition) {
        return until_state(
            bench, [this] { return state(); }, condition);
    }

    std::ostringstream log;
    workbench::Workbench bench;
};

nlohmann::json json(const workbench::Answer& answer) {
    return nlohmann::json::parse(answer.text());
}

// routed_ is built, and its worker started, before SetUp runs; transcript_ is declared first so
// that fake_panel receives it. SetUp waits until the worker runs and gauge 0 has a picture version
// above 0.
class WorkbenchRoutes : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(routed_.until([](const nlohmann::json& state) {
            return state["worker"]["status"] == "running" && state["gauges"][0]["version"] > 0;
        })) << "the fake worker did not come up";
    }

    workbench::Answer get(const std::string& path, const std::string& query = "") {
        return routed_.get(path, query);
    }
    workbench::Answer post(const std::string& path, const std::string& body) {
        return routed_.post(path, body);
    }
    nlohmann::json state() { return routed_.state(); }
    template <class Condition>
    bool until(Condition condition) {
        return routed_.until(condition);
    }

    std::shared_ptr<WorkerTranscript> transcript_ = std::make_shared<WorkerTranscript>();
    Routed routed_{workbench::Options{.config_path = "/nonexistent/panel.cfg",
                                      .gauges_dir = "/nonexistent/Gauges",
                                      .root_dir = "/nonexistent",
                                      .rate = 100},
                   fake_panel(transcript_)};
    // A reference into routed_, declared after it so that it binds to a built workbench.
    workbench::Workbench& bench_ = routed_.bench;
};

TEST_F(WorkbenchRoutes, OutOfRangeValuesAreRefusedBeforeAnyConversion) {
    struct Case {
        std::string method, path, params;
        const char* says;
    };
    // The token's id picks the check. Id 1 is refused as the tick counter, a whole number up to
    // 4294967295. Id 61 is refused as a double whose value must neither overflow nor underflow to
    // zero; 1e-310 is accepted in the next test.
    const Case cases[] = {
        {"POST", "/token", "id=1&value=1e300", "the tick counter takes a whole number from 0 to 4294967295"},
        {"POST", "/token", "id=1&value=-1", "the tick counter takes a whole number from 0 to 4294967295"},
        {"POST", "/token", "id=1&value=2.5", "the tick counter takes a whole number from 0 to 4294967295"},
        {"POST", "/token", "id=1&value=4294967296",
         "the tick counter takes a whole number from 0 to 4294967295"},
        {"POST", "/token", "id=1&value=nan", "the tick counter takes a whole number from 0 to 4294967295"},
        {"POST", "/token", "id=1&value=inf", "the tick counter takes a whole number from 0 to 4294967295"},
        {"POST", "/token", "id=61&value=1e400", "parameter \"value\" lies beyond the range of a double"},
        {"POST", "/token", "id=61&value=-1e400", "parameter \"value\" lies beyond the range of a double"},
        {"POST", "/token", "id=61&value=1e-400", "parameter \"value\" lies beyond the range of a double"},
        {"POST", "/token", "id=61&value=nanny", "parameter \"value\" is not a number"},
        {"POST", "/token", "id=61&value=0x10", "parameter \"value\" is not a number"},
        {"POST", "/token", "id=61&value=", "parameter \"value\" is not a number"},
        {"POST", "/token", "id=61", "missing parameter \"value\""},
        {"POST", "/token", "id=0&value=1", "parameter \"id\" must lie between 1 and 2147483647"},
        {"POST", "/token", "id=99999999999999999999&value=1",
         "parameter \"id\" must lie between 1 and 2147483647"},
        {"POST", "/var", "name=oat_on&value=2147483648",
         "parameter \"value\" must lie between -2147483648 and 2147483647"},
        {"POST", "/var", "name=oat_on&value=1.5", "parameter \"value\" is not a whole number"},
        {"POST", "/var", "value=1", "missing parameter \"name\""},
        {"POST", "/click", "gauge=0&x=1e9&y=0", "parameter \"x\" is not a whole number"},
        {"POST", "/click", "gauge=0&x=99999999&y=0", "parameter \"x\" must lie between -65536 and 65536"},
        {"POST", "/click", "gauge=-1&x=0&y=0", "parameter \"gauge\" must lie between 0 and 100000"},
        {"POST", "/press", "gauge=0&x=0", "missing parameter \"y\""},
        {"GET", "/hover", "gauge=0&x=-99999999&y=0", "parameter \"x\" must lie between -65536 and 65536"},
        {"GET", "/shown", "gauge=100001", "parameter \"gauge\" must lie between 0 and 100000"},
        {"POST", "/rate", "value=1e300", "the rate must lie between 1 and 100 updates a second"},
        {"POST", "/rate", "value=nan", "parameter \"value\" is not a finite number"},
        {"POST", "/rate", "value=1e400", "parameter \"value\" is not a finite number"},
        {"POST", "/light", "value=dusk", "the light is day or night"},
        {"POST", "/clock", "action=step&count=0", "parameter \"count\" must lie between 1 and 60000"},
        {"POST", "/clock", "action=step&count=60001", "parameter \"count\" must lie between 1 and 60000"},
        {"POST", "/clock", "", "missing parameter \"action\""},
        {"POST", "/profile", "id=0&course=ramp 0 1 1", "parameter \"id\" must lie between 1 and 2147483647"},
        {"POST", "/states/save", "", "missing parameter \"name\""},
        {"POST", "/states/recall", "", "missing parameter \"name\""},
        {"POST", "/recording", "", "missing parameter \"action\""},
        {"POST", "/edit", "op=place&gauge=0&x=0&y=0&width=1&height=16385",
         "parameter \"height\" must lie between 1 and 16384"},
    };
    // Commands sent before the cases; after them only updates may follow, so no refused request
    // reached the worker.
    const std::size_t sent_before = transcript_->sent().size();
    for (const Case& c : cases) {
        const auto answer = c.method == "GET" ? get(c.path, c.params) : post(c.path, c.params);
        EXPECT_EQ(answer.status, 400) << c.path << " " << c.params;
        EXPECT_EQ(answer.content_type, "application/json");
        EXPECT_EQ(json(answer)["error"], c.says) << c.path << " " << c.params;
    }
    // None reached the worker, and the clock goes on.
    const auto sent = transcript_->sent();
    for (std::size_t i = sent_before; i < sent.size(); ++i) EXPECT_EQ(sent[i], "update");
    // The clock still runs: the tick goes past the value it has now.
    const std::int64_t tick = state()["tick"];
    EXPECT_TRUE(until([&](const nlohmann::json& now) { return now["tick"] > tick; }));
    // The top of the tick counter's range is accepted.
    EXPECT_EQ(post("/token", "id=1&value=4294967295").status, 200);
}

// A panel builder checks what a gauge makes of a value that is not a number or infinite: such a value
// reaches the worker in the protocol's words and comes back in the state in JavaScript's, with the units
// the page converts with; named variables take the whole 32-bit range.
TEST_F(WorkbenchRoutes, HostVariablesTakeAnyNumberAndNamedVariablesAny32BitInteger) {
    struct Case {
        const char* typed;
        const char* sent;
        nlohmann::json in_state;
    };
    // NaN and the infinities reach the worker as nan, inf and -inf and come back under
    // JavaScript's names; -nan shows as plain NaN in the state.
    const Case cases[] = {
        {"NaN", "set\t350\tnan", "NaN"},
        {"-nan", "set\t350\t-nan", "NaN"},
        {"Infinity", "set\t350\tinf", "Infinity"},
        {"-inf", "set\t350\t-inf", "-Infinity"},
        {"0.1", "set\t350\t0.1", 0.1},
        {"1e-310", "set\t350\t1e-310", 1e-310},  // as small as a double goes is not beyond its range
    };
    for (const Case& c : cases) {
        const auto answer = post("/token", std::string("id=350&value=") + c.typed);
        EXPECT_EQ(answer.status, 200) << c.typed << ": " << answer.text();
        const auto sent = transcript_->sent();
        // Exactly one such command, so a case is not passed by an earlier one.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), c.sent), 1) << c.typed;
        // tokens[0] is token 350, the only one the fake worker announces.
        const auto token = state()["tokens"][0];
        EXPECT_EQ(token["value"], c.in_state) << c.typed;
    }

    const auto token = state()["tokens"][0];
    EXPECT_EQ(token["id"], 350);
    EXPECT_EQ(token["pilotUnit"], "\u00b0C");
    EXPECT_EQ(token["hostUnit"], "\u00b0C \u00f7 256");
    // 0.1 of the host's is 25.6 °C on the gauge's dial.
    EXPECT_DOUBLE_EQ(0.1 / token["hostPerPilot"].get<double>(), 25.6);
    EXPECT_EQ(token["min"], -60);
    EXPECT_EQ(token["max"], 60);

    // Both ends of the 32-bit range and negative values go to the worker as typed.
    for (const char* value : {"2", "-1", "-2147483648", "2147483647"}) {
        const auto answer = post("/var", std::string("name=oat_on&value=") + value);
        EXPECT_EQ(answer.status, 200) << value;
        EXPECT_EQ(state()["vars"][0]["value"], std::stoll(value));
        const auto sent = transcript_->sent();
        EXPECT_EQ(std::count(sent.begin(), sent.end(), std::string("var\toat_on\t") + value), 1) << value;
    }
}

// What a transport needs besides the status: the type, the headers the page reads, and which paths name
// nothing; the same whichever transport carries them.
TEST_F(WorkbenchRoutes, AnswersCarryTheirTypeAndHeadersAndOnlyTheRoutesAnswer) {
    const auto picture = get("/picture/0");
    ASSERT_EQ(picture.status, 200);
    EXPECT_EQ(picture.content_type, "image/png");
    EXPECT_TRUE(picture.text().starts_with("\x89PNG"));
    ASSERT_NE(picture.header("X-Picture-Version"), nullptr);
    // X-Picture-Version carries the picture's version, above 0 once it has been drawn.
    EXPECT_GT(std::stoll(*picture.header("X-Picture-Version")), 0);
    EXPECT_EQ(*picture.header("Cache-Control"), "no-store");
    // Sent from the picture the workbench keeps: the same bytes, not a copy.
    EXPECT_EQ(get("/picture/0").body, bench_.picture(0)->png);

    EXPECT_EQ(*get("/state").header("Cache-Control"), "no-store");
    const auto clicked = post("/click", "gauge=0&x=1&y=2");
    EXPECT_EQ(clicked.status, 200);
    // handled comes from the "clicked" line of the fake worker's answer.
    EXPECT_EQ(json(clicked)["handled"], true);
    // A parameter given twice counts with its first value.
    EXPECT_EQ(post("/light", "value=night&value=day").status, 200);
    EXPECT_EQ(state()["light"], "night");
    EXPECT_EQ(json(post("/states/recall", "name=none"))["error"], "no state is saved as \"none\"");
    // HEAD is answered like GET.
    EXPECT_EQ(workbench::answer(bench_, {.method = "HEAD", .path = "/picture/0"}).status, 200);

    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* says;
    };
    // A path no route serves says "nothing is served at this path", while a POST to a route that
    // is only read gets "404 Not Found". /restart while the worker runs is a conflict, 409.
    const Case cases[] = {
        {"GET", "/picture/1", 404, "nothing is served at this path"},
        {"GET", "/picture/1234567", 404, "nothing is served at this path"},
        {"GET", "/picture/x", 404, "nothing is served at this path"},
        {"GET", "/background/00", 404, "nothing is served at this path"},
        {"GET", "/click", 404, "nothing is served at this path"},
        {"GET", "/Sound/K80tinytog.wav", 404, "nothing is served at this path"},  // not played yet
        {"GET", "/recording.scenario", 404, "no session has been recorded"},
        {"POST", "/state", 404, "404 Not Found"},
        {"POST", "/picture/0", 404, "404 Not Found"},
        {"POST", "/restart", 409, "the gauges' worker was not given up"},
        {"POST", "/undo", 400, "there is nothing to undo"},
    };
    for (const Case& c : cases) {
        // Bare requests, with no parameters and no body.
        const auto answer = workbench::answer(bench_, {.method = c.method, .path = c.path});
        EXPECT_EQ(answer.status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(json(answer)["error"], c.says) << c.method << " " << c.path;
    }
}

class WorkbenchOverHttp : public ::testing::Test {
  protected:
    void SetUp() override {
        served_ = std::make_unique<Served>(workbench::Options{.config_path = "/nonexistent/panel.cfg",
                                                              .gauges_dir = "/nonexistent/Gauges",
                                                              .root_dir = "/nonexistent",
                                                              .rate = 100},
                                           fake_panel(transcript_));
        // The bound port must be above 0 before anything connects to it.
        ASSERT_GT(served_->port, 0);
        ASSERT_TRUE(served_->until([](const nlohmann::json& state) {
            return state["worker"]["status"] == "running" && state["gauges"][0]["version"] > 0;
        })) << "the fake worker did not come up";
    }

    nlohmann::json state() { return served_->state(); }
    httplib::Client& client() { return *served_->client; }
    // The Host the server takes as its own name.
    std::string own() const { return "127.0.0.1:" + std::to_string(served_->port); }

    // The number of the first event the stream sends after a page reconnects with this Last-Event-ID.
    std::uint64_t first_event_after(std::uint64_t last_event_id) {
        std::string received;
        client().Get("/events", {{"Last-Event-ID", std::to_string(last_event_id)}},
                     [&](const char* data, std::size_t length) {
                         received.append(data, length);
                         return received.find("\n\n") == std::string::npos;  // one whole event
                     });
        EXPECT_TRUE(received.starts_with("id: ")) << received;
        return std::stoull(received.substr(4));
    }

    // Sends the bytes as written, with Host and Origin values httplib would not send itself, and
    // reads until the server closes.
    std::string exchange(const std::string& request) {
        RawClient raw(served_->port);
        raw.send(request);
        return raw.receive();
    }

    std::shared_ptr<WorkerTranscript> transcript_ = std::make_shared<WorkerTranscript>();
    std::unique_ptr<Served> served_;
};

TEST_F(WorkbenchOverHttp, TheStateIsValidJsonWhateverBytesTheTitlesHold) {
    const auto answer = client().Get("/state");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->get_header_value("Content-Type"), "application/json");
    const auto state = nlohmann::json::parse(answer->body);
    // The byte 0xE9, not valid UTF-8, comes as the four characters \xE9, so the JSON parses.
    EXPECT_EQ(state["gauges"][0]["title"], "Temp\\xE9rature");
    // Token 350's readers list the gauge by its title, escaped the same way.
    EXPECT_EQ(state["tokens"][0]["readers"][0], "Temp\\xE9rature");
    EXPECT_EQ(state["vars"][0]["name"], "oat_on");
    EXPECT_EQ(state["config"], "panel.cfg");
    EXPECT_EQ(state["worker"]["restarts"], 0);

    const auto picture = client().Get("/picture/0");
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->status, 200);
    EXPECT_EQ(picture->get_header_value("Content-Type"), "image/png");
    EXPECT_TRUE(picture->body.starts_with("\x89PNG"));
    EXPECT_EQ(client().Get("/picture/1")->status, 404);
    // One range of a picture is served; more are refused.
    const auto part = client().Get("/picture/0", {{"Range", "bytes=1-3"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, "PNG");
}

TEST_F(WorkbenchOverHttp, ControlsAnswerThePageAndNoOtherSite) {
    const std::string page = "http://" + own();
    const auto foreign = client().Post("/light", {{"Origin", "http://example.com"}}, "value=night",
                                       "application/x-www-form-urlencoded");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403);
    const auto ok =
        client().Post("/light", {{"Origin", page}}, "value=night", "application/x-www-form-urlencoded");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200);
    EXPECT_EQ(nlohmann::json::parse(ok->body), nlohmann::json({{"ok", true}}));
    // A known route with a bad value gets 400 even though the origin is right.
    EXPECT_EQ(client()
                  .Post("/light", {{"Origin", page}}, "value=dusk", "application/x-www-form-urlencoded")
                  ->status,
              400);
    // vsi_on is not a variable the fake worker announced, hence 409.
    EXPECT_EQ(
        client()
            .Post("/var", {{"Origin", page}}, "name=vsi_on&value=1", "application/x-www-form-urlencoded")
            ->status,
        409);

    // A post with no Origin header at all is accepted too.
    const auto click = client().Post("/click", "gauge=0&x=1&y=2", "application/x-www-form-urlencoded");
    ASSERT_TRUE(click);
    EXPECT_EQ(click->status, 200);
    EXPECT_EQ(nlohmann::json::parse(click->body)["handled"], true);
    EXPECT_EQ(state()["light"], "night");
    // The key event the click answered with is listed in the state.
    EXPECT_EQ(state()["keys"][0]["event"], 65834);

    const auto sent = transcript_->sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "light\tnight"), 1);  // the refused post never got there
    // The click reached the worker once, with its gauge and coordinates.
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "click\t0\t1\t2"), 1);
}

TEST_F(WorkbenchOverHttp, APageOfAnotherNameForThisMachineNeitherReadsNorDrives) {
    // What a page of rebind.example sends once its name resolves to 127.0.0.1.
    const std::string rebound = "rebind.example:" + std::to_string(served_->port);
    // A Host of another name is refused even for a read, and the answer carries no state (no
    // configPath).
    const std::string read =
        exchange("GET /state HTTP/1.1\r\nHost: " + rebound + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(status(read), 403) << read;
    // The refusal names the Host inside its JSON text, with the quotes escaped.
    EXPECT_NE(read.find("only, not for \\\"" + rebound + "\\\""), std::string::npos) << read;
    EXPECT_EQ(read.find("configPath"), std::string::npos);
    for (const std::string path : {"/light", "/rate", "/click", "/token"}) {
        // Content-Length 11 is the length of "value=night".
        const std::string post =
            exchange("POST " + path + " HTTP/1.1\r\nHost: " + rebound + "\r\nOrigin: http://" + rebound +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 11\r\nConnection: close\r\n\r\nvalue=night");
        EXPECT_EQ(status(post), 403) << path << ": " << post;
        // Named rightly in Host, the rebinding page still shows in its Origin.
        const std::string origin =
            exchange("POST " + path + " HTTP/1.1\r\nHost: " + own() + "\r\nOrigin: http://" + rebound +
                     "\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                     "Content-Length: 11\r\nConnection: close\r\n\r\nvalue=night");
        EXPECT_EQ(status(origin), 403) << path << ": " << origin;
        EXPECT_NE(origin.find("takes posts from its own page only"), std::string::npos) << origin;
    }
    // None of the eight posts reached the worker: the light is still day.
    EXPECT_EQ(state()["light"], "day");
    const auto sent = transcript_->sent();
    EXPECT_EQ(std::count(sent.begin(), sent.end(), "light\tnight"), 0);
}

TEST_F(WorkbenchOverHttp, FloodsOfHeadersRangesAndBodiesAreRefusedBeforeTheyCost) {
    const std::string head = "GET /picture/0 HTTP/1.1\r\nHost: " + own() + "\r\n";
    struct Flood {
        const char* what;
        std::string request;
        int refused;
        const char* says;
    };
    std::string headers, ranges = "Range: bytes=0-10";
    // 5000 header lines, past the 63-line limit the answer names.
    for (int i = 0; i < 5000; ++i) headers += "X-Flood-" + std::to_string(i) + ": a\r\n";
    // The Range line is "Range: bytes=0-10" plus 2700 copies of ",0-10": 17 + 13500 = 13517 bytes,
    // under the 16384-byte limit. So it is the number of ranges that is refused, with 416.
    for (int i = 0; i < 2700; ++i) ranges += ",0-10";
    // The gigabyte body is refused from its Content-Length alone, and no 100 Continue asks for it,
    // as checked after each flood.
    const Flood floods[] = {
        {"5000 headers", head + headers + "\r\n", 431, "more than 63 header lines"},
        {"a header of 100000 bytes", head + "X: " + std::string(100000, 'a') + "\r\n\r\n", 431,
         "larger than 16384 bytes"},
        {"2700 ranges of a picture", head + ranges + "\r\n\r\n", 416, "one range of bytes at most"},
        {"a body of a gigabyte, waiting for 100 Continue",
         "POST /light HTTP/1.1\r\nHost: " + own() +
             "\r\nExpect: 100-continue\r\nContent-Length: 1000000000\r\n\r\n",
         413, "the request's body is 1000000000 bytes"},
    };
    for (const Flood& flood : floods) {
        // Each flood gets a connection of its own, so one refusal closing a connection leaves the
        // next flood unaffected.
        RawClient raw(served_->port);
        raw.send(flood.request);
        const std::string answer = raw.receive();
        EXPECT_EQ(status(answer), flood.refused) << flood.what << ": " << answer.substr(0, 300);
        EXPECT_NE(answer.find(flood.says), std::string::npos) << flood.what << ": " << answer.substr(0, 300);
        EXPECT_EQ(answer.find("100 Continue"), std::string::npos) << flood.what;
    }
    // A body the server takes is asked for with 100 Continue, then answered once.
    RawClient asking(served_->port);
    asking.send("POST /light HTTP/1.1\r\nHost: " + own() +
                "\r\nExpect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                "Content-Length: 11\r\nConnection: close\r\n\r\n");
    // The interim answer comes alone, before any body is sent.
    EXPECT_EQ(asking.receive("\r\n\r\n"), "HTTP/1.1 100 Continue\r\n\r\n");
    asking.send("value=night");
    const std::string answered = asking.receive();
    EXPECT_NE(answered.find("HTTP/1.1 200 OK"), std::string::npos) << answered;
    // receive returns everything since the connection opened, so the search starts past the
    // interim answer at the start: no second 100 Continue follows.
    EXPECT_EQ(answered.find("100 Continue", 10), std::string::npos) << answered;
    EXPECT_EQ(state()["light"], "night");
}

// The page names the key events the gauges send from the server's table, by number.
TEST_F(WorkbenchOverHttp, TheStateNamesTheKeyEventsTheGaugesSend) {
    const auto names = state()["keyNames"];
    // Finds the name listed for an event number, or "" when none is listed.
    const auto named = [&](std::uint32_t event) -> std::string {
        for (const auto& known : names)
            if (known["event"] == event) return known["name"];
        return "";
    };
    EXPECT_EQ(named(65834), "DME 1 audio off");
    EXPECT_EQ(named(65835), "DME 2 audio off");
    EXPECT_EQ(named(65839), "DME 1 audio on");
    EXPECT_EQ(named(65840), "DME 2 audio on");
    // 65836 is not in the table.
    EXPECT_EQ(named(65836), "");
}

TEST_F(WorkbenchOverHttp, SlowAndIdleClientsAndOpenStreamsLeaveThePageAnswered) {
    // 60 clients that send a byte of a request and no more, 60 that send nothing, and 60 event streams.
    std::vector<std::unique_ptr<RawClient>> held;
    // 120 connections that never finish a request: 60 send one byte and 60 send none.
    for (int i = 0; i < 60; ++i) {
        held.push_back(std::make_unique<RawClient>(served_->port));
        held.back()->send("G");
        held.push_back(std::make_unique<RawClient>(served_->port));
    }
    std::vector<std::unique_ptr<RawClient>> streams;
    // 60 event streams, all from the one address.
    for (int i = 0; i < 60; ++i) {
        streams.push_back(std::make_unique<RawClient>(served_->port));
        streams.back()->send("GET /events HTTP/1.1\r\nHost: " + own() + "\r\n\r\n");
    }
    int open = 0, refused = 0;
    for (auto& stream : streams) {
        // Reads up to the end of the headers; a refused stream's JSON body is then read on to its
        // closing brace.
        const std::string answer = stream->receive("\r\n\r\n");
        if (status(answer) == 200) ++open;
        if (status(answer) == 503) {
            ++refused;
            EXPECT_NE(stream->receive("}").find("event streams are open from 127.0.0.1"), std::string::npos);
        }
    }
    // Streams from one client are capped, and each refused at once.
    EXPECT_EQ(open, 8);
    EXPECT_EQ(refused, 52);
    // The page's own requests go through beside them all (the client gives up only after 15 s).
    for (int i = 0; i < 5; ++i) {
        const auto answer = client().Get("/state");
        ASSERT_TRUE(answer) << "the page's request was not answered";
        EXPECT_EQ(answer->status, 200);
    }
    // A picture is served beside them as well.
    ASSERT_TRUE(client().Get("/picture/0"));
    for (const auto& slow : held) EXPECT_TRUE(slow->connected());
}

TEST_F(WorkbenchOverHttp, AReconnectingPageGoesOnAfterTheLastEventItGot) {
    for (std::uint64_t after = 0; served_->bench.resume_point(std::nullopt) < 4;)
        served_->bench.events_after(after, 30s);
    const std::uint64_t last = state()["lastEvent"];
    // A page that last got last - 3 is sent last - 2 next; one that got the newest waits for last
    // + 1.
    EXPECT_EQ(first_event_after(last - 3), last - 2);
    EXPECT_EQ(first_event_after(last), last + 1);
}

// A simulator folder of its own, with a panel configuration and a click sound.
class Folder {
  public:
    // A panel of one gauge with LF line ends, and a 12-byte sound file whose size the file test
    // checks.
    Folder() {
        fs::create_directories(root / "Sound");
        fs::create_directories(root / "Gauges");
        std::ofstream(config) << "[Window00]\ngauge00=airtemp!Temp, 0, 0\n";
        std::ofstream(sound, std::ios::binary) << "RIFF....WAVE";
    }
    ~Folder() { fs::remove_all(root); }

    workbench::Options options() const {
        return {.config_path = config.string(),
                .gauges_dir = (root / "Gauges").string(),
                .root_dir = root.string(),
                .rate = 100};
    }

    // The process id keeps this folder apart from other runs; the Editing tests use another
    // prefix.
    const fs::path root = fs::temp_directory_path() / ("workbench-folder-" + std::to_string(::getpid()));
    const fs::path config = root / "panel.cfg";
    const fs::path sound = root / "Sound" / "K80tinytog.wav";
};

TEST(WorkbenchFiles, ASoundThatIsGoneIs404AndSaidOnceOnThePageAndTheTerminal) {
    Folder folder;
    Served served(folder.options(), fake_panel(nullptr));
    ASSERT_TRUE(
        served.until([](const nlohmann::json& state) { return state["worker"]["status"] == "running"; }));
    // The sound is only served once a click has played it; before that the route answers 404, as
    // the routes test expects.
    ASSERT_EQ(served.client->Post("/click", "gauge=0&x=0&y=0", "application/x-www-form-urlencoded")->status,
              200);
    const auto played = served.client->Get("/Sound/K80tinytog.wav");
    ASSERT_TRUE(played);
    EXPECT_EQ(played->status, 200);
    EXPECT_EQ(played->body, "RIFF....WAVE");
    EXPECT_EQ(played->get_header_value("Content-Type"), "audio/wav");

    // Deleted after being played once, so that the later answers can be seen.
    fs::remove(folder.sound);
    const std::string why = "the click sound \"Sound\\K80tinytog.wav\" is not in " + folder.root.string() +
                            ", so the clicks are silent";
    const auto gone = served.client->Get("/Sound/K80tinytog.wav");
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(nlohmann::json::parse(gone->body)["error"], why);
    // A second request is still 404.
    EXPECT_EQ(served.client->Get("/Sound/K80tinytog.wav")->status, 404);
    // A second click names the same sound again.
    served.client->Post("/click", "gauge=0&x=0&y=0", "application/x-www-form-urlencoded");
    const auto notices = served.state()["notices"];
    // Asked twice and clicked twice, the missing sound gives one notice on the page.
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0], why);
    const std::string said = served.said();
    const std::string line = "gaugeview: " + why + "\n";
    EXPECT_NE(said.find(line), std::string::npos) << said;
    // find and rfind agree only when the line was written exactly once.
    EXPECT_EQ(said.find(line), said.rfind(line)) << said;
}

// The click sound is a file the server streams from the disk, and the browser reads from its own.
TEST(WorkbenchFiles, ASoundPlayedIsAnsweredAsItsFileForTheTransportToSend) {
    Folder folder;
    Routed routed(folder.options(), fake_panel(nullptr));
    ASSERT_TRUE(
        routed.until([](const nlohmann::json& state) { return state["worker"]["status"] == "running"; }));
    ASSERT_EQ(routed.post("/click", "gauge=0&x=0&y=0").status, 200);
    const auto played = routed.get("/Sound/K80tinytog.wav");
    EXPECT_EQ(played.status, 200);
    // The answer names the file and its size instead of carrying its bytes, and its body is null.
    EXPECT_EQ(played.file, folder.sound);
    EXPECT_EQ(played.file_size, 12u);
    EXPECT_EQ(played.body, nullptr);
    EXPECT_EQ(played.content_type, "audio/wav");
    // no-cache here, where pictures and the state are no-store.
    EXPECT_EQ(*played.header("Cache-Control"), "no-cache");
}

TEST(WorkbenchFiles, ADeletedConfigurationIsSaidOnceAndThePanelKeptUntilItIsBack) {
    Folder folder;
    Served served(folder.options(), fake_panel(nullptr));
    ASSERT_TRUE(
        served.until([](const nlohmann::json& state) { return state["worker"]["status"] == "running"; }));
    // A click, so that keys has an entry to keep.
    served.client->Post("/click", "gauge=0&x=0&y=0", "application/x-www-form-urlencoded");
    fs::remove(folder.config);
    // The removed file is reported in the state as configGone.
    ASSERT_TRUE(served.until([](const nlohmann::json& state) { return state["configGone"] == true; }));
    // The panel as it was runs on.
    const auto state = served.state();
    EXPECT_EQ(state["worker"]["status"], "running");
    EXPECT_EQ(state["gauges"][0]["title"], "Temp\\xE9rature");
    EXPECT_EQ(state["keys"][0]["title"], "Temp\\xE9rature");
    // Written back with the gauge moved, the panel is loaded again: one reload.
    std::ofstream(folder.config) << "[Window00]\ngauge00=airtemp!Temp, 5, 5\n";
    ASSERT_TRUE(served.until([](const nlohmann::json& state) { return state["worker"]["reloads"] == 1; }));
    const std::string said = served.said();
    const std::string gone =
        "gaugeview: " + folder.config.string() + " is gone: the panel is loaded again when it is back\n";
    EXPECT_NE(said.find(gone), std::string::npos) << said;
    // The "is gone" line is written once, and the worker never stopped.
    EXPECT_EQ(said.find(gone), said.rfind(gone)) << said;
    EXPECT_EQ(said.find("worker stopped"), std::string::npos) << said;
}

TEST(WorkbenchWorker, AWorkerGivenUpIsStartedAgainWhenThePageAsks) {
    Folder folder;
    // Atomic because the launch runs on the workbench's thread while the test sets it.
    std::atomic<bool> healthy = false;
    auto transcript = std::make_shared<WorkerTranscript>();
    const auto healthy_panel = fake_panel(transcript);
    // Each launch reads `healthy` when it is called, so the same launch makes failing workers
    // first and the fake panel afterwards.
    Served served(folder.options(), [&]() -> std::unique_ptr<workbench::WorkerChannel> {
        if (healthy) return healthy_panel();
        // A worker that starts, then dies at its first update.
        return std::make_unique<FakeWorker>("", [](const std::string& command) -> std::string {
            if (command == "update") throw WorkerLost("the worker ended");
            return "";
        });
    });
    ASSERT_TRUE(
        served.until([](const nlohmann::json& state) { return state["worker"]["status"] == "failed"; }));
    // Asked, it tries again: four more quick failures and it gives up again.
    EXPECT_EQ(served.client->Post("/restart", "", "application/x-www-form-urlencoded")->status, 200);
    ASSERT_TRUE(served.until([](const nlohmann::json& state) {
        return state["worker"]["status"] == "failed" && state["worker"]["restarts"] == 8;
    }));
    EXPECT_EQ(served.state()["worker"]["restarts"], 8);
    // Workers launched from now on are healthy.
    healthy = true;
    const auto restarted = served.client->Post("/restart", "", "application/x-www-form-urlencoded");
    ASSERT_TRUE(restarted);
    EXPECT_EQ(restarted->status, 200);
    ASSERT_TRUE(
        served.until([](const nlohmann::json& state) { return state["worker"]["status"] == "running"; }));
    // Restart is only for a worker that was given up; asked while the worker runs, it answers 409.
    const auto again = served.client->Post("/restart", "", "application/x-www-form-urlencoded");
    EXPECT_EQ(again->status, 409);
    EXPECT_EQ(nlohmann::json::parse(again->body)["error"], "the gauges' worker was not given up");
    EXPECT_NE(served.said().find("gaugeview: the gauges' worker is started again, as the page asked\n"),
              std::string::npos);
}

}  // namespace
