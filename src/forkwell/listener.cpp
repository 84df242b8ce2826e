#include "forkwell/listener.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

namespace forkwell {

namespace {

using Clock = std::chrono::steady_clock;

// How long a connection ended with input still unread is drained before it
// is closed: closing with unread input resets the connection, and the
// client may lose the answer sent just before.
constexpr std::chrono::milliseconds kLinger{1000};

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

// One connection. Reads wait at most the read time-out each and fail once
// the current request's deadline has passed; writes wait at most the write
// time-out each. Bytes are read ahead, so what the client sent after one
// request stays here for the next.
class BoundedStream : public httplib::Stream {
 public:
  BoundedStream(int sock, std::chrono::milliseconds read_wait, std::chrono::milliseconds write_wait)
      : sock_(sock), read_wait_(read_wait), write_wait_(write_wait) {}

  void start_request(Clock::time_point deadline) { deadline_ = deadline; }
  bool has_buffered() const { return begin_ < end_; }
  // A read failed, timed out or met the end: the stream may stand inside a
  // request.
  bool read_failed() const { return read_failed_; }

  bool is_readable() const override {
    if (has_buffered()) return true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
    if (left.count() <= 0) return false;
    return wait_for(sock_, POLLIN, std::min(read_wait_, left));
  }
  bool is_writable() const override { return wait_for(sock_, POLLOUT, write_wait_); }

  ssize_t read(char* ptr, size_t size) override {
    if (!has_buffered()) {
      ssize_t n = -1;
      if (is_readable()) {
        do {
          n = ::recv(sock_, buffer_.data(), buffer_.size(), 0);
        } while (n < 0 && errno == EINTR);
      }
      if (n <= 0) {
        read_failed_ = true;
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
    if (!is_writable()) return -1;
    ssize_t n = -1;
    do {
      n = ::send(sock_, ptr, size, MSG_NOSIGNAL);
    } while (n < 0 && errno == EINTR);
    return n;
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, true, ip, port); }
  void get_local_ip_and_port(std::string& ip, int& port) const override { address_of(sock_, false, ip, port); }
  socket_t socket() const override { return sock_; }

 private:
  const int sock_;
  const std::chrono::milliseconds read_wait_, write_wait_;
  Clock::time_point deadline_{};
  std::array<char, 4096> buffer_{};
  std::size_t begin_ = 0, end_ = 0;
  bool read_failed_ = false;
};

// Ends the sending side, then reads and drops what the client still sends
// until it closes its side or the linger time is over.
void linger(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto end = Clock::now() + kLinger;
  std::array<char, 4096> sink{};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
    if (left.count() <= 0 || !wait_for(sock, POLLIN, left)) return;
    const ssize_t n = ::recv(sock, sink.data(), sink.size(), 0);
    if (n == 0 || (n < 0 && errno != EINTR)) return;
  }
}

}  // namespace

Listener::Listener(std::chrono::milliseconds request_limit) : request_limit_(request_limit) {}

int Listener::bind(const std::string& host, int port) {
  const int bound = port == 0 ? bind_to_any_port(host) : (bind_to_port(host, port) ? port : -1);
  // Listening again on a listening socket sets its backlog anew.
  if (bound >= 0 && ::listen(svr_sock_, SOMAXCONN) != 0) return -1;
  return bound;
}

// The connection loop of httplib's own server, with the stream above: up to
// the keep-alive count of requests, each begun within the keep-alive
// time-out of the last.
bool Listener::process_and_close_socket(socket_t sock) {
  BoundedStream strm(sock, to_ms(read_timeout_sec_, read_timeout_usec_), to_ms(write_timeout_sec_, write_timeout_usec_));
  bool ret = false;
  for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET; --left) {
    if (!strm.has_buffered() && !wait_for(sock, POLLIN, std::chrono::seconds(keep_alive_timeout_sec_))) break;
    strm.start_request(Clock::now() + request_limit_);
    bool closed = false;
    bool keep = true;
    ret = process_request(strm, left == 1, closed, [&](httplib::Request& req) {
      keep = !keeps_connection || keeps_connection(req);
      // The answer then tells the client that the connection ends with it.
      if (!keep) req.set_header("Connection", "close");
    });
    if (!keep || strm.read_failed()) {
      linger(sock);
      break;
    }
    if (!ret || closed) break;
  }
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  return ret;
}

}  // namespace forkwell
