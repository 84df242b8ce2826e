// The shared scaffolding of these tests leaves nothing behind.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "vennelcore/utils/utils_test_util.h"

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace vennelcore::utils {
namespace {

// Runs only inside the child that the clean-up test starts.
TEST(ScaffoldingChildHelper, LoadSettings) {
  // The test below sets this variable for its child; an ordinary run lacks it and skips.
  if (std::getenv("VZ_UTILS_SCAFFOLDING_CHILD") == nullptr) GTEST_SKIP() << "helper of Scaffolding.*";
  testing::load_settings();
  EXPECT_TRUE(std::filesystem::is_directory(std::filesystem::temp_directory_path() /
                                            ("vz_utils_" + std::to_string(::getpid()))));
}

// Starts this same executable as a child that creates the directory. A separate process is needed
// because the removal happens in a static destructor, at program exit.
TEST(Scaffolding, SettingsDirectoryIsRemovedWhenTheProgramEnds) {
  const std::string exe = std::filesystem::read_symlink("/proc/self/exe").string();
  const std::string filter = "--gtest_filter=ScaffoldingChildHelper.LoadSettings";
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  env_strings.emplace_back("VZ_UTILS_SCAFFOLDING_CHILD=1");
  // Pointers are taken once env_strings is complete, since further growth could move the strings
  // and leave them dangling.
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::vector<char*> argv{const_cast<char*>(exe.c_str()), const_cast<char*>(filter.c_str()), nullptr};
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  // Keeps the child's test report out of this program's output.
  posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  ASSERT_EQ(::posix_spawn(&pid, exe.c_str(), &fa, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&fa);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  // Must hold before the next check: after a failed child, a missing directory would prove
  // nothing.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child named its directory after its own process id, which is the pid returned here.
  const auto dir = std::filesystem::temp_directory_path() / ("vz_utils_" + std::to_string(pid));
  EXPECT_FALSE(std::filesystem::exists(dir)) << dir;
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace vennelcore::utils
