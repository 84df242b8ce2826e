// Worker mode against a real Redis: the test starts its own redis-server on
// 127.0.0.1 with a password and stops it at the end.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/system/redis_client.h"

extern char** environ;

namespace vennelcore::config {
namespace {

using testing::CapturedLog;
using testing::sources_with;
using testing::TempDir;

constexpr const char* kPassword = "test-pass-1234";

// Binding to port 0 lets the kernel pick an unused port, and getsockname then reads the choice
// back into addr. The socket is closed before returning because redis-server has to bind the same
// port itself. The port is kept in network byte order, hence ntohs.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = 0;
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Googletest builds a new fixture object for each test, so each one gets its own server process,
// port and directory, and keys set in one test are absent in the next. dir_ is a member and so
// lives until after TearDown, by which time the server using it has exited.
class RedisServer : public ::testing::Test {
 protected:
  void SetUp() override {
    // The loop does not stop at the first hit, so when both paths are executable the one under
    // /usr/local/bin is used.
    for (const char* candidate : {"/usr/bin/redis-server", "/usr/local/bin/redis-server"}) {
      if (access(candidate, X_OK) == 0) binary_ = candidate;
    }
    // GTEST_SKIP returns from SetUp and the test body is not run. TearDown still runs, but pid_ is
    // still -1 then, so there is nothing to stop.
    if (binary_.empty()) GTEST_SKIP() << "redis-server is not installed (apt-get install redis-server)";
    port_ = free_port();
    const std::string port = std::to_string(port_);
    std::vector<std::string> args = {
        binary_,  "--port", port,           "--bind", "127.0.0.1", "--requirepass",     kPassword,
        "--save", "",       "--appendonly", "no",     "--dir",     dir_.path().string()};
    std::vector<char*> argv;
    // argv holds pointers into the strings of args, so args must stay alive and unchanged until
    // posix_spawn has returned. The null pointer added after the loop marks the end of the list,
    // as exec requires.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only descriptor 1 is redirected, which keeps the server's log out of the test output. Its
    // stderr is still the test's own.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    ASSERT_EQ(posix_spawn(&pid_, binary_.c_str(), &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // A spawned process is not yet a listening one, so SetUp polls: up to 100 tries with 50 ms
    // between them, about five seconds of waiting. A try counts only when both the login and a get
    // succeed.
    for (int i = 0; i < 100; ++i) {
      try {
        system::RedisClient::connect("127.0.0.1", port_, kPassword).get("probe");
        return;
      } catch (const Error&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
    }
    FAIL() << "redis-server did not start on port " << port_;
  }
  void TearDown() override {
    // The check matters because kill with a pid of -1 signals every process the user may signal.
    // waitpid then reaps the server, so it is gone before its directory is released.
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
  }
  std::string binary_;
  int port_ = 0;
  pid_t pid_ = -1;
  TempDir dir_;
};

TEST_F(RedisServer, WorkerReadsTheMastersSettings) {
  // The master's settings are one JSON object under a single key, and they must be in Redis before
  // load_config runs. The object mixes two settings a worker takes over with two it must not.
  system::RedisClient::connect("127.0.0.1", port_, kPassword)
      .set("TORVANE_CONFIG",
           R"({"max_cores": 6, "hard_asserts": true, "redis_pwd": "x", "data_directory": "/m"})");
  CapturedLog log;
  LoadSources s = sources_with({{"VAZ_WORKER", "true"},
                                {"VAZ_REDIS_IP", "127.0.0.1"},
                                {"VAZ_REDIS_PORT", std::to_string(port_)},
                                {"VAZ_MASTER_REDIS_PASSWORD", kPassword}},
                               dir_.path());
  // The reader is what connects load_config to Redis, so it has to be set on the sources before
  // the load.
  s.master_reader = redis_master_settings_reader();
  Config c = load_config(s);
  EXPECT_EQ(c.get_int("max_cores"), 6);
  EXPECT_EQ(c.get("hard_asserts"), Value(true));
  // The master sent "x" and "/m" for these two, and neither value reaches the worker's
  // configuration.
  EXPECT_EQ(c.get_string("redis_pwd"), "");
  EXPECT_EQ(c.get_string("data_directory"), "./tmp");
}

TEST_F(RedisServer, WrongPasswordIsDroppedQuietlyAndLoadingGoesOn) {
  EXPECT_THROW(system::RedisClient::connect("127.0.0.1", port_, "wrong"), RuntimeError);
  // With no password the assertion covers connect and get together, so it does not fix which of
  // the two throws.
  EXPECT_THROW(system::RedisClient::connect("127.0.0.1", port_, "").get("x"), RuntimeError);
  CapturedLog log;
  LoadSources s = sources_with({{"VAZ_WORKER", "true"},
                                {"VAZ_REDIS_IP", "127.0.0.1"},
                                {"VAZ_REDIS_PORT", std::to_string(port_)},
                                {"VAZ_MASTER_REDIS_PASSWORD", "wrong"}},
                               dir_.path());
  s.master_reader = redis_master_settings_reader();
  Config c = load_config(s);
  // The failed login does not escape load_config. A complete Config comes back with max_cores at
  // 0, and no log line mentions the master.
  EXPECT_EQ(c.get_int("max_cores"), 0);
  EXPECT_FALSE(log.any_contains("master"));
}

}  // namespace
}  // namespace vennelcore::config
