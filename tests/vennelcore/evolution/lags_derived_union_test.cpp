// The lag aggregates and the moving averages of lags in the feature union,
// on the two-store fixture of tests/tools/make_lag_golden.py: fitted on the
// training rows, then scored on rows whose target is known for some (added
// to the history) and missing for the others. Their features are the row
// arithmetic of the reference's lag columns (sizes 1, 2, 5), on both pool
// kinds and with one and four threads per transformer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/frame/frame.h"
#include "test_paths.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/transformers/lags/ewma_lags.h"
#include "vennelcore/transformers/lags/lags_aggregates.h"

namespace vennelcore::evolution {
namespace {

using framekit::Frame;
namespace tr = transformers;

// The order is part of the check: the transformer gets this list and expect_features builds its
// expected columns from it, and the two are compared by position.
const std::vector<std::string> kAll = {"min", "max", "mean", "std", "skew", "kurtosis", "median", "sum"};

class LagsDerivedUnionTest : public test_support::EngineTest {
 protected:
  LagsDerivedUnionTest() : EngineTest("vz_lags_derived_union_") {}

  static Frame read(const std::string& name) {
    Frame f = framekit::read_csv(std::string(VENNEL_TEST_DATA_DIR) + "/transformers/lags/" + name);
    // The check lets the same reader take golden files, which hold feature columns and no date.
    if (f.has_column("date")) f.set_column("date", f.column("date").cast(framekit::SType::int64));
    return f;
  }

  // Both transformers get the same n_jobs and lag sizes. The list order fixes the order of the
  // union's columns, which expect_features relies on: aggregates first, then the moving averages.
  static PipelineList genes(std::int64_t n_jobs) {
    auto agg = std::make_shared<tr::LagsAggregatesTransformer>(
        tr::LagsAggregatesParams{.time_column = "date", .tgc = {"date", "store", "dept"}, .pred_gap = 0,
                                 .pred_periods = 3, .lag_sizes = {1, 2, 5}, .lag_feature = "y", .aggregates = kAll,
                                 .target = "y", .n_jobs = n_jobs});
    auto ewma = std::make_shared<tr::EwmaLagsTransformer>(
        tr::EwmaLagsParams{.time_column = "date", .tgc = {"date", "store", "dept"}, .pred_gap = 0, .pred_periods = 3,
                           .lag_sizes = {1, 2, 5}, .alpha = 0.5, .n_jobs = n_jobs, .target = "y"});
    return {{.action = "4", .trans = agg, .key = "agg", .key2 = "agg"},
            {.action = "9", .trans = ewma, .key = "ewma", .key2 = "ewma"}};
  }

  // The reference's three lag columns as a lag matrix.
  static tr::LagRows golden_lags(const Frame& golden) {
    // Takes the first three golden columns by position, as lags 1, 2 and 5; further columns are
    // ignored.
    tr::LagRows m(static_cast<Eigen::Index>(golden.nrows()), 3);
    for (Eigen::Index j = 0; j < 3; ++j) {
      const auto c = golden.column(static_cast<std::size_t>(j)).cast(framekit::SType::float64);
      for (Eigen::Index i = 0; i < m.rows(); ++i) m(i, j) = c.get(static_cast<std::size_t>(i)).as_double();
    }
    return m;
  }

  static void expect_features(const Frame& got, const Frame& golden, const std::string& what) {
    const tr::LagRows lags = golden_lags(golden);
    // One inner vector per feature column with one value per row, so the lookup below is
    // want[column][row].
    std::vector<std::vector<double>> want;
    for (const std::string& a : kAll) want.push_back(tr::find_lag_aggregate(a)->reduce(lags));
    // The averages are computed from a filled copy of the lags, whereas the aggregates above take
    // the lags as read.
    const tr::LagRows filled = tr::fill_missing_lags(lags, -1);
    const std::vector<std::int64_t> sizes = {1, 2, 5};
    // Three difference orders give three more columns, so eight aggregates and three averages make
    // 11. The 0.5 must equal the alpha set in genes.
    for (int o = 0; o < 3; ++o) want.push_back(tr::ewma_of_differences(filled, tr::ewma_weights(sizes, 0.5), o));
    // A mismatch ends the helper here, before want[j][i] could be read out of range. It ends the
    // helper alone, so the calling test goes on to its next comparison.
    ASSERT_EQ(got.ncols(), want.size()) << what << " " << fmt::format("{}", fmt::join(got.names(), " "));
    ASSERT_EQ(got.nrows(), golden.nrows()) << what;
    for (std::size_t j = 0; j < got.ncols(); ++j) {
      const auto c = got.column(j).cast(framekit::SType::float64);
      // The tolerance is relative above 1 and absolute below: an expected 250 allows 2.5e-7, an
      // expected 0.01 allows 1e-9.
      for (std::size_t i = 0; i < got.nrows(); ++i)
        EXPECT_NEAR(c.get(i).as_double(), want[j][i], 1e-9 * std::max(1.0, std::abs(want[j][i])))
            << what << " " << got.names()[j] << " row " << i;
    }
  }
};

TEST_F(LagsDerivedUnionTest, KnownRowsExtendTheHistoryOfTheInnerLags) {
  const Frame train = read("train.csv"), test = read("test.csv");
  const Frame golden_train = read("golden_train.csv"), golden_test = read("golden_test.csv");
  const Frame X = train.select({"date", "store", "dept"}), Xt = test.select({"date", "store", "dept"});
  for (const int in_process : {1, 0}) {
    for (const std::int64_t n_jobs : {1, 4}) {
      const std::string what = fmt::format("in process {}, n_jobs {}", in_process, n_jobs);
      set("use_dummy_pool_final_munging", Value(in_process == 1));
      // Each setting gets a new union with new transformers, because transform adds the known rows
      // to the history and a reused one would start from the rows of the run before. The fit must
      // come first, as the scored rows take their lags from its history.
      MyFeatureUnion u(genes(n_jobs), "y");
      expect_features(u.fit_transform(X, train.column("y"), {}), golden_train, what + ", training rows");
      expect_features(u.transform(Xt, test.column("y"), {}), golden_test, what + ", scored rows");
    }
  }
}

}  // namespace
}  // namespace vennelcore::evolution
