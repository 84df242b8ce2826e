/*
 * Checks how thread counts follow from settings, available CPUs and data shape. Expectations for
 * max_threads are computed from the real CPU count so that they hold on any machine, while the
 * shape tests pass in a fixed 31.
 */
#include "vennelcore/utils/thread_counts.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "framekit/base/thread_pool.h"

#include "vennelcore/utils/utils_test_util.h"

namespace vennelcore::utils {
namespace {

class ThreadCounts : public ::testing::Test {
 protected:
  // Settings load once per process, so each test must undo its changes, here through SettingScope.
  void SetUp() override { testing::load_settings(); }
};

TEST_F(ThreadCounts, MaxCoresAnswersDirectlyUpToTheCpusOfTheProcess) {
  // The CPUs this process may run on, as start-up told framekit.
  const int cpus = framekit::cpu_count();
  testing::SettingScope cores("max_cores", Value(std::int64_t{32}));
  EXPECT_EQ(max_threads(), std::min(32, cpus));
  // Must be capped at the CPU count without overflowing int. The scopes unwind in reverse order,
  // which brings back the original setting.
  testing::SettingScope huge("max_cores", Value(std::int64_t{9223372036854775807}));
  EXPECT_EQ(max_threads(), cpus);
  // The fraction is cut, not rounded: 2.7 counts as 2.
  testing::SettingScope frac("max_cores", Value(2.7));
  EXPECT_EQ(max_threads(), std::min(2, cpus));
  testing::SettingScope none("max_cores", Value(std::int64_t{0}));
  testing::SettingScope limit("max_cores_limit", Value(std::int64_t{2}));
  EXPECT_EQ(max_threads(), 1);
}

TEST_F(ThreadCounts, OptimalNthreadsBands) {
  struct Case {
    DataShape shape;
    std::int64_t defaults;
    int want;
  };
  // 100,000 cells give 4 threads, a million give 16 and ten million all 31. A default of 2
  // overrides this; 0 and -1 do not.
  for (const Case& c : {Case{{1000, 100}, -1, 4}, Case{{1000, 1000}, -1, 16}, Case{{10000, 1000}, -1, 31},
                        Case{{10000, 1000}, 2, 2}, Case{{10000, 1000}, 0, 31}, Case{{10, 10}, -1, 4}}) {
    EXPECT_EQ(optimal_nthreads(31, c.shape, c.defaults), c.want) << c.shape.first << "x" << c.shape.second;
  }
}

TEST_F(ThreadCounts, XgbThreadsStayWithinOneToTen) {
  testing::SettingScope physical("max_cores_by_physical", Value(false));
  {
    testing::SettingScope cores("max_cores", Value(std::int64_t{1}));
    EXPECT_EQ(optimal_nthreads_xgb({1000, 1000}), 1);
  }
  EXPECT_EQ(optimal_nthreads_xgb(31, {5000, 1000}, -1), 10);
  EXPECT_EQ(optimal_nthreads_xgb(31, {1000, 100}, -1), 4);
  testing::SettingScope by_physical("max_cores_by_physical", Value(true));
  EXPECT_EQ(optimal_nthreads_xgb(31, {100000, 1000}, -1), 10);
}

}  // namespace
}  // namespace vennelcore::utils
