#include "vennelcore/system/command.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <limits>

#include "vennelcore/core/errors.h"

namespace vennelcore::system {
namespace {

TEST(RunCommand, CapturesOutputAndStatusWithoutAShell) {
  const CommandResult r = run_command({"/bin/sh", "-c", "printf 'a\\nb\\n'; printf oops >&2; exit 3"});
  EXPECT_EQ(r.out, "a\nb\n");
  EXPECT_EQ(r.err, "oops");
  EXPECT_EQ(r.exit_status, 3);
  EXPECT_FALSE(r.ok());
  // Arguments reach the program as they are: no word splitting, no globbing.
  const CommandResult echo = run_command({"/bin/echo", "a  b", "*", "$HOME;"});
  EXPECT_TRUE(echo.ok());
  EXPECT_EQ(echo.out, "a  b * $HOME;\n");
}

TEST(RunCommand, MergedErrorOutputAndNoInheritedDescriptors) {
  const CommandResult merged =
      run_command({"/bin/sh", "-c", "printf a; printf b >&2; printf c"}, {.merge_stderr = true});
  EXPECT_EQ(merged.out, "abc");
  EXPECT_EQ(merged.err, "");
  // A descriptor of ours that lacks close-on-exec stays ours.
  const int fd = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 3);
  const CommandResult r = run_command(
      {"/bin/sh", "-c", "test -e /proc/self/fd/" + std::to_string(fd) + " && echo open || echo closed"});
  ::close(fd);
  EXPECT_EQ(r.out, "closed\n");
}

TEST(RunCommand, StandardInputIsNullUnlessTheCallersIsAskedFor) {
  int p[2];
  ASSERT_EQ(::pipe(p), 0);
  ASSERT_EQ(::write(p[1], "hello\nagain\n", 12), 12);
  ::close(p[1]);
  const int saved = ::dup(0);
  ::dup2(p[0], 0);
  ::close(p[0]);
  const std::vector<std::string> argv{"/bin/sh", "-c", "read x; echo \"[$x]\""};
  const CommandResult null_input = run_command(argv);
  const CommandResult inherited = run_command(argv, {.inherit_stdin = true});
  ::dup2(saved, 0);
  ::close(saved);
  EXPECT_EQ(null_input.out, "[]\n");
  EXPECT_EQ(inherited.out, "[hello]\n");
}

TEST(RunCommand, ATimeOutKillsTheProgramAndItsGroup) {
  // The shell's own child holds the output pipe too; both go.
  const CommandResult r = run_command({"/bin/sh", "-c", "/bin/sleep 30 & /bin/sleep 30"}, {.timeout = 0.3});
  EXPECT_TRUE(r.timed_out);
  EXPECT_EQ(r.term_signal, SIGKILL);
  EXPECT_FALSE(r.ok());
}

TEST(RunCommand, AnInfiniteTimeOutWaitsForTheEnd) {
  const CommandResult r = run_command({"/bin/sh", "-c", "/bin/sleep 0.3; echo done"},
                                      {.timeout = std::numeric_limits<double>::infinity()});
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "done\n");
}

TEST(RunCommand, AProgramThatEndedIsDoneThoughItsChildKeepsThePipe) {
  // The background sleep holds the output pipe past the shell's end: the
  // shell's output and status come back, long before the time-out.
  const CommandResult r = run_command({"/bin/sh", "-c", "echo a; /bin/sleep 3 &"}, {.timeout = 30});
  EXPECT_FALSE(r.timed_out);
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out, "a\n");
}

TEST(RunCommand, RefusesSearchPathLookupsAndReportsMissingPrograms) {
  EXPECT_THROW(run_command({"gdb", "-batch"}), ValueError);
  EXPECT_THROW(run_command({}), ValueError);
  EXPECT_THROW(run_command({"/nonexistent/program"}), OSError);
}

TEST(RunCommand, OutputBeyondTheLimitIsDropped) {
  const CommandResult r =
      run_command({"/bin/sh", "-c", "head -c 100000 /dev/zero"}, {.timeout = 10, .max_output = 1000});
  EXPECT_TRUE(r.ok());
  EXPECT_EQ(r.out.size(), 1000u);
}

}  // namespace
}  // namespace vennelcore::system
