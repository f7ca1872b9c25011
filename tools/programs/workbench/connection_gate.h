// The server's front door: the listening socket, bound to its port alone, and every connection until it has
// sent a whole request. One thread reads the request heads and bodies of all connections at once, each
// within bounds of size and time, so that a client that sends slowly, or sends nothing at all, holds no
// serving thread and costs no more than its bounded bytes. A request that oversteps a bound is answered here
// and its connection closed; a whole request goes on to the serving threads, and its connection comes back
// here after the answer to wait for the next one.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace workbench {

struct GateLimits {
    std::size_t head_bytes = 16 << 10;  // the request line and the header lines together
    std::size_t head_lines = 64;        // the request line and the header lines
    std::size_t body_bytes = 4096;      // more than any control of the page's sends
    // From a request's first byte to its last, and between two requests of a connection kept open.
    std::chrono::milliseconds request_time{10000};
    std::chrono::milliseconds idle_time{5000};
    // Connections at once, served or waiting; a new one takes the place of the one that waited longest.
    std::size_t connections = 256;
};

// A client's connection, with the request it sent whole.
class Connection {
  public:
    Connection(int socket, std::shared_ptr<std::atomic<std::size_t>> open);
    ~Connection();  // closes the socket
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    int socket() const { return socket_; }
    std::string local_address, remote_address;
    int local_port = 0, remote_port = 0;
    std::string request;     // the request handed on: its head and its body, nothing more
    std::string received;    // bytes received after it: the start of the next request
    int requests = 0;        // answered on this connection so far
    bool continued = false;  // "100 Continue" was sent for the request being read

  private:
    int socket_;
    std::shared_ptr<std::atomic<std::size_t>> open_;
};

// What the gate answers itself, and why.
struct GateRefusal {
    int status = 0;  // 0: no refusal
    std::string message;
};

// Where a connection's received bytes stand: a whole request, a refusal, or not yet either.
struct Framing {
    enum { incomplete, whole, refused } state = incomplete;
    std::size_t length = 0;       // of the request among the bytes received, once its head is whole
    std::string request;          // a whole request as the routes get it: without its Expect line
    bool wants_continue = false;  // the head is whole and asks for "100 Continue" before its body
    GateRefusal refusal;
};
// Frames the request at the start of `received`: its head within the limits' bytes and lines, its body
// given by a Content-Length within theirs, and neither a transfer coding nor more than one range asked for.
Framing frame_request(const std::string& received, const GateLimits& limits);

class ConnectionGate {
  public:
    using Serve = std::function<void(std::unique_ptr<Connection>)>;

    explicit ConnectionGate(GateLimits limits = {});
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate&) = delete;
    ConnectionGate& operator=(const ConnectionGate&) = delete;

    // Binds to the address and port (0: any free one) with no other socket allowed on it, and returns the
    // port, or -1 with the reason in one line in `error` ("port 8080 is in use; choose another with --port").
    int bind(const std::string& address, int port, std::string& error);
    // Takes connections until stop(); hands each whole request to `serve` on this thread.
    void run(const Serve& serve);
    // A connection whose answer is written goes back to wait for its next request.
    void give_back(std::unique_ptr<Connection> connection);
    void stop();
    bool stopping() const { return stopping_; }
    int listening_socket() const { return listener_; }

  private:
    struct Waiting;
    void accept_all(std::vector<Waiting>& waiting);
    // Reads what arrived; false when the connection is done with (closed, refused or handed on).
    bool take_bytes(Waiting& waiting, const Serve& serve);
    bool hand_on(Waiting& waiting, const Serve& serve);
    void wake();

    const GateLimits limits_;
    int listener_ = -1;
    int wakeup_ = -1;  // an eventfd: stop() and give_back() wake the gate's poll with it
    std::atomic<bool> stopping_ = false;
    std::shared_ptr<std::atomic<std::size_t>> open_;
    std::mutex returned_mutex_;
    std::vector<std::unique_ptr<Connection>> returned_;
};

// Writes a whole answer of the gate's own (a refusal, as JSON {"error": message}) and closes the connection
// for writing; the caller closes it.
void answer_and_close(Connection& connection, const GateRefusal& refusal);

}  // namespace workbench
