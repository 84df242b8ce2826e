/*
 * Runs the forkwell binary as a child process and lets a test read its port and log. The
 * constructor writes the token file, spawns the child with its output sent to a log file, and
 * waits for the port file, through which the child reports where it listens. The destructor ends
 * the child.
 */
#pragma once
// The process-spawning service for a test: the program started on
// 127.0.0.1 with a token and its default allow-list (the on-demand scorers
// of the interpretations under `data_dir`), stopped when the test ends.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_paths.h"

extern char** environ;

namespace vennelcore::interpretation::test {

class ForkwellService {
 public:
  static constexpr const char* kToken = "on-demand-test-token";
  explicit ForkwellService(const std::filesystem::path& data_dir) : dir_(data_dir / "forkwell") {
    std::filesystem::create_directories(dir_);
    std::ofstream(dir_ / "token") << kToken << "\n";
    std::filesystem::permissions(dir_ / "token",
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Port 0 lets the system choose a free port, so two services can run side by side.
    const std::vector<std::string> args = {VENNEL_BINARY_DIR "/forkwell",
                                           "--token-file", (dir_ / "token").string(),
                                           "--address", "127.0.0.1:0",
                                           "--port-file", (dir_ / "port").string(),
                                           "--data-dir", data_dir.string()};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    const std::string log = (dir_ / "log").string();
    posix_spawn_file_actions_addopen(&fa, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in the order added, so standard error joins the log only because the open
    // comes first.
    posix_spawn_file_actions_adddup2(&fa, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    ::posix_spawn(&pid_, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    for (int i = 0; i < 200 && !std::filesystem::exists(dir_ / "port"); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The wait lasts up to 200 * 50 ms, ten seconds. A missing port file reads as empty text, on
    // which stoi throws.
    port_ = std::stoi(read(dir_ / "port"));
  }
  ~ForkwellService() {
    // kill with -1 would signal every process the user may signal.
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  ForkwellService(const ForkwellService&) = delete;
  ForkwellService& operator=(const ForkwellService&) = delete;

  int port() const { return port_; }
  std::string log() const { return read(dir_ / "log"); }
  // The log is read anew on each call.
  std::size_t count(const std::string& what) const {
    const std::string text = log();
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

 private:
  static std::string read(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
  pid_t pid_ = -1;
  int port_ = 0;
};

}  // namespace vennelcore::interpretation::test
