/*
 * Runs dump_stacks, dump_selection and dump_gdbs against real child processes: a helper test that
 * arms the stack dump in a process of its own, and a plain sleep that has no handler. Dumps are
 * counted by a marker in the helper's captured standard error, while warnings and debugger output
 * are read back from the fixture's logger. Small shell scripts take the place of gdb, so normal
 * output, a failing exit, undecodable bytes and a hang can each be produced at will.
 */
#include "vennelcore/process/stack_dumps.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "process_test_util.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/system/stack_dump.h"

namespace vennelcore::process {
namespace {

namespace sys_testing = system::testing;
using testing::alive;
using testing::Spawned;

// Runs only inside the child: an engine process, stack dump armed.
TEST(StackDumpsChildHelper, ArmedAndWaiting) {
  // An ordinary run of the suite has no child directory; without the skip it would hang in the
  // endless loop below.
  if (!sys_testing::child_dir()) GTEST_SKIP() << "helper of the stack-dump tests";
  // The handler has to be in place before readiness is signalled: the parent may send SIGUSR1 at
  // once, and its default action ends the process.
  system::arm_stack_dump();
  sys_testing::signal_ready();
  // pause() returns after a handled signal; the loop keeps the child alive for a second dump.
  for (;;) ::pause();
}

class StackDumps : public testing::ProcessTest {
 protected:
  void SetUp() override {
    ProcessTest::SetUp();
    config::config().set("hard_asserts", Value(true));
  }
  // Reads the whole file again on each call, so the count covers the child's entire life: after a
  // second dump it is 2, not 1.
  int dumps_in(const sys_testing::Child& c) {
    const std::string err = sys_testing::slurp(c.stderr_path);
    int n = 0;
    for (auto at = err.find("Current thread "); at != std::string::npos;
         at = err.find("Current thread ", at + 1))
      ++n;
    return n;
  }
  // Polls for at most 500 rounds of 10 ms, about five seconds, and returns quietly on a timeout,
  // so the caller must check the count itself.
  void wait_dumps(const sys_testing::Child& c, int n) {
    for (int i = 0; i < 500 && dumps_in(c) < n; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
};

TEST_F(StackDumps, OnlyProcessesWithTheHandlerAreSignalled) {
  sys_testing::Child armed = sys_testing::spawn_helper("StackDumpsChildHelper.ArmedAndWaiting", dir_);
  ASSERT_TRUE(armed.wait_ready()) << sys_testing::slurp(armed.stderr_path);
  Spawned plain({"/bin/sleep", "30"});

  dump_stacks({.pid = armed.pid, .logger = logger_, .pause = std::chrono::milliseconds(50)});
  wait_dumps(armed, 1);
  EXPECT_EQ(dumps_in(armed), 1);

  // SIGUSR1 would end the sleep: it is refused with a warning and lives on.
  dump_stacks({.pid = plain.pid, .logger = logger_, .pause = std::chrono::milliseconds(50)});
  EXPECT_TRUE(alive(plain.pid));
  const auto warnings = messages(logging::log_levels::WARNING);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(warnings[0], "dump_stacks exception2: process " + std::to_string(plain.pid) +
                             " has no stack-dump handler; not signalled");

  // Every descendant of this process: the armed one dumps, the sleep is
  // passed over (exception1), the test process itself is left out.
  sink_->records.clear();
  dump_stacks({.with_children = true,
               .include_parent = false,
               .logger = logger_,
               .pause = std::chrono::milliseconds(50)});
  wait_dumps(armed, 2);
  EXPECT_EQ(dumps_in(armed), 2);
  EXPECT_TRUE(alive(plain.pid));
  const auto child_warnings = messages(logging::log_levels::WARNING);
  ASSERT_EQ(child_warnings.size(), 1u);
  EXPECT_EQ(child_warnings[0].rfind("dump_stacks exception1: process " + std::to_string(plain.pid), 0), 0u);
}

TEST_F(StackDumps, NothingWithoutHardAssertsAndNothingForAnEmptySelection) {
  sys_testing::Child armed = sys_testing::spawn_helper("StackDumpsChildHelper.ArmedAndWaiting", dir_);
  ASSERT_TRUE(armed.wait_ready());
  // An empty list selects nobody, whereas leaving out every selector means the calling process, as
  // the last expectation shows.
  dump_stacks({.pids = std::vector<long>{}, .pause = std::chrono::milliseconds(0)});
  dump_stacks(
      {.worker_pids = std::vector<long>{}, .with_children = true, .pause = std::chrono::milliseconds(0)});
  config::config().set("hard_asserts", Value(false));
  dump_stacks({.pid = armed.pid, .pause = std::chrono::milliseconds(0)});
  // A dump that must not happen cannot be polled for; the fixed wait gives a wrongly sent signal
  // time to show up in the file.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(dumps_in(armed), 0);
  // The worker table goes before pid, pid before pids.
  EXPECT_EQ(dump_selection({.pid = 5, .pids = std::vector<long>{6}}), std::vector<long>{5});
  EXPECT_EQ(dump_selection({.pid = 5, .worker_pids = std::vector<long>{7, 8}}), (std::vector<long>{7, 8}));
  EXPECT_EQ(dump_selection({}), std::vector<long>{static_cast<long>(::getpid())});
}

TEST_F(StackDumps, DebuggerOutputGoesToTheLogLineByLineAtInfoAndFailuresArePrinted) {
  // The script prints its fourth and second arguments, which shows where dump_gdbs puts the
  // debugger command and the pid.
  const auto gdb = dir_ / "gdb";
  std::ofstream(gdb) << "#!/bin/sh\necho \"$4 of $2\"\necho second\n";
  ::chmod(gdb.c_str(), 0700);
  Spawned plain({"/bin/sleep", "30"});
  const std::string pid = std::to_string(plain.pid);
  dump_gdbs({.pid = plain.pid, .logger = logger_, .gdb = gdb.c_str()});
  // The debugger runs twice, once per command. Each output ends in a newline, so splitting it
  // leaves a final empty record: three records per run, six in all.
  EXPECT_EQ(messages(logging::log_levels::INFO),
            (std::vector<std::string>{"info threads of " + pid, "second", "", "bt of " + pid, "second", ""}));
  EXPECT_TRUE(messages(logging::log_levels::DATA).empty());

  const auto [out, err] = logging::testing::capture_output(
      dir_, [&] { dump_gdbs({.pid = plain.pid, .logger = logger_, .gdb = "/nonexistent/gdb"}); });
  EXPECT_NE(out.find("dump_gdbs exception3: [Errno 2] No such file or directory: '/nonexistent/gdb'"),
            std::string::npos)
      << out;
  std::ofstream(gdb) << "#!/bin/sh\nexit 1\n";
  const auto [out2, err2] = logging::testing::capture_output(dir_, [&] {
    dump_gdbs({.with_children = true, .include_parent = false, .logger = logger_, .gdb = gdb.c_str()});
  });
  // One line for the descendant; its second run is not made.
  EXPECT_NE(out2.find("dump_gdbs exception1: " + gdb.string() + " exited with status 1"), std::string::npos)
      << out2;
  // Output that is not UTF-8 is a failure of its own kind, and nothing of it
  // is logged.
  std::ofstream(gdb) << "#!/bin/sh\nprintf 'ok\\n\\377\\n'\n";
  sink_->records.clear();
  // The script writes a valid line and then byte 0xFF, which cannot occur in UTF-8; even the valid
  // line must stay out of the log.
  const auto [out3, err3] = logging::testing::capture_output(
      dir_, [&] { dump_gdbs({.pid = plain.pid, .logger = logger_, .gdb = gdb.c_str()}); });
  EXPECT_NE(out3.find("dump_gdbs exception4: 'utf-8' codec can't decode"), std::string::npos) << out3;
  EXPECT_TRUE(messages(logging::log_levels::INFO).empty());
  // A debugger that never comes back (an attach to a process stuck in the
  // kernel) is given up, so the caller goes on to kill the stalled workers.
  std::ofstream(gdb) << "#!/bin/sh\nexec sleep 60\n";
  const auto [out4, err4] = logging::testing::capture_output(dir_, [&] {
    dump_gdbs({.pid = plain.pid, .logger = logger_, .gdb_timeout = 0.3, .gdb = gdb.c_str()});
  });
  EXPECT_NE(out4.find("dump_gdbs exception3: "), std::string::npos) << out4;
}

TEST_F(StackDumps, TheDebuggerIsTakenFromTheSearchPath) {
  const auto bin = dir_ / "bin";
  std::filesystem::create_directories(bin);
  std::ofstream(bin / "gdb") << "#!/bin/sh\necho \"found $4\"\n";
  ::chmod((bin / "gdb").c_str(), 0700);
  Spawned plain({"/bin/sleep", "30"});
  const char* old_path = std::getenv("PATH");
  // Copied before the first setenv, which may invalidate the pointer getenv returned.
  const std::string saved = old_path ? old_path : "";
  ::setenv("PATH", bin.c_str(), 1);
  dump_gdbs({.pid = plain.pid, .logger = logger_});
  ::setenv("PATH", (dir_ / "empty").c_str(), 1);
  // PATH now names a directory without a gdb, so the lookup fails and the message carries the bare
  // name.
  const auto [out, err] =
      logging::testing::capture_output(dir_, [&] { dump_gdbs({.pid = plain.pid, .logger = logger_}); });
  ::setenv("PATH", saved.c_str(), 1);
  EXPECT_EQ(messages(logging::log_levels::INFO),
            (std::vector<std::string>{"found info threads", "", "found bt", ""}));
  EXPECT_NE(out.find("dump_gdbs exception3: [Errno 2] No such file or directory: 'gdb'"), std::string::npos)
      << out;
}

}  // namespace
}  // namespace vennelcore::process
