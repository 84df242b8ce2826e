#pragma once
// The HTTP listener: httplib's server, with each connection's requests read
// under a limit on the whole request (request line, headers and body), not
// only on each read, so a client that drips its bytes cannot hold a worker.
// A request the service refuses on its headers alone ends its connection
// after the answer: its body is never read.
#include <httplib.h>

#include <chrono>
#include <functional>

namespace forkwell {

class Listener : public httplib::Server {
 public:
  explicit Listener(std::chrono::milliseconds request_limit);

  // Binds to host:port (port 0: any free port) and gives the port, or -1
  // (errno set). The socket then holds as many connections waiting to be
  // taken as the system allows, not httplib's five: with more, a burst of
  // clients (slow ones among them) got connections reset unserved.
  int bind(const std::string& host, int port);

  // Judged on each request's headers before it is routed: false ends the
  // connection after this request's answer. Set before listening.
  std::function<bool(const httplib::Request&)> keeps_connection;

 private:
  bool process_and_close_socket(socket_t sock) override;

  const std::chrono::milliseconds request_limit_;
};

}  // namespace forkwell
