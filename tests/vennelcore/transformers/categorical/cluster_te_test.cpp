#include "vennelcore/transformers/categorical/cluster_te.h"

#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;
using core::ValueMap;

// Two well separated groups of rows over columns b and a (a missing value
// in each), `n` rows in all, and a target that follows the group.
struct Blobs {
  Frame X;
  Column y;
};
Blobs blobs(int n) {
  std::vector<double> a, b;
  std::vector<int64_t> y;
  for (int i = 0; i < n; ++i) {
    const bool high = i % 2 == 1;
    a.push_back((high ? 10.0 : 0.0) + 0.01 * i);
    b.push_back((high ? -5.0 : 5.0) - 0.02 * i);
    y.push_back(high ? (i % 5 != 1) : (i % 7 == 0));
  }
  a[2] = NAN;
  b[3] = NAN;
  return {
      Frame{{"b", Column::from_vector(b)}, {"a", Column::from_vector(a)}, {"other", Column::from_vector(y)}},
      Column::from_vector(y)};
}

std::shared_ptr<ClusterIdTransformer> cluster_id(ValueMap kwargs) {
  return std::dynamic_pointer_cast<ClusterIdTransformer>(make_transformer("ClusterIdTransformer", kwargs));
}
std::shared_ptr<ClusterTETransformer> cluster_te(ValueMap kwargs) {
  return std::dynamic_pointer_cast<ClusterTETransformer>(make_transformer("ClusterTETransformer", kwargs));
}

TEST_F(TransformersTest, ClusterIdNamesSortedColumnsPerCount) {
  auto one = cluster_id({{Value("clust_num"), Value(10)}, {Value("num_cols"), Value::list({"b", "a"})}});
  ASSERT_TRUE(one);
  EXPECT_EQ(one->input_feature_names(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(one->model_names(), (std::vector<std::string>{"ClusterID10:a:b"}));
  EXPECT_EQ(one->step_names(), (std::vector<std::string>{"impute", "consistency", "scale", "calc"}));
  EXPECT_EQ(one->algotype(), "cpu");
  EXPECT_EQ(one->kmeans(0).params().batch_size, 10000);
  // Before a fit there is nothing to predict with.
  EXPECT_THROW(one->transform(blobs(20).X), ValueError);

  auto two = cluster_id({{Value("clust_num"), Value::list({Value(5), Value(20)})},
                         {Value("num_cols"), Value::list({"b", "a"})},
                         {Value("l2_norm"), Value(true)}});
  EXPECT_EQ(two->model_names(), (std::vector<std::string>{"ClusterID5:a:b", "ClusterID20:a:b"}));
  EXPECT_EQ(two->step_names()[2], "l2norm");
  two->fit(blobs(30).X);
  EXPECT_EQ(two->output_feature_names(), two->model_names());
  EXPECT_EQ(two->feature_desc()[1],
            "Centroid assignment after segmenting columns ['a', 'b'] into 20 clusters");

  auto none = cluster_id({{Value("clust_num"), Value(10)}, {Value("num_cols"), Value::list({})}});
  EXPECT_EQ(none->model_names(), (std::vector<std::string>{"ClusterID10:"}));
  try {
    none->fit(blobs(20).X);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "No columns left in fit for ClusterIdTransformer: [] []");
  }
  EXPECT_THROW(none->transform(blobs(20).X), AssertionError);
  EXPECT_THROW(cluster_id({{Value("clust_num"), Value("ten")}, {Value("num_cols"), Value::list({"a"})}}),
               TypeError);
}

TEST_F(TransformersTest, ClusterIdFitsOnAtMostOneCentrePerRow) {
  ScopedPrecision f64(framekit::DType::float64);
  const Frame three{{"a", reals({1, 2, 30})}, {"b", reals({0, 5, 1})}};
  auto tr = cluster_id({{Value("clust_num"), Value::list({Value(2), Value(5), Value(10)})},
                        {Value("num_cols"), Value::list({"a", "b"})}});
  const Frame out = tr->fit_transform(three);
  EXPECT_EQ(tr->kmeans(0).params().n_clusters, 2);
  EXPECT_EQ(tr->kmeans(1).params().n_clusters, 3);
  EXPECT_EQ(tr->kmeans(2).params().n_clusters, 3);
  // The configured counts and names stay.
  EXPECT_EQ(tr->params().clust_num, (std::vector<int>{2, 5, 10}));
  EXPECT_EQ(out.names(), tr->model_names());
  EXPECT_EQ(out.column(0).stype(), framekit::SType::int32);
  // With a centre per row, every row is its own cluster.
  const std::vector<Scalar> own = values(out, "ClusterID10:a:b");
  EXPECT_NE(own[0], own[1]);
  EXPECT_NE(own[1], own[2]);
  EXPECT_NE(own[0], own[2]);
  // A refit on more rows keeps the lowered counts.
  (void)tr->fit(blobs(40).X.select(std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(tr->kmeans(1).params().n_clusters, 3);
  EXPECT_EQ(tr->kmeans(2).params().n_clusters, 3);

  // Distinct rows only: three value combinations (NaN equal to NaN) allow three
  // centres, and every row still gets its id.
  const Frame dup{{"a", reals({1, 1, 9, NAN, 9, 1, NAN, 9, 1, 9})},
                  {"b", reals({2, 2, 0, 4, 0, 2, 4, 0, 2, 0})}};
  auto uniq = cluster_id({{Value("clust_num"), Value(5)},
                          {Value("num_cols"), Value::list({"a", "b"})},
                          {Value("unique_vals"), Value(true)}});
  const Frame ids = uniq->fit_transform(dup);
  EXPECT_EQ(uniq->kmeans(0).params().n_clusters, 3);
  ASSERT_EQ(ids.nrows(), 10u);
  const std::vector<Scalar> v = values(ids, "ClusterID5:a:b");
  EXPECT_EQ(v[0], v[1]);
  EXPECT_EQ(v[2], v[4]);
  EXPECT_EQ(v[3], v[6]);
  EXPECT_NE(v[0], v[2]);

  // A one-row frame gets its one id; a dropped output written with the gene
  // id leaves the result, the bare name does not.
  EXPECT_EQ(uniq->transform(Frame{{"a", reals({9})}, {"b", reals({0})}}).column(0).get(0), v[2]);
  auto dropped = cluster_id({{Value("clust_num"), Value(2)},
                             {Value("num_cols"), Value::list({"a", "b"})},
                             {Value("output_features_to_drop"), Value::list({"3_ClusterID2:a:b"})}});
  EXPECT_EQ(dropped->fit_transform(three).ncols(), 0u);
  auto kept = cluster_id({{Value("clust_num"), Value(2)},
                          {Value("num_cols"), Value::list({"a", "b"})},
                          {Value("output_features_to_drop"), Value::list({"ClusterID2:a:b"})}});
  EXPECT_EQ(kept->fit_transform(three).ncols(), 1u);
}

TEST_F(TransformersTest, ClusterIdFitSaysItsSolverPerModelAndKeepsItsStateOnAFailure) {
  auto tr = cluster_id({{Value("clust_num"), Value::list({Value(2), Value(3)})},
                        {Value("num_cols"), Value::list({"a", "b"})}});
  const Frame X = blobs(20).X;
  // DEBUGQiro4GPU set (empty counts): one line per model with debug_print on, none with it off.
  ::setenv("DEBUGQiro4GPU", "", 1);
  for (const bool debug : {true, false}) {
    const auto dir = logging::testing::fresh_dir("cluster_id_debug");
    auto s = logging::testing::settings_in(dir);
    s.debug_print = debug;
    logging::ScopedLoggingSettings scope(s);
    const std::string said = logging::testing::capture_output(dir, [&] { tr->fit(X); }).first;
    std::size_t lines = 0;
    for (std::size_t at = said.find("Using CPU KMeans"); at != std::string::npos;
         at = said.find("Using CPU KMeans", at + 1))
      ++lines;
    EXPECT_EQ(lines, debug ? 2u : 0u) << said;
  }
  ::unsetenv("DEBUGQiro4GPU");
  // A frame without rows cannot be clustered: the error reaches the caller,
  // and the earlier fit still stands whole.
  const Frame before = tr->transform(X);
  EXPECT_THROW(tr->fit(X.rows(framekit::Slice{0, 0})), ValueError);
  EXPECT_EQ(tr->output_feature_names(), tr->model_names());
  EXPECT_TRUE(tr->transform(X).equals(before));
}

// Repeated rows are told apart on the values as given, before the cast to
// the engine's precision: two rows that differ only beyond float32 both
// count, so three rows allow three centres, and the clean-up after the fit
// finds the two that coincide in float32.
TEST_F(TransformersTest, ClusterIdFindsRepeatedRowsBeforeTheCast) {
  ScopedPrecision f32(framekit::DType::float32);
  const Frame near{{"a", reals({1.0, 1.0 + 1e-12, 5.0})}, {"b", reals({2.0, 2.0, 0.0})}};
  auto tr = cluster_id({{Value("clust_num"), Value(3)},
                        {Value("num_cols"), Value::list({"a", "b"})},
                        {Value("unique_vals"), Value(true)}});
  const auto dir = logging::testing::fresh_dir("cluster_id_unique");
  auto s = logging::testing::settings_in(dir);
  s.debug_print = true;
  logging::ScopedLoggingSettings scope(s);
  const std::string said = logging::testing::capture_output(dir, [&] { tr->fit(near); }).first;
  EXPECT_NE(said.find("Only found 2 actual centroids (instead of 3)."), std::string::npos) << said;
  EXPECT_EQ(tr->kmeans(0).params().n_clusters, 2);
}

// Ten clusters over b and a, a one-column target.
TEST_F(TransformersTest, ClusterTargetEncodingNamesAndDescribesItsFeature) {
  ScopedPrecision f64(framekit::DType::float64);
  const Blobs d = blobs(40);
  auto tr = cluster_te({{Value("num_cols"), Value::list({"b", "a"})}, {Value("clust_num"), Value(10)}});
  ASSERT_TRUE(tr);
  EXPECT_EQ(tr->input_feature_names(), (std::vector<std::string>{"b", "a"}));
  EXPECT_THROW(tr->transform(d.X), ValueError);
  const Frame out = tr->fit_transform(d.X, d.y);
  EXPECT_EQ(out.names(), (std::vector<std::string>{"ClusterTE:ClusterID10:a:b.0"}));
  ASSERT_EQ(out.nrows(), 40u);
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float64);
  EXPECT_EQ(tr->feature_desc(),
            (std::vector<std::string>{
                "Out-of-fold mean of the response grouped by: ['ClusterID10:a:b'] using 5 folds "
                "[internal:(10, 20, None)] (Clustered into 10 clusters) "
                "[internal:(10, False, 10, 20, None)]"}));
  for (size_t i = 0; i < out.nrows(); ++i) {
    const double v = out.column(0).get(i).as_double();
    EXPECT_TRUE(v >= 0 && v <= 1) << i;
  }
  // New rows are looked up; the stored form encodes alike; a target is ignored.
  const Frame again = tr->transform(d.X, d.y);
  EXPECT_EQ(again.names(), out.names());
  EXPECT_EQ(values(round_trip(tr)->transform(d.X), out.names()[0]), values(again, out.names()[0]));
  EXPECT_EQ(tr->transform(d.X.head(1)).nrows(), 1u);

  // A refit replaces both inner objects.
  const auto first = tr->te_coder();
  tr->fit_transform(blobs(30).X, blobs(30).y);
  EXPECT_NE(tr->te_coder(), first);
}

TEST_F(TransformersTest, ClusterTargetEncodingSettingsAndErrors) {
  metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
  const Blobs d = blobs(20);
  // More clusters than rows: the fit uses fewer, the description names 50.
  auto many = cluster_te({{Value("num_cols"), Value::list({"a", "b"})},
                          {Value("clust_num"), Value(50)},
                          {Value("l2_norm"), Value(true)},
                          {Value("num_folds"), Value(2)}});
  const Frame out = many->fit_transform(d.X, d.y);
  EXPECT_EQ(out.column(0).stype(), framekit::SType::float32);
  EXPECT_LE(many->cluster_id().kmeans(0).params().n_clusters, 20);
  // l2_norm is recorded, not handed on: the clusterer standardises.
  EXPECT_EQ(many->cluster_id().step_names()[2], "scale");
  // Neither l2_norm nor random_state changes the clusters.
  auto plain = cluster_te({{Value("num_cols"), Value::list({"a", "b"})},
                           {Value("clust_num"), Value(3)},
                           {Value("num_folds"), Value(2)}});
  auto varied = cluster_te({{Value("num_cols"), Value::list({"a", "b"})},
                            {Value("clust_num"), Value(3)},
                            {Value("l2_norm"), Value(true)},
                            {Value("random_state"), Value(7)},
                            {Value("num_folds"), Value(2)}});
  plain->fit_transform(d.X, d.y);
  varied->fit_transform(d.X, d.y);
  // The tables hold full-data encodings, so the fold seed does not reach them.
  EXPECT_TRUE(varied->transform(d.X).equals(plain->transform(d.X)));
  EXPECT_TRUE(
      many->feature_desc()[0].ends_with(" (Clustered into 50 clusters) [internal:(50, True, 10, 20, None)]"))
      << many->feature_desc()[0];

  auto dropping =
      cluster_te({{Value("num_cols"), Value::list({"a", "b"})},
                  {Value("clust_num"), Value(3)},
                  {Value("output_features_to_drop"), Value::list({"7_ClusterTE:ClusterID3:a:b.0"})}});
  EXPECT_EQ(dropping->fit_transform(d.X, d.y).ncols(), 0u);
  EXPECT_EQ(dropping->transform(d.X).ncols(), 0u);
  EXPECT_EQ(dropping->output_feature_names(), (std::vector<std::string>{"ClusterTE:ClusterID3:a:b.0"}));
  EXPECT_TRUE(dropping->feature_desc().empty());

  auto empty = cluster_te({{Value("num_cols"), Value::list({})}, {Value("clust_num"), Value(3)}});
  try {
    empty->fit_transform(d.X, d.y);
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(
        e.what(),
        "No features left in X_self provided to clusterID fit_transform: X: ['b', 'a', 'other'] num_cols: []");
  }
  EXPECT_EQ(empty->convert_feature_names({"CVTE:x:y.1", "plain"}),
            (std::vector<std::string>{"ClusterTE:x:y.1", "ClusterTE"}));
}

}  // namespace
}  // namespace vennelcore::transformers::testing
