// The training-window builder: the windows' geometry, the plan check at its
// edge, the row limit, and the row limit of a call that set none.
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/windows/make_train_dataset.h"
#include "vennelcore/transformers/windows/messages.h"
#include "vennelcore/utils/date_parse.h"
#include "windows_test_util.h"

namespace vennelcore::transformers {
namespace {

using namespace testing;
using V = core::Value;

// Daily rows at midnight on days 0..last of 2020 with y = day + 1.
Frame daily(int last) {
  std::vector<Scalar> d;
  std::vector<double> y;
  const std::int64_t start = utils::days_from_civil(2020, 1, 1);
  for (int i = 0; i <= last; ++i) {
    d.push_back(Scalar::time_ms((start + i) * 86'400'000));
    y.push_back(i + 1);
  }
  return Frame{{"date", Column::from_scalars(d, framekit::SType::time64)}, {"y", Column::from_vector(y)}};
}

MakeTrainDatasetSettings builder(std::int64_t window, std::int64_t windows, std::int64_t gap,
                                 const std::shared_ptr<logging::Logger>& logger) {
  MakeTrainDatasetSettings s;
  s.generator.datetimecol = "date";
  s.generator.lags = std::vector<V>{V(2)};
  s.generator.measures = std::vector<std::string>{"sum"};
  s.generator.targets = std::vector<std::string>{"y"};
  s.generator.firstgap = gap;
  s.generator.logger = logger;
  s.window_size = window;
  s.no_of_windows = windows;
  return s;
}

TEST_F(WindowsTest, TrainingWindowsLatestFirstUpToTheRowLimit) {
  make_train_dataset b(builder(2, 3, 0, logger));
  const auto [stacked, indices] = b.transform(daily(20));
  EXPECT_EQ(indices, (std::vector<std::int64_t>{3, 6, 9}));
  EXPECT_EQ(b.datsets().size(), 3u);
  // Window 1 holds days 18-20, fitted on days 0-17; with no gap, day 18 is
  // also a main row of window 2 (days 16-18).
  const auto y = as_doubles(stacked.column("y"));
  EXPECT_EQ(y, (std::vector<double>{19, 20, 21, 17, 18, 19, 15, 16, 17}));
  EXPECT_EQ(as_doubles(stacked.column("_y_2_sum"))[0], 17.0 + 18.0);

  auto limited = builder(2, 3, 0, logger);
  limited.max_row_size = 5;
  make_train_dataset c(limited);
  EXPECT_EQ(c.transform(daily(20)).second, (std::vector<std::int64_t>{3, 6}));
  EXPECT_EQ(count(" row size of 5 exceed at window 2 "), 1);
  auto too_many = limited;
  too_many.max_row_size = 22;
  EXPECT_THROW(make_train_dataset(too_many).transform(daily(20)), AssertionError);

  // No limit set: the first call's row count becomes the limit, so a
  // smaller frame later fails before the lists are touched; one as large
  // passes, and a second call replaces the first's lists.
  EXPECT_EQ(b.max_row_size(), std::optional<std::int64_t>(21));
  EXPECT_THROW(b.transform(daily(14)), AssertionError);
  EXPECT_EQ(b.indices().size(), 3u);
  EXPECT_EQ(b.transform(daily(20)).second.size(), 3u);
  EXPECT_EQ(b.indices().size(), 3u);

  auto missing_target = builder(2, 1, 0, logger);
  missing_target.generator.targets = std::vector<std::string>{"sales"};
  try {
    make_train_dataset(missing_target).transform(daily(20));
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), "sales is not present in the dataframe. Please check the spelling");
  }
}

TEST_F(WindowsTest, TrainingWindowsPlanCheck) {
  // Window 4, gap 1: a span of exactly 4 x 5 steps passes the check (the
  // last window's source is then a single step, which its fit refuses);
  // one step less fails it.
  make_train_dataset b(builder(4, 4, 1, logger));
  try {
    b.transform(daily(20));
    ADD_FAILURE();
  } catch (const AssertionError&) {
    ADD_FAILURE() << "the plan check refused a span it should pass";
  } catch (const Exception& e) {
    EXPECT_EQ(e.message(), windows_msg::kSameSpan);
  }
  EXPECT_EQ(b.indices().size(), 3u);
  EXPECT_THROW(make_train_dataset(builder(4, 4, 1, logger)).transform(daily(19)), AssertionError);
  EXPECT_EQ(make_train_dataset(builder(4, 3, 1, logger)).transform(daily(20)).second.back(), 15);
}

}  // namespace
}  // namespace vennelcore::transformers
