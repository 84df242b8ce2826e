// The stand-in backend's K-LIME models against scikit-learn's ElasticNet.
#include "interp_backend/klime.h"

#include <fstream>
#include <limits>
#include <numeric>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"

namespace interp_backend {
namespace {

using vennelcore::Value;

Value fixture() {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/elastic_net.json");
  std::stringstream ss;
  ss << in.rdbuf();
  return vennelcore::core::parse_py_json(ss.str());
}

TEST(KlimeElasticNet, MatchesScikitLearn) {
  const Value f = fixture();
  const auto& rows = f.get(Value("X")).as_list();
  DenseRows X{rows.size(), rows[0].size(), {}};
  for (const auto& r : rows) {
    for (const auto& v : r.as_list()) X.v.push_back(v.as_double());
  }
  std::vector<double> y;
  for (const auto& v : f.get(Value("y")).as_list()) y.push_back(v.as_double());
  std::vector<std::size_t> all(X.rows);
  std::iota(all.begin(), all.end(), 0);
  for (const auto& c : f.get(Value("cases")).as_list()) {
    const double alpha = c.get(Value("alpha")).as_double(), l1 = c.get(Value("l1_ratio")).as_double();
    const LinearFit fit = elastic_net(X, y, all, alpha, l1);
    const auto& coef = c.get(Value("coef")).as_list();
    for (std::size_t j = 0; j < coef.size(); ++j) {
      EXPECT_NEAR(fit.coef[j], coef[j].as_double(), 1e-6) << "alpha " << alpha << " l1_ratio " << l1 << " coef " << j;
    }
    EXPECT_NEAR(fit.intercept, c.get(Value("intercept")).as_double(), 1e-6) << "alpha " << alpha;
  }
}

TEST(KlimeElasticNet, GivenClustersGetAModelEach) {
  // y = 2x + 1 on the first cluster and -x on the second: exact fits.
  DenseRows X{6, 1, {0, 1, 2, 0, 1, 2}};
  KlimeRequest r;
  r.X = &X;
  r.y = {1, 3, 5, 0, -1, -2};
  r.lambda = 1e-12;
  r.given_clusters = std::vector<std::int32_t>{0, 0, 0, 1, 1, 1};
  r.given_names = {"a", "b"};
  const KlimeResult k = fit_klime(r);
  ASSERT_EQ(k.models.size(), 2u);
  EXPECT_NEAR(k.models[0].coef[0], 2.0, 1e-9);
  EXPECT_NEAR(k.models[0].intercept, 1.0, 1e-9);
  EXPECT_NEAR(k.models[1].coef[0], -1.0, 1e-9);
  EXPECT_NEAR(k.models[1].r2, 1.0, 1e-12);
  EXPECT_LT(k.global.r2, 0.9);
}

TEST(KlimeElasticNet, AWeightCountsAsRepeatedRowsAndZeroAsNone) {
  // Rows 0..4 with weights 2, 0, 1, 3, 1 fit as row 0 twice, row 2, row 3
  // three times and row 4, for the exact and the coordinate-descent forms.
  DenseRows X{5, 2, {0, 1, 1, 0, 2, 2, 3, 1, 4, 5}};
  const std::vector<double> y = {1, 7, 2, 5, 3};
  const std::vector<double> w = {2, 0, 1, 3, 1};
  DenseRows R{7, 2, {0, 1, 0, 1, 2, 2, 3, 1, 3, 1, 3, 1, 4, 5}};
  const std::vector<double> ry = {1, 1, 2, 5, 5, 5, 3};
  for (const double l1 : {0.0, 0.5}) {
    const LinearFit weighted = elastic_net(X, y, {0, 1, 2, 3, 4}, 1e-3, l1, &w);
    const LinearFit repeated = elastic_net(R, ry, {0, 1, 2, 3, 4, 5, 6}, 1e-3, l1);
    for (std::size_t j = 0; j < 2; ++j) EXPECT_NEAR(weighted.coef[j], repeated.coef[j], 1e-7) << "l1 " << l1;
    EXPECT_NEAR(weighted.intercept, repeated.intercept, 1e-7) << "l1 " << l1;
    EXPECT_NEAR(weighted.r2, repeated.r2, 1e-9) << "l1 " << l1;
  }
}

TEST(KlimeClusters, TwoRegimesGetTwoClusters) {
  // Two groups of 100 rows far apart in x, with opposite slopes and noise
  // as large as each group's trend: one line over both fits well (the
  // groups' means lie on it), each group's own line explains little of its
  // rows' spread, yet two lines fit all rows better than one.
  std::mt19937 rng(3);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  DenseRows X{200, 1, {}};
  KlimeRequest r;
  for (int i = 0; i < 200; ++i) {
    const double t = u(rng);
    X.v.push_back(i < 100 ? t : 10 + t);
    r.y.push_back((i < 100 ? 2 * t : 20 - 2 * t) + noise(rng));
  }
  r.X = &X;
  r.kmeans_cols = {0};
  r.min_cluster_rows = 100;  // at most two clusters
  const KlimeResult k = fit_klime(r);
  ASSERT_EQ(k.models.size(), 2u);
  for (int i = 0; i < 200; ++i) EXPECT_EQ(k.cluster[static_cast<std::size_t>(i)], k.cluster[i < 100 ? 0 : 100]) << i;
  EXPECT_NE(k.cluster[0], k.cluster[100]);
  EXPECT_LT(k.models[0].r2, k.global.r2);
  EXPECT_GT(k.global.r2, 0.9);
}

TEST(KlimeClusters, TheCountIsChosenOnHeldOutRows) {
  // Over the same rows every further cluster fits better; held out, only
  // clusters that follow a change of the model's trend pay.
  std::mt19937 rng(11);
  std::normal_distribution<double> noise(0.0, 0.3);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  struct Case {
    const char* shape;
    double (*f)(double);
    std::size_t fewest, most;
  };
  for (const Case c : {Case{.shape = "a line", .f = [](double x) { return 3 * x; }, .fewest = 1, .most = 1},
                       Case{.shape = "a bend", .f = [](double x) { return x < 5 ? 4 * x : 40 - 4 * x; }, .fewest = 2,
                            .most = 5}}) {
    DenseRows X{600, 2, {}};
    KlimeRequest r;
    for (int i = 0; i < 600; ++i) {
      const double x = 10 * u(rng);
      X.v.push_back(x);
      X.v.push_back(u(rng));
      r.y.push_back(c.f(x) + noise(rng));
    }
    r.X = &X;
    r.kmeans_cols = {0, 1};
    const KlimeResult k = fit_klime(r);
    EXPECT_GE(k.models.size(), c.fewest) << c.shape;
    EXPECT_LE(k.models.size(), c.most) << c.shape;
    EXPECT_EQ(k.centers.size(), k.models.size()) << c.shape;
  }
}

TEST(KlimeClusters, ValuesTooLargeToSquareAreRefusedByName) {
  // Squares of such values overflow: every cluster count's R² would be NaN
  // and none chosen.
  struct Case {
    double x;
    double y;
    const char* named;
  };
  for (const Case c : {Case{.x = 1e160, .y = 1, .named = "input column 1"},
                       Case{.x = -std::numeric_limits<double>::infinity(), .y = 1, .named = "input column 1"},
                       Case{.x = 1, .y = 2e155, .named = "the model's prediction"}}) {
    DenseRows X{40, 2, {}};
    KlimeRequest r;
    for (int i = 0; i < 40; ++i) {
      X.v.push_back(i);
      X.v.push_back(i == 7 ? c.x : i % 5);
      r.y.push_back(i == 9 ? c.y : i % 3);
    }
    r.X = &X;
    r.kmeans_cols = {0, 1};
    try {
      fit_klime(r);
      ADD_FAILURE() << c.named;
    } catch (const vennelcore::ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("K-LIME cannot fit ") + c.named), std::string::npos) << e.what();
    }
  }
  // Large values the fits can square are taken.
  DenseRows X{40, 1, {}};
  KlimeRequest r;
  for (int i = 0; i < 40; ++i) {
    X.v.push_back(i * 1e140);
    r.y.push_back(i);
  }
  r.X = &X;
  r.kmeans_cols = {0};
  EXPECT_GT(fit_klime(r).global.r2, 0.99);
}

TEST(KlimeClusters, ResponsesShareTheClustersAndComplementaryOnesAddUp) {
  // Three classes by x: each class's surrogate models the indicator of that
  // class on one set of clusters, so their predictions add up to 1 in every
  // row; the cluster count is the best for all classes pooled.
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  DenseRows X{300, 2, {}};
  std::vector<std::vector<double>> ys(3, std::vector<double>(300, 0.0));
  for (std::size_t i = 0; i < 300; ++i) {
    const double a = u(rng), b = u(rng);
    X.v.push_back(a);
    X.v.push_back(b);
    ys[a < 0.3 ? 0 : a < 0.7 ? 1 : 2][i] = 1.0;
  }
  KlimeRequest r;
  r.X = &X;
  r.kmeans_cols = {0, 1};
  const std::vector<KlimeResult> ks = fit_klime_responses(r, ys);
  ASSERT_EQ(ks.size(), 3u);
  EXPECT_GT(ks[0].models.size(), 1u);
  for (std::size_t i = 0; i < 300; ++i) {
    double total = 0;
    for (const auto& k : ks) {
      ASSERT_EQ(k.cluster[i], ks[0].cluster[i]);
      const LinearFit& m = k.models[static_cast<std::size_t>(k.cluster[i])];
      total += m.intercept + m.coef[0] * X.at(i, 0) + m.coef[1] * X.at(i, 1);
    }
    ASSERT_NEAR(total, 1.0, 1e-9) << "row " << i;
  }
  // The cluster counts tried on several threads choose and fit the same,
  // to the last bit, and every count is reported tried.
  std::vector<std::size_t> tried;
  r.nthreads = 4;
  r.counts_tried = [&](std::size_t done, std::size_t of) {
    tried.push_back(done);
    EXPECT_EQ(of, 6u);
  };
  const std::vector<KlimeResult> threaded = fit_klime_responses(r, ys);
  EXPECT_EQ(tried, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(threaded.size(), ks.size());
  for (std::size_t t = 0; t < ks.size(); ++t) {
    EXPECT_EQ(threaded[t].cluster, ks[t].cluster);
    EXPECT_EQ(threaded[t].centers, ks[t].centers);
    ASSERT_EQ(threaded[t].models.size(), ks[t].models.size());
    for (std::size_t c = 0; c < ks[t].models.size(); ++c) {
      EXPECT_EQ(threaded[t].models[c].coef, ks[t].models[c].coef);
      EXPECT_EQ(threaded[t].models[c].intercept, ks[t].models[c].intercept);
      EXPECT_EQ(threaded[t].models[c].r2, ks[t].models[c].r2);
    }
  }
}

}  // namespace
}  // namespace interp_backend
