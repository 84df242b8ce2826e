// The shared listener on loopback: slow clients are cut at the header and
// request limits, they wait for their headers without holding a worker, and
// one address holds no more than its cap of the workers; on a server that
// asks for a token, clients without it take nothing from its holder, and on
// one without, other users take nothing from the server's own user.
#include "httpserve/listener.h"

#include <gtest/gtest.h>

#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>

#include <cstdint>

#include <functional>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "httpserve/slow_client.h"

namespace httpserve {
namespace {

using testing::SlowClient;

// A listener with two workers answering GET / with "ok", GET /hold with
// "held" once the test releases it, and GET /kept with whether it serves the
// user kept room for.
class Served {
 public:
  // `own_user` tells the server's own user's clients from other users'
  // (by default: every client is the test's own); the server's work on a
  // request goes on for `after_answer` once its answer is written.
  explicit Served(
      ListenerLimits limits, const char* token = nullptr,
      std::function<bool(int)> own_user = [](int) { return true; },
      std::chrono::milliseconds after_answer = {})
      : server_(limits) {
    server_.is_own_user = std::move(own_user);
    if (token) server_.require_bearer(token, [](httplib::Response& res) { res.status = 401; });
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
    server_.Get("/kept", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(Listener::serving_kept_user() ? "kept" : "other", "text/plain");
    });
    server_.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
      released_.wait_for(std::chrono::seconds(10));
      res.set_content("held", "text/plain");
    });
    // The library logs a request after its answer is written.
    if (after_answer.count() > 0)
      server_.set_logger([after_answer](const httplib::Request&, const httplib::Response&) {
        std::this_thread::sleep_for(after_answer);
      });
    server_.Post("/", [](const httplib::Request& req, httplib::Response& res) {
      res.set_content(std::to_string(req.body.size()), "text/plain");
    });
    server_.new_task_queue = [] { return new httplib::ThreadPool(2); };
    port_ = server_.bind("127.0.0.1", 0);
    EXPECT_GT(port_, 0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~Served() {
    release();
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  void release() {
    std::call_once(released_once_, [this] { release_.set_value(); });
  }
  // A whole GET from `from`, as one send; the answer's first line.
  std::string get(const char* from = "127.0.0.1", const std::string& headers = "") const {
    SlowClient c(port_, from);
    c.send("GET / HTTP/1.1\r\nHost: x\r\n" + headers + "Connection: close\r\n\r\n");
    const std::string answer = c.read_to_end();
    return answer.substr(0, answer.find("\r\n"));
  }

 private:
  std::promise<void> release_;
  std::shared_future<void> released_ = release_.get_future().share();
  std::once_flag released_once_;
  Listener server_;
  int port_ = -1;
  std::thread thread_;
};

TEST(Listener, ClientsThatDripTheirRequestAreCutAtTheRequestLimit) {
  Served s({.request_limit = std::chrono::seconds(1)});
  const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
  // More slow clients than workers: headers that never end, and a body
  // that never comes in full.
  const std::vector<std::string> heads = {post + "X-Slow: ", post + "X-Slow: ", post + "X-Slow: ",
                                          post + "Content-Length: 1000\r\n\r\n", post + "Content-Length: 1000\r\n\r\n"};
  std::latch connected(static_cast<std::ptrdiff_t>(heads.size()));
  std::vector<std::future<std::string>> slow;
  for (const std::string& head : heads) {
    slow.push_back(std::async(std::launch::async, [&s, &head, &connected] {
      SlowClient c(s.port());
      EXPECT_TRUE(c.send(head));
      connected.count_down();
      return c.drip();
    }));
  }
  connected.wait();
  EXPECT_EQ(s.get(), "HTTP/1.1 200 OK");
  for (auto& f : slow) EXPECT_EQ(f.get().rfind("HTTP/1.1 400 ", 0), 0u);
}

TEST(Listener, OneAddressHoldsNoMoreThanItsCapOfConnections) {
  Served s({.request_limit = std::chrono::seconds(30), .per_client = 1});
  // A connection waiting for its headers holds no worker...
  SlowClient idle(s.port(), "127.0.0.2");
  idle.send("GET / HTTP/1.1\r\nHost: x\r\n");
  // ...nor does one whose body is on its way, but one being served does...
  SlowClient sending(s.port(), "127.0.0.2");
  sending.send("POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 4\r\n\r\nab");
  SlowClient holder(s.port(), "127.0.0.2");
  ASSERT_TRUE(holder.connected());
  holder.send("GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // ...so the address's next request is refused at once, while another address is served.
  const std::string refused = s.get("127.0.0.2");
  EXPECT_EQ(refused, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(s.get("127.0.0.1"), "HTTP/1.1 200 OK");
  // Once the held request ends, the address is served again.
  s.release();
  EXPECT_EQ(holder.read_to_end().rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(s.get("127.0.0.2"), "HTTP/1.1 200 OK");
  sending.send("cd");
  const std::string answer = sending.read_to_end();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(answer.substr(answer.size() - 1), "4");
  // The waiting one is answered once its headers end.
  idle.send("Connection: close\r\n\r\n");
  EXPECT_EQ(idle.read_to_end().rfind("HTTP/1.1 200 OK", 0), 0u);
}

TEST(Listener, ClientsWithoutTheTokenTakeNothingFromItsHolder) {
  // Limits long enough that no slow client is cut while the test runs.
  Served s({.request_limit = std::chrono::seconds(30), .per_client = 1, .header_limit = std::chrono::seconds(30)},
           "secret");
  const std::string bearer = "Authorization: Bearer secret\r\n";
  // 100 clients of the holder's own address without the token: most drip
  // their headers, some send them whole and would drip a body.
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<SlowClient>(s.port()));
    ASSERT_TRUE(slow.back()->connected());
    slow.back()->send(i % 10 == 0 ? "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nab"
                                  : "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: a");
  }
  for (int round = 0; round < 3; ++round) {
    for (auto& c : slow) c->send("a");
    // The holder is served: an ordinary request...
    EXPECT_EQ(s.get("127.0.0.1", bearer), "HTTP/1.1 200 OK") << round;
  }
  // ...a large upload...
  {
    SlowClient c(s.port());
    const std::string body(4 << 20, 'x');
    c.send("POST / HTTP/1.1\r\nHost: x\r\n" + bearer + "Connection: close\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n");
    c.send(body);
    const std::string answer = c.read_to_end();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
    EXPECT_NE(answer.find("\r\n\r\n" + std::to_string(body.size())), std::string::npos) << answer;
  }
  // ...and requests on a kept connection, which holds no slot between them.
  {
    SlowClient kept(s.port());
    for (int i = 0; i < 3; ++i) {
      kept.send("GET / HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n");
      std::string answer;
      char ch = 0;
      while (answer.find("\r\n\r\nok") == std::string::npos && ::recv(kept.fd(), &ch, 1, 0) == 1) answer += ch;
      EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u) << i;
      EXPECT_EQ(s.get("127.0.0.1", bearer), "HTTP/1.1 200 OK") << i;
    }
  }
  // The ones that sent whole heads were refused at once; the drippers still wait.
  for (std::size_t i = 0; i < slow.size(); ++i) {
    if (i % 10 == 0) {
      EXPECT_EQ(slow[i]->read_to_end().rfind("HTTP/1.1 401 ", 0), 0u) << i;
    } else {
      EXPECT_TRUE(slow[i]->waiting()) << i;
    }
  }
}

// The port a client socket sends from (its side of the connection).
int local_port(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

TEST(Listener, OtherUsersTakeNothingTheServersOwnUserNeeds) {
  // Clients of another user are told apart by the ports they send from;
  // every client is of one address, and no limit cuts a slow one while the
  // test runs.
  std::set<int> others;
  std::mutex others_mu;
  Served s({.request_limit = std::chrono::seconds(30),
            .per_client = 1,
            .header_limit = std::chrono::seconds(30),
            .others_limit = 1,
            .queue = 8},
           nullptr, [&](int sock) {
             sockaddr_in a{};
             socklen_t len = sizeof a;
             ::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len);
             std::lock_guard lock(others_mu);
             return !others.contains(ntohs(a.sin_port));
           });
  // Another user's clients: the first's request holds the one worker other
  // users may have, the next ones' are refused; those that drip their
  // bodies wait for them without a worker.
  std::vector<std::unique_ptr<SlowClient>> slow;
  for (int i = 0; i < 6; ++i) {
    slow.push_back(std::make_unique<SlowClient>(s.port()));
    ASSERT_TRUE(slow.back()->connected());
    {
      std::lock_guard lock(others_mu);
      others.insert(local_port(slow.back()->fd()));
    }
    slow.back()->send(i == 0  ? "GET /hold HTTP/1.1\r\nHost: x\r\n\r\n"
                      : i < 4 ? "GET / HTTP/1.1\r\nHost: x\r\n\r\n"
                              : "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nab");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  EXPECT_TRUE(slow[0]->waiting());
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(slow[i]->read_to_end().rfind("HTTP/1.1 503 ", 0), 0u) << i;
  // The server's own user, of the same address, is served all the while.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 4; i < slow.size(); ++i) slow[i]->send("a");
    EXPECT_EQ(s.get(), "HTTP/1.1 200 OK") << round;
  }
  EXPECT_TRUE(slow[0]->waiting());
  EXPECT_TRUE(slow[4]->waiting());
  s.release();
  EXPECT_EQ(slow[0]->read_to_end().rfind("HTTP/1.1 200 OK", 0), 0u);
}

// The first line of an answer.
std::string status_line(const std::string& answer) {
  return answer.substr(0, answer.find("\r\n"));
}

TEST(Listener, TheOwnUsersRequestsPastTheCapWaitInLineUntilTheQueueIsFull) {
  Served s({.request_limit = std::chrono::seconds(30),
            .per_client = 1,
            .header_limit = std::chrono::seconds(30),
            .queue = 20});
  // The address's one slot is held...
  SlowClient holder(s.port());
  holder.send("GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // ...so of 21 clients, 20 wait in line and one finds the line full.
  std::vector<std::unique_ptr<SlowClient>> line;
  std::vector<pollfd> polled;
  for (int i = 0; i < 21; ++i) {
    line.push_back(std::make_unique<SlowClient>(s.port()));
    ASSERT_TRUE(line.back()->connected());
    line.back()->send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    polled.push_back({.fd = line.back()->fd(), .events = POLLIN, .revents = 0});
  }
  ASSERT_EQ(::poll(polled.data(), polled.size(), 10000), 1);
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (polled[i].revents == 0) continue;
    const std::string refused = line[i]->read_to_end();
    EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
    EXPECT_NE(refused.find("the server's queue is full"), std::string::npos) << refused;
  }
  // Once the slot is free, every one in line is answered.
  s.release();
  EXPECT_EQ(status_line(holder.read_to_end()), "HTTP/1.1 200 OK");
  for (std::size_t i = 0; i < line.size(); ++i) {
    if (polled[i].revents == 0) {
      EXPECT_EQ(status_line(line[i]->read_to_end()), "HTTP/1.1 200 OK") << i;
    }
  }
}

TEST(Listener, ManyClientsAtOnceAreAllAnswered) {
  Served s({.request_limit = std::chrono::seconds(30), .per_client = 1, .queue = 64});
  constexpr int kClients = 40;
  std::latch ready(kClients);
  std::vector<std::future<std::vector<std::string>>> clients;
  for (int i = 0; i < kClients; ++i) {
    clients.push_back(std::async(std::launch::async, [&] {
      ready.arrive_and_wait();
      std::vector<std::string> lines;
      for (int k = 0; k < 3; ++k) lines.push_back(s.get());
      return lines;
    }));
  }
  for (auto& c : clients)
    for (const std::string& line : c.get()) EXPECT_EQ(line, "HTTP/1.1 200 OK");
}

TEST(Listener, ARequestWaitsInLineNoLongerThanTheRequestLimit) {
  Served s({.request_limit = std::chrono::seconds(1), .per_client = 1, .queue = 4});
  SlowClient holder(s.port());
  holder.send("GET /hold HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  SlowClient waiting(s.port());
  waiting.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  s.release();
  const std::string answer = waiting.read_to_end();
  EXPECT_EQ(status_line(answer), "HTTP/1.1 503 Service Unavailable");
  EXPECT_NE(answer.find("waited in the server's queue"), std::string::npos) << answer;
  EXPECT_EQ(status_line(holder.read_to_end()), "HTTP/1.1 200 OK");
}

// What a kept connection has of the answer to its GET /, up to its body.
std::string kept_answer(const SlowClient& c) {
  std::string answer;
  char ch = 0;
  while (answer.find("\r\n\r\nok") == std::string::npos && ::recv(c.fd(), &ch, 1, 0) == 1) answer += ch;
  return answer;
}

TEST(Listener, AClientThatHasItsAnswerFindsItsSlotFreeAgain) {
  // The server's work on each request goes on a while after its answer is
  // written; the one slot must be free by the time the client has it.
  const std::string bearer = "Authorization: Bearer secret\r\n";
  Served s(
      {.request_limit = std::chrono::seconds(30), .per_client = 1}, "secret", [](int) { return true; },
      std::chrono::milliseconds(300));
  SlowClient kept(s.port());
  for (int i = 0; i < 2; ++i) {
    kept.send("GET / HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n");
    EXPECT_EQ(status_line(kept_answer(kept)), "HTTP/1.1 200 OK") << i;
    EXPECT_EQ(s.get("127.0.0.1", bearer), "HTTP/1.1 200 OK") << i;
  }
}

// The client side's count of segments with data received (the kernel's
// tcp_info, of which the C library's names only a first part).
std::uint32_t data_segments_in(int fd) {
  struct {
    tcp_info base;
    std::uint64_t pacing_rate, max_pacing_rate, bytes_acked, bytes_received;
    std::uint32_t segs_out, segs_in, notsent_bytes, min_rtt, data_segs_in;
  } info{};
  socklen_t len = sizeof info;
  EXPECT_EQ(::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &len), 0);
  EXPECT_GE(len, sizeof info);
  return info.data_segs_in;
}

TEST(Listener, AnAnswerComesInOneSegment) {
  Served s({.request_limit = std::chrono::seconds(30)});
  SlowClient kept(s.port());
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t before = data_segments_in(kept.fd());
    kept.send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(status_line(kept_answer(kept)), "HTTP/1.1 200 OK") << i;
    EXPECT_EQ(data_segments_in(kept.fd()) - before, 1u) << i;
  }
}

TEST(Listener, AHandlerKnowsWhetherItServesTheUserKeptRoomFor) {
  // Without a token, the server's own user (here: a client from 127.0.0.1)...
  const std::string get = "GET /kept HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  {
    Served s({.request_limit = std::chrono::seconds(30), .per_client = 2, .others_limit = 1}, nullptr,
             [](int sock) {
               sockaddr_in a{};
               socklen_t len = sizeof a;
               ::getpeername(sock, reinterpret_cast<sockaddr*>(&a), &len);
               return a.sin_addr.s_addr == htonl(INADDR_LOOPBACK);
             });
    for (const auto& [from, expected] : {std::pair{"127.0.0.1", "kept"}, std::pair{"127.0.0.2", "other"}}) {
      SlowClient c(s.port(), from);
      c.send(get + "\r\n");
      const std::string answer = c.read_to_end();
      EXPECT_EQ(answer.substr(answer.size() - std::string(expected).size()), expected) << from;
    }
  }
  // ...with a token, its holder.
  Served s({.request_limit = std::chrono::seconds(30), .per_client = 2}, "secret");
  SlowClient c(s.port(), "127.0.0.2");
  c.send(get + "Authorization: Bearer secret\r\n\r\n");
  const std::string answer = c.read_to_end();
  EXPECT_EQ(answer.substr(answer.size() - 4), "kept");
}

TEST(Listener, ABodyMustArriveAtTheLeastRate) {
  // 1000 bytes at 1000 bytes a second: the head's half second and one more.
  Served s({.request_limit = std::chrono::seconds(30), .header_limit = std::chrono::milliseconds(500),
            .body_rate = 1000});
  SlowClient slow(s.port());
  slow.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n");
  EXPECT_EQ(slow.drip().rfind("HTTP/1.1 400 ", 0), 0u);
  // A body that comes at once is read whole.
  SlowClient whole(s.port());
  whole.send("POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\nContent-Length: 1000\r\n\r\n" +
             std::string(1000, 'x'));
  const std::string answer = whole.read_to_end();
  EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(answer.substr(answer.size() - 4), "1000");
}

TEST(Listener, AHeadThatDoesNotEndInTheHeaderLimitIsCut) {
  Served s({.request_limit = std::chrono::seconds(30), .header_limit = std::chrono::milliseconds(500)});
  SlowClient c(s.port());
  c.send("GET / HTTP/1.1\r\nHost: x\r\n");
  EXPECT_EQ(c.drip().rfind("HTTP/1.1 400 ", 0), 0u);
  // A head over the largest size is cut at once.
  SlowClient big(s.port());
  big.send("GET / HTTP/1.1\r\nX-Big: " + std::string(WaitingRoom::kMaxHead, 'a'));
  EXPECT_EQ(big.read_to_end().rfind("HTTP/1.1 400 ", 0), 0u);
  EXPECT_EQ(s.get(), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace httpserve

namespace httpserve {
namespace {

TEST(Listener, AStalledBodyCostsItsOwnConnectionOnly) {
  // The server's own user's: 200 connections, each with its head and one
  // byte of a 100-byte body. They held the address's one slot and its line
  // in turn, each until its body time was out, and the next request waited
  // behind them all. So did bodies sent in chunks, those of clients that
  // wait to be told to go on, and bodies longer than the room holds in
  // memory, of a stated length or in chunks.
  Served s({.request_limit = std::chrono::seconds(60),
            .per_client = 1,
            .header_limit = std::chrono::seconds(60),
            .queue = 256});
  const std::string post = "POST / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n";
  struct Kind {
    std::string head, first, rest;
  };
  const Kind kinds[] = {
      {.head = post + "Content-Length: 100\r\n\r\n", .first = "x", .rest = std::string(99, 'x')},
      {.head = post + "Transfer-Encoding: chunked\r\n\r\n", .first = "64\r\nx",
       .rest = std::string(99, 'x') + "\r\n0\r\n\r\n"},
      {.head = post + "Expect: 100-continue\r\nContent-Length: 100\r\n\r\n", .first = "", .rest = std::string(100, 'x')},
      {.head = post + "Content-Length: 2000000\r\n\r\n", .first = "x", .rest = std::string(1999999, 'x')},
      {.head = post + "Transfer-Encoding: chunked\r\n\r\n", .first = "16e360\r\n" + std::string(1500000, 'x') + "\r\n",
       .rest = "a\r\n" + std::string(10, 'x') + "\r\n0\r\n\r\n"},
  };
  const auto kind_of = [&kinds](int i) -> const Kind& { return kinds[i < 200 ? 0 : i < 210 ? i % 3 : i < 218 ? 3 : 4]; };
  std::vector<std::unique_ptr<SlowClient>> stalled;
  for (int i = 0; i < 226; ++i) {
    const Kind& k = kind_of(i);
    stalled.push_back(std::make_unique<SlowClient>(s.port()));
    ASSERT_TRUE(stalled.back()->connected());
    ASSERT_TRUE(stalled.back()->send(k.head + k.first));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // A whole request is answered (within the client's 10 s), and so is one
  // whose body comes in pieces.
  EXPECT_EQ(s.get(), "HTTP/1.1 200 OK");
  SlowClient whole(s.port());
  whole.send(kinds[0].head + std::string(40, 'x'));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  whole.send(std::string(60, 'x'));
  const std::string answer = whole.read_to_end();
  EXPECT_EQ(status_line(answer), "HTTP/1.1 200 OK");
  EXPECT_TRUE(answer.ends_with("\r\n\r\n100")) << answer;
  // A long body sent at once is read whole.
  SlowClient upload(s.port());
  ASSERT_TRUE(upload.send(post + "Content-Length: 5000000\r\n\r\n" + std::string(5000000, 'x')));
  EXPECT_TRUE(upload.read_to_end().ends_with("\r\n\r\n5000000"));
  SlowClient chunks(s.port());
  ASSERT_TRUE(chunks.send(post + "Transfer-Encoding: chunked\r\n\r\n" + "2dc6c0\r\n" + std::string(3000000, 'x') + "\r\n0\r\n\r\n"));
  EXPECT_TRUE(chunks.read_to_end().ends_with("\r\n\r\n3000000"));
  // The stalled ones still wait, each for its own body (a client that asked
  // has been told to go on), and those that send the rest are answered.
  for (int i = 0; i < 226; ++i) {
    if (i >= 200 && i < 210 && i % 3 == 2) {
      char buf[64] = {};
      const ssize_t n = ::recv(stalled[static_cast<std::size_t>(i)]->fd(), buf, sizeof buf - 1, 0);
      EXPECT_EQ(std::string(buf, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), "HTTP/1.1 100 Continue\r\n\r\n");
    }
    EXPECT_TRUE(stalled[static_cast<std::size_t>(i)]->waiting()) << i;
  }
  for (const int i : {150, 207, 208, 209, 215, 220}) {
    stalled[static_cast<std::size_t>(i)]->send(kind_of(i).rest);
    const std::string done = stalled[static_cast<std::size_t>(i)]->read_to_end();
    EXPECT_TRUE(done.ends_with(i < 210 ? "\r\n\r\n100" : i < 218 ? "\r\n\r\n2000000" : "\r\n\r\n1500010"))
        << i << " " << done.substr(0, 200);
    EXPECT_EQ(done.find("100 Continue"), std::string::npos) << done.substr(0, 200);
  }
  // Past what the room may keep of long bodies, a further one is told so at
  // once.
  const std::string huge = post + "Content-Length: 600000000\r\n\r\nx";
  SlowClient first(s.port()), second(s.port());
  ASSERT_TRUE(first.send(huge));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_TRUE(second.send(huge));
  const std::string refused = second.read_to_end();
  EXPECT_EQ(status_line(refused), "HTTP/1.1 503 Service Unavailable");
  EXPECT_TRUE(refused.ends_with("the server is holding too many uploads: try again\n")) << refused;
  EXPECT_TRUE(first.waiting());
}

}  // namespace
}  // namespace httpserve
