#include "vennelcore/pools/thread_budget.h"

#include <gtest/gtest.h>

#include "framekit/thread_pool.h"
#include "vennelcore/host/openblas.h"
#include "vennelcore/pools/pool_test_util.h"

namespace vennelcore::pools {
namespace {

TEST(ThreadShare, DividesTheParentAndCapsTheFloor) {
  struct Case {
    int parent;
    std::int64_t siblings;
    int floor;
    int share;
  };
  const Case cases[] = {
      {.parent = 8, .siblings = 3, .floor = 1, .share = 2},
      {.parent = 8, .siblings = 3, .floor = 4, .share = 4},
      {.parent = 1, .siblings = 4, .floor = 1, .share = 1},
      {.parent = 16, .siblings = 1, .floor = 1, .share = 16},
      {.parent = 4, .siblings = 2, .floor = 6, .share = 4},
      {.parent = 6, .siblings = 0, .floor = 1, .share = 6},
      {.parent = 12, .siblings = 100, .floor = 1, .share = 1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(thread_share(c.parent, c.siblings, c.floor), c.share)
        << c.parent << "/" << c.siblings << " floor " << c.floor;
}

class ThreadBudgetTest : public testing::PoolTest {};

TEST_F(ThreadBudgetTest, NestedScopesDivideTheirParentAndRestoreOnLeaving) {
  framekit::set_nthreads(12);
  set("max_cores", Value(12));
  const int before = current_thread_budget();
  const int blas_before = host::get_num_threads();
  {
    ThreadBudget outer(3);
    EXPECT_EQ(outer.threads(), before / 3);
    EXPECT_EQ(current_thread_budget(), outer.threads());
    EXPECT_EQ(framekit::get_nthreads(), outer.threads());
    if (blas_before > 0) {
      EXPECT_EQ(host::get_num_threads(), outer.threads());
    }
    {
      ThreadBudget inner(2);
      EXPECT_EQ(inner.threads(), std::max(1, outer.threads() / 2));
      EXPECT_EQ(framekit::get_nthreads(), inner.threads());
    }
    EXPECT_EQ(current_thread_budget(), outer.threads());
    EXPECT_EQ(framekit::get_nthreads(), outer.threads());
    try {
      ThreadBudget exact(ThreadShare{1});
      EXPECT_EQ(current_thread_budget(), 1);
      throw std::runtime_error("leaves by an error");
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(current_thread_budget(), outer.threads());
  }
  EXPECT_EQ(current_thread_budget(), before);
  EXPECT_EQ(framekit::get_nthreads(), 12);
  if (blas_before > 0) {
    EXPECT_EQ(host::get_num_threads(), blas_before);
  }
}

}  // namespace
}  // namespace vennelcore::pools
