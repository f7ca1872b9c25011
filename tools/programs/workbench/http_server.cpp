#include "http_server.h"

#include <httplib.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "json_text.h"
#include "page_assets.h"
#include "request_guard.h"

namespace workbench {
namespace {

using namespace std::chrono_literals;

// More than any page's control request needs.
constexpr std::size_t MAX_REQUEST_BODY = 4096;
// Threads that serve requests; each event stream holds one for as long as its page is open.
constexpr std::size_t SERVING_THREADS = 48;

class BadRequest : public std::runtime_error {
  public:
    using std::runtime_error::runtime_error;
};

std::string param(const httplib::Request& request, const char* name) {
    if (!request.has_param(name)) throw BadRequest(std::string("missing parameter \"") + name + "\"");
    return request.get_param_value(name);
}

int whole_param(const httplib::Request& request, const char* name) {
    const std::string text = param(request, name);
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        throw BadRequest(std::string("parameter \"") + name + "\" is not a whole number");
    return value;
}

double real_param(const httplib::Request& request, const char* name) {
    const std::string text = param(request, name);
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end != text.c_str() + text.size() || !std::isfinite(value))
        throw BadRequest(std::string("parameter \"") + name + "\" is not a number");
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
    response.status = 404;
    response.set_content("Not found\n", "text/plain");
}

// Runs a control's handler: a malformed request is the client's fault (400), a refused one too (409).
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

std::string read_file(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

}  // namespace

struct HttpServer::Impl {
    Workbench& workbench;
    httplib::Server server;
    explicit Impl(Workbench& bench) : workbench(bench) {}
};

HttpServer::HttpServer(Workbench& workbench) : impl_(std::make_unique<Impl>(workbench)) {
    httplib::Server& server = impl_->server;
    Workbench& bench = workbench;
    server.new_task_queue = [] { return new httplib::ThreadPool(SERVING_THREADS); };
    server.set_payload_max_length(MAX_REQUEST_BODY);
    server.set_keep_alive_timeout(2);
    server.set_read_timeout(5);
    server.set_tcp_nodelay(true);

    server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
        if (const int status = refusal(request); status != 0) {
            response.status = status;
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

    server.Get("/events", [&bench](const httplib::Request& request, httplib::Response& response) {
        // A page that reconnects says where it stopped; a new one starts with what comes next.
        std::uint64_t after = bench.resume_point(
            request.has_header("Last-Event-ID") ? std::optional(request.get_header_value("Last-Event-ID"))
                                                : std::nullopt);
        response.set_header("Cache-Control", "no-store");
        response.set_chunked_content_provider(
            "text/event-stream", [&bench, after](std::size_t, httplib::DataSink& sink) mutable {
                if (bench.stopping()) {
                    sink.done();
                    return true;
                }
                std::string text = bench.events_after(after, 15s);
                if (text.empty()) text = ": still here\n\n";  // keeps the connection and tells a dead page
                return sink.write(text.data(), text.size());
            });
    });

    server.Get(R"(/picture/(\d{1,6}))",
               [&bench](const httplib::Request& request, httplib::Response& response) {
                   const auto picture = bench.picture(std::atoi(request.matches[1].str().c_str()));
                   if (!picture) return not_found(response);
                   response.set_header("Cache-Control", "no-store");
                   response.set_header("X-Picture-Version", std::to_string(picture->version));
                   response.set_content(picture->png->data(), picture->png->size(), "image/png");
               });

    server.Get("/hover", [&bench](const httplib::Request& request, httplib::Response& response) {
        try {
            const HoverAnswer shown = bench.hover(whole_param(request, "gauge"), whole_param(request, "x"),
                                                  whole_param(request, "y"));
            if (!shown.error.empty()) return reply_error(response, 409, shown.error);
            reply_json(response,
                       Json{{"cursor", shown.cursor}, {"helpId", shown.help_id}, {"row", shown.row}});
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });

    server.Post("/click", [&bench](const httplib::Request& request, httplib::Response& response) {
        try {
            const ClickAnswer answer = bench.click(whole_param(request, "gauge"), whole_param(request, "x"),
                                                   whole_param(request, "y"));
            if (!answer.error.empty()) return reply_error(response, 409, answer.error);
            reply_json(response, Json{{"handled", answer.handled}, {"tick", answer.tick}});
        } catch (const BadRequest& error) {
            reply_error(response, 400, error.what());
        }
    });

    server.Post("/token", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response,
                [&] { return bench.set_token(whole_param(request, "id"), real_param(request, "value")); });
    });
    server.Post("/var", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response,
                [&] { return bench.set_var(param(request, "name"), whole_param(request, "value")); });
    });
    server.Post("/light", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] {
            const std::string light = param(request, "value");
            if (light != "day" && light != "night") throw BadRequest("the light is day or night");
            return bench.set_light(light == "night");
        });
    });
    server.Post("/rate", [&bench](const httplib::Request& request, httplib::Response& response) {
        control(response, [&] { return bench.set_rate(real_param(request, "value")); });
    });

    // The click sounds the gauges played, and nothing else from the disk.
    server.Get(".*", [&bench](const httplib::Request& request, httplib::Response& response) {
        const auto file = bench.sound_file(request.path);
        if (!file) return not_found(response);
        const std::string bytes = read_file(*file);
        response.set_header("Cache-Control", "no-cache");
        response.set_content(bytes, file->extension() == ".wav" || file->extension() == ".WAV"
                                        ? "audio/wav"
                                        : "application/octet-stream");
    });

    server.set_error_handler([](const httplib::Request&, httplib::Response& response) {
        if (response.body.empty())
            response.set_content(std::to_string(response.status) + " " + status_text(response.status) + "\n",
                                 "text/plain");
    });
    server.set_exception_handler(
        [](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
            response.status = 500;
            response.set_content("The server could not answer this request.\n", "text/plain");
        });
}

HttpServer::~HttpServer() = default;

int HttpServer::bind(const std::string& address, int port) {
    if (port == 0) return impl_->server.bind_to_any_port(address);
    return impl_->server.bind_to_port(address, port) ? port : -1;
}

void HttpServer::serve() {
    impl_->server.listen_after_bind();
}

void HttpServer::stop() {
    impl_->server.stop();
}

}  // namespace workbench
