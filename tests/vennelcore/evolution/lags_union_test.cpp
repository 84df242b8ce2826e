// The lag transformers in the feature union on a two-store fixture: fitted
// on training rows, then scored on rows whose target is known for some
// (transformed, added to the history) and missing for the others
// (transformed on the extended history). The features equal the pandas
// reference of tests/tools/make_lag_golden.py on both pool kinds and with
// one and four threads per transformer.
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
#include "vennelcore/transformers/lags/lags.h"
#include "vennelcore/transformers/lags/lags_interaction.h"

namespace vennelcore::evolution {
namespace {

using framekit::Column;
using framekit::Frame;
using transformers::LagsInteraction;
using transformers::LagsInteractionTransformer;
using transformers::LagsTransformer;

class LagsUnionTest : public test_support::EngineTest {
 protected:
  LagsUnionTest() : EngineTest("vz_lags_union_") {}

  static Frame read(const std::string& name) {
    Frame f = framekit::read_csv(std::string(VENNEL_TEST_DATA_DIR) + "/transformers/lags/" + name);
    if (f.has_column("date")) f.set_column("date", f.column("date").cast(framekit::SType::int64));
    return f;
  }

  static PipelineList genes(std::int64_t n_jobs) {
    auto lags = std::make_shared<LagsTransformer>(LagsTransformer::Params{
        .time_column = "date", .tgc = {"date", "store", "dept"}, .pred_gap = 0, .pred_periods = 3,
        .lag_sizes = {1, 2, 5}, .n_jobs = n_jobs, .target = "y"});
    auto inter = std::make_shared<LagsInteractionTransformer>(LagsInteractionTransformer::Params{
        .time_column = "date", .tgc = {"date", "store", "dept"}, .pred_gap = 0, .pred_periods = 3,
        .lag_interactions = {LagsInteraction(1, 2, "-"), LagsInteraction(1, 5, "/"), LagsInteraction(2, 5, "*")},
        .lag_feature = "y", .target = "y", .n_jobs = n_jobs});
    return {{.action = "3", .trans = lags, .key = "lags", .key2 = "lags"},
            {.action = "8", .trans = inter, .key = "inter", .key2 = "inter"}};
  }

  // The union's columns against the golden ones, in order, gene ids removed.
  static void expect_golden(const Frame& got, const Frame& want, const std::string& what) {
    ASSERT_EQ(got.ncols(), want.ncols()) << what << " " << fmt::format("{}", fmt::join(got.names(), " "));
    ASSERT_EQ(got.nrows(), want.nrows()) << what;
    for (std::size_t j = 0; j < got.ncols(); ++j) {
      const std::string& name = got.names()[j];
      EXPECT_EQ(name.substr(name.find('_') + 1), want.names()[j]) << what;
      const Column g = got.column(j).cast(framekit::SType::float64), w = want.column(j).cast(framekit::SType::float64);
      for (std::size_t i = 0; i < got.nrows(); ++i) {
        const double a = g.get(i).as_double(), b = w.get(i).as_double();
        EXPECT_NEAR(a, b, 1e-9 * std::max(1.0, std::abs(b))) << what << " " << want.names()[j] << " row " << i;
      }
    }
  }
};

TEST_F(LagsUnionTest, KnownRowsExtendTheHistoryAsTheReferenceDoes) {
  const Frame train = read("train.csv"), test = read("test.csv");
  const Frame golden_train = read("golden_train.csv"), golden_test = read("golden_test.csv");
  const Frame X = train.select({"date", "store", "dept"}), Xt = test.select({"date", "store", "dept"});
  for (const int in_process : {1, 0}) {
    for (const std::int64_t n_jobs : {1, 4}) {
      const std::string what = fmt::format("in process {}, n_jobs {}", in_process, n_jobs);
      set("use_dummy_pool_final_munging", Value(in_process == 1));
      MyFeatureUnion u(genes(n_jobs), "y");
      expect_golden(u.fit_transform(X, train.column("y"), {}), golden_train, what + ", training rows");
      expect_golden(u.transform(Xt, test.column("y"), {}), golden_test, what + ", scored rows");
    }
  }
}

// Lag dropout on training rows draws from the process generator: a fitted
// union's transform in the caller's thread seeds each gene as its task is
// seeded, so it masks the very values the tasks mask.
TEST_F(LagsUnionTest, DropoutOfATransformInTheCallersThreadIsTheTasks) {
  const Frame train = read("train.csv");
  const Frame X = train.select({"date", "store", "dept"});
  Frame out[2];
  for (const bool dropout : {false, true}) {
    SCOPED_TRACE(dropout ? "dropout" : "no dropout");
    set("use_dummy_pool_final_munging", Value(true));
    auto lags = std::make_shared<LagsTransformer>(LagsTransformer::Params{
        .time_column = "date", .tgc = {"date", "store", "dept"}, .pred_gap = 0, .pred_periods = 3,
        .lag_sizes = {1, 2, 5}, .dropout = dropout, .mfr = false, .n_jobs = 1, .target = "y"});
    MyFeatureUnion u({{.action = "3", .trans = lags, .key = "lags", .key2 = "lags"}}, "y");
    u.fit_transform(X, train.column("y"), {});
    u.set_transform_here(false);
    const Frame pooled = u.transform(X, std::nullopt, {});
    u.set_transform_here(true);
    out[dropout] = u.transform(X, std::nullopt, {});
    EXPECT_EQ(u.last_run().here, 1);
    EXPECT_EQ(out[dropout].to_list(), pooled.to_list());
  }
  EXPECT_NE(out[true].to_list(), out[false].to_list());
}

}  // namespace
}  // namespace vennelcore::evolution
