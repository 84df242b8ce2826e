// The level of a process below the experiment's top process, read from the
// `top_pid` setting in real child and grandchild processes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vennelcore/init.h"
#include "vennelcore/init/init_test_util.h"
#include "vennelcore/logging/reports.h"

extern char** environ;

namespace vennelcore {
namespace {

constexpr const char* kOutVar = "VZ_LEVEL_OUT";
constexpr const char* kHelper = "ProcessLevelHelper.ReportsItsLevel";

// Runs in the spawned processes only: starts the engine from the process
// environment (which names the top process) and writes the level it finds.
TEST(ProcessLevelHelper, ReportsItsLevel) {
  const char* out = std::getenv(kOutVar);
  if (!out) return;
  InitOptions o;
  o.use_redis = false;
  o.working_dir = std::filesystem::path(out).parent_path();
  init(o);
  std::ofstream(out) << logging::show_process_level();
}

// Starts `argv` with the extra environment entries and waits for it.
int run(std::vector<std::string> argv, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  env.insert(env.end(), extra_env.begin(), extra_env.end());
  std::vector<char*> envp, args;
  for (auto& s : env) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (auto& s : argv) args.push_back(s.data());
  args.push_back(nullptr);
  // The helper's own test report would mix with this one's.
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&quiet);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class ProcessLevel : public testing::InitTest {};

TEST_F(ProcessLevel, FollowsTheTopPidSetting) {
  init(options({{"TORVANE_TOP_PID", std::to_string(getpid())}}));
  EXPECT_EQ(logging::show_process_level(), 0);
  config::config().set("top_pid", Value(static_cast<std::int64_t>(getppid())));
  EXPECT_EQ(logging::show_process_level(), 1);

  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = std::string("--gtest_filter=") + kHelper;
  const auto out = dir_ / "level.txt";
  const std::vector<std::string> env = {std::string(kOutVar) + "=" + out.string(),
                                        "TORVANE_TOP_PID=" + std::to_string(getpid()),
                                        "TORVANE_DATA_DIRECTORY=" + dir_.string()};
  const auto level_in = [&](std::vector<std::string> argv) {
    std::filesystem::remove(out);
    EXPECT_EQ(run(std::move(argv), env), 0);
    std::ifstream in(out);
    int level = -1;
    in >> level;
    return level;
  };
  // The test binary itself as a child, then as a grandchild below a shell
  // (which must not replace itself with it, hence the command after it).
  EXPECT_EQ(level_in({exe, filter}), 1);
  EXPECT_EQ(level_in({"/bin/sh", "-c", "\"$0\" \"$1\"; exit $?", exe, filter}), 2);
}

}  // namespace
}  // namespace vennelcore
