// The workbench's web server: its own page, the pictures, the click sounds the gauges played, the state and
// the event stream, and the controls. Nothing else is served: any other path is answered 404.
#pragma once

#include <memory>
#include <string>

#include "workbench.h"

namespace workbench {

class HttpServer {
  public:
    explicit HttpServer(Workbench& workbench);
    ~HttpServer();
    // Binds to the address (port 0: any free port) and returns the port, or -1.
    int bind(const std::string& address, int port);
    // Serves until stop().
    void serve();
    void stop();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace workbench
