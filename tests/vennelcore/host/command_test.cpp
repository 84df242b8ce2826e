// Outside programs by name: looked up on the search path, run by the
// engine's one runner, and every way of failing reported in the result.
#include "vennelcore/host/command.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace vennelcore::host {
namespace {

// Each result is checked through its own field: ok() and the streams for a finished run,
// exit_status for a failing one, timed_out or not_found when there is no status to read.
TEST(HostCommand, RunsByNameAndReportsEveryFailureInTheResult) {
  const ProgramRun ok = run_program({"sh", "-c", "printf out; printf err >&2"}, {.capture_stderr = true});
  EXPECT_TRUE(ok.ok());
  EXPECT_EQ(ok.out, "out");
  EXPECT_EQ(ok.err, "err");
  // Merging puts both streams into out in the order they were written, so a then b gives "ab".
  EXPECT_EQ(run_program({"sh", "-c", "printf a; printf b >&2"}, {.merge_stderr = true}).out, "ab");

  const ProgramRun status = run_program({"sh", "-c", "exit 4"});
  EXPECT_EQ(status.exit_status, 4);
  EXPECT_FALSE(status.ok());

  const ProgramRun slow = run_program({"sleep", "30"}, {.timeout = 0.2});
  EXPECT_TRUE(slow.timed_out);
  // A run given up at 0.2 seconds has no status at all, which keeps it apart from an exit with 0.
  EXPECT_FALSE(slow.exit_status.has_value());

  const ProgramRun missing = run_program({"no-such-program-vz"});
  EXPECT_TRUE(missing.not_found);
  EXPECT_EQ(missing.start_error, "[Errno 2] No such file or directory: 'no-such-program-vz'");
  // An empty argument list names no program and is reported like a missing one.
  EXPECT_TRUE(run_program({}).not_found);
}

TEST(HostCommand, ARelativePathFromTheSearchPathStillRuns) {
  const auto dir = std::filesystem::temp_directory_path() / ("vz_host_cmd_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto tool = dir / "vz-tool";
  std::ofstream(tool) << "#!/bin/sh\necho tool\n";
  std::filesystem::permissions(tool, std::filesystem::perms::owner_all);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const ProgramRun r = run_program({"./vz-tool"});
  // The current directory belongs to the whole process, so it is put back before the tool's
  // directory is removed.
  std::filesystem::current_path(cwd);
  std::filesystem::remove_all(dir);
  EXPECT_TRUE(r.ok()) << r.start_error;
  EXPECT_EQ(r.out, "tool\n");
}

}  // namespace
}  // namespace vennelcore::host
