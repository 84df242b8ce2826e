// The stand-in backend's K-LIME models against scikit-learn's ElasticNet.
#include "interp_backend/klime.h"

#include <fstream>
#include <numeric>
#include <sstream>

#include <gtest/gtest.h>

#include "test_paths.h"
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

}  // namespace
}  // namespace interp_backend
