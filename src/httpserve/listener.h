#pragma once
// The HTTP listener the project's servers share: httplib's server, with each
// connection's requests read under a limit on the whole request (request
// line, headers and body), not only on each read, so a client that drips its
// bytes cannot hold a worker; and with a cap on the connections one client
// address holds at once, so that no one address takes every worker. A
// request the server refuses on its headers alone ends its connection after
// the answer: its body is never read.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace httpserve {

struct ListenerLimits {
  // The time a client has to send one whole request.
  std::chrono::milliseconds request_limit{std::chrono::seconds(60)};
  // The connections one client address may hold at once; a further one is
  // answered 503 and closed at once. 0: no cap.
  std::size_t per_client = 0;
};

// Half the workers, at least one: what one address may hold of `threads`.
std::size_t default_per_client(std::size_t threads);

// Whether `req` carries "Authorization: Bearer <token>".
bool carries_bearer(const httplib::Request& req, const std::string& token);
// Equal texts, compared in a time that depends only on their lengths.
bool same_secret(const std::string& a, const std::string& b);

class Listener : public httplib::Server {
 public:
  // The listening socket takes SO_REUSEADDR (not httplib's SO_REUSEPORT).
  explicit Listener(ListenerLimits limits);

  // Binds to host:port (port 0: any free port) and gives the port, or -1
  // (errno set). The socket then holds as many connections waiting to be
  // taken as the system allows, not httplib's five: with more, a burst of
  // clients (slow ones among them) got connections reset unserved.
  int bind(const std::string& host, int port);

  // Judged on each request's headers before it is routed: false ends the
  // connection after this request's answer. Set before listening.
  std::function<bool(const httplib::Request&)> keeps_connection;

  // Every request must carry "Authorization: Bearer <token>", checked on its
  // headers: one without it is answered by `refuse` (which sets the status,
  // 401, and the text), its body unread, and its connection ends. Sets
  // keeps_connection and the pre-routing and 100-continue handlers.
  void require_bearer(std::string token, std::function<void(httplib::Response&)> refuse);

 private:
  bool process_and_close_socket(socket_t sock) override;
  // Counts a connection of `address`; false when it already holds its cap.
  bool take_slot(const std::string& address);
  void give_slot(const std::string& address);

  const ListenerLimits limits_;
  std::mutex held_mu_;
  std::map<std::string, std::size_t> held_;
};

}  // namespace httpserve
