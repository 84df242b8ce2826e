#pragma once
// The HTTP listener the project's servers share: httplib's server, whose
// workers serve only requests whose headers have arrived. Until then (and
// between the requests of a kept connection) a connection waits in the
// waiting room, one polling thread's, where the request line and headers
// must arrive within a short header limit; so a client that opens
// connections and drips or withholds its headers holds no worker. A whole
// request (request line, headers and body) is read under a limit of its
// own, not only on each read, and a body must arrive at a least rate once
// its head is in. A body of a stated length (held in memory up to the
// room's bound, in a file past it, up to the server's body limit) is
// awaited in the waiting room too, so that a worker takes a request on
// whole and a body that stalls holds no worker, no slot and no place in
// line, only its own connection. One client address has at most its cap of requests in
// the workers at once; on a server that asks for a bearer token, only
// requests that carry it count, so clients without the token take nothing
// the token holder needs. On a server without a token, the server's own
// user is the one it keeps room for: that user's requests are counted
// apart from other users' of the same address, and other users' requests
// together hold at most a share of the workers. A request of the user kept
// room for (the token holder, or the server's own user) that finds its
// address at its cap waits in line, when the server keeps a queue, for one
// of that address's requests to end. A request the server refuses on its
// headers alone ends its connection after the answer: its body is never
// read. An answer goes out in one send where it fits, and its last bytes
// only once its request's slot is free again, so a client that has its
// answer finds room for its next request.
#include <httplib.h>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "httpserve/peer_user.h"
#include "httpserve/waiting_room.h"

namespace httpserve {

struct ListenerLimits {
  // The time a client has to send one whole request.
  std::chrono::milliseconds request_limit{std::chrono::seconds(60)};
  // The requests one client address may have in the workers at once (on a
  // server that asks for a token, those that carry it); a further one is
  // answered 503 and closed at once. 0: no cap.
  std::size_t per_client = 0;
  // The time a client has to send a request's line and headers, from its
  // first byte (at most the request limit).
  std::chrono::milliseconds header_limit{std::chrono::seconds(5)};
  // The least rate, in bytes a second, at which a body of a stated length
  // arrives: once the head is in, its N bytes have the header limit and
  // N / rate more (never more than the request limit). 0: only the request
  // limit.
  std::size_t body_rate = 64 * 1024;
  // On a server without a token: the requests of clients other than the
  // server's own user (every address together) in the workers at once; a
  // further one is answered 503 and closed at once. 0: no such cap.
  std::size_t others_limit = 0;
  // The requests of the user kept room for that may wait, past their
  // address's cap, for one of its requests to end, every address together;
  // a further one is answered 503 saying the queue is full. A request waits
  // until its request limit (from its first byte) is out at most, then is
  // answered 503 saying so. 0: none waits, it is answered 503 at once.
  std::size_t queue = 0;
};

// Half the workers, at least one: what one address may hold of `threads`.
std::size_t default_per_client(std::size_t threads);

// Whether `req` carries "Authorization: Bearer <token>".
bool carries_bearer(const httplib::Request& req, const std::string& token);
// The same, judged on a request's raw head (request line and headers).
bool head_carries_bearer(std::string_view head, const std::string& token);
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

  // Serves on the bound socket until stopped (httplib's, with the waiting
  // room beside its workers); listen() binds, then does the same.
  bool listen_after_bind();
  bool listen(const std::string& host, int port);

  // Judged on each request's headers before it is routed: false ends the
  // connection after this request's answer. Set before listening.
  std::function<bool(const httplib::Request&)> keeps_connection;

  // Every request must carry "Authorization: Bearer <token>", checked on its
  // headers: one without it is answered by `refuse` (which sets the status,
  // 401, and the text), its body unread, and its connection ends. Sets
  // keeps_connection and the pre-routing and 100-continue handlers.
  void require_bearer(std::string token, std::function<void(httplib::Response&)> refuse);

  // A request whose head states a body of more than `limit` bytes is
  // answered by `refuse` (which sets the status, 413, and the text) at
  // once, its body unread, and its connection ends; after require_bearer's
  // check where the server asks for a token. Sets what require_bearer sets.
  void refuse_bodies_over(std::size_t limit, std::function<void(httplib::Response&)> refuse);

  // Whether an accepted connection's client is the server's own user
  // (judged once per request, on a server without a token): by default,
  // whether its socket on this host belongs to this process's user.
  std::function<bool(int sock)> is_own_user = peer_is_own_user;

  // On a worker, in a handler: whether the request it serves is of the user
  // the server keeps room for (on a server that asks for a token, one that
  // carries it; on one without, of the server's own user).
  static bool serving_kept_user();

 private:
  // A worker's first call for a new connection: it goes to the waiting room.
  bool process_and_close_socket(socket_t sock) override;
  // Serves the request whose head has arrived, on a worker (`handed`: one
  // that waited in line, handed the slot of that address); a kept
  // connection then waits for its next one in the room.
  void serve(Connection c, std::optional<std::string> handed = std::nullopt);
  enum class Admission { served, queued, over_cap, queue_full };
  // Counts a request of `address` (of the server's own user or another):
  // served, or over_cap when it already holds its cap or other users hold
  // theirs; a request of the user kept room for then waits in line, or
  // finds the line full.
  Admission take_slot(const std::string& address, bool own, Connection& c);
  // Gives the slot back, or hands it on to the request of `address` that
  // has waited longest.
  void give_slot(const std::string& address, bool own);
  // Closes the requests in line; none waits from now on.
  void close_queue();
  // When the request whose head `c` holds must be in, body and all.
  Clock::time_point request_deadline(const Connection& c) const;
  // The body the waiting room holds the request for, once its head is in:
  // one of a stated length that the server does not refuse on its head, so
  // that a body that stalls costs its own connection, not a worker.
  std::optional<BodyWait> body_to_wait_for(const Connection& c) const;
  std::optional<std::size_t> body_limit_;
  // Sets keeps_connection and the pre-routing and 100-continue handlers to
  // the head checks, in their order: the first a request fails refuses it.
  struct HeadCheck {
    std::function<bool(const httplib::Request&)> passes;
    std::function<void(httplib::Response&)> refuse;
  };
  void check_heads(HeadCheck check);
  std::vector<HeadCheck> head_checks_;

  const ListenerLimits limits_;
  std::optional<std::string> token_;
  std::unique_ptr<WaitingRoom> room_ = std::make_unique<WaitingRoom>();
  std::mutex held_mu_;
  // Requests in the workers per address, the server's own user's apart.
  std::map<std::pair<std::string, bool>, std::size_t> held_;
  std::size_t others_held_ = 0;
  // Requests in line, per address, and their number.
  std::map<std::string, std::deque<Connection>> queued_;
  std::size_t queued_count_ = 0;
  bool stopping_ = false;
  // The workers of the running server (null when it is stopped).
  httplib::TaskQueue* workers_ = nullptr;
};

}  // namespace httpserve
