#pragma once
// Runs one helper test of this binary in a child process (the test binary
// re-executed with a gtest filter), with its standard error in a file.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vennelcore::system::testing {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

struct Child {
  pid_t pid = -1;
  std::filesystem::path stderr_path;
  std::filesystem::path ready_path;

  // Waits until the child has written its ready marker.
  bool wait_ready(std::chrono::seconds limit = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
      if (std::filesystem::exists(ready_path)) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  void stop() {
    if (pid <= 0) return;
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = -1;
  }
  ~Child() { stop(); }
};

// `helper` is the full name of a test that runs only when VZ_CHILD_DIR is
// set; it signals readiness by creating VZ_CHILD_DIR/ready. The child gets
// this process's environment, or only `environment` when one is given.
inline Child spawn_helper(const std::string& helper, const std::filesystem::path& dir,
                          const std::optional<std::vector<std::string>>& environment = std::nullopt) {
  Child c;
  c.stderr_path = dir / "stderr.txt";
  c.ready_path = dir / "ready";
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=" + helper;
  std::vector<std::string> env_strings;
  if (environment) {
    env_strings = *environment;
  } else {
    for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  }
  env_strings.push_back("VZ_CHILD_DIR=" + dir.string());
  std::vector<char*> envp;
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 2, c.stderr_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn(&c.pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&fa);
  return c;
}

inline const char* child_dir() {
  return std::getenv("VZ_CHILD_DIR");
}

inline void signal_ready() {
  std::ofstream(std::filesystem::path(child_dir()) / "ready") << "ready";
}

}  // namespace vennelcore::system::testing
