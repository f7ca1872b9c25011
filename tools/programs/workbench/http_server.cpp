#include "http_server.h"

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <limits>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "json_text.h"
#include "page_assets.h"
#include "request_guard.h"
#include "tools/common/worker_protocol.h"

namespace workbench {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// A connection answers this many requests at most, then is closed; the client opens another.
constexpr int REQUESTS_PER_CONNECTION = 1000;
// A client that takes no bytes for this long is given up.
constexpr auto WRITE_WAIT = 5s;
// The part of a sound file read and sent at a time.
constexpr std::size_t FILE_CHUNK = 64 << 10;
// Gauges and pixels a click or hover may name: far beyond any panel.
constexpr int MAX_GAUGES = 100000;
constexpr int MAX_PIXEL = 1 << 16;
// Updates one step of the clock may ask for: ten minutes at the highest rate.
constexpr std::int64_t MAX_STEPS = 60000;

// cpp-httplib's server as a router: it reads a whole request from a stream and writes its answer. Its
// chunked answers (the event streams) go on while it counts as listening, which open() and close() say.
class Router : public httplib::Server {
  public:
    using httplib::Server::process_request;
    void open(int socket) { svr_sock_ = socket; }
    void close() { svr_sock_ = INVALID_SOCKET; }
};

// One request's stream: its bytes as the gate read them, and the answer written to the connection, each
// write within WRITE_WAIT and the whole answer within the answer time.
class AnswerStream final : public httplib::Stream {
  public:
    AnswerStream(const Connection& connection, std::chrono::milliseconds answer_time)
        : connection_(connection), deadline_(Clock::now() + answer_time) {}

    bool is_readable() const override { return read_ < connection_.request.size(); }
    bool is_writable() const override { return !failed_ && wait_writable(); }

    ssize_t read(char* ptr, size_t size) override {
        const std::size_t count = std::min(size, connection_.request.size() - read_);
        connection_.request.copy(ptr, count, read_);
        read_ += count;
        return static_cast<ssize_t>(count);
    }

    // All of it or nothing: the library takes a short write for a failed one in places.
    ssize_t write(const char* ptr, size_t size) override {
        for (std::size_t sent = 0; sent < size && !failed_;) {
            const ssize_t wrote =
                ::send(connection_.socket(), ptr + sent, size - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (wrote >= 0) {
                sent += static_cast<std::size_t>(wrote);
            } else if (errno != EINTR && !((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable())) {
                failed_ = true;
            }
        }
        return failed_ ? -1 : static_cast<ssize_t>(size);
    }

    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_.remote_address;
        port = connection_.remote_port;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = connection_.local_address;
        port = connection_.local_port;
    }
    socket_t socket() const override { return connection_.socket(); }

    // An event stream writes for as long as its page is open.
    void without_deadline() { deadline_ = Clock::time_point::max(); }
    bool failed() const { return failed_; }

  private:
    bool wait_writable() const {
        for (;;) {
            const auto now = Clock::now();
            if (now >= deadline_) return false;
            const auto wait = std::min<Clock::duration>(WRITE_WAIT, deadline_ - now);
            pollfd watched{.fd = connection_.socket(), .events = POLLOUT, .revents = 0};
            const int ready = ::poll(
                &watched, 1, static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(wait).count()));
            if (ready < 0 && errno == EINTR) continue;
            return ready > 0 && (watched.revents & POLLOUT) != 0 &&
                   (watched.revents & (POLLERR | POLLHUP)) == 0;
        }
    }

    const Connection& connection_;
    std::size_t read_ = 0;
    Clock::time_point deadline_;
    bool failed_ = false;
};

// The stream the serving thread is answering on, for the event stream's route to lift its deadline.
thread_local AnswerStream* answering = nullptr;

// The event streams open, in all and by the client's address.
class StreamSlots {
  public:
    StreamSlots(std::size_t most, std::size_t most_per_client) : most_(most), per_client_(most_per_client) {}

    // Takes a slot for a stream of `client`'s, or says why there is none.
    std::string take(const std::string& client) {
        std::lock_guard lock(mutex_);
        if (open_ >= most_)
            return std::to_string(most_) +
                   " event streams are open, which is all the workbench serves; "
                   "close another page of it";
        if (by_client_[client] >= per_client_)
            return std::to_string(per_client_) + " event streams are open from " + client +
                   ", which is all the workbench serves one client; close another page of it";
        ++open_;
        ++by_client_[client];
        return {};
    }

    void give_back(const std::string& client) {
        std::lock_guard lock(mutex_);
        --open_;
        if (--by_client_[client] == 0) by_client_.erase(client);
    }

  private:
    const std::size_t most_, per_client_;
    std::mutex mutex_;
    std::size_t open_ = 0;
    std::map<std::string, std::size_t> by_client_;
};

class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string param(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) throw BadRequest(std::string("missing parameter \"") + name + "\"");
    return request.get_param_value(name);
}

// A whole number from `low` to `high`, or a BadRequest that says which the parameter is not.
template <class Whole = int>
Whole whole_param(const httplib::Request& request, const char* name, Whole low, Whole high) {
    const std::string text = param(request, name);
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != text.data() + text.size())
        throw BadRequest(std::string("parameter \"") + name + "\" is not a whole number");
    if (error == std::errc::result_out_of_range || value < low || value > high)
        throw BadRequest(std::string("parameter \"") + name + "\" must lie between " + std::to_string(low) +
                         " and " + std::to_string(high));
    return static_cast<Whole>(value);
}

// A number, written as decimal or as nan, inf or infinity (in any case, with a sign or none); or a
// BadRequest. A number beyond the range of a double is refused: infinity is asked for by name.
double any_real_param(const httplib::Request& request, const char* name) {
    const std::string text = param(request, name);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != text.data() + text.size())
        throw BadRequest(std::string("parameter \"") + name + "\" is not a number");
    if (error == std::errc::result_out_of_range)
        throw BadRequest(std::string("parameter \"") + name + "\" lies beyond the range of a double");
    return value;
}

// A finite number, or a BadRequest.
double real_param(const httplib::Request& request, const char* name) {
    const std::string text = param(request, name);
    double value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || (error != std::errc() && error != std::errc::result_out_of_range) ||
        end != text.data() + text.size())
        throw BadRequest(std::string("parameter \"") + name + "\" is not a number");
    if (error == std::errc::result_out_of_range || !std::isfinite(value))
        throw BadRequest(std::string("parameter \"") + name + "\" is not a finite number");
    return value;
}

void reply_json(httplib::Response& response, const std::string& json, int status = 200) {
    response.status = status;
    response.set_header("Cache-Control", "no-store");
    response.set_content(json, "application/json");
}

void reply_json(httplib::Response& response, Json value, int status = 200) {
    reply_json(response, dump(std::move(value)), status);
}

void reply_error(httplib::Response& response, int status, const std::string& text) {
    reply_json(response, Json{{"error", text}}, status);
}

void not_found(httplib::Response& response) {
    reply_error(response, 404, "nothing is served at this path");
}

// Runs a control's handler: a malformed or out-of-range request is the client's fault (400); a request the
// panel cannot carry out now is refused (409).
template <class Handler>
void control(httplib::Response& response, Handler handler) {
    try {
        const std::string refused = handler();
        if (refused.empty())
            reply_json(response, Json{{"ok", true}});
        else
            reply_error(response, 409, refused);
    } catch (const BadRequest& error) {
        reply_error(response, 400, error.what());
    }
}

const char* status_text(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 416:
            return "Range Not Satisfiable";
        case 501:
            return "Not Implemented";
        default:
            return status < 500 ? "Request Refused" : "Server Error";
    }
}

// A file sent a chunk at a time: never held whole.
void send_file(httplib::Response& response, const std::filesystem::path& path, std::uintmax_t size,
               const char* type) {
    auto file = std::make_shared<std::ifstream>(path, std::ios::binary);
    response.set_content_provider(static_cast<std::size_t>(size), type,
                                  [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      std::vector<char> chunk(std::min(length, FILE_CHUNK));
                                      file->seekg(static_cast<std::streamoff>(offset));
                                      file->read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
                                      const auto got = static_cast<std::size_t>(file->gcount());
                                      return got > 0 && sink.write(chunk.data(), got);
                                  });
}

// The serving threads: each takes a connection with a whole request, answers it and hands the connection
// back to the gate.
class ServingThreads {
  public:
    using Answer = std::function<void(std::unique_ptr<Connection>)>;

    void start(std::size_t count, Answer answer) {
        answer_ = std::move(answer);
        for (std::size_t i = 0; i < count; ++i)
            threads_.emplace_back([this] {
                for (;;) {
                    std::unique_ptr<Connection> connection;
                    {
                        std::unique_lock lock(mutex_);
                        ready_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
                        if (queue_.empty()) return;
                        connection = std::move(queue_.front());
                        queue_.pop_front();
                    }
                    answer_(std::move(connection));
                }
            });
    }

    void add(std::unique_ptr<Connection> connection) {
        {
            std::lock_guard lock(mutex_);
            if (stopping_) return;
            queue_.push_back(std::move(connection));
        }
        ready_.notify_one();
    }

    // Drops the connections not yet taken and waits for the answers being written.
    void stop() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            queue_.clear();
        }
        ready_.notify_all();
        for (std::thread& thread : threads_) thread.join();
        threads_.clear();
    }

  private:
    Answer answer_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::deque<std::unique_ptr<Connection>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace

struct HttpServer::Impl {
    Workbench& workbench;
    const ServerLimits limits;
    Router router;
    ConnectionGate gate;
    ServingThreads serving;
    StreamSlots streams;
    std::unique_ptr<ServedNames> names;  // once bound
    std::string bind_error;

    Impl(Workbench& bench, ServerLimits server_limits)
        : workbench(bench),
          limits(server_limits),
          gate(server_limits.gate),
          streams(server_limits.streams, server_limits.streams_per_client) {}

    void answer(std::unique_ptr<Connection> connection) {
        const bool last = gate.stopping() || ++connection->requests >= REQUESTS_PER_CONNECTION;
        AnswerStream stream(*connection, limits.answer_time);
        answering = &stream;
        bool closed = false;
        const bool written = router.process_request(stream, last, closed, [&](httplib::Request& request) {
            request.local_addr = connection->local_address;
            request.local_port = connection->local_port;
        });
        answering = nullptr;
        if (written && !closed && !last && !stream.failed() && !gate.stopping())
            gate.give_back(std::move(connection));
    }
};

HttpServer::HttpServer(Workbench& workbench, ServerLimits limits)
    : impl_(std::make_unique<Impl>(workbench, limits)) {
    Impl& impl = *impl_;
    Router& server = impl.router;
    Workbench& bench = workbench;
    server.set_payload_max_length(limits.gate.body_bytes);
    server.set_keep_alive_max_count(REQUESTS_PER_CONNECTION);
    server.set_keep_alive_timeout(
        std::chrono::duration_cast<std::chrono::seconds>(limits.gate.idle_time).count());

    server.set_pre_routing_handler([&impl](const httplib::Request& request, httplib::Response& response) {
        if (const Refusal refused = refusal(request, *impl.names); refused.status != 0) {
            reply_error(response, refused.status, refused.message);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (const PageAsset& asset : page_assets())
        server.Get(asset.path, [asset](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-cache");
            response.set_content(asset.content.data(), asset.content.size(), asset.content_type);
        });

    server.Get("/state", [&bench](const httplib::Request&, httplib::Response& response) {
        reply_json(response, bench.state_json());
    });

    server.Get("/events", [&bench, &impl](const httplib::Request& request, httplib::Response& response) {
        const std::string client = request.remote_addr;
        if (const std::string none = impl.streams.take(client); !none.empty())
            return reply_error(response, 503, none);
        if (answering != nullptr) answering->without_deadline();
        // A page that reconnects says where it stopped; a new one starts with what comes next.
        std::uint64_t after = bench.resume_point(
            request.has_header("Last-Event-ID") ? std::optional(request.get_header_value("Last-Event-ID"))
                                                : std::nullopt);
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream",
            [&bench, after](std::size_t, httplib::DataSink& sink) mutable {
                if (bench.stopping()) {
                    sink.done();
                    return true;
                }
                std::string text = bench.events_after(after, 15s);
                if (text.empty()) text = ": still here\n\n";  // keeps the connection and tells a dead page
                return sink.write(text.data(), text.size());
            },
            [&impl, client](bool) { impl.streams.give_back(client); });
    });

    server.Get(R"(/picture/(\d{1,6}))", [&bench](const httplib::Request& request,
                                                 httplib::Response& response) {
        const auto picture = bench.picture(std::atoi(request.matches[1].str().c_str()));
        if (!picture) return not_found(response);
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Picture-Version", std::to_string(picture->version));
        // Sent from the picture the workbench keeps, not from a copy of it.
        std::shared_ptr<const std::string> png = picture->png;
        response.set_content_provider(png->size(), "image/png",
                                      [png](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          return sink.write(png->data() + offset, length);
                                      });
    });

    server.Get("/hover", [&bench](const httplib::Request& request, httplib::Response& response) {
        try {
            const HoverAnswer shown = bench.hover(whole_param(request, "gauge", 0, MAX_GAUGES),
                                                  whole_param(request, "x", -MAX_PIXEL, MAX_PIXEL),
                                                  whole_param(request, "y", -MAX_PIXEL, MAX_PIXEL));
            if (!shown.error.empty()) return reply_error(response, 409, shown.error);
            reply_json(response,
                       Json{{"cursor", shown.cursor}, {"helpId", shown.help_id}, {"row", shown.row}});
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });

    server.Post("/click", [&bench](const httplib::Request& request, httplib::Response& response) {
        try {
            const ClickAnswer answer = bench.click(whole_param(request, "gauge", 0, MAX_GAUGES),
                                                   whole_param(request, "x", -MAX_PIXEL, MAX_PIXEL),
                                                   whole_param(request, "y", -MAX_PIXEL, MAX_PIXEL));
            if (!answer.error.empty()) return reply_error(response, 409, answer.error);
            reply_json(response, Json{{"handled", answer.handled}, {"tick", answer.tick}});
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });

    server.Post("/token", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] {
            const auto token =
                whole_param<std::int32_t>(request, "id", 1, std::numeric_limits<std::int32_t>::max());
            const double value = any_real_param(request, "value");
            if (std::string wrong = worker_protocol::set_value_problem(token, value); !wrong.empty())
                throw BadRequest(wrong);
            return bench.set_token(token, value);
        });
    });
    server.Post("/var", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] {
            return bench.set_var(
                param(request, "name"),
                whole_param<std::int32_t>(request, "value", std::numeric_limits<std::int32_t>::min(),
                                          std::numeric_limits<std::int32_t>::max()));
        });
    });
    server.Post("/light", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] {
            const std::string light = param(request, "value");
            if (light != "day" && light != "night") throw BadRequest("the light is day or night");
            return bench.set_light(light == "night");
        });
    });
    server.Post("/rate", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] {
            const double rate = real_param(request, "value");
            if (!(rate >= MIN_RATE && rate <= MAX_RATE))
                throw BadRequest("the rate must lie between " + worker_protocol::number_text(MIN_RATE) +
                                 " and " + worker_protocol::number_text(MAX_RATE) + " updates a second");
            return bench.set_rate(rate);
        });
    });
    // Flying the panel: the clock, courses, held buttons, saved states and recorded sessions.
    server.Post("/clock", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] {
            const std::string action = param(request, "action");
            const std::int64_t count =
                action == "step" ? whole_param<std::int64_t>(request, "count", 1, MAX_STEPS) : 0;
            return bench.clock(action, count);
        });
    });
    server.Post("/profile", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] {
            const auto token =
                whole_param<std::int32_t>(request, "id", 1, std::numeric_limits<std::int32_t>::max());
            return bench.follow(token, request.has_param("course") ? request.get_param_value("course") : "");
        });
    });
    server.Post("/press", [&bench](const httplib::Request& request, httplib::Response& response) {
        try {
            const ClickAnswer answer = bench.press(whole_param(request, "gauge", 0, MAX_GAUGES),
                                                   whole_param(request, "x", -MAX_PIXEL, MAX_PIXEL),
                                                   whole_param(request, "y", -MAX_PIXEL, MAX_PIXEL));
            if (!answer.error.empty()) return reply_error(response, 409, answer.error);
            reply_json(response,
                       Json{{"handled", answer.handled}, {"repeats", answer.repeats}, {"tick", answer.tick}});
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });
    server.Post("/release", [&bench](const httplib::Request&, httplib::Response& response) {
        bench.release();
        reply_json(response, Json{{"ok", true}});
    });
    server.Post("/states/save", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] { return bench.save_state(param(request, "name")); });
    });
    server.Post("/states/delete", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] { return bench.delete_state(param(request, "name")); });
    });
    server.Post("/states/recall", [&bench](const httplib::Request& request, httplib::Response& response) {
        try {
            std::string note;
            if (std::string refused = bench.recall_state(param(request, "name"), note); !refused.empty())
                return reply_error(response, 409, refused);
            reply_json(response, Json{{"ok", true}, {"note", note}});
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });
    server.Get("/shown", [&bench](const httplib::Request& request, httplib::Response& response) {
        try {
            std::string error;
            const auto lines = bench.shown(whole_param(request, "gauge", 0, MAX_GAUGES), error);
            if (!error.empty()) return reply_error(response, 409, error);
            reply_json(response, Json{{"shown", lines}});
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });
    server.Post("/recording", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] { return bench.record(param(request, "action")); });
    });
    server.Get("/recording.scenario", [&bench](const httplib::Request&, httplib::Response& response) {
        const std::string scenario = bench.recorded_scenario();
        if (scenario.empty()) return reply_error(response, 404, "no session has been recorded");
        response.set_header("Cache-Control", "no-store");
        response.set_header("Content-Disposition", "attachment; filename=\"recorded.scenario\"");
        response.set_content(scenario, "text/plain; charset=utf-8");
    });
    server.Post("/restart", [&bench](const httplib::Request&, httplib::Response& response) {
        control(response, [&] { return bench.restart_worker(); });
    });

    // Editing the working copy of the configuration, and saving it.
    const auto edited = [](httplib::Response& response, const EditAnswer& answer, const char* done = "ok") {
        if (answer.status != 200) return reply_error(response, answer.status, answer.error);
        reply_json(response, Json{{done, true}, {"version", answer.version}});
    };
    server.Post("/edit", [&bench, edited](const httplib::Request& request, httplib::Response& response) {
        constexpr int most = panel_file::MAX_PANEL_PIXELS;
        try {
            const std::string op = param(request, "op");
            if (op == "place")
                return edited(response, bench.place({.gauge = whole_param(request, "gauge", 0, MAX_GAUGES),
                                                     .x = whole_param(request, "x", -most, most),
                                                     .y = whole_param(request, "y", -most, most),
                                                     .width = whole_param(request, "width", 1, most),
                                                     .height = whole_param(request, "height", 1, most)}));
            if (op == "add")
                return edited(response, bench.add({.window = param(request, "window"),
                                                   .module = param(request, "module"),
                                                   .title = request.has_param("title")
                                                                ? request.get_param_value("title")
                                                                : std::string(),
                                                   .x = whole_param(request, "x", -most, most),
                                                   .y = whole_param(request, "y", -most, most)}));
            if (op == "remove")
                return edited(response, bench.remove(whole_param(request, "gauge", 0, MAX_GAUGES)));
            throw BadRequest("op is place, add or remove");
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });
    server.Post("/undo", [&bench, edited](const httplib::Request&, httplib::Response& response) {
        edited(response, bench.undo());
    });
    server.Post("/redo", [&bench, edited](const httplib::Request&, httplib::Response& response) {
        edited(response, bench.redo());
    });
    server.Post("/save", [&bench, edited](const httplib::Request&, httplib::Response& response) {
        edited(response, bench.save(), "saved");
    });
    server.Post("/load-from-disk", [&bench, edited](const httplib::Request&, httplib::Response& response) {
        edited(response, bench.load_from_disk());
    });
    server.Get(R"(/background/(\d{1,8}))", [&bench](const httplib::Request& request,
                                                    httplib::Response& response) {
        const auto png = bench.background(request.matches[1].str());
        if (!png) return not_found(response);
        response.set_header("Cache-Control", "no-cache");
        response.set_content_provider(png->size(), "image/png",
                                      [png](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          return sink.write(png->data() + offset, length);
                                      });
    });

    // The click sounds the gauges played, and nothing else from the disk.
    server.Get(".*", [&bench](const httplib::Request& request, httplib::Response& response) {
        const auto file = bench.sound_file(request.path);
        if (!file) return not_found(response);
        if (const std::string gone = bench.sound_gone(request.path); !gone.empty())
            return reply_error(response, 404, gone);
        std::error_code error;
        const auto size = std::filesystem::file_size(*file, error);
        if (error) return reply_error(response, 404, "the click sound cannot be read: " + error.message());
        response.set_header("Cache-Control", "no-cache");
        const std::string extension = file->extension().string();
        send_file(response, *file, size,
                  extension == ".wav" || extension == ".WAV" ? "audio/wav" : "application/octet-stream");
    });

    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty() && !response.has_header("Content-Length"))
            reply_error(response, response.status,
                        std::to_string(response.status) + " " + status_text(response.status));
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            reply_error(response, 500, "the server could not answer this request");
        });
}

HttpServer::~HttpServer() {
    stop();
}

int HttpServer::bind(const std::string& address, int port) {
    const int bound = impl_->gate.bind(address, port, impl_->bind_error);
    if (bound > 0) impl_->names = std::make_unique<ServedNames>(address, bound);
    return bound;
}

const std::string& HttpServer::bind_error() const {
    return impl_->bind_error;
}

void HttpServer::serve() {
    Impl& impl = *impl_;
    if (impl.gate.listening_socket() < 0 || impl.gate.stopping()) return;
    impl.router.open(impl.gate.listening_socket());
    impl.serving.start(impl.limits.serving_threads, [&impl](std::unique_ptr<Connection> connection) {
        impl.answer(std::move(connection));
    });
    impl.gate.run(
        [&impl](std::unique_ptr<Connection> connection) { impl.serving.add(std::move(connection)); });
    impl.router.close();
    impl.serving.stop();
}

void HttpServer::stop() {
    impl_->router.close();
    impl_->gate.stop();
}

}  // namespace workbench
