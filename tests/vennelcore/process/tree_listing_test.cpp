// The listing of the engine's own processes for the log: its tree only, with
// credentials in command lines masked.
#include "vennelcore/process/tree_listing.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "process_test_util.h"
#include "vennelcore/process/handle.h"

namespace vennelcore::process {
namespace {

using testing::Spawned;

class TreeListing : public testing::ProcessTest {};

TEST_F(TreeListing, ListsOnlyThisTreeWithCredentialsMasked) {
  if (::access("/usr/bin/ps", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/ps";
  // A child carrying an override text the way a command line does.
  const Spawned child(
      {"/bin/sh", "-c", "sleep 30; : redis_pwd = \"s3cr3t-x\" master_redis_password=zz9", "sh"});
  const std::string child_pid = std::to_string(child.pid);
  const std::vector<std::string> lines = own_process_tree_lines("/usr/bin/ps", 10);

  bool self_seen = false, child_seen = false;
  for (const std::string& line : lines) {
    EXPECT_EQ(line.find("s3cr3t"), std::string::npos) << line;
    EXPECT_EQ(line.find("zz9"), std::string::npos) << line;
    // Every line is ours: the PID column is this process or a descendant.
    std::istringstream fields(line);
    std::string user;
    long pid = 0;
    fields >> user >> pid;
    EXPECT_TRUE(pid == ::getpid() || is_descendant_of(pid, ::getpid())) << line;
    EXPECT_NE(pid, ::getppid()) << line;
    self_seen = self_seen || pid == ::getpid();
    if (pid == child.pid) {
      child_seen = true;
      EXPECT_NE(line.find("redis_pwd = \"**********\" master_redis_password=**********"), std::string::npos)
          << line;
    }
  }
  EXPECT_TRUE(self_seen);
  EXPECT_TRUE(child_seen) << child_pid;
}

}  // namespace
}  // namespace vennelcore::process
