// The service as its clients see it: the program started on 127.0.0.1 with a
// token and an allow-list, queried over HTTP, its children the tests' own
// child program.
#include <gtest/gtest.h>
#include <httplib.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <latch>
#include <memory>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "vennelcore/system/second_user.h"
#include "test_paths.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
namespace service_test {

using namespace std::chrono_literals;

const std::string kChild = VENNEL_BINARY_DIR "/forkwell_test_child";
const std::string kProgram = VENNEL_BINARY_DIR "/forkwell";
const std::string kMissing = "/nonexistent/forkwell-child";
constexpr const char* kToken = "t0ken-for-tests";

std::string read_file(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// One run of the program; stopped (SIGKILL if need be) when it goes.
class Service {
 public:
  explicit Service(std::vector<std::string> extra = {}, bool wait_for_port = true, mode_t token_mode = 0600,
                   std::optional<uid_t> token_owner = std::nullopt) {
    dir_ = fs::temp_directory_path() / ("forkwell_test_" + std::to_string(::getpid()) + "_" + std::to_string(next_++));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "token") << kToken << "\n";
    ::chmod((dir_ / "token").c_str(), token_mode);
    if (token_owner) {
      EXPECT_EQ(::chown((dir_ / "token").c_str(), *token_owner, static_cast<gid_t>(-1)), 0);
    }
    const json allow = json::array({json::array({kChild, "echo"}), json::array({kChild, "echo", "a b", "c"}),
                                    json::array({kChild, "echo", "a", "b c"}), json::array({kChild, "ignore-term"}),
                                    json::array({kMissing})});
    std::ofstream(dir_ / "allow.json") << allow.dump();
    std::vector<std::string> args = {kProgram, "--token-file", (dir_ / "token").string(), "--allow",
                                     (dir_ / "allow.json").string(), "--port-file", (dir_ / "port").string()};
    bool has_address = false;
    for (const auto& a : extra) has_address = has_address || a == "--address";
    if (!has_address) args.insert(args.end(), {"--address", "127.0.0.1:0"});
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = start(args);
    if (!wait_for_port) return;
    for (int i = 0; i < 200 && !fs::exists(dir_ / "port"); ++i) std::this_thread::sleep_for(50ms);
    port_ = std::stoi(read_file(dir_ / "port"));
  }
  ~Service() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
    fs::remove_all(dir_);
  }
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  pid_t start(const std::vector<std::string>& args) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = (dir_ / "log").string();
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    // A variable the children must not see.
    std::vector<std::string> env_text = {"FORKWELL_TEST_SECRET=leaked", "TZ=UTC"};
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(e.data());
    for (char** e = environ; *e; ++e) envp.push_back(*e);
    envp.push_back(nullptr);
    pid_t pid = -1;
    EXPECT_EQ(::posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&fa);
    return pid;
  }

  std::string log() const { return read_file(dir_ / "log"); }
  bool wait_log(const std::string& what, std::size_t times = 1, std::chrono::seconds limit = 20s) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (count(log(), what) >= times) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
  // Ends the program with `sig` and gives its exit status (-1 if killed).
  int stop(int sig) {
    ::kill(pid_, sig);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  void signal(int sig) const { ::kill(pid_, sig); }
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  httplib::Result post(const std::string& body, const std::string& path = "/", const char* token = kToken,
                       const char* type = "application/json") const {
    httplib::Client c("127.0.0.1", port_);
    c.set_read_timeout(60, 0);
    httplib::Headers h;
    if (token) h.emplace("Authorization", std::string("Bearer ") + token);
    return c.Post(path, h, body, type);
  }
  // A query's answer as JSON.
  json query(const std::vector<std::string>& command, const std::string& input) const {
    const auto r = post(json{{"method", "query"}, {"params", {{"command", command}, {"input", input}}}}.dump());
    EXPECT_TRUE(r);
    if (!r) return {};
    EXPECT_EQ(r->status, 200) << r->body;
    return json::parse(r->body);
  }
  static std::string result(const json& answer) {
    EXPECT_TRUE(answer["error"].is_null()) << answer.dump();
    return answer["result"].is_string() ? answer["result"].get<std::string>() : std::string();
  }
  static std::string error(const json& answer) {
    EXPECT_TRUE(answer["result"].is_null()) << answer.dump();
    return answer["error"].is_object() ? answer["error"]["message"].get<std::string>() : std::string();
  }
  int port() const { return port_; }
  const fs::path& dir() const { return dir_; }

 private:
  static inline int next_ = 0;
  fs::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

std::string pid_of(const std::string& echo_answer) {
  return echo_answer.substr(0, echo_answer.find(':'));
}

bool gone(const std::string& pid) {
  return ::kill(std::stoi(pid), 0) != 0 && errno == ESRCH;
}

// A raw connection to the service, for what an HTTP client library does not
// send: each read waits at most 5 s.
class Raw {
 public:
  explicit Raw(int port) : fd_(::socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    EXPECT_EQ(::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const timeval wait{.tv_sec = 5, .tv_usec = 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  }
  ~Raw() { ::close(fd_); }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool send(const std::string& text) const {
    return ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // What the service sends until it ends the connection; false when it
  // kept the connection open for 5 s without a byte.
  bool read_to_end(std::string& out) const {
    char buf[4096];
    for (;;) {
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n == 0) return true;
      if (n < 0) return false;
      out.append(buf, static_cast<std::size_t>(n));
    }
  }
  // Sends one byte every 200 ms (at most 40) until the service answers or
  // ends the connection; false when it did neither.
  bool drip(std::string& answer) const {
    for (int i = 0; i < 40; ++i) {
      pollfd p{.fd = fd_, .events = POLLIN, .revents = 0};
      if (::poll(&p, 1, 200) > 0 || !send("a")) return read_to_end(answer);
    }
    return false;
  }

 private:
  int fd_;
};

// A port file that is a FIFO is written in place, for its reader, and stays
// a FIFO (the port file named last on the command line is the one used).
TEST(ForkwellService, APortFileThatIsAFifoIsWrittenInPlace) {
  const fs::path fifo = fs::temp_directory_path() / ("forkwell_port_fifo_" + std::to_string(::getpid()));
  fs::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // Open for reading without waiting for the writer; the port waits in the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  Service s({"--port-file", fifo.string()}, false);
  std::string got;
  for (int i = 0; i < 200 && got.find('\n') == std::string::npos; ++i) {
    char buf[32];
    const ssize_t n = ::read(reader, buf, sizeof buf);
    if (n > 0) got.append(buf, static_cast<std::size_t>(n));
    else std::this_thread::sleep_for(50ms);
  }
  ::close(reader);
  EXPECT_TRUE(std::regex_match(got, std::regex("[0-9]+\n"))) << got;
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(fifo)));
  fs::remove(fifo);
}

// A port file that names a disk is never written: the start ends, naming
// the file, and the node stays as it was. Its number (local/experimental
// use) has no driver, so a program that opened it would reach no real disk.
TEST(ForkwellService, APortFileOnADiskEndsTheStart) {
  const fs::path disk = fs::temp_directory_path() / ("forkwell_port_disk_" + std::to_string(::getpid()));
  fs::remove(disk);
  if (::mknod(disk.c_str(), S_IFBLK | 0600, ::makedev(240, 0)) != 0) GTEST_SKIP() << "needs root, to make a node";
  Service s({"--port-file", disk.string()}, false);
  EXPECT_TRUE(s.wait_log("Proxy server startup failed: write port file " + disk.string() +
                         ": Operation not permitted"))
      << s.log();
  if (s.wait_log("startup failed")) {
    EXPECT_EQ(s.wait_exit(), 1);
  }
  struct stat st {};
  ASSERT_EQ(::lstat(disk.c_str(), &st), 0);
  EXPECT_TRUE(S_ISBLK(st.st_mode));
  fs::remove(disk);
}

TEST(ForkwellService, RefusalsAnswerWithStatusAndText) {
  Service s({"--body-limit", "1000"});
  struct Row {
    std::string method{}, path{}, body{};
    std::string type = "application/json";
    const char* token = nullptr;
    int status = 0;
    std::string text{};  // the body starts with it
  };
  const std::string ok_body = json{{"method", "query"}, {"params", {{"command", {kChild, "echo"}}}}}.dump();
  const Row rows[] = {
      {.method = "POST", .path = "/", .body = ok_body, .token = nullptr, .status = 401, .text = "Unauthorized\n"},
      {.method = "POST", .path = "/", .body = ok_body, .token = "wrong", .status = 401, .text = "Unauthorized\n"},
      {.method = "GET", .path = "/", .token = kToken, .status = 405, .text = "Method Not Allowed\n"},
      {.method = "POST", .path = "/x", .body = ok_body, .token = kToken, .status = 404, .text = "Not Found\n"},
      {.method = "POST", .path = "//", .body = ok_body, .token = kToken, .status = 404, .text = "Not Found\n"},
      {.method = "POST", .path = "/", .body = "", .token = kToken, .status = 400, .text = "Bad Request: "},
      {.method = "POST", .path = "/", .body = R"({"id":7,"method":"ping"})", .token = kToken, .status = 400,
       .text = "Bad Request: method not found\n"},
      {.method = "POST", .path = "/", .body = R"({"method":"Query","params":{}})", .token = kToken, .status = 400,
       .text = "Bad Request: method not found\n"},
      {.method = "POST", .path = "/", .body = R"({"method":"query"})", .token = kToken, .status = 400,
       .text = "Bad Request: "},
      {.method = "POST", .path = "/", .body = R"({"id":-1,"method":"query","params":{}})", .token = kToken,
       .status = 400, .text = "Bad Request: "},
      {.method = "POST", .path = "/", .body = std::string(2000, ' ') + "{}", .token = kToken, .status = 413,
       .text = "Request Entity Too Large\n"},
      {.method = "POST", .path = "/", .body = std::string(2000, ' ') + "{}",
       .type = "application/x-www-form-urlencoded", .token = kToken, .status = 413,
       .text = "Request Entity Too Large\n"},
      // The token is checked first, on the headers.
      {.method = "POST", .path = "/", .body = std::string(2000, ' ') + "{}", .token = nullptr, .status = 401,
       .text = "Unauthorized\n"},
  };
  for (const Row& r : rows) {
    httplib::Client c("127.0.0.1", s.port());
    httplib::Headers h;
    if (r.token) h.emplace("Authorization", std::string("Bearer ") + r.token);
    const auto res = r.method == "GET" ? c.Get(r.path, h) : c.Post(r.path, h, r.body, r.type.c_str());
    ASSERT_TRUE(res) << r.method << " " << r.path;
    EXPECT_EQ(res->status, r.status) << r.body;
    EXPECT_EQ(res->body.substr(0, r.text.size()), r.text) << r.body;
    EXPECT_EQ(res->get_header_value("Content-Type"), "text/plain; charset=utf-8");
    EXPECT_EQ(res->get_header_value("X-Content-Type-Options"), "nosniff");
  }
  // A chunked body is held to the limit as it comes; the connection still
  // serves the next request.
  Raw raw(s.port());
  const std::string head = std::string("POST / HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") + kToken + "\r\n";
  ASSERT_TRUE(raw.send(head + "Transfer-Encoding: chunked\r\n\r\n5dc\r\n" + std::string(1500, ' ') + "\r\n0\r\n\r\n"));
  ASSERT_TRUE(raw.send(head + "Content-Length: 2\r\nConnection: close\r\n\r\n{}"));
  std::string answers;
  EXPECT_TRUE(raw.read_to_end(answers));
  EXPECT_EQ(answers.rfind("HTTP/1.1 413 ", 0), 0u) << answers;
  EXPECT_NE(answers.find("Request Entity Too Large\n"), std::string::npos) << answers;
  EXPECT_NE(answers.find("\r\n\r\nBad Request: method not found\n"), std::string::npos) << answers;
  // None of these reached a child.
  EXPECT_EQ(count(s.log(), "(spawn)"), 0u);
}

TEST(ForkwellService, QueriesAreAnsweredByOneChildPerCommand) {
  Service s;
  const std::vector<std::string> echo = {kChild, "echo"};
  const auto first = s.post(json{{"method", "query"}, {"params", {{"command", echo}, {"input", "hello"}}}}.dump());
  ASSERT_TRUE(first);
  EXPECT_EQ(first->get_header_value("Content-Type"), "application/json; charset=utf-8");
  const json a = json::parse(first->body);
  EXPECT_EQ(a["id"], 0);
  const std::string pid = pid_of(Service::result(a));
  EXPECT_EQ(Service::result(a), pid + ":hello");
  EXPECT_EQ(first->body.back(), '\n');

  // Member names in another case are read; the largest id comes back as it was.
  const auto second = s.post(
      R"({"ID":18446744073709551615,"Method":"query","Params":{"Command":[")" + kChild + R"(","echo"],"Input":"again"}})");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->body, "{\"id\":18446744073709551615,\"result\":\"" + pid + ":again\",\"error\":null}\n");

  EXPECT_EQ(Service::result(s.query(echo, "multi")), "xy");
  EXPECT_EQ(Service::result(s.query(echo, "crlf")), "xy");
  EXPECT_EQ(Service::result(s.query(echo, "empty")), "");
  const auto markup =
      s.post(json{{"method", "query"}, {"params", {{"command", echo}, {"input", "markup"}}}}.dump());
  ASSERT_TRUE(markup);
  EXPECT_NE(markup->body.find(R"("result":"a\u003cb\u0026c\u003e")"), std::string::npos) << markup->body;
  // The body is read whatever its content type claims, up to the body limit.
  const auto form = s.post(json{{"method", "query"}, {"params", {{"command", echo}, {"input", "form"}}}}.dump() +
                               std::string(9000, ' '),
                           "/", kToken, "application/x-www-form-urlencoded");
  ASSERT_TRUE(form);
  EXPECT_EQ(form->status, 200) << form->body;
  EXPECT_EQ(Service::result(json::parse(form->body)), pid + ":form");
  // The child runs with the service's environment.
  const char* path = std::getenv("PATH");
  EXPECT_EQ(Service::result(s.query(echo, "env")), std::string(path ? path : "") + "|leaked");

  // Two first queries at once start one child; a command whose words join
  // to the same text is another command.
  const std::vector<std::string> ab_c = {kChild, "echo", "a b", "c"};
  auto q1 = std::async(std::launch::async, [&] { return Service::result(s.query(ab_c, "one")); });
  auto q2 = std::async(std::launch::async, [&] { return Service::result(s.query(ab_c, "two")); });
  const std::string p1 = pid_of(q1.get()), p2 = pid_of(q2.get());
  EXPECT_EQ(p1, p2);
  const std::string other = pid_of(Service::result(s.query({kChild, "echo", "a", "b c"}, "three")));
  EXPECT_NE(other, p1);
  EXPECT_NE(p1, pid);
  const std::string log = s.log();
  EXPECT_EQ(count(log, "[" + kChild + " echo a b c] (spawn)"), 2u) << log;
  EXPECT_EQ(count(log, "(spawn)"), 3u) << log;
  // Each query's input, then its answer and error, follow its command list.
  EXPECT_EQ(count(log, "[" + kChild + " echo] hello\n"), 1u) << log;
  EXPECT_EQ(count(log, "[" + kChild + " echo] " + pid + ":hello <nil>\n"), 1u) << log;
  EXPECT_TRUE(std::regex_search(log, std::regex(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Proxy server listening at 127\.0\.0\.1:0)")));
}

TEST(ForkwellService, RefusesWhatItMustNotRun) {
  Service s;
  EXPECT_EQ(Service::error(s.query({"/bin/echo", "hi"}, "x")), "command not allowed");
  EXPECT_EQ(Service::error(s.query({kChild, "echo", "extra"}, "x")), "command not allowed");
  EXPECT_NE(Service::error(s.query({kChild, "echo"}, "two\nlines")).find("one line"), std::string::npos);
  const auto null_params = s.post(R"({"method":"query","params":null})");
  ASSERT_TRUE(null_params);
  EXPECT_NE(Service::error(json::parse(null_params->body)).find("command not allowed"), std::string::npos);
  // A command list cannot write a log line of its own: its control
  // characters (and backslashes) are logged escaped, on its own lines.
  EXPECT_EQ(Service::error(s.query({"/x\n2026/12/29 10:00:00 [/x] (spawn) FORGED\r\x1b\\n"}, "")),
            "command not allowed");
  ASSERT_TRUE(s.wait_log("command not allowed\n"));
  const std::string escaped = R"( [/x\n2026/12/29 10:00:00 [/x] (spawn) FORGED\r\x1b\\n] )";
  EXPECT_EQ(count(s.log(), escaped + "\n"), 1u) << s.log();
  EXPECT_EQ(count(s.log(), escaped + " command not allowed\n"), 1u) << s.log();
  EXPECT_EQ(count(s.log(), "FORGED"), 2u) << s.log();
  // An allowed program that cannot start: nothing is registered, the next
  // query tries again.
  for (int i = 0; i < 2; ++i) {
    const std::string e = Service::error(s.query({kMissing}, ""));
    EXPECT_EQ(e.rfind("[" + kMissing + "]: start failed: ", 0), 0u) << e;
  }
  EXPECT_EQ(count(s.log(), "[" + kMissing + "] (spawn)\n"), 2u);
  EXPECT_EQ(count(s.log(), "(spawn)\n"), 2u);
}

TEST(ForkwellService, EndedAndBrokenChildrenAreReplaced) {
  Service s;
  const std::vector<std::string> echo = {kChild, "echo"};
  const std::string before = pid_of(Service::result(s.query(echo, "hi")));
  EXPECT_EQ(Service::result(s.query(echo, "exit")), "bye");
  ASSERT_TRUE(s.wait_log("(exit) exit status 3"));
  const std::string after = pid_of(Service::result(s.query(echo, "hi")));
  EXPECT_NE(after, before);
  // Ending mid-query answers with an error, not a hang.
  EXPECT_NE(Service::error(s.query(echo, "die")).find("ended before answering"), std::string::npos);
  ASSERT_TRUE(s.wait_log("(exit) exit status 5"));
  // An over-long line: the framing is lost, the child is killed.
  const std::string third = pid_of(Service::result(s.query(echo, "hi")));
  EXPECT_NE(Service::error(s.query(echo, "long")).find("longer than 65536"), std::string::npos);
  ASSERT_TRUE(s.wait_log("(exit) signal: killed"));
  const std::string fourth = pid_of(Service::result(s.query(echo, "hi")));
  EXPECT_NE(fourth, third);
  // Output closed by a child that goes on running: killed as well.
  EXPECT_NE(Service::error(s.query(echo, "close-output")).find("its output closed"), std::string::npos);
  ASSERT_TRUE(s.wait_log("(exit) signal: killed", 2));
  EXPECT_TRUE(gone(fourth));
  const std::string fifth = pid_of(Service::result(s.query(echo, "hi")));
  // A second answer nobody asked for would pair every later answer with the
  // query after its own: the child is killed instead.
  EXPECT_EQ(Service::result(s.query(echo, "twice")), "one");
  EXPECT_NE(Service::error(s.query(echo, "next")).find("answered without being asked"), std::string::npos);
  ASSERT_TRUE(s.wait_log("(exit) signal: killed", 3));
  EXPECT_NE(pid_of(Service::result(s.query(echo, "hi"))), fifth);
  // The three kills were for lost framing; the children that ended by
  // themselves were no such case.
  EXPECT_EQ(count(s.log(), "(answer framing lost, killed)"), 3u) << s.log();
}

TEST(ForkwellService, LateAnswersAreDroppedAndSlowChildrenWaitedFor) {
  Service s({"--timeout", "1", "--tick", "1"});
  const std::vector<std::string> echo = {kChild, "echo"};
  const std::string pid = pid_of(Service::result(s.query(echo, "hi")));
  EXPECT_EQ(Service::error(s.query(echo, "sleep 1500")), "request timed out after 1s");
  // The late "slept" belongs to the query that gave up.
  EXPECT_EQ(Service::result(s.query(echo, "hi")), pid + ":hi");
  // A child that takes longer than any time-out is waited for, never killed:
  // the next query waits behind it and times out too.
  EXPECT_EQ(Service::error(s.query(echo, "hang")), "request timed out after 1s");
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(Service::error(s.query(echo, "hi")), "request timed out after 1s");
  EXPECT_FALSE(gone(pid));
  EXPECT_EQ(count(s.log(), "(exit)"), 0u) << s.log();
}

TEST(ForkwellService, IdleChildIsUnloaded) {
  Service s({"--idle-limit", "1", "--tick", "1"});
  const std::vector<std::string> echo = {kChild, "echo"};
  const std::string pid = pid_of(Service::result(s.query(echo, "hi")));
  ASSERT_TRUE(s.wait_log("(unused, unloading)"));
  ASSERT_TRUE(s.wait_log("(exit) signal: terminated"));
  EXPECT_NE(pid_of(Service::result(s.query(echo, "hi"))), pid);
  // Its output closing as it ended on the stop is no lost framing.
  EXPECT_EQ(s.log().find("framing lost"), std::string::npos) << s.log();
}

TEST(ForkwellService, SlowClientsDoNotHoldTheWorkers) {
  // Every client here is 127.0.0.1: no cap on one address's connections.
  Service s({"--threads", "2", "--request-limit", "1", "--client-limit", "100"});
  const std::string post = "POST / HTTP/1.1\r\nHost: x\r\n";
  const std::string bearer = std::string("Authorization: Bearer ") + kToken + "\r\n";
  const std::string unfinished_body = "Content-Length: 1000\r\n\r\n";
  struct Row {
    std::string head{};
    std::string answer{};  // the answer starts with it
  };
  const Row rows[] = {
      // Refused on its headers, its body never waited for.
      {.head = post + unfinished_body, .answer = "HTTP/1.1 401 "},
      {.head = post + unfinished_body, .answer = "HTTP/1.1 401 "},
      {.head = post + unfinished_body, .answer = "HTTP/1.1 401 "},
      {.head = post + unfinished_body, .answer = "HTTP/1.1 401 "},
      // A whole request gets the request limit, however often bytes come.
      {.head = post + bearer + unfinished_body, .answer = "HTTP/1.1 400 "},
      {.head = post + bearer + unfinished_body, .answer = "HTTP/1.1 400 "},
      {.head = post + bearer + "X-Slow: ", .answer = "HTTP/1.1 400 "},
      {.head = post + "X-Slow: ", .answer = "HTTP/1.1 400 "},
  };
  std::latch connected(std::size(rows));
  std::vector<std::future<std::string>> slow;
  for (const Row& r : rows) {
    slow.push_back(std::async(std::launch::async, [&s, &r, &connected] {
      Raw raw(s.port());
      EXPECT_TRUE(raw.send(r.head));
      connected.count_down();
      std::string answer;
      EXPECT_TRUE(raw.drip(answer)) << r.head;
      return answer;
    }));
  }
  // Behind them all, with two workers, a query is answered.
  connected.wait();
  EXPECT_NE(Service::result(s.query({kChild, "echo"}, "hi")), "");
  for (std::size_t i = 0; i < slow.size(); ++i) {
    const std::string answer = slow[i].get();
    EXPECT_EQ(answer.rfind(rows[i].answer, 0), 0u) << rows[i].head << "\n" << answer;
    // The connection ends with the refusal.
    if (rows[i].answer == "HTTP/1.1 401 ") {
      EXPECT_NE(answer.find("Connection: close"), std::string::npos) << answer;
    }
  }
}

TEST(ForkwellService, ABodyStatedOverTheLimitIsRefusedOnItsHeaders) {
  // The declared 1 GB was read (and dropped) until the read time-out before
  // the answer; now it is answered at once, its body unread, and the
  // connection ends. So is one that waits to be told to go on.
  Service s({"--body-limit", "1000"});
  const std::string head = std::string("POST / HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer ") + kToken +
                           "\r\nContent-Length: 1000000000\r\n";
  for (const std::string& request : {head + "\r\n{\"method\"", head + "Expect: 100-continue\r\n\r\n"}) {
    Raw raw(s.port());
    ASSERT_TRUE(raw.send(request));
    std::string answer;
    EXPECT_TRUE(raw.read_to_end(answer)) << request;
    EXPECT_EQ(answer.rfind("HTTP/1.1 413 ", 0), 0u) << answer;
    EXPECT_TRUE(answer.ends_with("\r\n\r\nRequest Entity Too Large\n")) << answer;
  }
  // Without the token the refusal is the token's.
  Raw raw(s.port());
  ASSERT_TRUE(raw.send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000000000\r\n\r\n"));
  std::string answer;
  EXPECT_TRUE(raw.read_to_end(answer));
  EXPECT_EQ(answer.rfind("HTTP/1.1 401 ", 0), 0u) << answer;
  EXPECT_NE(Service::result(s.query({kChild, "echo"}, "hi")), "");
}

TEST(ForkwellService, ClientsWithoutTheTokenTakeNothingFromItsHolder) {
  // The default cap of one address; every client here is 127.0.0.1, as
  // every local user is.
  Service s;
  std::vector<std::unique_ptr<Raw>> slow;
  for (int i = 0; i < 100; ++i) {
    slow.push_back(std::make_unique<Raw>(s.port()));
    EXPECT_TRUE(slow.back()->send(i % 10 == 0 ? "POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 1000\r\n\r\n"
                                              : "POST / HTTP/1.1\r\nHost: x\r\nX-Slow: a"));
  }
  for (int round = 0; round < 3; ++round) {
    for (auto& c : slow) c->send("a");
    EXPECT_NE(Service::result(s.query({kChild, "echo"}, "hi")), "") << round;
  }
}

TEST(ForkwellProgram, ShutdownStopsEveryChild) {
  Service s({"--grace", "1"});
  const std::string stubborn = pid_of(Service::result(s.query({kChild, "ignore-term"}, "hi")));
  const std::string plain = pid_of(Service::result(s.query({kChild, "echo"}, "hi")));
  EXPECT_EQ(s.stop(SIGTERM), 0);
  const std::string log = s.log();
  EXPECT_EQ(count(log, "(quitting)"), 2u) << log;
  EXPECT_EQ(count(log, "(quit)"), 2u) << log;
  EXPECT_NE(log.find("Shut down gracefully."), std::string::npos) << log;
  EXPECT_TRUE(gone(stubborn));
  EXPECT_TRUE(gone(plain));
  EXPECT_EQ(log.find("framing lost"), std::string::npos) << log;

  // A query that comes while the children are being stopped is not taken:
  // it gets no answer before the process ends.
  Service busy({"--grace", "2"});
  pid_of(Service::result(busy.query({kChild, "ignore-term"}, "hi")));
  busy.signal(SIGTERM);
  ASSERT_TRUE(busy.wait_log("(quitting)"));
  auto late = std::async(std::launch::async, [&] {
    return busy.post(json{{"method", "query"}, {"params", {{"command", {kChild, "echo"}}, {"input", "x"}}}}.dump());
  });
  EXPECT_EQ(busy.wait_exit(), 0);
  const auto answer = late.get();
  EXPECT_FALSE(answer) << (answer ? answer->body : std::string());
  EXPECT_EQ(count(busy.log(), "(spawn)"), 1u) << busy.log();

  Service idle;
  EXPECT_EQ(idle.stop(SIGINT), 0);
  EXPECT_NE(idle.log().find("Shut down gracefully."), std::string::npos);
}

TEST(ForkwellProgram, StartupRefusals) {
  // A port that is taken.
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(fd, 1), 0);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string address = "127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  {
    Service s({"--address", address}, false);
    EXPECT_EQ(s.wait_exit(), 1);
    const std::string log = s.log();
    const auto listening = log.find("Proxy server listening at " + address);
    const auto failed = log.find("Proxy server startup failed: ");
    EXPECT_NE(listening, std::string::npos) << log;
    EXPECT_NE(failed, std::string::npos) << log;
    EXPECT_LT(listening, failed);
  }
  ::close(fd);
  // An address that is not of the form ip:port fails the same way.
  for (const std::string bad : {"nonsense", "127.0.0.1:port", "127.0.0.1:70000"}) {
    Service s({"--address", bad}, false);
    EXPECT_EQ(s.wait_exit(), 1) << bad;
    const std::string log = s.log();
    const auto listening = log.find("Proxy server listening at " + bad + "\n");
    const auto failed = log.find("Proxy server startup failed: listen tcp " + bad + ": ");
    EXPECT_NE(listening, std::string::npos) << log;
    EXPECT_NE(failed, std::string::npos) << log;
    EXPECT_LT(listening, failed);
  }
  // Options the parser refuses: the usage, status 2, no listening line.
  for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{{"--timeout", "soon"}, {"-nope"}, {"-h"}}) {
    Service s(extra, false);
    EXPECT_EQ(s.wait_exit(), 2);
    EXPECT_NE(s.log().find("Usage of forkwell:"), std::string::npos);
    EXPECT_EQ(s.log().find("listening"), std::string::npos);
  }
  // A token file that group or others may read or write is refused, naming
  // its mode; one its owner alone may read is taken.
  struct TokenMode {
    mode_t mode;
    const char* shown;
  };
  for (const TokenMode t :
       {TokenMode{.mode = 0644, .shown = "0644"}, TokenMode{.mode = 0640, .shown = "0640"},
        TokenMode{.mode = 0604, .shown = "0604"}, TokenMode{.mode = 0620, .shown = "0620"}}) {
    Service s({}, false, t.mode);
    ASSERT_TRUE(s.wait_log("are too open")) << t.shown << " " << s.log();
    EXPECT_EQ(s.wait_exit(), 2) << t.shown;
    const std::string path = (s.dir() / "token").string();
    EXPECT_NE(s.log().find("Permissions " + std::string(t.shown) + " for '" + path + "' are too open"),
              std::string::npos)
        << s.log();
    EXPECT_EQ(s.log().find("listening"), std::string::npos);
  }
  // A FIFO as the token file is refused at once (it held the start, with
  // no listener and no word, waiting for a writer); so is a file of another
  // user.
  {
    const fs::path fifo = fs::temp_directory_path() / ("forkwell_test_fifo_" + std::to_string(::getpid()));
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    Service s({"--token-file", fifo.string()}, false);
    ASSERT_TRUE(s.wait_log("is not a regular file", 1, 10s)) << s.log();
    EXPECT_EQ(s.wait_exit(), 2);
    EXPECT_NE(s.log().find("the token file " + fifo.string() + " is not a regular file"), std::string::npos) << s.log();
    EXPECT_EQ(s.log().find("listening"), std::string::npos);
    // The allow-list, too.
    Service a({"--allow", fifo.string()}, false);
    ASSERT_TRUE(a.wait_log("is not a regular file", 1, 10s)) << a.log();
    EXPECT_EQ(a.wait_exit(), 2);
    EXPECT_NE(a.log().find("cannot read " + fifo.string() + ": it is not a regular file"), std::string::npos) << a.log();
    fs::remove(fifo);
  }
  if (const vennel_testing::SecondUser other("vennel-probe-fw"); other) {
    Service s({}, false, 0600, other.uid());
    ASSERT_TRUE(s.wait_log("belongs to another user", 1, 10s)) << s.log();
    EXPECT_EQ(s.wait_exit(), 2);
    EXPECT_EQ(s.log().find("listening"), std::string::npos);
  }
  for (const mode_t mode : {mode_t{0600}, mode_t{0400}}) {
    Service s({}, true, mode);
    EXPECT_TRUE(Service::result(s.query({kChild, "echo"}, "x")).ends_with(":x")) << mode;
  }
}

TEST(ForkwellService, AnyIntegerTimeOutIsServed) {
  // The largest time-out waits for the answer; it does not wrap around
  // into one that has already passed.
  Service s({"--timeout", "9223372036854775807"});
  const std::vector<std::string> echo = {kChild, "echo"};
  const std::string answer = Service::result(s.query(echo, "hi"));
  EXPECT_EQ(answer, pid_of(answer) + ":hi");
}

}  // namespace service_test

}  // namespace
