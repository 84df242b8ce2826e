/*
 * Checks how a frame is cut down to a row limit, by random draw, by undersampling the majority
 * class, by a replaceable smart sampling recipe or by time. downsample_rows is the entry that
 * retries failed attempts and finally keeps the whole frame, while downsample_rows_internal makes
 * an attempt whose error reaches the caller. Both return the kept rows and a description of what
 * was done, and the tests check the two against each other. The recipe installed by
 * set_imbalanced_sampling_recipe is shared state that outlives a test, so each test that sets it
 * must put nullptr back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/downsample.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

// Builds frames whose "row" column records the original position of each row, so that after
// sampling a test can tell exactly which rows were kept and not just how many.
class Downsample : public testing::EngineTest {
 protected:
  // Row i holds the target label and its own position in "row".
  static Frame frame(const std::vector<Scalar>& y) {
    std::vector<Scalar> row;
    for (size_t i = 0; i < y.size(); ++i) row.emplace_back(static_cast<int>(i));
    return Frame({{"y", Column::from_scalars(y)}, {"row", Column::from_scalars(row)}});
  }
  // Reads the positions back in the order of the sampled frame, which makes a change of order
  // visible too.
  static std::vector<int64_t> rows(const Frame& f) {
    std::vector<int64_t> out;
    for (size_t i = 0; i < f.nrows(); ++i) out.push_back(f.column("row").get(i).as_int());
    return out;
  }
  // 3000 rows, one in ten "rare", with smart sampling as the strategy of
  // an imbalanced target.
  Frame smart_sampled_rows() {
    // Gives 300 "rare" and 2700 "common" rows. The call also changes settings of the running test,
    // so it has to come before the sampling call.
    std::vector<Scalar> y;
    for (int i = 0; i < 3000; ++i) y.emplace_back(i % 10 == 0 ? "rare" : "common");
    set("quantile_imbalanced_sampling", Value(true));
    set("statistical_threshold_data_size_large", Value(1e9));
    return frame(y);
  }
  // Returns the keys in the order the description holds them, so the comparison covers order as
  // well as presence.
  static std::vector<std::string> keys(const Value& desc) {
    std::vector<std::string> out;
    for (const auto& [k, v] : desc.as_dict()) out.push_back(k.as_string());
    return out;
  }
};

TEST_F(Downsample, NothingToDo) {
  const Frame f = frame(std::vector<Scalar>(10, Scalar(1)));
  // No limit, zero, a negative limit and a limit equal to the row count all leave the ten rows
  // alone. The description then says just that nothing was downsampled.
  for (std::optional<std::int64_t> limit :
       {std::optional<std::int64_t>(), std::optional<std::int64_t>(0), std::optional<std::int64_t>(-3),
        std::optional<std::int64_t>(10)}) {
    const auto r = downsample_rows(nullptr, f, limit, false, std::nullopt, 1, "y", nullptr);
    EXPECT_EQ(r.frame.nrows(), 10u);
    EXPECT_EQ(r.sampling_desc, Value(ValueMap{{Value("downsampled"), Value(false)}}));
  }
  // One row below the frame's size is enough to start sampling.
  const auto r = downsample_rows(nullptr, f, 9, false, std::nullopt, 1, "y", nullptr);
  EXPECT_EQ(r.frame.nrows(), 9u);
  EXPECT_EQ(r.sampling_desc.as_dict().at(Value("sampling_type")), Value("random sampling"));
}

TEST_F(Downsample, UndersamplingOfTheMajority) {
  std::vector<Scalar> y;
  for (int i = 0; i < 3000; ++i) y.emplace_back(i % 10 == 0 ? "rare" : "common");
  const Frame f = frame(y);
  const auto context = system::RundriverRuntimeContext::make(std::string("."));
  // The fourth argument is the number of classes the target should have. With a limit of 1000, all
  // 300 "rare" rows are kept and 700 of the 2700 "common" ones are drawn.
  const auto r = downsample_rows_internal(context, f, 1000, 2, std::nullopt, 7.9, "y", nullptr);
  EXPECT_TRUE(r.imbalance_class_sampling);
  ASSERT_EQ(r.frame.nrows(), 1000u);
  const auto kept = rows(r.frame);
  // The 300 minority rows first, ascending, then drawn majority rows.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(kept[static_cast<size_t>(i)], i * 10);
  EXPECT_EQ(keys(r.sampling_desc),
            (std::vector<std::string>{"downsampled", "minority_count", "majority_count", "imbalanced",
                                      "sampling_type", "sampled_size"}));
  EXPECT_EQ(r.sampling_desc.as_dict().at(Value("sampling_type")), Value("undersampling majority"));
  EXPECT_EQ(r.sampling_desc.as_dict().at(Value("minority_count")), Value(300));
  // The same seed keeps the same rows; 7.9 is used as 7.
  EXPECT_EQ(rows(downsample_rows_internal(context, f, 1000, 2, std::nullopt, 7, "y", nullptr).frame), kept);
  // Without a context no imbalance test runs.
  const auto plain = downsample_rows_internal(nullptr, f, 1000, 2, std::nullopt, 7, "y", nullptr);
  EXPECT_EQ(plain.sampling_desc.as_dict().at(Value("sampling_type")), Value("random sampling"));
  EXPECT_FALSE(plain.sampling_desc.as_dict().contains(Value("minority_count")));
}

TEST_F(Downsample, AnyFailedAttemptIsRetried) {
  const Frame f = smart_sampled_rows();
  const auto context = system::RundriverRuntimeContext::make(std::string("."));
  std::vector<std::int64_t> seeds;
  set_imbalanced_sampling_recipe([&](const ContextPtr&, const Frame&, std::int64_t, std::int64_t seed,
                                     const std::string&, const logging::LoggerArg&,
                                     const std::vector<std::int64_t>&,
                                     const std::vector<std::int64_t>&) -> std::optional<std::vector<std::int64_t>> {
    // The seed is recorded before the throw, so the failed attempt is seen as well. The retry uses
    // the next seed, which gives 4 and then 5.
    seeds.push_back(seed);
    // An error from outside the engine's own kinds, then a result.
    if (seeds.size() == 1) throw std::runtime_error("nested run broke");
    // Rows 0 to 499 contain both classes, and 500 rows stay below the target of 1000, so this
    // result ends the sampling.
    std::vector<std::int64_t> keep(500);
    for (std::int64_t i = 0; i < 500; ++i) keep[static_cast<size_t>(i)] = i;
    return keep;
  });
  const auto r = downsample_rows(context, f, 1000, true, std::nullopt, 4, "y", nullptr);
  // The recipe refers to the local seeds by reference, so it must be removed before this test
  // returns.
  set_imbalanced_sampling_recipe(nullptr);
  EXPECT_EQ(seeds, (std::vector<std::int64_t>{4, 5}));
  EXPECT_EQ(r.frame.nrows(), 500u);
  EXPECT_EQ(r.sampling_desc.as_dict().at(Value("sampling_type")), Value("smart sampling"));
}

// A result above twice the target starts another pass at the doubled
// target, with the seeds from the first again.
TEST_F(Downsample, ALargeResultStartsAnotherPassWithTheFirstSeed) {
  const Frame f = smart_sampled_rows();
  const auto context = system::RundriverRuntimeContext::make(std::string("."));
  std::vector<std::pair<std::int64_t, std::int64_t>> calls;
  set_imbalanced_sampling_recipe([&](const ContextPtr&, const Frame& X, std::int64_t, std::int64_t seed,
                                     const std::string&, const logging::LoggerArg&,
                                     const std::vector<std::int64_t>&,
                                     const std::vector<std::int64_t>&) -> std::optional<std::vector<std::int64_t>> {
    calls.emplace_back(static_cast<std::int64_t>(X.nrows()), seed);
    // The first result, 2500 rows, exceeds twice the target of 1000 and calls for another pass.
    // That pass starts from those 2500 rows with a target of 2000, and its 1500 rows are accepted.
    std::vector<std::int64_t> keep(calls.size() == 1 ? 2500 : 1500);
    for (std::size_t i = 0; i < keep.size(); ++i) keep[i] = static_cast<std::int64_t>(i);
    return keep;
  });
  const auto r = downsample_rows(context, f, 1000, true, std::nullopt, 4, "y", nullptr);
  set_imbalanced_sampling_recipe(nullptr);
  // Each pair is the number of rows the recipe was given and its seed. The second pass gets the
  // reduced frame and starts again from seed 4, not 5.
  EXPECT_EQ(calls, (std::vector<std::pair<std::int64_t, std::int64_t>>{{3000, 4}, {2500, 4}}));
  EXPECT_EQ(r.frame.nrows(), 1500u);
}

TEST_F(Downsample, LostClassIsRetriedThenTheFrameKept) {
  // Fifty rows of class 0, forty-nine of class 1 and a single row of class 2.
  std::vector<Scalar> y;
  for (int i = 0; i < 99; ++i) y.emplace_back(i % 2);
  y.emplace_back(2);  // a class of one row never survives the split
  const Frame f = frame(y);
  try {
    downsample_rows_internal(nullptr, f, 50, 3, std::nullopt, 1, "y", nullptr);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "After down-sampling, found only 2 of 3 classes.");
  }
  // The entry does not pass the lost class on as an error: when its attempts fail, it returns all
  // 100 rows, above the limit of 30, and reports that nothing was downsampled.
  const auto r = downsample_rows(nullptr, f, 30, true, std::nullopt, 1, "y", nullptr);
  EXPECT_EQ(r.frame.nrows(), 100u);
  EXPECT_EQ(r.sampling_desc, Value(ValueMap{{Value("downsampled"), Value(false)}}));
}

TEST_F(Downsample, TimeSeriesKeepsTheLatestRows) {
  std::vector<Scalar> t, y;
  for (int i = 0; i < 100; ++i) {
    t.emplace_back((i * 7) % 10 + 1);  // ten rows of each time 1..10, mixed order
    y.emplace_back(0.5);
  }
  const Frame f({{"t", Column::from_scalars(t)}, {"y", Column::from_scalars(y)}});
  // Rows of one time are kept or dropped together, so limits of 35 and 39 both give 30 rows and 40
  // gives 40. A minimum length can override the limit: 5.5 keeps 50 rows, and 20.0, longer than
  // the data, keeps 90, while 4.0 changes nothing.
  const struct {
    std::int64_t max_rows;
    std::optional<double> min_len;
    size_t kept;
  } cases[] = {{35, std::nullopt, 30}, {39, std::nullopt, 30}, {40, std::nullopt, 40},
               {35, 5.5, 50},          {35, 20.0, 90},         {35, 4.0, 30}};
  for (const auto& c : cases) {
    const auto r = downsample_time_series(nullptr, f, c.max_rows, "t", c.min_len, nullptr);
    EXPECT_EQ(r.frame.nrows(), c.kept) << c.max_rows;
    EXPECT_EQ(r.sampling_desc.as_dict().at(Value("sampled_size")), Value(static_cast<std::int64_t>(c.kept)));
  }
  const Frame small({{"t", Column::from_scalars({Scalar(5), Scalar(1), Scalar(4), Scalar(2), Scalar(3)})},
                     {"row", Column::from_scalars({Scalar(0), Scalar(1), Scalar(2), Scalar(3), Scalar(4)})}});
  // Rows 0 and 2 hold the times 5 and 4, the two latest.
  EXPECT_EQ(rows(downsample_time_series(nullptr, small, 2, "t", std::nullopt, nullptr).frame),
            (std::vector<int64_t>{0, 2}));
  const Frame same({{"t", Column::from_scalars(std::vector<Scalar>(5, Scalar(3)))}});
  // With a single time throughout there is no earlier time to cut away, and the call fails instead
  // of returning an empty frame.
  EXPECT_THROW(downsample_time_series(nullptr, same, 2, "t", 3.0, nullptr), AssertionError);
  // Through the entry with the recipe on.
  set("time_series_recipe", Value(true));
  const auto r =
      downsample_rows(nullptr, f, 35, false, std::nullopt, 1, "y", nullptr, true, std::string("t"));
  EXPECT_EQ(r.sampling_desc.as_dict().at(Value("sampling_type")), Value("time-series"));
}

}  // namespace
}  // namespace vennelcore::experiment
