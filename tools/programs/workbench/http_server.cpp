#include "http_server.h"

#include <httplib.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "page_assets.h"
#include "request_guard.h"
#include "workbench_routes.h"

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

// The workbench's request of cpp-httplib's: its query and form parameters are read already.
Request neutral(const httplib::Request& request) {
    Request out{.method = request.method, .path = request.path, .body = request.body};
    out.params.reserve(request.params.size());
    for (const auto& [name, value] : request.params) out.params.emplace_back(name, value);
    return out;
}

// Writes the workbench's answer. A picture goes out from the bytes the workbench keeps, a file from the
// disk a chunk at a time, and any other answer as content, which the library may compress.
void send(httplib::Response& response, const Answer& answer) {
    // The library answers a range of a picture, a scenario or a sound with 206 when it is left to choose
    // the status of a 200; a JSON answer goes out whole.
    if (answer.status != 200 || answer.content_type == "application/json") response.status = answer.status;
    for (const auto& [name, value] : answer.headers) response.set_header(name, value);
    if (!answer.file.empty())
        return send_file(response, answer.file, answer.file_size, answer.content_type.c_str());
    if (!answer.content_type.starts_with("image/"))
        return response.set_content(answer.text().data(), answer.text().size(), answer.content_type);
    std::shared_ptr<const std::string> bytes = answer.body;
    response.set_content_provider(bytes->size(), answer.content_type,
                                  [bytes](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                      return sink.write(bytes->data() + offset, length);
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
            send(response, error_answer(refused.status, refused.message));
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    for (const PageAsset& asset : page_assets())
        server.Get(asset.path, [asset](const httplib::Request&, httplib::Response& response) {
            response.set_header("Cache-Control", "no-cache");
            response.set_content(asset.content.data(), asset.content.size(), asset.content_type);
        });

    server.Get("/events", [&bench, &impl](const httplib::Request& request, httplib::Response& response) {
        const std::string client = request.remote_addr;
        if (const std::string none = impl.streams.take(client); !none.empty())
            return send(response, error_answer(503, none));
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

    // Everything else is the workbench's own routes (workbench_routes.h), as the browser's back end answers
    // them too.
    const auto routed = [&bench](const httplib::Request& request, httplib::Response& response) {
        send(response, answer(bench, neutral(request)));
    };
    server.Get(".*", routed);
    server.Post(".*", routed);

    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty() && !response.has_header("Content-Length"))
            send(response, error_answer(response.status, std::to_string(response.status) + " " +
                                                             status_text(response.status)));
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            send(response, error_answer(500, "the server could not answer this request"));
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
