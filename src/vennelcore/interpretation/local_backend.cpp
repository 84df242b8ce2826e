/*
 * Runs the backend program as a child process and keeps its token for clients in this process. The
 * constructor writes the token file, opens the log, spawns the child and polls for the port file;
 * once it has read a port it enters address and token in a shared map, where local_backend_token
 * finds them. stop() ends and reaps the child, then clears the files and the map entry. pid_
 * carries the state: above zero while there is a child to reap, -1 otherwise.
 */
#include "vennelcore/interpretation/local_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "framekit/base/temp_file.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/qiro_client.h"

extern char** environ;

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

// How long stop() waits after SIGTERM before it sends SIGKILL.
constexpr auto kGrace = std::chrono::seconds(5);

// Held for each use of the map behind tokens(), which all LocalBackend objects share.
std::mutex g_tokens_mu;
std::map<std::string, std::string>& tokens() {
  static std::map<std::string, std::string> t;
  return t;
}

// 32 random bytes as hex.
std::string new_token() {
  std::array<unsigned char, 32> bytes{};
  std::ifstream random("/dev/urandom", std::ios::binary);
  if (!random.read(reinterpret_cast<char*>(bytes.data()), bytes.size())) {
    throw QiroClientException(fmt::format(fmt::runtime(msg::kBackendStart), local_backend_program(),
                                          "no random bytes for its token"));
  }
  std::string out;
  // Two digits for each byte, with a leading zero where needed, so the token has 64 characters.
  for (const unsigned char b : bytes) out += fmt::format("{:02x}", b);
  return out;
}

// Writes the token to a new file that only this user may read.
void write_token_file(const std::string& path, const std::string& token) {
  std::error_code ec;
  // A leftover file has to go first, because O_EXCL refuses a path that exists, even as a link.
  // The mode is given at creation, so the file is at no moment open to other users. A short write
  // counts as a failure.
  fs::remove(path, ec);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  const bool written = fd >= 0 && ::write(fd, token.data(), token.size()) == static_cast<ssize_t>(token.size());
  if (fd >= 0) ::close(fd);
  if (!written) {
    throw QiroClientException(fmt::format(fmt::runtime(msg::kBackendStart), local_backend_program(),
                                          "its token file " + path + " could not be written"));
  }
}

// Does not block. It is true only once for a child: the system may then reuse the pid, so callers
// must stop using it at once.
bool reaped(pid_t pid) {
  int status = 0;
  return waitpid(pid, &status, WNOHANG) == pid;
}

}  // namespace

std::string local_backend_token(const std::string& address) {
  // The stand-in listens on 127.0.0.1, which "localhost" names too.
  std::string key = address;
  constexpr std::string_view kLocalhost = "http://localhost:";
  if (key.rfind(kLocalhost, 0) == 0) key = "http://127.0.0.1:" + key.substr(kLocalhost.size());
  std::lock_guard lock(g_tokens_mu);
  const auto it = tokens().find(key);
  return it == tokens().end() ? std::string() : it->second;
}

std::string local_backend_program() {
  return (fs::read_symlink("/proc/self/exe").parent_path() / "interp-backend").string();
}

LocalBackend::LocalBackend(const std::string& root, double start_timeout_s, int threads,
                           const std::string& log_name, const std::vector<std::string>& extra_args) {
  const std::string program = local_backend_program();
  port_file_ = (fs::path(root) / (".interp-backend-" + std::to_string(::getpid()) + ".port")).string();
  // A file left by an earlier process with the same pid would otherwise be read below as this
  // child's port.
  fs::remove(port_file_);
  token_file_ = (fs::path(root) / (".interp-backend-" + std::to_string(::getpid()) + ".token")).string();
  const std::string token = new_token();
  write_token_file(token_file_, token);
  std::vector<std::string> args = {program,        "--listen",  "127.0.0.1:0",   "--root", root,
                                         "--port-file",  port_file_,  "--token-file",  token_file_,
                                         "--log",        root + "/" + log_name,        "--threads",
                                         std::to_string(threads)};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until posix_spawn has
  // returned.
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // Its output joins its log; it reads nothing. The log is opened here, as
  // every log of the engine is: what another user left under its name (a
  // link, a FIFO) or a disk is refused, not followed.
  const std::string log = root + "/" + log_name;
  const int log_fd = framekit::open_target_in_place(log, O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (log_fd < 0) {
    const int err = errno;
    fs::remove(token_file_);
    throw QiroClientException(
        fmt::format(fmt::runtime(msg::kBackendStart), program, "its log " + log + ": " + std::strerror(err)));
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, log_fd, 1);
  // Must follow the line above: descriptor 2 copies 1, which is the log only by then.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const int rc = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(log_fd);
  // posix_spawn returns the error number itself, so rc and not errno goes into the message.
  if (rc != 0) {
    pid_ = -1;
    fs::remove(token_file_);
    throw QiroClientException(fmt::format(fmt::runtime(msg::kBackendStart), program, std::strerror(rc)));
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(start_timeout_s);
  for (;;) {
    std::ifstream in(port_file_);
    int port = 0;
    // While the file is absent or empty the read fails and the loop goes on to its other tests.
    if (in >> port && port > 0) {
      address_ = "http://127.0.0.1:" + std::to_string(port);
      fs::remove(port_file_);
      fs::remove(token_file_);
      std::lock_guard lock(g_tokens_mu);
      tokens()[address_] = token;
      return;
    }
    if (reaped(pid_)) {
      pid_ = -1;
      fs::remove(token_file_);
      throw QiroClientException(fmt::format(fmt::runtime(msg::kBackendStart), program, "it exited"));
    }
    if (std::chrono::steady_clock::now() > deadline) {
      // Needed here because the destructor does not run for an object whose constructor throws.
      stop();
      throw QiroClientException(fmt::format(fmt::runtime(msg::kBackendStart), program, "it did not listen in time"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

LocalBackend::~LocalBackend() {
  stop();
}

void LocalBackend::stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + kGrace;
  while (!reaped(pid_)) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      // Blocks until the killed child is reaped, so that no zombie stays behind.
      waitpid(pid_, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  pid_ = -1;
  // The error code keeps these removals from throwing out of the destructor.
  std::error_code ec;
  fs::remove(port_file_, ec);
  fs::remove(token_file_, ec);
  std::lock_guard lock(g_tokens_mu);
  tokens().erase(address_);
}

}  // namespace vennelcore::interpretation
