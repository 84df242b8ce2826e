#include "httpserve/listener.h"

#include "httpserve/request_head.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace httpserve {

namespace {

std::chrono::milliseconds to_ms(time_t sec, time_t usec) {
  return std::chrono::seconds(sec) + std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::microseconds(usec));
}

// Waits for `events` on the socket for at most `wait`; false on a time-out
// or an error.
bool wait_for(int sock, short events, std::chrono::milliseconds wait) {
  const auto end = Clock::now() + wait;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    pollfd p{.fd = sock, .events = events, .revents = 0};
    const int n = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (n < 0 && errno == EINTR) continue;
    return n > 0;
  }
}

void address_of(int sock, bool peer, std::string& ip, int& port) {
  sockaddr_storage a{};
  socklen_t len = sizeof a;
  const int rc = peer ? ::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len)
                      : ::getsockname(sock, reinterpret_cast<sockaddr*>(&a), &len);
  if (rc != 0) return;
  std::array<char, INET6_ADDRSTRLEN> text{};
  if (a.ss_family == AF_INET) {
    const auto& v4 = reinterpret_cast<const sockaddr_in&>(a);
    if (::inet_ntop(AF_INET, &v4.sin_addr, text.data(), text.size())) ip = text.data();
    port = ntohs(v4.sin_port);
  } else if (a.ss_family == AF_INET6) {
    const auto& v6 = reinterpret_cast<const sockaddr_in6&>(a);
    if (::inet_ntop(AF_INET6, &v6.sin6_addr, text.data(), text.size())) ip = text.data();
    port = ntohs(v6.sin6_port);
  }
}

// One request of a connection, begun with the bytes the waiting room read
// (and the rest of its body, where the room kept that in a file).
// Reads wait at most the read time-out each and fail once the request's
// deadline has passed; writes wait at most the write time-out each. Bytes
// are read ahead, so what the client sent after the request is handed on to
// its next one. What is written is held and sent in as few sends as it
// fits (the answer's head and a short body in one), before the stream
// reads again and when its owner flushes it; the last byte written stays
// held until then, so a client has its whole answer only once the owner
// has done with the request.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(int sock, std::chrono::milliseconds read_wait, std::chrono::milliseconds write_wait,
                std::string read_ahead, std::shared_ptr<const SpooledBody> spooled, Clock::time_point deadline)
      : sock_(sock),
        read_wait_(read_wait),
        write_wait_(write_wait),
        deadline_(deadline),
        spooled_(std::move(spooled)),
        buffer_(std::move(read_ahead)) {
    end_ = buffer_.size();
  }

  bool has_buffered() const { return begin_ < end_; }
  std::string take_buffered() { return buffer_.substr(begin_, end_ - begin_); }
  // A read failed, timed out or met the end: the stream may stand inside a
  // request.
  bool read_failed() const { return read_failed_; }

  bool is_readable() const override {
    if (has_buffered() || in_file()) return true;
    if (!flush()) return false;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    return wait_for(sock_, POLLIN, std::min(read_wait_, left));
  }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_wait_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      ssize_t n = -1;
      if (in_file()) {
        buffer_.resize(kReadSize);
        n = spooled_->read_at(buffer_.data(), buffer_.size(), file_read_);
        if (n > 0) file_read_ += static_cast<std::uint64_t>(n);
        // A file that ends short of what was written fails the read.
        if (n == 0) n = -1;
      } else if (is_readable()) {
        buffer_.resize(kReadSize);
        do {
          n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
        } while (n < 0 && errno == EINTR);
      }
      if (n <= 0) {
        read_failed_ = true;
        begin_ = end_ = 0;
        return n;
      }
      begin_ = 0;
      end_ = static_cast<std::size_t>(n);
    }
    const std::size_t take = std::min(size, end_ - begin_);
    std::copy_n(buffer_.data() + begin_, take, ptr);
    begin_ += take;
    return static_cast<ssize_t>(take);
  }

  ssize_t write(const char* ptr, size_t size) override {
    if (write_failed_) return -1;
    out_.append(ptr, size);
    if (out_.size() > kHoldSize && !send_out(out_.size() - 1)) return -1;
    return static_cast<ssize_t>(size);
  }

  // Sends what is held; false once a send has failed.
  bool flush() const { return send_out(out_.size()); }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  // Sends the first `n` held bytes, each send waiting at most the write
  // time-out.
  bool send_out(std::size_t n) const {
    std::size_t sent = 0;
    while (!write_failed_ && sent < n) {
      ssize_t m = -1;
      if (wait_for(sock_, POLLOUT, write_wait_)) {
        do {
          m = ::send(sock_, out_.data() + sent, n - sent, MSG_NOSIGNAL);
        } while (m < 0 && errno == EINTR);
      }
      if (m <= 0)
        write_failed_ = true;
      else
        sent += static_cast<std::size_t>(m);
    }
    out_.erase(0, sent);
    return !write_failed_;
  }

  bool in_file() const { return spooled_ && file_read_ < spooled_->size(); }

  static constexpr std::size_t kReadSize = 4096;
  // The most bytes held before they are sent.
  static constexpr std::size_t kHoldSize = 64 * 1024;
  const int sock_;
  const std::chrono::milliseconds read_wait_, write_wait_;
  const Clock::time_point deadline_;
  const std::shared_ptr<const SpooledBody> spooled_;
  std::uint64_t file_read_ = 0;
  std::string buffer_;
  std::size_t begin_ = 0, end_ = 0;
  bool read_failed_ = false;
  mutable std::string out_;
  mutable bool write_failed_ = false;
};

// A 503 answer that says why and ends the connection.
std::string busy_answer(std::string_view why) {
  const std::string body = "Service Unavailable: " + std::string(why) + "\n";
  return "HTTP/1.1 503 Service Unavailable\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\nRetry-After: 1\r\n\r\n" + body;
}

constexpr std::string_view kTooManyConnections = "this address holds too many connections";
constexpr std::string_view kQueueFull = "the server's queue is full";
constexpr std::string_view kTooManyUploads = "the server is holding too many uploads: try again";
constexpr std::string_view kWaitedTooLong =
    "the request waited in the server's queue until its time limit was out";

// Sends the refusal, drops what has already arrived (so that the close does
// not reset the connection before the client reads the answer) and closes.
// Nothing here waits: the worker is free again at once.
void refuse_connection(int sock, std::string_view why) {
  const std::string answer = busy_answer(why);
  (void)::send(sock, answer.data(), answer.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  ::shutdown(sock, SHUT_WR);
  std::array<char, 4096> sink{};
  while (::recv(sock, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
  }
  ::close(sock);
}

// The room's queue in front of httplib's pool: closing it (the server
// stops) first empties the waiting room, then ends the workers.
class RoomQueue : public httplib::TaskQueue {
 public:
  RoomQueue(std::unique_ptr<httplib::TaskQueue> pool, WaitingRoom& room, std::function<void()> close_line)
      : pool_(std::move(pool)), room_(room), close_line_(std::move(close_line)) {}
  void enqueue(std::function<void()> fn) override { pool_->enqueue(std::move(fn)); }
  void shutdown() override {
    room_.stop();
    close_line_();
    pool_->shutdown();
  }
  void on_idle() override { pool_->on_idle(); }

 private:
  std::unique_ptr<httplib::TaskQueue> pool_;
  WaitingRoom& room_;
  std::function<void()> close_line_;
};

bool bearer_matches(std::string_view header, const std::string& token) {
  constexpr std::string_view kScheme = "Bearer ";
  if (!header.starts_with(kScheme)) return false;
  return same_secret(std::string(header.substr(kScheme.size())), token);
}

// Whether the request the calling worker serves is of the user kept room for.
thread_local bool serving_kept = false;

}  // namespace

bool Listener::serving_kept_user() {
  return serving_kept;
}

bool same_secret(const std::string& a, const std::string& b) {
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  const std::string& longer = a.size() >= b.size() ? a : b;
  for (std::size_t i = 0; i < longer.size(); ++i) {
    const unsigned char x = i < a.size() ? static_cast<unsigned char>(a[i]) : 0;
    const unsigned char y = i < b.size() ? static_cast<unsigned char>(b[i]) : 0;
    diff |= static_cast<unsigned char>(x ^ y);
  }
  return diff == 0;
}

bool carries_bearer(const httplib::Request& req, const std::string& token) {
  return bearer_matches(req.get_header_value("Authorization"), token);
}

bool head_carries_bearer(std::string_view head, const std::string& token) {
  const auto header = head_header(head, "Authorization");
  return header && bearer_matches(*header, token);
}

void Listener::check_heads(HeadCheck check) {
  head_checks_.push_back(std::move(check));
  const std::vector<HeadCheck> checks = head_checks_;
  const auto failed = [checks](const httplib::Request& req) -> const HeadCheck* {
    for (const HeadCheck& c : checks)
      if (!c.passes(req)) return &c;
    return nullptr;
  };
  keeps_connection = [failed](const httplib::Request& req) { return failed(req) == nullptr; };
  set_expect_100_continue_handler([failed](const httplib::Request& req, httplib::Response& res) {
    const HeadCheck* c = failed(req);
    if (!c) return 100;
    c->refuse(res);
    return res.status;
  });
  set_pre_routing_handler([failed](const httplib::Request& req, httplib::Response& res) {
    const HeadCheck* c = failed(req);
    if (!c) return httplib::Server::HandlerResponse::Unhandled;
    c->refuse(res);
    return httplib::Server::HandlerResponse::Handled;
  });
}

void Listener::require_bearer(std::string token, std::function<void(httplib::Response&)> refuse) {
  token_ = token;
  check_heads({.passes = [token](const httplib::Request& req) { return carries_bearer(req, token); },
               .refuse = std::move(refuse)});
}

void Listener::refuse_bodies_over(std::size_t limit, std::function<void(httplib::Response&)> refuse) {
  body_limit_ = limit;
  check_heads({.passes =
                   [limit](const httplib::Request& req) {
                     if (!req.has_header("Content-Length")) return true;
                     const auto length = content_length_value(req.get_header_value("Content-Length"));
                     return !length || *length <= limit;
                   },
               .refuse = std::move(refuse)});
}

std::size_t default_per_client(std::size_t threads) {
  return std::max<std::size_t>(threads / 2, 1);
}

Listener::Listener(ListenerLimits limits) : limits_(limits) {
  // SO_REUSEADDR, not httplib's SO_REUSEPORT: the port is bound again while
  // connections of an earlier server (of any program) wait out their close,
  // and no second process can bind it beside this one.
  set_socket_options([](socket_t sock) {
    int yes = 1;
    ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
}

Listener::Admission Listener::take_slot(const std::string& address, bool own, Connection& c) {
  std::lock_guard lock(held_mu_);
  if (!own && limits_.others_limit > 0 && others_held_ >= limits_.others_limit) return Admission::over_cap;
  if (limits_.per_client > 0) {
    std::size_t& n = held_[{address, own}];
    if (n >= limits_.per_client) {
      if (!own || limits_.queue == 0 || stopping_) return Admission::over_cap;
      if (queued_count_ >= limits_.queue) return Admission::queue_full;
      queued_[address].push_back(std::move(c));
      ++queued_count_;
      return Admission::queued;
    }
    ++n;
  }
  if (!own) ++others_held_;
  return Admission::served;
}

void Listener::give_slot(const std::string& address, bool own) {
  std::optional<Connection> next;
  httplib::TaskQueue* workers = nullptr;
  {
    std::lock_guard lock(held_mu_);
    if (!own) --others_held_;
    if (limits_.per_client == 0) return;
    const auto line = own ? queued_.find(address) : queued_.end();
    if (line != queued_.end() && !stopping_ && workers_) {
      // The slot passes to the request that has waited longest.
      next = std::move(line->second.front());
      line->second.pop_front();
      if (line->second.empty()) queued_.erase(line);
      --queued_count_;
      workers = workers_;
    } else {
      const auto it = held_.find({address, own});
      if (it != held_.end() && --it->second == 0) held_.erase(it);
    }
  }
  if (next)
    workers->enqueue([this, c = std::move(*next), address]() mutable { serve(std::move(c), address); });
}

void Listener::close_queue() {
  std::map<std::string, std::deque<Connection>> line;
  {
    std::lock_guard lock(held_mu_);
    stopping_ = true;
    workers_ = nullptr;
    line.swap(queued_);
    queued_count_ = 0;
  }
  for (const auto& [address, waiting] : line) {
    for (const Connection& c : waiting) {
      ::shutdown(c.sock, SHUT_RDWR);
      ::close(c.sock);
    }
  }
}

Clock::time_point Listener::request_deadline(const Connection& c) const {
  const Clock::time_point latest = c.started + limits_.request_limit;
  if (limits_.body_rate == 0 || head_header(c.bytes, "Transfer-Encoding")) return latest;
  const auto length = stated_body_length(c.bytes);
  if (!length) return latest;
  // At the least rate, the body takes length / rate seconds after the head.
  const auto body = body_time(*length, limits_.body_rate, limits_.header_limit, limits_.request_limit);
  return body ? std::min(latest, Clock::now() + *body) : latest;
}

std::optional<BodyWait> Listener::body_to_wait_for(const Connection& c) const {
  // A request the server refuses on its head is answered without its body.
  if (token_ && !head_carries_bearer(c.bytes, *token_)) return std::nullopt;
  const auto expect = head_header(c.bytes, "Expect");
  if (expect && !header_has_token(c.bytes, "Expect", "100-continue")) return std::nullopt;
  const bool send_continue = expect.has_value();
  if (head_header(c.bytes, "Transfer-Encoding")) {
    if (!header_has_token(c.bytes, "Transfer-Encoding", "chunked")) return std::nullopt;
    const std::uint64_t limit = std::min<std::uint64_t>(payload_max_length_, body_limit_.value_or(payload_max_length_));
    return BodyWait{.length = limit, .chunked = true, .send_continue = send_continue, .deadline = c.started + limits_.request_limit};
  }
  const auto length = stated_body_length(c.bytes);
  // One over the server's limit is its worker's to refuse, unread.
  if (!length || *length == 0 || (body_limit_ && *length > *body_limit_) || *length > payload_max_length_)
    return std::nullopt;
  return BodyWait{.length = *length, .send_continue = send_continue, .deadline = request_deadline(c)};
}

int Listener::bind(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // Listening again on a listening socket sets its backlog anew.
  if (bound >= 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return bound;
}

bool Listener::listen(const std::string& host, int port) { return bind(host, port) >= 0 && listen_after_bind(); }

bool Listener::listen_after_bind() {
  const auto make_pool = new_task_queue;
  new_task_queue = [this, make_pool] {
    std::unique_ptr<httplib::TaskQueue> pool(make_pool ? make_pool() : new httplib::ThreadPool(CPPHTTPLIB_THREAD_POOL_COUNT));
    httplib::TaskQueue* workers = pool.get();
    {
      std::lock_guard lock(held_mu_);
      stopping_ = false;
      workers_ = workers;
    }
    room_->start({.idle = std::chrono::seconds(keep_alive_timeout_sec_),
                  .header = std::min(limits_.header_limit, limits_.request_limit)},
                 [this, workers](Connection c) { workers->enqueue([this, c]() mutable { serve(std::move(c)); }); },
                 [this](const Connection& c) { return body_to_wait_for(c); });
    return new RoomQueue(std::move(pool), *room_, [this] { close_queue(); });
  };
  const bool served = httplib::Server::listen_after_bind();
  new_task_queue = make_pool;
  return served;
}

bool Listener::process_and_close_socket(socket_t sock) {
  // An answer sent in pieces (a 100-continue, a streamed body) goes out as
  // it is written, not when the client acknowledges the piece before.
  int yes = 1;
  ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
  room_->wait_for_head({.sock = sock, .bytes = {}, .started = {}, .requests_left = keep_alive_max_count_, .expired = false, .spooled = {}, .turned_away = false});
  return true;
}

// One request of httplib's own connection loop, with the stream above;
// up to the keep-alive count of requests, each begun within the keep-alive
// time-out of the last.
void Listener::serve(Connection c, std::optional<std::string> handed) {
  const int sock = c.sock;
  const bool has_slot = handed.has_value();
  std::string address;
  int peer_port = 0;
  if (handed)
    address = std::move(*handed);
  else
    address_of(sock, true, address, peer_port);
  // A request without the token a server asks for takes no slot: it is
  // answered on its headers at once.
  const bool counted = has_slot || (!c.expired && (!token_ || head_carries_bearer(c.bytes, *token_)));
  // With a token its holder is the one kept room for; without one, the
  // server's own user.
  // (Only such requests wait in line: one handed a slot is of that user.)
  const bool own = has_slot || token_ || !counted || (limits_.per_client == 0 && limits_.others_limit == 0) ||
                   !is_own_user || is_own_user(sock);
  if (c.turned_away) {
    refuse_connection(sock, kTooManyUploads);
    return;
  }
  if (has_slot && Clock::now() >= c.started + limits_.request_limit) {
    give_slot(address, own);
    refuse_connection(sock, kWaitedTooLong);
    return;
  }
  if (counted && !has_slot) {
    switch (take_slot(address, own, c)) {
      case Admission::served:
        break;
      case Admission::queued:
        return;
      case Admission::over_cap:
        refuse_connection(sock, kTooManyConnections);
        return;
      case Admission::queue_full:
        refuse_connection(sock, kQueueFull);
        return;
    }
  }
  // An expired head is answered from what came: its deadline has passed.
  const Clock::time_point deadline = c.expired ? Clock::time_point{} : request_deadline(c);
  BoundedStream strm(sock, to_ms(read_timeout_sec_, read_timeout_usec_), to_ms(write_timeout_sec_, write_timeout_usec_),
                     std::move(c.bytes), std::move(c.spooled), deadline);
  bool closed = false;
  bool keep = true;
  serving_kept = counted && own;
  const bool ret = process_request(strm, c.requests_left <= 1, closed, [&](httplib::Request& req) {
    keep = !keeps_connection || keeps_connection(req);
    // The answer then tells the client that the connection ends with it.
    if (!keep) req.set_header("Connection", "close");
  });
  // The slot goes before the answer's last bytes and the close: a client
  // that has its answer may send its next request at once.
  serving_kept = false;
  if (counted) give_slot(address, own);
  const bool sent = strm.flush();
  if (!keep || strm.read_failed()) return room_->linger(sock);
  if (!ret || !sent || closed || c.requests_left <= 1 || svr_sock_ == INVALID_SOCKET) {
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return;
  }
  room_->wait_for_head(
      {.sock = sock, .bytes = strm.take_buffered(), .started = {}, .requests_left = c.requests_left - 1, .expired = false, .spooled = {},
       .turned_away = false});
}

}  // namespace httpserve
