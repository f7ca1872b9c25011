/*
 * Stands in front of the workbench's HTTP handling. run loops on poll, accepts connections and
 * reads their bytes until frame_request finds a whole request, then passes the connection to the
 * serve callback, which takes it out of the gate's list. An answered connection comes back through
 * give_back, which queues it under a lock and wakes the loop through an eventfd; stop wakes it the
 * same way. A request that breaks a limit or comes too slowly gets a JSON error answer, then its
 * connection is drained for a while before it closes. Each Connection counts itself in a shared
 * counter, which accept_all holds against the connection limit.
 */
#include "connection_gate.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "json_text.h"

namespace workbench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A refused connection is read and its bytes dropped for this long after its answer, so that closing it
// with bytes unread does not reset it before the client has read why.
constexpr auto DRAIN_TIME = 2s;
// A client that keeps sending while drained is closed early once it passes this many bytes.
constexpr std::size_t DRAIN_BYTES = 1 << 20;
// Each recv reads at most this much into a buffer on the stack.
constexpr std::size_t CHUNK = 16 << 10;

// Header names compare without case by lowering ASCII letters only.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// The whitespace allowed around an HTTP header value is spaces and tabs only.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The reason phrase of the status line; a status not listed gets "Refused".
const char* reason(int status) {
    switch (status) {
        case 400:
            return "Bad Request";
        case 408:
            return "Request Timeout";
        case 411:
            return "Length Required";
        case 413:
            return "Payload Too Large";
        case 416:
            return "Range Not Satisfiable";
        case 417:
            return "Expectation Failed";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        default:
            return "Refused";
    }
}

Framing refuse(int status, std::string message) {
    Framing framing;
    framing.state = Framing::refused;
    framing.refusal = {status, std::move(message)};
    return framing;
}

// Fills in the local and remote address and port; a call that fails leaves its fields untouched.
void name_ends(Connection& connection) {
    sockaddr_storage address{};
    char text[INET6_ADDRSTRLEN] = {};
    const auto describe = [&](std::string& name, int& port) {
        if (address.ss_family == AF_INET) {
            const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto& v6 = reinterpret_cast<const sockaddr_in6&>(address);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        name = text;
        // An IPv4 client of a socket that takes both families.
        if (name.starts_with("::ffff:") && name.find('.') != std::string::npos) name.erase(0, 7);
    };
    // The length is reset before each call because both calls write back the size they used.
    socklen_t length = sizeof address;
    if (::getsockname(connection.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        describe(connection.local_address, connection.local_port);
    length = sizeof address;
    // The address is cleared so that the peer call does not see the socket's own address.
    address = {};
    if (::getpeername(connection.socket(), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        describe(connection.remote_address, connection.remote_port);
}

}  // namespace

// The counter is shared with the gate; each Connection adds one while it lives, so it counts
// connections being waited on and being served alike.
Connection::Connection(int socket, std::shared_ptr<std::atomic<std::size_t>> open)
    : socket_(socket), open_(std::move(open)) {
    if (open_) ++*open_;
}

Connection::~Connection() {
    ::close(socket_);
    if (open_) --*open_;
}

// Looks at all bytes received so far and tells whether a whole request is there, more are needed,
// or the request is refused. It keeps no state, so each call starts over on the whole buffer.
Framing frame_request(const std::string& received, const GateLimits& limits) {
    const std::size_t end = received.find("\r\n\r\n");
    // Until the blank line comes, the whole buffer counts as head, so an overlong head is refused
    // without waiting for its end.
    const std::size_t head_length = end == std::string::npos ? received.size() : end + 4;
    // The request line and each header line end in a line end; the blank line that ends the head is none.
    const auto lines = static_cast<std::size_t>(
        std::count(received.begin(), received.begin() + static_cast<std::ptrdiff_t>(head_length), '\n'));
    // Example: "GET / HTTP/1.1\r\nHost: x\r\n\r\n" has 3 line ends; taking away the blank line's
    // leaves 2 lines, which are compared with head_lines.
    if (lines - (end == std::string::npos ? 0 : 1) > limits.head_lines)
        return refuse(431, "the request has more than " + std::to_string(limits.head_lines - 1) +
                               " header lines, which is all the workbench reads");
    // The four bytes that end the head are not counted against head_bytes.
    if (head_length > limits.head_bytes + (end == std::string::npos ? 0 : 4))
        return refuse(431, "the request's header is larger than " + std::to_string(limits.head_bytes) +
                               " bytes, which is all the workbench reads");
    // Within the limits but the head not yet ended: wait for more bytes.
    if (end == std::string::npos) return {};

    // The head runs through the last header's line end, without the blank line.
    const std::string_view head(received.data(), end + 2);
    const std::string method(head.substr(0, head.find(' ')));
    std::size_t lengths = 0;
    std::uint64_t length = 0;
    std::optional<std::string> coding, expect;
    std::string request;
    request.reserve(head_length);
    std::size_t at = 0;
    // The head is rebuilt line by line so that a dropped line (Expect) never reaches the routes;
    // the first line is the request line and is never read as a header.
    for (bool first = true; at < head.size(); first = false) {
        const std::size_t line_end = head.find('\n', at);
        const std::string_view line = head.substr(at, line_end + 1 - at);
        at = line_end + 1;
        const std::size_t colon = line.find(':');
        const std::string name = first || colon == std::string_view::npos ? "" : lower(line.substr(0, colon));
        std::string_view value = colon == std::string_view::npos ? "" : line.substr(colon + 1);
        while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
        value = trim(value);
        if (name == "content-length") {
            ++lengths;
            // At most 12 digits keeps stoull far from overflow, and signs, spaces and hex are
            // refused.
            if (value.empty() || value.size() > 12 ||
                value.find_first_not_of("0123456789") != std::string::npos)
                return refuse(400, "Content-Length \"" + std::string(value.substr(0, 40)) +
                                       "\" is not a number of bytes");
            length = std::stoull(std::string(value));
        } else if (name == "transfer-encoding") {
            coding = lower(value);
        } else if (name == "range" && value.find(',') != std::string_view::npos) {
            return refuse(416, "a request asks for one range of bytes at most");
        } else if (name == "expect") {
            expect = lower(value);
            continue;  // answered here; the routes never see it
        }
        request.append(line);
    }
    // The blank line that ends the head is put back after the kept lines.
    request.append("\r\n");
    // Two Content-Length headers are refused even when they agree, so no choice between them is
    // ever made.
    if (lengths > 1) return refuse(400, "the request gives its length more than once");
    // Any Transfer-Encoding refuses the request: chunked with 411, which asks for a length, any
    // other with 501.
    if (coding)
        return *coding == "chunked"
                   ? refuse(411, "a request's body needs a Content-Length")
                   : refuse(501, "the transfer coding \"" + coding->substr(0, 40) + "\" is not understood");
    if (length > limits.body_bytes)
        return refuse(413, "the request's body is " + std::to_string(length) +
                               " bytes; the workbench takes " + std::to_string(limits.body_bytes) +
                               " at most");
    // Only these methods must give a length; a GET without one is taken to have no body.
    if (lengths == 0 && (method == "POST" || method == "PUT" || method == "PATCH"))
        return refuse(411, "a request's body needs a Content-Length");
    if (expect && *expect != "100-continue")
        return refuse(417, "Expect: \"" + expect->substr(0, 40) + "\" is not understood");

    Framing framing;
    // A 100 Continue is only worth sending while a body is still to come.
    framing.wants_continue = expect.has_value() && length > 0;
    // The length of the whole request, head and body, within received; bytes past it belong to the
    // next request.
    framing.length = head_length + static_cast<std::size_t>(length);
    if (received.size() < framing.length) return framing;
    framing.state = Framing::whole;
    // The body follows the rebuilt head; received itself is left for the caller, which erases
    // framing.length bytes from it.
    request.append(received, head_length, static_cast<std::size_t>(length));
    framing.request = std::move(request);
    return framing;
}

// Sends one JSON error answer without waiting and closes only the writing side; the socket stays
// open for reading so the gate can drain it.
void answer_and_close(Connection& connection, const GateRefusal& refusal) {
    const std::string body = dump({{"error", refusal.message}});
    const std::string answer =
        "HTTP/1.1 " + std::to_string(refusal.status) + " " + reason(refusal.status) +
        "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + body;
    // A fresh connection's send buffer takes a short answer whole; a client that reads nothing loses it.
    [[maybe_unused]] const auto sent =
        ::send(connection.socket(), answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(connection.socket(), SHUT_WR);
}

struct ConnectionGate::Waiting {
    std::unique_ptr<Connection> connection;
    Clock::time_point since;  // when it began to wait for its request, or since that request's first byte
    bool started = false;     // a byte of the request has come
    bool draining = false;    // answered and closed for writing; its bytes are dropped until it closes
    // Bytes dropped while draining, held against DRAIN_BYTES.
    std::size_t drained = 0;
};

ConnectionGate::ConnectionGate(GateLimits limits)
    : limits_(limits), open_(std::make_shared<std::atomic<std::size_t>>(0)) {
    // The eventfd lets other threads break run's poll; being non-blocking, neither wake nor the
    // read in run ever stalls.
    wakeup_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

ConnectionGate::~ConnectionGate() {
    if (listener_ >= 0) ::close(listener_);
    if (wakeup_ >= 0) ::close(wakeup_);
}

// Tries each address getaddrinfo gives until one binds and listens, and returns the port actually
// bound, which matters when port is 0; otherwise it returns -1 with error set.
int ConnectionGate::bind(const std::string& address, int port, std::string& error) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    // AI_NUMERICSERV: the port is always a number, so no service lookup is made.
    hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string service = std::to_string(port);
    if (const int failed = ::getaddrinfo(address.c_str(), service.c_str(), &hints, &found); failed != 0) {
        error = "cannot listen on " + address + ": " + ::gai_strerror(failed);
        return -1;
    }
    error.clear();
    // The loop stops at the first socket that listens; failures before it leave their message in
    // error.
    for (addrinfo* at = found; at != nullptr && listener_ < 0; at = at->ai_next) {
        const int fd =
            ::socket(at->ai_family, at->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, at->ai_protocol);
        if (fd < 0) continue;
        // SO_REUSEADDR lets a restarted server take its port while connections of the last one linger; on
        // Linux it never lets a second socket listen on a port that one listens on. SO_REUSEPORT, which
        // would, is left off: nothing else on this machine may take the workbench's requests.
        const int yes = 1;
        ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        if (::bind(fd, at->ai_addr, at->ai_addrlen) != 0 || ::listen(fd, 128) != 0) {
            // errno is read before close, which may change it.
            error = errno == EADDRINUSE
                        ? "port " + std::to_string(port) + " is in use; choose another with --port"
                        : "cannot listen on " + address + " port " + std::to_string(port) + ": " +
                              std::strerror(errno);
            ::close(fd);
            continue;
        }
        listener_ = fd;
    }
    ::freeaddrinfo(found);
    if (listener_ < 0) {
        if (error.empty()) error = "cannot listen on " + address + " port " + std::to_string(port);
        return -1;
    }
    error.clear();
    sockaddr_storage bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    // The port is read back from the bound socket, not taken from the argument.
    return ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<const sockaddr_in6&>(bound).sin6_port
                                             : reinterpret_cast<const sockaddr_in&>(bound).sin_port);
}

// Adds one to the eventfd counter; several wakes before run reads it are cleared by one read.
void ConnectionGate::wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto written = ::write(wakeup_, &one, sizeof one);
}

void ConnectionGate::stop() {
    stopping_ = true;
    wake();
}

void ConnectionGate::give_back(std::unique_ptr<Connection> connection) {
    {
        std::lock_guard lock(returned_mutex_);
        returned_.push_back(std::move(connection));
    }
    wake();
}

// Returns false once the connection has gone to serve and so leaves the waiting list, and true
// while it stays waiting.
bool ConnectionGate::hand_on(Waiting& waiting, const Serve& serve) {
    Connection& connection = *waiting.connection;
    // A line end between requests is allowed and passed over.
    const std::size_t first = connection.received.find_first_not_of("\r\n");
    // Leading CR and LF bytes are stripped, all of them when nothing else has come.
    connection.received.erase(0, first == std::string::npos ? connection.received.size() : first);
    if (connection.received.empty()) return true;
    // The request timer starts at the request's first byte, not at accept.
    if (!waiting.started) {
        waiting.started = true;
        waiting.since = Clock::now();
    }
    Framing framing = frame_request(connection.received, limits_);
    switch (framing.state) {
        case Framing::refused:
            answer_and_close(connection, framing.refusal);
            waiting.draining = true;
            // since restarts here, so DRAIN_TIME counts from the answer.
            waiting.since = Clock::now();
            return true;
        case Framing::incomplete:
            // The 100 Continue goes once for each request; continued is reset when the request is
            // whole.
            if (framing.wants_continue && !connection.continued) {
                static constexpr std::string_view go_on = "HTTP/1.1 100 Continue\r\n\r\n";
                [[maybe_unused]] const auto sent =
                    ::send(connection.socket(), go_on.data(), go_on.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
                connection.continued = true;
            }
            return true;
        case Framing::whole:
            connection.request = std::move(framing.request);
            connection.received.erase(0, framing.length);
            connection.continued = false;
            // waiting.connection is left empty, which run takes as the sign to drop the entry.
            serve(std::move(waiting.connection));
            return false;
    }
    return true;
}

// Reads until the socket has nothing more. Returns false when the connection is to be dropped: the
// client closed it, a read failed, or a drain passed DRAIN_BYTES.
bool ConnectionGate::take_bytes(Waiting& waiting, const Serve& serve) {
    Connection& connection = *waiting.connection;
    char chunk[CHUNK];
    // Never more than a whole request and a chunk: what goes beyond a bound is refused when it is framed.
    const std::size_t room = limits_.head_bytes + limits_.body_bytes + 8;
    for (;;) {
        const ssize_t got = ::recv(connection.socket(), chunk, sizeof chunk, MSG_DONTWAIT);
        if (got == 0) return false;  // the client closed it
        if (got < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN || errno == EWOULDBLOCK) break;
            return false;
        }
        if (waiting.draining) {
            waiting.drained += static_cast<std::size_t>(got);
            if (waiting.drained > DRAIN_BYTES) return false;
            continue;
        }
        connection.received.append(chunk, static_cast<std::size_t>(got));
        if (connection.received.size() > room) break;
    }
    // A draining connection's bytes are dropped, never framed.
    if (waiting.draining) return true;
    return hand_on(waiting, serve);
}

// Accepts connections until the listener has no more waiting, adding each to waiting.
void ConnectionGate::accept_all(std::vector<Waiting>& waiting) {
    for (;;) {
        const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED) continue;
            // Out of descriptors: the connection that waited longest makes room, or the new ones wait.
            if ((errno == EMFILE || errno == ENFILE) && !waiting.empty()) {
                auto oldest =
                    std::min_element(waiting.begin(), waiting.end(),
                                     [](const Waiting& a, const Waiting& b) { return a.since < b.since; });
                // Resetting the pointer closes that socket and frees a descriptor before accept is
                // tried again.
                oldest->connection.reset();
                waiting.erase(oldest);
                continue;
            }
            // With nothing to close, a short sleep keeps the loop from spinning while the listener
            // stays readable.
            if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(10ms);
            return;
        }
        auto connection = std::make_unique<Connection>(fd, open_);
        // The new connection already counts itself, so with a limit of 64 and 64 open before it,
        // the count is 65 and the oldest waiting entry is erased, its destructor lowering the
        // count.
        if (*open_ > limits_.connections) {
            auto oldest =
                std::min_element(waiting.begin(), waiting.end(),
                                 [](const Waiting& a, const Waiting& b) { return a.since < b.since; });
            if (oldest == waiting.end()) continue;  // every other one is being answered: this one is closed
            waiting.erase(oldest);
        }
        name_ends(*connection);
        waiting.push_back({.connection = std::move(connection), .since = Clock::now()});
    }
}

void ConnectionGate::run(const Serve& serve) {
    std::vector<Waiting> waiting;
    std::vector<pollfd> watched;
    while (!stopping_) {
        {
            std::vector<std::unique_ptr<Connection>> returned;
            {
                std::lock_guard lock(returned_mutex_);
                // The queue is swapped out under the lock so that hand_on and serve run outside
                // it.
                returned.swap(returned_);
            }
            for (auto& connection : returned) {
                Waiting back{.connection = std::move(connection), .since = Clock::now()};
                // The bytes after the last request may hold the next one whole.
                if (hand_on(back, serve)) waiting.push_back(std::move(back));
            }
        }
        const auto now = Clock::now();
        // Poll returns at least each second, and sooner at the nearest deadline.
        auto next = now + 1s;
        watched.assign({{.fd = listener_, .events = POLLIN, .revents = 0},
                        {.fd = wakeup_, .events = POLLIN, .revents = 0}});
        for (const Waiting& w : waiting) {
            watched.push_back({.fd = w.connection->socket(), .events = POLLIN, .revents = 0});
            // Each entry's deadline: DRAIN_TIME after its answer, request_time from a request's
            // first byte, idle_time while nothing has come.
            const auto wait = w.draining ? DRAIN_TIME : w.started ? limits_.request_time : limits_.idle_time;
            next = std::min(next, w.since + std::chrono::duration_cast<Clock::duration>(wait));
        }
        // The extra millisecond rounds up, so poll does not return just before a deadline and loop
        // without acting.
        const auto timeout = std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count() + 1;
        if (::poll(watched.data(), watched.size(), static_cast<int>(std::max<long long>(timeout, 0))) < 0 &&
            errno != EINTR)
            break;
        if (stopping_) break;
        // Reading empties the eventfd counter so the next poll blocks again.
        if (watched[1].revents != 0) {
            std::uint64_t count;
            [[maybe_unused]] const auto read = ::read(wakeup_, &count, sizeof count);
        }
        const auto then = Clock::now();
        std::vector<Waiting> still;
        still.reserve(waiting.size());
        for (std::size_t i = 0; i < waiting.size(); ++i) {
            Waiting& w = waiting[i];
            bool keep = true;
            // Entries 0 and 1 are the listener and the eventfd, so waiting[i] is watched[i + 2];
            // waiting is not changed between building watched and this loop.
            if (watched[i + 2].revents != 0) {
                keep = take_bytes(w, serve);
            } else if (w.draining) {
                keep = then - w.since < DRAIN_TIME;
            } else if (w.started && then - w.since >= limits_.request_time) {
                answer_and_close(*w.connection,
                                 {408, "the request did not come whole within " +
                                           std::to_string(limits_.request_time.count()) + " ms"});
                w.draining = true;
                w.since = then;
            } else if (!w.started && then - w.since >= limits_.idle_time) {
                keep = false;  // a connection kept open for nothing more
            }
            // An entry passed to serve has an empty connection and is dropped here; the connection
            // lives on with serve.
            if (keep && w.connection) still.push_back(std::move(w));
        }
        waiting.swap(still);
        // New connections are accepted only after the sweep, so they never meet this poll's
        // revents.
        if (watched[0].revents != 0) accept_all(waiting);
    }
    // Clearing closes every connection still waiting, and those given back but not yet taken in.
    waiting.clear();
    std::lock_guard lock(returned_mutex_);
    returned_.clear();
}

}  // namespace workbench
