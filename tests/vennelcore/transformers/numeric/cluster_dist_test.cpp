// Distances to k-means centres over a group of numeric columns.
#include "vennelcore/transformers/numeric/cluster_dist.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/gpu/fake_backend.h"
#include "vennelcore/init.h"
#include "vennelcore/learnkit/estimators/cpu_kmeans.h"
#include "vennelcore/learnkit/estimators/kmeans_cleanup.h"
#include "vennelcore/logging/logging_test_util.h"
#include "vennelcore/logging/settings.h"
#include "vennelcore/metrics/working.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/transformers/base/transformers_test_util.h"
#include "vennelcore/vexo/archive/save.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::transformers::testing {
namespace {

namespace cluster_dist_test {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
using learnkit::RowMatrix;
using Names = std::vector<std::string>;

// The document is parsed on the first call and kept in a function-local static, so later callers
// share one copy and the returned reference stays valid until the process ends.
const nlohmann::json& fixtures() {
  static const nlohmann::json doc = [] {
    std::ifstream in(VENNEL_TEST_DATA_DIR "/transformers/projections.json");
    return nlohmann::json::parse(in);
  }();
  return doc;
}

// Columns "a", "b", ... of a rows-of-values table (null is NaN).
Frame frame_of(const nlohmann::json& rows) {
  // The width comes from the first row, so the table needs at least one row; at(0) throws on an
  // empty one. Names count up from 'a', which gives letters for up to 26 columns.
  const size_t ncols = rows.at(0).size();
  std::vector<std::vector<double>> cols(ncols);
  for (const auto& r : rows)
    for (size_t j = 0; j < ncols; ++j) cols[j].push_back(r[j].is_null() ? kNaN : r[j].get<double>());
  std::vector<Column> out;
  Names names;
  for (size_t j = 0; j < ncols; ++j) {
    out.push_back(Column::from_vector(cols[j]));
    names.push_back(std::string(1, static_cast<char>('a' + j)));
  }
  return Frame(std::move(out), std::move(names));
}

// The cast makes float32 outputs readable as doubles. The values are copied into the result
// because the cast column is gone once the function returns.
std::vector<double> column_doubles(const Frame& f, size_t col) {
  const Column c = f.column(col).cast(framekit::SType::float64);
  return {c.span<double>().begin(), c.span<double>().end()};
}

// The seed is fixed at 42, so two transformers built with the same arguments and fitted on the
// same rows can be compared for exact equality, as several tests below do.
ClusterDistTransformer make_cluster_dist(std::vector<int> counts, Names cols, bool l2 = false,
                                         bool unique = false, Names drop = {}) {
  return ClusterDistTransformer({.clust_num = std::move(counts),
                                 .num_cols = std::move(cols),
                                 .unique_vals = unique,
                                 .l2_norm = l2,
                                 .random_state = 42,
                                 .output_features_to_drop = std::move(drop),
                                 .copy = false});
}

// Rows 0..n-1 of two columns in three tight groups.
Frame groups(int n) {
  std::vector<double> a, b;
  for (int i = 0; i < n; ++i) {
    // Row i belongs to group i % 3, near (0, 0), (10, -4) or (20, -8). Row 4, for example, is
    // (10.04, -3.92). The drift of 0.01 per row reaches 3.99 at 400 rows, still well under the gap
    // of 10 between groups, and it makes the rows distinct.
    a.push_back((i % 3) * 10.0 + 0.01 * i);
    b.push_back((i % 3) * -4.0 + 0.02 * (i % 5));
  }
  return Frame({Column::from_vector(a), Column::from_vector(b)}, {"a", "b"});
}

TEST_F(TransformersTest, ClusterDistancesEqualTheToolkitsOnTheFixtures) {
  // The working type is set to float64 for the whole test, because the tolerances of 1e-9 below
  // are finer than float32 can hold for values of this size.
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  for (const auto& c : fixtures()["clusters"]) {
    const Frame X = frame_of(c["X"]);
    SCOPED_TRACE(std::to_string(X.nrows()) + " rows, k " + c["k"].dump());
    ClusterDistTransformer t({.clust_num = {c["k"].get<int>()},
                              .num_cols = X.names(),
                              .l2_norm = c["l2_norm"].get<bool>(),
                              .random_state = c["seed"].get<int64_t>()});
    t.fit(X);
    const auto& want = c["centers"];
    const RowMatrix& got = t.kmeans(0).cluster_centers();
    // A fatal check, since the loop below indexes the expected centres by the fitted row number
    // and would run past them if the fit returned more.
    ASSERT_EQ(got.rows(), static_cast<Eigen::Index>(want.size()));
    for (Eigen::Index i = 0; i < got.rows(); ++i)
      for (Eigen::Index j = 0; j < got.cols(); ++j) EXPECT_NEAR(got(i, j), want[i][j].get<double>(), 1e-9);
    EXPECT_EQ(t.kmeans(0).counts(), c["counts"].get<std::vector<double>>());
    EXPECT_NEAR(t.kmeans(0).inertia(), c["inertia"].get<double>(), 1e-9);

    const Frame out = t.transform(frame_of(c["Z"]));
    ASSERT_EQ(out.ncols(), want.size());
    // An output's name is its model's key, a dot and the centre's index, so the first column ends
    // in ".0".
    EXPECT_EQ(out.names().front(), t.model_keys()[0] + ".0");
    for (size_t r = 0; r < out.nrows(); ++r)
      for (size_t k = 0; k < out.ncols(); ++k)
        EXPECT_NEAR(column_doubles(out, k)[r], c["distances"][r][k].get<double>(), 1e-9) << r << "," << k;
  }
}

TEST_F(TransformersTest, ClusterModelsAreKeyedByTheirConfiguredCountAndColumns) {
  // The repeated count 3 yields no second model, since both would have the same key. The key lists
  // the columns in the configured order, b before a, although the frame made by groups has a
  // first.
  ClusterDistTransformer t = make_cluster_dist({3, 7, 3}, {"b", "a"});
  EXPECT_EQ(t.model_keys(), (Names{"ClusterDist3:b:a", "ClusterDist7:b:a"}));
  EXPECT_EQ(t.step_names(), (Names{"impute", "consistency", "scale", "calc"}));
  EXPECT_EQ(t.algotype(), "cpu");
  EXPECT_EQ(t.kmeans(0).params().batch_size, 10000);
  EXPECT_EQ(t.kmeans(0).params().max_iter, 100);
  EXPECT_EQ(t.kmeans(0).params().tol, 0.001);
  const Frame out = t.fit_transform(groups(30));
  // The widths are taken from the fitted models instead of being written as 3 and 7, because a fit
  // may end with fewer centres than were asked for. The second model's columns start right after
  // those of the first.
  EXPECT_EQ(out.ncols(), t.features_names(0).size() + t.features_names(1).size());
  EXPECT_EQ(out.names()[0], "ClusterDist3:b:a.0");
  EXPECT_EQ(out.names()[t.features_names(0).size()], "ClusterDist7:b:a.0");
  EXPECT_EQ(t.output_feature_names(), out.names());
  const std::vector<std::string> desc = t.feature_desc();
  EXPECT_EQ(desc[0],
            "Distances to cluster center after segmenting columns ['b', 'a'] into 3 clusters. Distance to "
            "cluster #0 [internal:False]");
  EXPECT_EQ(desc.size(), out.ncols());

  ClusterDistTransformer l2 = make_cluster_dist({2}, {"a"}, true);
  // Row normalisation takes the place of the scaling step; the other three steps and their order
  // stay as above.
  EXPECT_EQ(l2.step_names(), (Names{"impute", "consistency", "l2norm", "calc"}));
  l2.fit_transform(groups(12));
  // The suffix is 16 characters long including its leading space, so the substring is exactly the
  // tail of the last description.
  EXPECT_EQ(l2.feature_desc().back().substr(l2.feature_desc().back().size() - 16), " [internal:True]");
  EXPECT_EQ(l2.pretty_name(), "Clustering");
}

TEST_F(TransformersTest, ClusterCountsAreCappedPerFitAndStayLoweredOnTheNext) {
  ClusterDistTransformer t = make_cluster_dist({10}, {"a", "b"});
  const Frame small = groups(6);
  const Frame out = t.fit_transform(small);
  // Six rows cannot support ten centres, so the fit lowers the count. The output width and the
  // estimator's own n_clusters must agree on the lowered number, while the key still says 10.
  EXPECT_LE(out.ncols(), 6u);
  EXPECT_EQ(t.model_keys(), Names{"ClusterDist10:a:b"});
  const int lowered = t.kmeans(0).params().n_clusters;
  EXPECT_EQ(lowered, static_cast<int>(out.ncols()));
  // A refit on enough rows starts from the count the last fit left; the key
  // keeps the configured one.
  t.fit(groups(400));
  EXPECT_LE(t.kmeans(0).params().n_clusters, lowered);
  EXPECT_EQ(t.model_keys(), Names{"ClusterDist10:a:b"});
  ClusterDistTransformer fresh = make_cluster_dist({10}, {"a", "b"});
  fresh.fit(groups(400));
  // The contrast to the refit above: a new transformer given the same 400 rows gets past 6
  // centres, so the low count of t comes from its earlier fit and not from the data.
  EXPECT_GT(fresh.kmeans(0).params().n_clusters, 6);

  // Distinct rows only: 100 rows of 3 value pairs (NaN equal to NaN) give at most 3 centres.
  std::vector<double> a, b;
  // The pairs cycle through (0, 5), (1, 5) and (NaN, 5).
  for (int i = 0; i < 100; ++i) {
    a.push_back(i % 3 == 2 ? kNaN : i % 3);
    b.push_back(5);
  }
  ClusterDistTransformer u = make_cluster_dist({5}, {"a", "b"}, false, true);
  u.fit(Frame({Column::from_vector(a), Column::from_vector(b)}, {"a", "b"}));
  EXPECT_LE(u.kmeans(0).params().n_clusters, 3);
}

TEST_F(TransformersTest, ClusterDistanceTransformSelectsByNameAndDropsPrunedOutputs) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const Frame X = groups(30);
  // An entry of the drop list is a number, an underscore and the output's name. The first entry
  // removes centre 1; the second matches no output here and has no effect.
  ClusterDistTransformer t =
      make_cluster_dist({3}, {"a", "b"}, false, false, {"7_ClusterDist3:a:b.1", "9_Other.0"});
  const Frame out = t.fit_transform(X);
  EXPECT_EQ(out.names(), (Names{"ClusterDist3:a:b.0", "ClusterDist3:a:b.2"}));
  // The two lists differ on purpose: the output names still cover all three centres, while the
  // descriptions follow the two columns that are left in the frame.
  EXPECT_EQ(t.output_feature_names().size(), 3u);
  EXPECT_EQ(t.feature_desc().size(), 2u);
  EXPECT_EQ(X.names(), (Names{"a", "b"}));

  // Other column order, an extra column, one row: the same values.
  const Frame swapped({X.column("b"), Column::from_vector(std::vector<double>(30, 1.0)), X.column("a")},
                      {"b", "z", "a"});
  // Columns are picked by name, so the swapped order and the extra z change nothing. Position 1 in
  // the comparison below is centre 2, since centre 1 was pruned.
  const Frame again = t.transform(swapped);
  const Frame one = t.transform(X.select({"a", "b"}).rows(framekit::Slice{.start = 4, .stop = 5}));
  EXPECT_EQ(column_doubles(again, 1), column_doubles(out, 1));
  EXPECT_EQ(one.nrows(), 1u);
  // Transforming row 4 alone must give exactly what it got among 30 rows: the scaling and the
  // centres come from the fit and not from the batch being transformed.
  EXPECT_EQ(column_doubles(one, 0)[0], column_doubles(out, 0)[4]);

  // The engine's precision.
  metrics::ScopedDtypeGlobal f32(framekit::DType::float32);
  // The output type follows the setting in force when transform runs. The model was fitted under
  // float64, and the inner scope is enough to turn both remaining columns into float32 without a
  // refit.
  EXPECT_EQ(t.transform(X).stypes(), (std::vector<framekit::SType>(2, framekit::SType::float32)));
}

TEST_F(TransformersTest, ClusterColumnsWithoutTrainingValuesLeaveOrBecomeOneZeroColumn) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  const Frame X = groups(30);
  const Frame with_empty({X.column("a"), Column::from_vector(std::vector<double>(30, kNaN))}, {"a", "e"});
  ClusterDistTransformer t = make_cluster_dist({3}, {"a", "e"});
  ClusterDistTransformer alone = make_cluster_dist({3}, {"a"});
  const Frame out = t.fit_transform(with_empty);
  // The column e holds only NaN and is left out during the fit, so the model on a and e must
  // match, to the last bit, one configured with a alone.
  EXPECT_EQ(column_doubles(out, 0), column_doubles(alone.fit_transform(X), 0));

  // Nothing left: one zero column, one centre, distance 0 everywhere.
  ClusterDistTransformer none = make_cluster_dist({3}, {"e"});
  const Frame zero = none.fit_transform(with_empty);
  EXPECT_EQ(zero.ncols(), 1u);
  for (double d : column_doubles(zero, 0)) EXPECT_EQ(d, 0);
}

TEST_F(TransformersTest, ClusterDistanceRefusesWhatItCannotCluster) {
  const Frame X = groups(10);
  try {
    // With no columns configured the key ends at its colon, and the message shows that key next to
    // two empty column lists.
    make_cluster_dist({3}, {}).fit(X);
    FAIL() << "no error";
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "No columns left in fit for ClusterDistTransformer: [] [] ['ClusterDist3:']");
  }
  // An empty list of counts leaves fit with nothing to do, so it succeeds; the refusal comes from
  // transform, which has no distances to return.
  ClusterDistTransformer no_models = make_cluster_dist({}, {"a"});
  EXPECT_NO_THROW(no_models.fit(X));
  EXPECT_THROW(no_models.transform(X), ValueError);
  EXPECT_THROW(make_cluster_dist({3}, {"a"}).transform(X), ValueError);  // not fitted
  // Three different refusals at fit follow: text values give a TypeError, a column missing from
  // the frame a KeyError, and a frame with the column but zero rows a ValueError.
  EXPECT_THROW(make_cluster_dist({3}, {"c"}).fit(Frame({texts({"x", "y"})}, {"c"})), TypeError);
  EXPECT_THROW(make_cluster_dist({3}, {"nope"}).fit(X), framekit::KeyError);
  EXPECT_THROW(
      make_cluster_dist({3}, {"a"}).fit(X.select({"a"}).rows(framekit::Slice{.start = 0, .stop = 0})),
      ValueError);
}

TEST(ClusterCleanUp, EmptyAndRepeatedCentresGoLowestKeepsTheCounts) {
  // One clean-up: the centres and counts put in, then the expected return value and the counts
  // left. The kept indices run from highest to lowest, whereas the remaining counts stay in
  // ascending index order.
  struct Case {
    const char* what;
    std::vector<std::vector<double>> centres;
    std::vector<double> counts;
    std::vector<int> keep;
    std::vector<double> counts_after;
  };
  // In the twins case, centre 3 folds into centre 1 and brings its count, 2 + 4 = 6, so the counts
  // become {1, 6, 3}. A gap of 1e-6 is enough to stay apart. In the chain the neighbours are 6e-7
  // apart and merge one after another, so all three end in centre 0, although its ends are 1.2e-6
  // apart.
  const Case cases[] = {
      {"distinct", {{0, 0}, {1, 0}, {2, 0}}, {3, 4, 5}, {2, 1, 0}, {3, 4, 5}},
      {"twins at 1 and 3", {{0, 0}, {1, 1}, {2, 0}, {1, 1}}, {1, 2, 3, 4}, {2, 1, 0}, {1, 6, 3}},
      {"triplets", {{5, 5}, {5, 5}, {5, 5}}, {1, 0, 2}, {0}, {3}},
      {"empty goes", {{0, 0}, {1, 0}}, {0, 4}, {1}, {4}},
      {"1e-6 apart stay", {{0, 0}, {1e-6, 0}}, {1, 1}, {1, 0}, {1, 1}},
      {"chain", {{0, 0}, {6e-7, 0}, {1.2e-6, 0}}, {1, 1, 1}, {0}, {3}},
      {"one centre", {{7, 7}}, {2}, {0}, {2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RowMatrix centres(static_cast<Eigen::Index>(c.centres.size()), 2);
    for (size_t i = 0; i < c.centres.size(); ++i)
      for (size_t j = 0; j < 2; ++j)
        centres(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = c.centres[i][j];
    learnkit::MiniBatchKMeans km({.n_clusters = static_cast<int>(c.centres.size())});
    // Centres and counts are set directly, without a fit, so each case controls exactly what the
    // clean-up sees. The call changes the estimator in place, and its counts, n_clusters and
    // centre rows must then agree in size.
    km.set_cluster_centers(centres);
    km.set_counts(c.counts);
    EXPECT_EQ(drop_empty_and_repeated_centres(km), c.keep);
    EXPECT_EQ(km.counts(), c.counts_after);
    EXPECT_EQ(km.params().n_clusters, static_cast<int>(c.counts_after.size()));
    EXPECT_EQ(km.cluster_centers().rows(), static_cast<Eigen::Index>(c.counts_after.size()));
  }
  learnkit::MiniBatchKMeans empty({.n_clusters = 2});
  empty.set_cluster_centers(RowMatrix::Zero(2, 1));
  empty.set_counts({0, 0});
  try {
    drop_empty_and_repeated_centres(empty);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "kmeans left with no clusters after cleanup");
  }
  // The cluster count has already been lowered to 0 when the assertion is thrown, so a caller that
  // catches it holds a changed estimator, not the one it passed in.
  EXPECT_EQ(empty.params().n_clusters, 0);

  RowMatrix row(1, 3);
  row << 1, 2, 3;
  // The comparison returns one flag per matrix row. A row of another width, 2 against 3 here, is
  // refused and not reported as different.
  EXPECT_EQ(learnkit::is_close(row.row(0), row), std::vector<bool>{true});
  EXPECT_THROW(learnkit::is_close(Eigen::RowVectorXd::Zero(2), row), AssertionError);
}

// A clean-up that leaves fewer centres says so in one debug line, also when
// it then fails for want of any centre.
TEST_F(TransformersTest, ClusterCleanUpReportsFewerCentres) {
  RowMatrix centres(4, 1);
  centres << 0, 1, 2, 1;
  const auto dir = logging::testing::fresh_dir("kmeans_cleanup");
  auto s = logging::testing::settings_in(dir);
  s.debug_print = true;
  logging::ScopedLoggingSettings scope(s);
  // The order of the two passes matters. The matrix starts with rows 1 and 3 both equal to 1, and
  // the second pass overwrites row 3 with 3 for good, so the pass with twins has to run first.
  for (const bool twins : {true, false}) {
    learnkit::MiniBatchKMeans km({.n_clusters = 4});
    if (!twins) centres(3, 0) = 3;
    km.set_cluster_centers(centres);
    km.set_counts({1, 1, 1, 1});
    const std::string said = logging::testing::capture_output(dir, [&] { drop_empty_and_repeated_centres(km); }).first;
    // The line must appear when twins merge, 4 centres becoming 3, and must be absent when all
    // four survive; comparing the search result with the flag checks both.
    EXPECT_EQ(said.find("Only found 3 actual centroids (instead of 4).") != std::string::npos, twins) << said;
  }
  // No centre left: the line comes before the check fails.
  learnkit::MiniBatchKMeans empty({.n_clusters = 2});
  empty.set_cluster_centers(RowMatrix::Zero(2, 1));
  empty.set_counts({0, 0});
  const std::string said = logging::testing::capture_output(dir, [&] {
                             EXPECT_THROW(drop_empty_and_repeated_centres(empty), AssertionError);
                           }).first;
  EXPECT_NE(said.find("Only found 0 actual centroids (instead of 2)."), std::string::npos) << said;
  // The k-means estimator's own fit says it too.
  RowMatrix x(6, 1);
  // Only two distinct values exist, so at most two of the four requested centres can differ and
  // the clean-up at the end of the fit reports 2 of 4.
  x << 0, 0, 0, 10, 10, 10;
  learnkit::CPUKMeans two({.n_clusters = 4, .random_state = 0});
  const std::string fitted = logging::testing::capture_output(dir, [&] { two.fit(learnkit::Data(x), {}); }).first;
  EXPECT_NE(fitted.find("Only found 2 actual centroids (instead of 4)."), std::string::npos) << fitted;
}

// With DEBUGQiro4GPU set (the empty value counts) and debug_print on, each
// model names its k-means before it fits, also the one whose fit then finds
// no column; with debug_print off nothing is said.
TEST_F(TransformersTest, ClusterDistanceFitSaysItsKMeansPerModel) {
  const Frame X = groups(20);
  ::setenv("DEBUGQiro4GPU", "", 1);
  // The environment variable is process-wide. It stays set for both passes, which leaves
  // debug_print as the one thing that differs, and it is removed after the loop so that later
  // tests do not see it.
  for (const bool debug : {true, false}) {
    const auto dir = logging::testing::fresh_dir("cluster_dist_debug");
    auto s = logging::testing::settings_in(dir);
    s.debug_print = debug;
    logging::ScopedLoggingSettings scope(s);
    const auto count = [](const std::string& said) {
      std::size_t lines = 0;
      // Each search resumes one character after the last hit, and npos ends the loop, so the
      // result is the number of occurrences in the captured text.
      for (auto at = said.find("Using CPU KMeans"); at != std::string::npos; at = said.find("Using CPU KMeans", at + 1))
        ++lines;
      return lines;
    };
    ClusterDistTransformer two = make_cluster_dist({2, 3}, {"a", "b"});
    EXPECT_EQ(count(logging::testing::capture_output(dir, [&] { two.fit(X); }).first), debug ? 2u : 0u);
    ClusterDistTransformer none = make_cluster_dist({2, 3}, {});
    const std::string said = logging::testing::capture_output(dir, [&] {
                               EXPECT_THROW(none.fit(X), AssertionError);
                             }).first;
    // Two models are configured, yet one line is expected: the first model announces its k-means,
    // then throws for want of columns, and the second is not reached.
    EXPECT_EQ(count(said), debug ? 1u : 0u) << said;
  }
  ::unsetenv("DEBUGQiro4GPU");
}

TEST_F(TransformersTest, ClusterDistanceComesFromTheCatalogueAndSurvivesTheStoredForm) {
  metrics::ScopedDtypeGlobal f64(framekit::DType::float64);
  core::ValueMap kw;
  kw.set(core::Value("clust_num"), core::Value(4));
  kw.set(core::Value("num_cols"), core::Value::list({"a", "b"}));
  // The cast gives a null pointer if the catalogue returned another type, so the assertion below
  // has to come before the first use of t.
  const auto t =
      std::dynamic_pointer_cast<ClusterDistTransformer>(make_transformer("ClusterDistTransformer", kw));
  ASSERT_NE(t, nullptr);
  EXPECT_FALSE(t->params().copy);
  EXPECT_EQ(t->flags().interpretability, 5);
  const Frame X = groups(40);
  const Frame out = t->fit_transform(X);
  const auto back = round_trip(t);
  const Frame again = back->transform(X);
  ASSERT_EQ(again.names(), out.names());
  // The distances must match exactly and not within a tolerance, so the stored form has to keep
  // the scaling values and the centres at full double precision.
  for (size_t k = 0; k < out.ncols(); ++k) EXPECT_EQ(column_doubles(again, k), column_doubles(out, k));
}

// Turns each written operation into one line of text, so that a whole export can be compared at
// once. An operation without inputs gives, for example, "NewColumn -> 0:float64".
Names op_lines(const vexo::VexoWriter& w) {
  Names out;
  for (const auto& op : w.ops()) {
    std::string line(op->name());
    for (const auto& c : op->iframe()) line += " " + c.name();
    line += " ->";
    for (const auto& c : op->oframe()) line += " " + c.name() + ":" + std::string(c.typestr());
    out.push_back(line);
  }
  return out;
}

TEST_F(TransformersTest, ClusterDistanceExportWritesEachModelsChainAndItsCentres) {
  const Frame X = groups(30);
  const Frame with_empty({X.column("a"), Column::from_vector(std::vector<double>(30, kNaN))}, {"a", "e"});
  ClusterDistTransformer t = make_cluster_dist({2, 3}, {"a", "e"}, false, false, {"1_ClusterDist2:a:e.1"});
  const Frame result = t.fit_transform(with_empty);
  vexo::VexoWriter writer;
  // The input columns stand in the opposite order to the training frame and have different types,
  // so the export has to find them by name and bring the types together itself.
  const vexo::VexoFrame in{vexo::VexoColumn("e", "float64"), vexo::VexoColumn("a", "float32")};
  const vexo::VexoFrame out = t.write_to_vexo(writer, in);
  EXPECT_EQ(out.names(), result.names());
  // The distance columns, "0", "1", ... when made, carry the outputs' names
  // once renamed.
  // float64 and float32 inputs: both become float64 before the fill (e
  // then leaves), so the scaled columns share one type.
  const Names chain = {"AsType a -> a:float64", "FillNa a -> a:float64", "Scale a -> a:float64"};
  Names want = chain;
  // Both distance columns of the first model are written although "1_ClusterDist2:a:e.1" prunes
  // the second. The pruning shows in the returned frame, whose names match those of transform.
  want.push_back("KMeans a -> ClusterDist2:a:e.0:float64 ClusterDist2:a:e.1:float64");
  want.insert(want.end(), chain.begin(), chain.end());
  want.push_back(
      "KMeans a -> ClusterDist3:a:e.0:float64 ClusterDist3:a:e.1:float64 ClusterDist3:a:e.2:float64");
  EXPECT_EQ(op_lines(writer), want);
  // Operations 0 to 2 are the first model's cast, fill and scaling, so index 3 is its k-means. The
  // value checked is centre 1 on its one remaining column.
  const auto& centroids = writer.ops()[3]->params().at(core::Value("centroids")).as_list();
  EXPECT_EQ(centroids[1].as_list()[0], core::Value(t.kmeans(0).cluster_centers()(1, 0)));
  EXPECT_EQ(writer.ops()[3]->params().at(core::Value("output")), core::Value("distances"));
  writer.add_frame(in, "input");
  writer.add_frame(out, "output");
  EXPECT_NO_THROW(vexo::save_pipeline_archive(writer, dir_ / "cluster.vexo"));
  EXPECT_TRUE(vexo::check_export(t, with_empty, t.transform(with_empty)));

  // Row normalisation, and a zero column when no column had values.
  ClusterDistTransformer l2 = make_cluster_dist({2}, {"a"}, true);
  l2.fit(X);
  vexo::VexoWriter w2;
  l2.write_to_vexo(w2, in);
  // With one input column there are no types to bring together, so the fill runs in float32 and
  // the cast to float64 comes after it, just before the normalisation.
  EXPECT_EQ(op_lines(w2), (Names{"FillNa a -> a:float32", "AsType a -> a:float64", "Normalize a -> a:float64",
                                 "KMeans a -> ClusterDist2:a.0:float64 ClusterDist2:a.1:float64"}));
  EXPECT_TRUE(vexo::check_export(l2, X, l2.transform(X)));
  ClusterDistTransformer none = make_cluster_dist({3}, {"e"});
  none.fit(with_empty);
  vexo::VexoWriter w3;
  none.write_to_vexo(w3, in);
  // The made column replaces the input e, which explains why the first operation has no inputs. It
  // still goes through scaling and a k-means, here with one centre and not the three configured.
  EXPECT_EQ(op_lines(w3), (Names{"NewColumn -> 0:float64", "Scale 0 -> 0:float64",
                                 "KMeans 0 -> ClusterDist3:e.0:float64"}));
  EXPECT_TRUE(vexo::check_export(none, with_empty, none.transform(with_empty)));
}

// A process started with the GPU k-means allowed and two GPUs: the class
// claims GPUs, and its models still cluster on the CPU, this build having no
// GPU k-means solver.
void start_with_gpus_and_cluster() {
  // The process id in the name keeps test processes that run at the same time from sharing a
  // directory.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("vz_cluster_gpu_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::filesystem::path fake = dir / "fake_gpus.json";
  {
    std::ofstream out(fake);
    out << "{\"gpus\": [{\"name\": \"T\", \"memory_total\": 17179869184, \"memory_used\": 0, "
           "\"capability\": [7, 0]}, {\"name\": \"T\", \"memory_total\": 17179869184, "
           "\"memory_used\": 0, \"capability\": [7, 0]}]}";
  }
  // The empty sink swallows the configuration's console messages, leaving less text on the child's
  // output around the line that the test matches.
  config::set_config_console_sink([](int, std::string_view) {});
  InitOptions o;
  o.environment = std::map<std::string, std::string>{{"TORVANE_DATA_DIRECTORY", dir.string() + "/"},
                                                     {"TORVANE_ENABLE_QIRO4GPU_KMEANS", "True"}};
  o.use_redis = false;
  o.working_dir = dir;
  o.gpu_backend = std::make_shared<gpu::FakeGpuBackend>(fake);
  vennelcore::init(o);
  ClusterDistTransformer t = make_cluster_dist({3}, {"a", "b"});
  const bool claims = t.flags().can_use_gpu;
  const size_t outputs = t.fit_transform(groups(30)).ncols();
  std::filesystem::remove_all(dir);
  // The result goes to standard error because that is the stream a death test matches. The
  // directory is removed first, since std::exit ends the process at the next line.
  std::fprintf(stderr, "claims %d, %s, %zu outputs\n", claims ? 1 : 0, t.algotype().c_str(), outputs);
  std::exit(0);
}

TEST(ClusterDistGpu, AGpuClaimFallsBackToTheCpuKMeans) {
  // The threadsafe style starts the test binary again for the child, so the initialisation with
  // fake GPUs runs in a fresh process and leaves this one untouched.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(start_with_gpus_and_cluster(), ::testing::ExitedWithCode(0), "claims 1, cpu, 3 outputs");
}

}  // namespace cluster_dist_test

}  // namespace
}  // namespace vennelcore::transformers::testing
