#include "httpserve/waiting_room.h"

#include "httpserve/request_head.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

namespace httpserve {

namespace {

void close_socket(int sock) {
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
}

// Where the head of `bytes` ends, searching from `from`; npos while it
// goes on.
std::size_t head_end(const std::string& bytes, std::size_t from) {
  constexpr std::string_view kBlankLine = "\r\n\r\n";
  const std::size_t at = bytes.find(kBlankLine, from >= 3 ? from - 3 : 0);
  return at == std::string::npos ? at : at + kBlankLine.size();
}

}  // namespace

WaitingRoom::~WaitingRoom() { stop(); }

void WaitingRoom::start(WaitingTimes times, std::function<void(Connection)> ready, BodyRule body) {
  stop();
  std::lock_guard lock(mu_);
  times_ = times;
  ready_ = std::move(ready);
  body_ = std::move(body);
  wake_fd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  running_ = true;
  thread_ = std::thread([this] { run(); });
}

void WaitingRoom::stop() {
  {
    std::lock_guard lock(mu_);
    if (!running_) return;
    running_ = false;
  }
  wake();
  thread_.join();
  std::lock_guard lock(mu_);
  for (const Waiting& w : incoming_) close_socket(w.c.sock);
  for (const Waiting& w : waiting_) close_socket(w.c.sock);
  incoming_.clear();
  waiting_.clear();
  ::close(wake_fd_);
  wake_fd_ = -1;
}

void WaitingRoom::wake() {
  const std::uint64_t one = 1;
  (void)::write(wake_fd_, &one, sizeof one);
}

void WaitingRoom::admit(Waiting w) {
  {
    std::lock_guard lock(mu_);
    if (running_) {
      incoming_.push_back(std::move(w));
      w.c.sock = -1;
    }
  }
  if (w.c.sock >= 0) {
    close_socket(w.c.sock);
    return;
  }
  wake();
}

void WaitingRoom::wait_for_head(Connection c) {
  const auto now = Clock::now();
  // Bytes already read ahead begin the request now; a whole head among
  // them is taken on by the polling thread at once.
  if (!c.bytes.empty()) c.started = now;
  const bool begun = !c.bytes.empty();
  admit({.c = std::move(c),
         .phase = begun ? Phase::head : Phase::idle,
         .since = now,
         .deadline = now + (begun ? times_.header : times_.idle),
         .spool = {}});
}

void WaitingRoom::linger(int sock) {
  ::shutdown(sock, SHUT_WR);
  const auto now = Clock::now();
  admit({.c = {.sock = sock, .bytes = {}, .started = {}, .requests_left = 0, .expired = false, .spooled = {}, .turned_away = false},
         .phase = Phase::linger, .since = now, .deadline = now + times_.linger, .spool = {}});
}

bool WaitingRoom::turn_away(Waiting& w) {
  w.spool.reset();
  w.c.turned_away = true;
  ready_(std::move(w.c));
  return false;
}

void WaitingRoom::hand_on(Waiting& w) {
  w.c.spooled = std::move(w.spool);
  ready_(std::move(w.c));
}

bool WaitingRoom::on_input(Waiting& w) {
  std::array<char, 4096> buf{};
  // A body kept in a file is read to its end, never into what follows it:
  // a chunked one is looked at first, then as much taken as is its own.
  const bool scanned = w.spool && w.chunked;
  const std::size_t want = w.spool && !w.chunked
                               ? static_cast<std::size_t>(std::min<std::uint64_t>(
                                     buf.size(), w.whole - w.c.bytes.size() - w.spool->size()))
                               : buf.size();
  ssize_t n = ::recv(w.c.sock, buf.data(), want, MSG_DONTWAIT | (scanned ? MSG_PEEK : 0));
  ChunkedScan scan = w.scan;
  if (scanned && n > 0)
    n = ::recv(w.c.sock, buf.data(), scan.feed({buf.data(), static_cast<std::size_t>(n)}), MSG_DONTWAIT);
  if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  if (n <= 0) {
    close_socket(w.c.sock);
    return false;
  }
  if (w.phase == Phase::linger) return true;
  const auto now = Clock::now();
  if (w.phase == Phase::idle) {
    w.phase = Phase::head;
    w.c.started = now;
    w.deadline = now + times_.header;
  }
  if (scanned && spool_held_ + static_cast<std::uint64_t>(n) > kSpoolBudget) return turn_away(w);
  if (scanned) {
    w.scan = std::move(scan);
    spool_held_ += static_cast<std::uint64_t>(n);
  }
  if (w.spool && !w.spool->append(buf.data(), static_cast<std::size_t>(n))) {
    // The file takes no more (the disk is full): as if the room were.
    return turn_away(w);
  }
  const std::size_t had = w.c.bytes.size();
  if (!w.spool) w.c.bytes.append(buf.data(), static_cast<std::size_t>(n));
  if (w.phase == Phase::body && !body_complete(w)) {
    // A chunked body longer than memory holds goes on in a file.
    if (w.chunked && !w.spool && w.c.bytes.size() - w.head_size > kMaxBody) return keep_in_file(w);
    return true;
  }
  if (w.phase == Phase::body) {
    hand_on(w);
    return false;
  }
  const std::size_t end = head_end(w.c.bytes, had);
  if (end == std::string::npos && w.c.bytes.size() <= kMaxHead) return true;
  // The head is in, or is longer than any head may be: the worker answers
  // it from what is here.
  w.c.expired = end == std::string::npos;
  if (!w.c.expired) return wait_for_body(w, end);
  ready_(std::move(w.c));
  return false;
}

bool WaitingRoom::body_complete(Waiting& w) const {
  if (!w.chunked) return w.c.bytes.size() + (w.spool ? w.spool->size() : 0) >= w.whole;
  // One past its server's limit goes on to its worker as far as it came.
  if (w.spool) return w.scan.done || w.scan.broken || w.scan.data > w.limit;
  const std::string_view body = std::string_view(w.c.bytes).substr(w.head_size);
  return chunked_body_end(body, &w.parsed).has_value();
}

bool WaitingRoom::keep_in_file(Waiting& w) {
  const std::string_view body = std::string_view(w.c.bytes).substr(w.head_size);
  w.scan = {};
  const std::size_t own = w.scan.feed(body);
  if (spool_held_ + own > kSpoolBudget || !(w.spool = open_spooled_body()) ||
      !w.spool->append(body.data(), own))
    return turn_away(w);
  spool_held_ += own;
  w.c.bytes.resize(w.head_size);
  if (!body_complete(w)) return true;
  hand_on(w);
  return false;
}

bool WaitingRoom::wait_for_body(Waiting& w, std::size_t head_size) {
  const std::optional<BodyWait> body = body_ ? body_(w.c) : std::nullopt;
  // A chunked body holds a place of the largest size while it comes.
  const std::uint64_t held = body ? (body->chunked ? kMaxBody : body->length) : 0;
  const bool in_memory = body && held > 0 && held <= kMaxBody && body_held_ + held <= kBodyBudget;
  const bool in_file = !in_memory && body && !body->chunked && held > 0 && held <= kSpoolBudget;
  const bool chunked_in_file = !in_memory && body && body->chunked;
  if (in_file && (spool_held_ + held > kSpoolBudget || !(w.spool = open_spooled_body()))) return turn_away(w);
  if (in_memory || in_file || chunked_in_file) {
    if (body->send_continue) {
      // The client waits to be told to go on before it sends the body; the
      // worker then finds no such wish in the head (it would say so again).
      constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      (void)::send(w.c.sock, kContinue.data(), kContinue.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      const std::string head = without_header(std::string_view(w.c.bytes).substr(0, head_size), "Expect");
      w.c.bytes.replace(0, head_size, head);
      head_size = head.size();
    }
    w.phase = Phase::body;
    w.chunked = body->chunked;
    w.head_size = head_size;
    w.parsed = 0;
    w.whole = head_size + static_cast<std::size_t>(held);
    w.deadline = body->deadline;
    w.limit = body->length;
    if (chunked_in_file) return keep_in_file(w);
    (in_file ? spool_held_ : body_held_) += in_file ? held : w.whole;
    if (!body_complete(w)) return true;
  }
  hand_on(w);
  return false;
}

void WaitingRoom::run() {
  std::vector<pollfd> polled;
  std::vector<Waiting> arrived;
  for (;;) {
    {
      std::lock_guard lock(mu_);
      if (!running_) return;
      arrived.swap(incoming_);
    }
    body_held_ = spool_held_ = 0;
    for (const Waiting& w : waiting_) {
      if (w.phase != Phase::body) continue;
      if (w.spool)
        spool_held_ += w.chunked ? w.spool->size() : w.whole - w.head_size;
      else
        body_held_ += w.whole;
    }
    // A connection handed in with a whole head read ahead goes on at once.
    for (Waiting& w : arrived) {
      const std::size_t end = w.phase == Phase::head ? head_end(w.c.bytes, 0) : std::string::npos;
      if (end == std::string::npos || wait_for_body(w, end)) waiting_.push_back(std::move(w));
    }
    arrived.clear();
    // Over capacity, the connections that have waited longest go.
    if (waiting_.size() > kCapacity) {
      std::ranges::sort(waiting_, {}, &Waiting::since);
      const auto drop = static_cast<std::ptrdiff_t>(waiting_.size() - kCapacity);
      for (auto it = waiting_.begin(); it != waiting_.begin() + drop; ++it) close_socket(it->c.sock);
      waiting_.erase(waiting_.begin(), waiting_.begin() + drop);
    }
    // Those whose time is over: a head that did not end is answered from
    // what came; an idle or draining connection is closed.
    const auto now = Clock::now();
    std::erase_if(waiting_, [&](Waiting& w) {
      if (w.deadline > now) return false;
      if (w.phase == Phase::head || w.phase == Phase::body) {
        w.c.expired = true;
        ready_(std::move(w.c));
      } else {
        close_socket(w.c.sock);
      }
      return true;
    });
    auto next = now + std::chrono::hours(1);
    polled.assign(1, pollfd{.fd = wake_fd_, .events = POLLIN, .revents = 0});
    for (const Waiting& w : waiting_) {
      polled.push_back({.fd = w.c.sock, .events = POLLIN, .revents = 0});
      next = std::min(next, w.deadline);
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(next - now).count();
    const int n = ::poll(polled.data(), polled.size(), static_cast<int>(std::max<decltype(wait)>(wait, 0)));
    if (n <= 0) continue;
    if (polled[0].revents != 0) {
      std::uint64_t count = 0;
      (void)::read(wake_fd_, &count, sizeof count);
    }
    // waiting_ is in the order polled[1..] was built in.
    std::size_t i = 1;
    std::erase_if(waiting_, [&](Waiting& w) { return polled[i++].revents != 0 && !on_input(w); });
  }
}

}  // namespace httpserve
