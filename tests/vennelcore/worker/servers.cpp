/*
 * Starts and tears down the helper processes the worker tests talk to, and reads back what those
 * processes saw. The two server constructors look for their binary first and leave only a skip
 * reason if it is missing; otherwise they spawn a child with its output going to a file in their
 * own temporary tree, then poll until it is ready, and throw if it never is. The rest observes: a
 * subscriber collects channel messages on a background thread, stored objects are listed straight
 * from the server's data directory, and two snapshots of Redis command counters are subtracted to
 * show what ran in between.
 */
#include "servers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "test_paths.h"
#include "vennelcore/core/errors.h"

// POSIX leaves it to the program to declare this variable; both spawning functions pass the
// parent's environment on through it.
extern char** environ;

namespace fs = std::filesystem;

namespace vennelcore::worker::testing {

namespace {

// Binding to port 0 makes the kernel pick an unused loopback port, which getsockname then reads
// back. The socket is closed before returning so that the server started next can bind the same
// number.
int free_port() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

// Draws one hex digit per call of the random device, so 24 digits carry 96 bits.
std::string random_hex(int n) {
  std::random_device rd;
  std::string out;
  static constexpr char digits[] = "0123456789abcdef";
  for (int i = 0; i < n; ++i) out += digits[rd() % 16];
  return out;
}

// A file that cannot be opened yields an empty string rather than an error, so callers can poll or
// quote a log without checking for it first.
std::string read_all(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Searches three fixed directories in this order and ignores the PATH variable. The full path
// matters because posix_spawn, unlike posix_spawnp, does no search of its own.
std::optional<fs::path> on_path(const std::string& name) {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"}) {
    fs::path p = fs::path(dir) / name;
    if (access(p.c_str(), X_OK) == 0) return p;
  }
  return std::nullopt;
}

// Runs a program to its end and returns its exit status, or -1 when it could not be started or was
// ended by a signal.
int run_and_wait(const std::vector<std::string>& argv, const fs::path& out, const fs::path& cwd) {
  // The argument array needs writable, null-terminated char pointers. They point into this copy,
  // which must stay alive and unchanged until the spawn call returns.
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // File actions run in the order added: the output file is opened before the directory change, so
  // a relative output path still refers to the caller's directory.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0].c_str(), &actions, nullptr, raw.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

// The process id keeps concurrent test processes apart and the counter keeps trees within one
// process apart, as in "<prefix>4711_0" and "<prefix>4711_1". Process ids get reused, so a
// leftover tree of that name is removed first.
TempTree::TempTree(const std::string& prefix) {
  static int counter = 0;
  path_ = fs::temp_directory_path() / (prefix + std::to_string(getpid()) + "_" + std::to_string(counter++));
  fs::remove_all(path_);
  fs::create_directories(path_);
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempTree::~TempTree() {
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// Asks with SIGTERM, polls for about one second (50 times 20 ms), then uses SIGKILL, which also
// ends a child that is suspended. A pid of -1 means there is nothing to stop, so a caller that
// reaps the child itself must set it to -1; otherwise the signal could hit an unrelated process
// that got the same pid.
void Child::stop() {
  if (pid > 0) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 50; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
}

Child spawn(const std::vector<std::string>& argv, const fs::path& out,
            const std::vector<std::string>& extra_env) {
  std::vector<std::string> args = argv;
  std::vector<char*> raw;
  for (auto& a : args) raw.push_back(a.data());
  raw.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& e : extra_env) env.push_back(e);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  Child c;
  c.out = out;
  // On failure the pid is reset to -1, which marks the child as not running; the caller gets no
  // other sign of the error.
  if (posix_spawn(&c.pid, args[0].c_str(), &actions, nullptr, raw.data(), envp.data()) != 0) c.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return c;
}

RedisServer::RedisServer() {
  const auto binary = on_path("redis-server");
  if (!binary) {
    skip_reason = "redis-server is not installed (scripts/install-deps.sh installs it)";
    return;
  }
  port = free_port();
  password = "pw-" + random_hex(24);
  // An empty save rule and no append-only file keep the data in memory only.
  child_ = spawn({binary->string(), "--port", std::to_string(port), "--bind", "127.0.0.1", "--requirepass",
                  password, "--save", "", "--appendonly", "no", "--dir", dir_.path().string()},
                 dir_.path() / "redis.out");
  // A read that succeeds proves both that the port is open and that the password is accepted. The
  // sleeps alone add up to 5 seconds before giving up.
  for (int i = 0; i < 200; ++i) {
    try {
      client().get("probe");
      return;
    } catch (const Error&) {
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
  }
  throw RuntimeError("redis-server did not start on port " + std::to_string(port));
}

system::RedisClient RedisServer::client() const {
  return system::RedisClient::connect("127.0.0.1", port, password);
}

S3Server::S3Server() {
  const auto npm = on_path("npm");
  if (!npm) {
    skip_reason = "npm is not installed: the object-store tests need s3rver from npm";
    return;
  }
  const fs::path tools = fs::path(VENNEL_BINARY_DIR) / "test_servers";
  const fs::path bin = tools / "node_modules" / ".bin" / "s3rver";
  {
    // One installer at a time across the test processes of this build tree.
    static std::mutex mu;
    // Two locks are needed because lockf locks belong to the process: they hold back other
    // processes but not other threads of this one, which the mutex does.
    std::lock_guard lock(mu);
    fs::create_directories(tools);
    const int lock_fd = open((tools / ".lock").c_str(), O_CREAT | O_RDWR, 0644);
    if (lock_fd >= 0) lockf(lock_fd, F_LOCK, 0);
    // Checked only once the lock is held, so a process that waited for another's install finds the
    // binary and skips its own.
    if (access(bin.c_str(), X_OK) != 0) {
      for (const char* f : {"package.json", "package-lock.json"})
        fs::copy_file(fs::path(VENNEL_SOURCE_DIR) / "tests" / "tools" / f, tools / f,
                      fs::copy_options::overwrite_existing);
      const int rc = run_and_wait({npm->string(), "ci", "--no-audit", "--no-fund"}, tools / "npm.out", tools);
      if (rc != 0 || access(bin.c_str(), X_OK) != 0) {
        if (lock_fd >= 0) close(lock_fd);
        throw RuntimeError("npm ci of s3rver failed: " + read_all(tools / "npm.out"));
      }
    }
    // Closing the descriptor also releases the file lock.
    if (lock_fd >= 0) close(lock_fd);
  }
  const auto node = on_path("node");
  const fs::path data = dir_.path() / "data";
  fs::create_directories(data);
  // Port 0 lets s3rver choose a free port itself, so the real number has to be read from its
  // output below.
  child_ = spawn({node ? node->string() : std::string("/usr/bin/node"), bin.string(), "-a", "127.0.0.1", "-p",
                  "0", "-d", data.string()},
                 dir_.path() / "s3rver.out");
  for (int i = 0; i < 400; ++i) {
    const std::string text = read_all(dir_.path() / "s3rver.out");
    const auto at = text.find("listening on 127.0.0.1:");
    if (at != std::string::npos) {
      port = std::atoi(text.c_str() + at + std::string("listening on 127.0.0.1:").size());
      if (port > 0) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  }
  throw RuntimeError("s3rver did not start: " + read_all(dir_.path() / "s3rver.out"));
}

// Strips the suffix to recover the key: "a/b.txt._S3rver_object" under the bucket becomes
// "a/b.txt". A bucket without a directory gives an empty list, and sorting makes up for the
// unspecified order of directory iteration.
std::vector<std::string> S3Server::object_names(const std::string& bucket, const std::string& prefix) const {
  // s3rver keeps each object as "<bucket>/<key>._S3rver_object" beside its metadata.
  static constexpr std::string_view kSuffix = "._S3rver_object";
  const fs::path root = dir_.path() / "data" / bucket;
  std::vector<std::string> out;
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root, ec)) {
    const std::string rel = e.path().lexically_relative(root).generic_string();
    if (!e.is_regular_file() || !rel.ends_with(kSuffix)) continue;
    const std::string name = rel.substr(0, rel.size() - kSuffix.size());
    if (name.starts_with(prefix)) out.push_back(name);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Once the reader thread runs, the connection is used by that thread alone until it is joined; the
// message list is shared and guarded by the mutex.
struct Subscriber::State {
  redisContext* ctx = nullptr;
  std::mutex mu;
  std::vector<std::string> got;
  std::jthread reader;
};

Subscriber::Subscriber(int port, const std::string& password, const std::string& channel)
    : state_(std::make_unique<State>()) {
  state_->ctx = redisConnect("127.0.0.1", port);
  if (!state_->ctx || state_->ctx->err) throw RuntimeError("cannot connect the subscriber");
  auto* r = static_cast<redisReply*>(redisCommand(state_->ctx, "AUTH %s", password.c_str()));
  if (r) freeReplyObject(r);
  // Reading the subscription's confirmation here means the channel is already subscribed when the
  // constructor returns, so a message published afterwards is not missed.
  r = static_cast<redisReply*>(redisCommand(state_->ctx, "SUBSCRIBE %b", channel.data(), channel.size()));
  if (r) freeReplyObject(r);
  // The 200 ms read time-out brings the reader back regularly to look at its stop token; without
  // it, a silent channel would block the join in the destructor.
  timeval tv{0, 200000};
  redisSetTimeout(state_->ctx, tv);
  State* s = state_.get();
  s->reader = std::jthread([s](std::stop_token stop) {
    while (!stop.stop_requested()) {
      void* raw = nullptr;
      if (redisGetReply(s->ctx, &raw) != REDIS_OK) {
        // A read time-out leaves the context unusable in hiredis: clear and go on.
        if (s->ctx->err == REDIS_ERR_IO && (errno == EAGAIN || errno == EWOULDBLOCK)) {
          s->ctx->err = 0;
          continue;
        }
        return;
      }
      auto* reply = static_cast<redisReply*>(raw);
      // A published message arrives as three elements: kind, channel and text. A subscription
      // confirmation also has three, but its last is an integer, so the type test keeps it out.
      if (reply->type == REDIS_REPLY_ARRAY && reply->elements == 3 &&
          reply->element[2]->type == REDIS_REPLY_STRING) {
        std::lock_guard lock(s->mu);
        s->got.emplace_back(reply->element[2]->str, reply->element[2]->len);
      }
      freeReplyObject(reply);
    }
  });
}

// The reader must be joined before the context is freed, since it may still be inside a read on
// it.
Subscriber::~Subscriber() {
  state_->reader.request_stop();
  state_->reader.join();
  redisFree(state_->ctx);
}

// Returns everything received so far once there are at least n messages or about wait_ms has
// passed, so the result can hold more or fewer than n. With n of 0 it returns at once.
std::vector<std::string> Subscriber::messages(std::size_t n, int wait_ms) {
  for (int waited = 0;; waited += 20) {
    {
      std::lock_guard lock(state_->mu);
      if (state_->got.size() >= n || waited >= wait_ms) return state_->got;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

std::map<std::string, long long> command_counts(int port, const std::string& password) {
  redisContext* ctx = redisConnect("127.0.0.1", port);
  if (!ctx || ctx->err) {
    if (ctx) redisFree(ctx);
    throw RuntimeError("cannot connect for the command counts");
  }
  std::string text;
  if (auto* r = static_cast<redisReply*>(redisCommand(ctx, "AUTH %s", password.c_str()))) freeReplyObject(r);
  if (auto* r = static_cast<redisReply*>(redisCommand(ctx, "INFO commandstats"))) {
    if (r->type == REDIS_REPLY_STRING) text.assign(r->str, r->len);
    freeReplyObject(r);
  }
  redisFree(ctx);
  // Lines "cmdstat_<name>:calls=<n>,usec=...".
  std::map<std::string, long long> counts;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("cmdstat_", 0) != 0) continue;
    const auto colon = line.find(':');
    const auto calls = line.find("calls=");
    if (colon == std::string::npos || calls == std::string::npos) continue;
    // In "cmdstat_get:calls=3,usec=9" the prefix takes 8 characters and the colon is at 11, so the
    // name is the 3 characters "get"; the count starts 6 past "calls=" and stoll stops at the
    // comma.
    const std::string name = line.substr(8, colon - 8);
    // This function issues both commands itself, so counting them would make every later snapshot
    // differ.
    if (name == "info" || name == "auth") continue;
    counts[name] = std::stoll(line.substr(calls + 6));
  }
  return counts;
}

// A command missing from the first snapshot counts from 0, and unchanged ones are left out: {get:
// 3, set: 1} then {get: 5, set: 1, del: 1} gives {get: 2, del: 1}.
std::map<std::string, long long> commands_between(const std::map<std::string, long long>& before,
                                                  const std::map<std::string, long long>& after) {
  std::map<std::string, long long> ran;
  for (const auto& [name, n] : after) {
    const auto was = before.find(name);
    const long long d = n - (was == before.end() ? 0 : was->second);
    if (d != 0) ran[name] = d;
  }
  return ran;
}

}  // namespace vennelcore::worker::testing
