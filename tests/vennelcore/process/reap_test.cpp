#include "vennelcore/process/reap.h"

#include <gtest/gtest.h>

#include <signal.h>

#include "process_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/process/ownership.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::process {
namespace {

namespace sys_testing = system::testing;
using testing::alive;
using testing::Spawned;

// Runs only inside the child: ignores SIGTERM under a title holding the
// token given in VZ_CHILD_TOKEN.
TEST(ReapChildHelper, IgnoresSigtermUnderATitle) {
  if (!sys_testing::child_dir()) GTEST_SKIP() << "helper of the reaping tests";
  ::signal(SIGTERM, SIG_IGN);
  ASSERT_TRUE(system::init_proctitle_from_proc());
  system::set_proctitle(std::string("vennel-") + std::getenv("VZ_CHILD_TOKEN") + "-final_fit");
  sys_testing::signal_ready();
  for (;;) ::pause();
}

class Reap : public testing::ProcessTest {};

TEST_F(Reap, TokensAreWholeWords) {
  struct Case {
    const char* title;
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {.title = "vennel-abc123-final_fit", .name = "abc123", .found = true},
      {.title = "vennel-abc1234-final_fit", .name = "abc123", .found = false},
      {.title = "vennel-xabc123", .name = "abc123", .found = false},
      {.title = "abc123", .name = "abc123", .found = true},
      {.title = "vennel-server-fork", .name = "vennel-server", .found = true},
      {.title = "vennel-servers", .name = "vennel-server", .found = false},
      {.title = "a abc123_b", .name = "abc123", .found = true},
      {.title = "anything", .name = "", .found = false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(contains_token(c.title, c.name), c.found) << c.title << " / " << c.name;
  EXPECT_THROW(find_pids_by_name(""), ValueError);
  EXPECT_THROW(reap_by_name(""), ValueError);
}

TEST_F(Reap, NoArgumentsEndsEveryDescendantAndTheCallerGoesOn) {
  Spawned a({"/bin/sleep", "30"});
  Spawned b({"/bin/sleep", "30"});
  terminate_or_kill_pids();
  for (Spawned* s : {&a, &b}) {
    const auto status = s->wait_status();
    ASSERT_TRUE(status.has_value());
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == SIGTERM);
  }
}

TEST_F(Reap, NoFlagsSendNoSignalAndGoneIdsAreSkippedSilently) {
  Spawned a({"/bin/sleep", "30"});
  const auto [out, err] = logging::testing::capture_output(dir_, [&] {
    terminate_or_kill_pids(std::nullopt, {.terminate = false, .kill = false});
    // An id no process has: skipped without a line, also with quiet off.
    terminate_or_kill_pids(std::vector<long>{999999999}, {.kill_parent = true});
  });
  EXPECT_TRUE(alive(a.pid));
  EXPECT_EQ(out.find("Terminate or kill exception"), std::string::npos) << out;
}

// A process of this user that is neither a descendant nor an engine process
// is refused, though the caller could signal it.
TEST_F(Reap, AProcessThatIsNotTheEnginesIsNeverSignalled) {
  // The shell starts a sleep in the background and exits: the sleep is
  // orphaned, so it is no longer a descendant of this process.
  const std::string token = "1" + std::to_string(::getpid());
  Spawned sh({"/bin/sh", "-c",
              "/bin/sleep " + token + " >/dev/null 2>&1 & echo $! > " + (dir_ / "orphan").string()});
  ASSERT_TRUE(sh.wait_status().has_value());
  const pid_t orphan = std::stoi(sys_testing::slurp(dir_ / "orphan"));
  const Process p(orphan);
  ASSERT_FALSE(is_engine_process(p));
  const auto [out, err] = logging::testing::capture_output(dir_, [&] {
    terminate_or_kill_pids(std::vector<long>{orphan}, {.kill = true, .kill_parent = true});
    terminate_or_kill_pids(std::vector<long>{orphan}, {.kill = true, .quiet = true, .kill_parent = true});
  });
  EXPECT_TRUE(alive(orphan));
  EXPECT_NE(out.find("Terminate or kill exception: 1 1 process " + std::to_string(orphan) +
                     " is not one of this engine's processes"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("Terminate or kill exception", out.find("Terminate or kill exception") + 1),
            std::string::npos);
  // Found by its title, but not the engine's: left alone.
  EXPECT_EQ(find_pids_by_name(token), std::vector<long>{orphan});
  reap_by_name(token, true, 0.1);
  EXPECT_TRUE(alive(orphan));
  p.kill();
}

TEST_F(Reap, ReapByNameKillsAChildThatIgnoresSigtermAndSparesTheCaller) {
  set_debug_print(true);
  const std::string token = "zq" + std::to_string(::getpid());
  ::setenv("VZ_CHILD_TOKEN", token.c_str(), 1);
  sys_testing::Child child = sys_testing::spawn_helper("ReapChildHelper.IgnoresSigtermUnderATitle", dir_);
  ASSERT_TRUE(child.wait_ready()) << sys_testing::slurp(child.stderr_path);
  const std::string own_title = system::get_proctitle();
  system::set_proctitle("vennel-" + token + "-driver");
  ASSERT_EQ(find_pids_by_name(token).size(), 2u);
  const auto [out, err] = logging::testing::capture_output(dir_, [&] { reap_by_name(token, true, 0.3); });
  system::set_proctitle(own_title);
  EXPECT_FALSE(alive(child.pid));
  child.pid = -1;  // reaped by reap_by_name
  EXPECT_NE(out.find("survived SIGTERM; trying SIGKILL"), std::string::npos) << out;
  EXPECT_NE(out.find("terminated with exit code -9"), std::string::npos) << out;
  EXPECT_EQ(out.find("giving up"), std::string::npos) << out;
}

TEST_F(Reap, ReapChildrenEndsDescendantsAndReturnsQuietlyWithoutAny) {
  set_debug_print(true);
  Spawned a({"/bin/sleep", "30"});
  const auto [out, err] = logging::testing::capture_output(dir_, [&] { reap_children(); });
  EXPECT_FALSE(alive(a.pid));
  a.pid = -1;
  const auto [out2, err2] = logging::testing::capture_output(dir_, [&] {
    reap_children();
    // A parent that no longer exists: the caller's own descendants are still ended.
    reap_children1(999999999);
  });
  EXPECT_EQ(out2, "");
}

TEST_F(Reap, ReapProcsSkipsListedIdsAndAcceptsGoneProcesses) {
  Spawned a({"/bin/sleep", "30"});
  Spawned b({"/bin/sleep", "30"});
  const Process pa(a.pid), pb(b.pid);
  reap_procs({pa, pb}, {b.pid}, 1);
  EXPECT_FALSE(alive(a.pid));
  a.pid = -1;
  EXPECT_TRUE(alive(b.pid));
  // A handle whose process has ended is passed over.
  reap_procs({pa}, {}, 0.1);
}

TEST_F(Reap, GetprocnameIsTheLongerOfNameAndCommandLine) {
  Spawned a({"/bin/sleep", "30"});
  const Process p(a.pid);
  EXPECT_EQ(p.name(), "sleep");
  EXPECT_EQ(getprocname(p), "/bin/sleep 30");
}

}  // namespace
}  // namespace vennelcore::process
