// The row blocks that reason-code formatting and binning split a frame into.
#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/engine_test.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/interpretation/result_frames.h"

namespace vennelcore::interpretation {
namespace {

using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;

class RowBlocks : public test_support::EngineTest {
 protected:
  RowBlocks() : EngineTest("vz_row_blocks_") {}
  static Ranges ranges(std::size_t nrows) {
    std::mutex mu;
    Ranges out;
    parallelize_rows(nrows, [&](std::size_t begin, std::size_t end) {
      std::lock_guard lock(mu);
      out.emplace_back(begin, end);
    });
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(RowBlocks, FollowMaxCoresAndCoverEveryRowOnce) {
  const int usable = host::usable_cpu_count();
  set("max_cores", Value(1));
  EXPECT_EQ(ranges(5), (Ranges{{0, 5}}));
  if (usable >= 2) {
    set("max_cores", Value(2));
    EXPECT_EQ(ranges(5), (Ranges{{0, 3}, {3, 5}}));
  }
  // Without a count of its own: every online processor of the host but
  // one, whatever this process may use, and the blocks beyond the rows are
  // empty.
  set("max_cores", Value(0));
  const Ranges all = ranges(1);
  ASSERT_EQ(all.size(), static_cast<std::size_t>(std::max(1, host::logical_cpu_count() - 1)));
  EXPECT_EQ(all.front(), (std::pair<std::size_t, std::size_t>{0, 1}));
  if (all.size() > 1) {
    EXPECT_EQ(all.back(), (std::pair<std::size_t, std::size_t>{1, 1}));
  }
}

}  // namespace
}  // namespace vennelcore::interpretation
