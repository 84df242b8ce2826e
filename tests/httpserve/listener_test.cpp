// The shared listener on loopback: slow clients are cut at the request
// limit, and one address holds no more than its cap of the workers.
#include "httpserve/listener.h"

#include <gtest/gtest.h>

#include <future>
#include <latch>
#include <thread>
#include <vector>

#include "httpserve/slow_client.h"

namespace httpserve {
namespace {

using testing::SlowClient;

// A listener with two workers answering GET / with "ok".
class Served {
 public:
  explicit Served(ListenerLimits limits) : server_(limits) {
    server_.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("ok", "text/plain"); });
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
    server_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  // A whole GET from `from`, as one send; the answer's first line.
  std::string get(const char* from = "127.0.0.1") const {
    SlowClient c(port_, from);
    c.send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const std::string answer = c.read_to_end();
    return answer.substr(0, answer.find("\r\n"));
  }

 private:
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
  // 127.0.0.2 holds a worker with a request it never finishes...
  SlowClient holder(s.port(), "127.0.0.2");
  ASSERT_TRUE(holder.connected());
  holder.send("GET / HTTP/1.1\r\nHost: x\r\n");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // ...so its next connection is refused at once, while another address is served.
  const std::string refused = s.get("127.0.0.2");
  EXPECT_EQ(refused, "HTTP/1.1 503 Service Unavailable");
  EXPECT_EQ(s.get("127.0.0.1"), "HTTP/1.1 200 OK");
  // Once the held request ends, the address is served again.
  holder.send("Connection: close\r\n\r\n");
  EXPECT_EQ(holder.read_to_end().rfind("HTTP/1.1 200 OK", 0), 0u);
  EXPECT_EQ(s.get("127.0.0.2"), "HTTP/1.1 200 OK");
}

}  // namespace
}  // namespace httpserve
