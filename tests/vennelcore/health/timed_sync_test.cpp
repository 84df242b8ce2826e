/*
 * Checks the wrappers that run a callable while the process title carries a sync mark. The fixture
 * fixes the title, the mark and the key length, and the tests then flip the switch and the limit
 * settings around wrap_sync and wrap_commit. Callables read the title from inside the call, since
 * it may be put back once the wrapper returns. The process title is shared by all threads, so a
 * test that leaves a mark behind must reset it before going on.
 */
#include "vennelcore/health/timed_sync.h"

#include <gtest/gtest.h>

#include <thread>

#include "health_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::health {
namespace {

class SyncTest : public testing::HealthTest {
 protected:
  void SetUp() override {
    HealthTest::SetUp();
    title_ = "vz_sync_test_title";
    system::set_proctitle(title_);
    set("task_sync_mark", Value("vzmark_"));
    set("task_sync_key_length", Value(std::int64_t{4}));
  }
  std::string title_;
};

TEST_F(SyncTest, OffLeavesTheTitleAndPassesResultsAndErrors) {
  set("ping_check_server_health", Value(false));
  std::string seen;
  EXPECT_EQ(wrap_sync([&] {
              seen = system::get_proctitle();
              return 7;
            }),
            7);
  EXPECT_EQ(seen, title_);
  ::testing::internal::CaptureStdout();
  // The error passes through with its type kept, and its text goes to standard output followed by
  // a line feed.
  EXPECT_THROW(wrap_sync([]() -> int { throw vennelcore::ValueError("boom"); }), vennelcore::ValueError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "boom\n");
}

TEST_F(SyncTest, OnMarksTheTitleForTheCall) {
  set("ping_check_server_health", Value(true));
  std::string seen;
  wrap_sync([&] { seen = system::get_proctitle(); });
  ASSERT_TRUE(seen.starts_with("vzmark_")) << seen;
  EXPECT_TRUE(seen.ends_with(title_));
  // The marked title is mark, key, old title with nothing between them: 7 + 4 + 18 = 29 characters
  // here.
  EXPECT_EQ(seen.size(), std::string("vzmark_").size() + 4 + title_.size());
  EXPECT_EQ(system::get_proctitle(), title_);
  set("server_proctitle", Value("vz-server-title"));
  // Unlike wrap_sync, a commit ends on the configured server title, not on the title it found.
  wrap_commit([] {});
  EXPECT_EQ(system::get_proctitle(), "vz-server-title");
}

TEST_F(SyncTest, HardLimitReplacesResultAndError) {
  set("ping_check_server_health", Value(true));
  set("ping_check_period_server_health_hard_assert_limit", Value(0.0));
  set("hard_asserts", Value(false));
  // With a limit of 0.0 the call counts as too long, yet without hard asserts its result still
  // comes back.
  EXPECT_EQ(wrap_sync([] { return 3; }), 3);
  set("hard_asserts", Value(true));
  try {
    wrap_sync([] { return 3; });
    ADD_FAILURE();
  } catch (const vennelcore::RuntimeError& e) {
    EXPECT_TRUE(std::string(e.what()).find("Took too long for sync: proctitle: vzmark_") != std::string::npos)
        << e.what();
  }
  ::testing::internal::CaptureStdout();
  // The callable's own error is printed first, then the limit's RuntimeError takes its place; the
  // title is restored even so.
  EXPECT_THROW(wrap_sync([]() -> int { throw vennelcore::ValueError("inner"); }), vennelcore::RuntimeError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "inner\n");
  EXPECT_EQ(system::get_proctitle(), title_);
}

TEST_F(SyncTest, SwitchedOffDuringACallTheTitleKeepsTheMarkAndOverlapsEndOnTheFirstTitle) {
  // Switched off during the call: no end step runs, so the title keeps the
  // call's mark, is not made the server's title, and no timing check follows.
  set("ping_check_period_server_health_hard_assert_limit", Value(0.0));
  set("hard_asserts", Value(true));
  set("server_proctitle", Value("vz-server-title"));
  set("ping_check_server_health", Value(true));
  std::string marked;
  EXPECT_EQ(wrap_commit([&] {
              marked = system::get_proctitle();
              set("ping_check_server_health", Value(false));
              return 5;
            }),
            5);
  ASSERT_TRUE(marked.starts_with("vzmark_")) << marked;
  EXPECT_EQ(system::get_proctitle(), marked);
  set("hard_asserts", Value(false));
  // The leftover mark has to go, or the overlapping calls below would start from it. Hard asserts
  // are off by now because the 0.0 limit would make both calls throw, and an exception leaving the
  // thread would end the process.
  system::set_proctitle(title_);

  set("ping_check_server_health", Value(true));
  std::atomic<bool> go{false};
  std::thread other([&] {
    wrap_sync([&] {
      while (!go) std::this_thread::yield();
    });
  });
  // Gives the other thread time to enter its call, so that the second call starts on a title that
  // is already marked. If the thread is late, go is already true and nothing hangs.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  wrap_sync([&] { go = true; });
  other.join();
  EXPECT_EQ(system::get_proctitle(), title_);
}

}  // namespace
}  // namespace vennelcore::health
