// Ending a pool's stragglers signals only the engine's own processes: a pid
// that names a process of this user that is no worker of ours is left alone.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "pool_test_util.h"
#include "vennelcore/pools/mppool.h"

extern char** environ;

namespace vennelcore::pools {
namespace {

using testing::PoolTest;
using testing::process_exists;

pid_t spawn(std::vector<std::string> argv) {
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(a.data());
  args.push_back(nullptr);
  pid_t pid = -1;
  EXPECT_EQ(::posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), environ), 0);
  return pid;
}

class StragglersTest : public PoolTest {};

TEST_F(StragglersTest, OnlyTheEnginesProcessesAreEnded) {
  // The shell starts a sleep in the background and exits: the sleep is
  // orphaned, no descendant of this process and no engine process.
  const std::string file = path("orphan");
  const pid_t sh = spawn({"/bin/sh", "-c", "/bin/sleep 60 >/dev/null 2>&1 & echo $! > " + file});
  int status = 0;
  ASSERT_EQ(::waitpid(sh, &status, 0), sh);
  long orphan = 0;
  std::ifstream(file) >> orphan;
  ASSERT_GT(orphan, 0);
  const pid_t child = spawn({"/bin/sleep", "60"});

  mppool pool({.max_workers = 1, .terminate = true, .kill = true});
  pool.kill_stragglers(std::vector<long>{orphan, child});
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status));
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(process_exists(orphan));
  ::kill(static_cast<pid_t>(orphan), SIGKILL);
}

}  // namespace
}  // namespace vennelcore::pools
