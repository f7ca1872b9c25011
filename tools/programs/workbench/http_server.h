// The workbench's web server: its own page, the pictures, the click sounds the gauges played, the state and
// the event stream, and the controls. Nothing else is served: any other path is answered 404. The server
// keeps the transport (the gate, the guard on names and origins, the page's files, the event streams and
// the sending of files); what each route answers is the Workbench's (workbench_routes.h).
//
// Connections come in through the connection gate (connection_gate.h), which holds each until its request
// is whole and within bounds; cpp-httplib reads each whole request and routes it, on a pool of serving
// threads. So a slow or idle client holds no serving thread, and the event streams, which do, are capped:
// threads are always left for the page's own requests.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>

#include "connection_gate.h"
#include "workbench.h"

namespace workbench {

struct ServerLimits {
    GateLimits gate;
    std::size_t serving_threads = 32;
    // Event streams open at once, in all and from one client's address; each holds a serving thread.
    std::size_t streams = 16;
    std::size_t streams_per_client = 8;
    // An answer other than an event stream is written within this time, or its connection is dropped.
    std::chrono::milliseconds answer_time{30000};
};

class HttpServer {
  public:
    explicit HttpServer(Workbench& workbench, ServerLimits limits = {});
    ~HttpServer();
    // Binds to the address, with no other socket allowed on its port (port 0: any free port), and returns
    // the port, or -1 with why in bind_error().
    int bind(const std::string& address, int port);
    // One line: "port 8080 is in use; choose another with --port".
    const std::string& bind_error() const;
    // Serves until stop().
    void serve();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace workbench
