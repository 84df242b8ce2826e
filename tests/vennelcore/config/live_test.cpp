// The process-wide settings under several threads: readers never see a
// half-made change, and listeners hear every change in order.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "vennelcore/config/config_test_util.h"
#include "vennelcore/config/overrides.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::config {
namespace {

using testing::CapturedLog;
using testing::sources_with;
using testing::TempDir;

// Swaps the process-wide configuration for one loaded from the packaged defaults alone, and puts
// the former one back after each test. The directory stays empty, so no user file takes part.
class LiveConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The snapshot has to be taken before set_config, or TearDown would restore the test's own
    // configuration.
    saved_ = config().snapshot();
    set_config(load_config(sources_with({}, dir_.path())));
  }
  void TearDown() override { config().replace(saved_); }
  TempDir dir_;
  CapturedLog log_;
  std::shared_ptr<const Config> saved_;
};

// Long enough that a text is never kept inside the string object itself.
std::string title_for(std::int64_t i) {
  return "a process title long enough to live on the heap, number " + std::to_string(i);
}

TEST_F(LiveConfigTest, ReadersSeeEachChangeWholeWhileAnotherThreadWrites) {
  constexpr int kWrites = 400;
  std::atomic<bool> done{false};
  // The readers only count. The counters are checked on the main thread after the joins.
  std::atomic<long> torn{0}, reads{0};
  std::vector<std::thread> readers;
  for (int r = 0; r < 4; ++r) {
    readers.emplace_back([&] {
      while (!done.load()) {
        // Two settings changed together are seen together.
        const auto s = config().snapshot();
        // The title is derived from the number, so a snapshot with max_cores 8 and the title of 7
        // is a torn one. Zero is excused because the writer starts at 1: it can only be the value
        // from before the first change.
        if (s->get_string("server_fork_proctitle") != title_for(s->get_int("max_cores")) &&
            s->get_int("max_cores") != 0)
          ++torn;
        // Single reads are whole values.
        const std::string t = config().get_string("server_fork_proctitle");
        // The first 40 characters come before the number and are the same in every title, so this
        // accepts the packaged title or any written one.
        if (t != "vennel-server-fork" && t.rfind(title_for(0).substr(0, 40), 0) != 0) ++torn;
        (void)config().get("params_xgboost");
        (void)config().str();
        ++reads;
      }
    });
  }
  for (std::int64_t i = 1; i <= kWrites; ++i) {
    // Both settings go into one modify call. Two separate set calls would let a reader take a
    // snapshot between them.
    config().modify([i](Config& c) {
      c.set("max_cores", Value(i));
      c.set("server_fork_proctitle", Value(title_for(i)));
    });
    config().set("hard_asserts", Value(i % 2 == 0));
    // 400 is a multiple of 50, so the last update writes 400, which the final check on
    // max_cores_limit relies on.
    if (i % 50 == 0)
      config().update(std::string("max_cores_limit = ") + std::to_string(i), nullptr, {}, false);
  }
  // The readers loop until they see this flag, so it must be set before the joins.
  done = true;
  for (auto& t : readers) t.join();
  EXPECT_EQ(torn.load(), 0);
  // Without a finished read, a torn count of 0 would prove nothing.
  EXPECT_GT(reads.load(), 0);
  EXPECT_EQ(config().get_int("max_cores"), kWrites);
  EXPECT_EQ(config().get_int("max_cores_limit"), kWrites);
}

TEST_F(LiveConfigTest, ListenersHearEveryChangeInOrderAndNothingWritesFromInsideAChange) {
  std::vector<std::int64_t> heard;
  const int id = add_config_listener([&](const Config& c) { heard.push_back(c.get_int("max_cores")); });
  config().set("max_cores", Value(3));
  config().set("max_cores", Value(4));
  { ExperimentConfigScope scope(std::string("max_cores = 9")); }
  remove_config_listener(id);
  config().set("max_cores", Value(5));
  // The scope is heard twice: 9 when it opens and 4 when it closes and restores the value. The 5
  // is missing because the listener was removed first.
  EXPECT_EQ(heard, (std::vector<std::int64_t>{3, 4, 9, 4}));

  const int writer = add_config_listener([](const Config&) { config().set("max_cores", Value(1)); });
  EXPECT_THROW(config().set("max_cores", Value(6)), RuntimeError);
  remove_config_listener(writer);
  // The listener's error reaches the caller, but the change it was told of stands: 6 stays and the
  // listener's 1 is refused.
  EXPECT_EQ(config().get_int("max_cores"), 6);
  // Nor may a change write from inside: that would wait for itself.
  EXPECT_THROW(config().modify([](Config&) { config().set("max_cores", Value(2)); }), RuntimeError);
  EXPECT_EQ(config().get_int("max_cores"), 6);
}

TEST_F(LiveConfigTest, AFailedWriteChangesNothing) {
  int calls = 0;
  const int id = add_config_listener([&](const Config&) { ++calls; });
  const auto before = config().snapshot();
  EXPECT_THROW(config().set("no_such_setting", Value(1)), AssertionError);
  remove_config_listener(id);
  // This compares pointers, so a failed write may not even put an equal copy in place.
  EXPECT_EQ(config().snapshot(), before);
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace vennelcore::config
