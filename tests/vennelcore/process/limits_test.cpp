/*
 * Checks the reading and raising of resource limits, and the setting of nice levels. Most tests
 * start a sleeping child, give it known limits, run the code on its id and ask the kernel for the
 * result, so the test program's own limits stay as they are. The caps come from the shared
 * configuration, which the base fixture loads afresh for each test, and the log lines are read
 * from the fixture's sink.
 */
#include "vennelcore/process/limits.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include "process_test_util.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/process/handle.h"

namespace vennelcore::process {
namespace {

using testing::Spawned;

class Limits : public testing::ProcessTest {
 protected:
  // Sets a limit of another process of ours, as a test fixture.
  static void set_limit(pid_t pid, int resource, rlim_t soft, rlim_t hard) {
    const struct rlimit r { soft, hard };
    // glibc declares the resource argument as an enum in C++, hence the cast from int. A failed
    // ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(::prlimit(pid, static_cast<decltype(RLIMIT_NOFILE)>(resource), &r, nullptr), 0);
  }
  static LimitPair get_limit(pid_t pid, int resource) {
    struct rlimit r {};
    ::prlimit(pid, static_cast<decltype(RLIMIT_NOFILE)>(resource), nullptr, &r);
    // No limit is given as -1, the same form that the log lines use.
    return {r.rlim_cur == RLIM_INFINITY ? -1 : static_cast<long long>(r.rlim_cur),
            r.rlim_max == RLIM_INFINITY ? -1 : static_cast<long long>(r.rlim_max)};
  }
};

TEST_F(Limits, AllLimitsInTableOrder) {
  const auto limits = get_all_rlimit();
  ASSERT_EQ(limits.size(), 17u);
  // The value for no limit comes first; it is no resource, and reads as none.
  EXPECT_EQ(limits.front().name, "RLIM_INFINITY");
  EXPECT_FALSE(limits.front().limits.has_value());
  EXPECT_EQ(limits[1].name, "RLIMIT_AS");
  EXPECT_EQ(limits[10].name, "RLIMIT_NOFILE");
  EXPECT_EQ(limits.back().name, "RLIMIT_STACK");
  // Starts at 1 because entry 0 is the value for no limit, which has no limits to read.
  for (std::size_t i = 1; i < limits.size(); ++i) EXPECT_TRUE(limits[i].limits.has_value()) << limits[i].name;
  EXPECT_THROW(get_all_rlimit(999999999), NoSuchProcess);
  EXPECT_THROW(get_nproc_limit(999999999), NoSuchProcess);
  EXPECT_THROW(renice(999999999, 5), NoSuchProcess);
  reulimit(999999999);  // silent
}

TEST_F(Limits, OpenFilesSoftLimitRaisedTowardsTheCappedHardLimit) {
  config::config().set("limit_nofile", Value(100));
  struct Case {
    rlim_t soft, hard;
    long long want;
  };
  // The target is the smaller of the hard limit and the setting of 100, and the soft limit is
  // never lowered to it: 10 with hard 40 becomes 40, 10 with hard 400 becomes 100, and 200 with
  // hard 400 stays 200.
  const Case cases[] = {
      {.soft = 10, .hard = 40, .want = 40},
      {.soft = 10, .hard = 400, .want = 100},
      {.soft = 200, .hard = 400, .want = 200},
  };
  for (const Case& c : cases) {
    // A new child for each case, since without privilege a hard limit once lowered to 40 could not
    // be raised to 400.
    Spawned child({"/bin/sleep", "30"});
    set_limit(child.pid, RLIMIT_NOFILE, c.soft, c.hard);
    sink_->records.clear();
    reulimit(child.pid, logger_);
    EXPECT_EQ(get_limit(child.pid, RLIMIT_NOFILE), LimitPair(c.want, static_cast<long long>(c.hard)));
    const auto infos = messages(logging::log_levels::INFO);
    // The third case expects "200 -> 200", so a limit that keeps its value is logged as well.
    const std::string line =
        "Set rlimit RLIMIT_NOFILE of " + std::to_string(c.soft) + " -> " + std::to_string(c.want);
    EXPECT_NE(std::find(infos.begin(), infos.end(), line), infos.end()) << line;
  }
}

TEST_F(Limits, CoreSizeRisesToUnlimitedAndEqualBoundsAreLeftAlone) {
  Spawned child({"/bin/sleep", "30"});
  set_limit(child.pid, RLIMIT_CORE, 0, RLIM_INFINITY);
  // 8 << 20 is 8388608 bytes for both bounds. With soft equal to hard there is nothing to raise,
  // and no line may name this limit.
  set_limit(child.pid, RLIMIT_STACK, 8 << 20, 8 << 20);
  reulimit(child.pid, logger_);
  EXPECT_EQ(get_limit(child.pid, RLIMIT_CORE).first, -1);
  const auto infos = messages(logging::log_levels::INFO);
  EXPECT_NE(std::find(infos.begin(), infos.end(), "Set rlimit RLIMIT_CORE of 0 -> -1"), infos.end());
  for (const auto& m : infos) EXPECT_EQ(m.find("RLIMIT_STACK"), std::string::npos) << m;
  // Switched off: nothing read, changed or logged.
  config::config().set("ulimit_up_to_hard_limit", Value(false));
  // The first call raised the soft limit, so it goes back to 0; otherwise a second raise would not
  // show.
  set_limit(child.pid, RLIMIT_CORE, 0, RLIM_INFINITY);
  sink_->records.clear();
  reulimit(child.pid, logger_);
  EXPECT_EQ(get_limit(child.pid, RLIMIT_CORE).first, 0);
  EXPECT_TRUE(sink_->records.empty());
}

TEST_F(Limits, UnlimitedBoundsReadAsTheSetting) {
  config::config().set("limit_nproc", Value(100));
  Spawned child({"/bin/sleep", "30"});
  // The process limit differs between machines, so the expected pair is worked out from what the
  // child inherited: 100 in place of -1, other values unchanged.
  const LimitPair before = get_limit(child.pid, RLIMIT_NPROC);
  const LimitPair got = get_nproc_limit(child.pid);
  EXPECT_EQ(got.first, before.first == -1 ? 100 : before.first);
  EXPECT_EQ(got.second, before.second == -1 ? 100 : before.second);
  set_limit(child.pid, RLIMIT_NOFILE, 50, 60);
  EXPECT_EQ(get_file_limit(child.pid), LimitPair(50, 60));
}

TEST_F(Limits, ReniceSetsAllowedLevelsAndReportsARefusal) {
  set_debug_print(true);
  Spawned child({"/bin/sleep", "30"});
  // The child inherits its level from the test program, so the starting value is read, not taken
  // to be 0.
  const int start = ::getpriority(PRIO_PROCESS, static_cast<id_t>(child.pid));
  renice(child.pid, std::nullopt);
  // Nice levels run from -20 to 19, so 21 and -21 lie just outside and, like no value at all, must
  // leave the level alone.
  renice(child.pid, 21);
  renice(child.pid, -21);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(child.pid)), start);
  renice(child.pid, 19);
  EXPECT_EQ(::getpriority(PRIO_PROCESS, static_cast<id_t>(child.pid)), 19);
  if (::geteuid() == 0) GTEST_SKIP() << "root may lower a nice level";
  // Going from 19 to -5 raises the priority, which normally needs privilege. The refusal has to
  // come out as a printed line and not as an exception.
  const auto [out, err] = logging::testing::capture_output(dir_, [&] { renice(child.pid, -5); });
  EXPECT_NE(out.find("Could not set desired nice level of -5"), std::string::npos) << out;
}

}  // namespace
}  // namespace vennelcore::process
