// The `vennel` program makes room for long process titles before anything
// else, also when it starts with almost no environment.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test_paths.h"

namespace {

std::string environment_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(Cli, RoomForTitlesWithATinyEnvironment) {
  // `vennel import /dev/stdin` waits on the pipe while the test looks at it.
  int pipe_fds[2];
  ASSERT_EQ(::pipe2(pipe_fds, O_CLOEXEC), 0);
  const std::string exe = VENNEL_BINARY_DIR "/vennel";
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>("import"),
                          const_cast<char*>("/dev/stdin"), nullptr};
  std::string only = "A=1";
  std::vector<char*> envp{only.data(), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, pipe_fds[0], 0);
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  ::close(pipe_fds[0]);

  // The program runs itself once more with a padding variable behind A=1:
  // the area a title may use then holds at least 256 bytes.
  std::string env;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < end) {
    env = environment_of(pid);
    if (env.find("VENNEL_TITLE_ROOM=") != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::close(pipe_fds[1]);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  EXPECT_EQ(env.rfind("A=1", 0), 0u) << env;
  EXPECT_NE(env.find("VENNEL_TITLE_ROOM="), std::string::npos) << env;
  EXPECT_GE(env.size() + exe.size() + std::string(" import /dev/stdin").size(), 256u) << env;
}

}  // namespace
