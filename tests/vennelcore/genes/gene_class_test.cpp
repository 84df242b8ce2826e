// Class operations of a gene kind: count weights, the column-count draws and
// the default parameters.
#include "vennelcore/genes/gene_class.h"

#include <gtest/gtest.h>

#include <set>

#include "genes_test_util.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::genes::testing {
namespace {

using GeneClassTest = GenesTest;

// The weights fall from 0.9 to 0.1 and are divided by their sum. For k = 3 they are 0.9, 0.5 and
// 0.1 over 1.5, which gives 0.6, 1/3 and 1/15. Zero candidates give an empty list.
TEST_F(GeneClassTest, CountWeights) {
  struct Case {
    std::size_t k;
    std::vector<double> expected;
  };
  const Case cases[] = {
      {0, {}},
      {1, {1.0}},
      {2, {0.5, 0.5}},
      {3, {0.6, 1.0 / 3, 1.0 / 15}},
      {4, {0.45, 0.45, 0.05, 0.05}},
      {5, {0.36, 0.36, 0.2, 0.04, 0.04}},
      {7, {0.9 / 3.5, 0.9 / 3.5, 0.7 / 3.5, 0.5 / 3.5, 0.3 / 3.5, 0.1 / 3.5, 0.1 / 3.5}},
  };
  for (const Case& c : cases) {
    const std::vector<double> p = GeneClass::get_probs(c.k);
    ASSERT_EQ(p.size(), c.expected.size()) << c.k;
    // The tolerance absorbs rounding in the divisions.
    for (std::size_t i = 0; i < p.size(); ++i) EXPECT_NEAR(p[i], c.expected[i], 1e-12) << c.k << " " << i;
  }
}

// Collects the distinct counts of 400 draws from one seeded generator. The rarest of seven
// candidates has a weight of 1/35, so about eleven hits are expected, and the fixed seed makes the
// outcome repeatable.
std::set<std::int64_t> counts(const GeneClass& cls, std::int64_t n, std::optional<std::int64_t> min_rng = {},
                              std::optional<std::int64_t> max_rng = {},
                              std::optional<std::int64_t> interpretability = {}) {
  core::RandomState rnd(3);
  std::set<std::int64_t> seen;
  for (int i = 0; i < 400; ++i)
    seen.insert(cls.sample_from_feature_num_distr(rnd, n, min_rng, max_rng, std::nullopt, std::nullopt,
                                                  interpretability));
  return seen;
}

TEST_F(GeneClassTest, BaseColumnCountDraw) {
  const GeneClass& base = base_gene_class();
  EXPECT_EQ(counts(base, 50), (std::set<std::int64_t>{1, 2, 3, 4, 5, 6, 7}));
  // The number of available columns is an exclusive limit: two columns allow only 1, three allow 1
  // and 2.
  EXPECT_EQ(counts(base, 2), (std::set<std::int64_t>{1}));
  EXPECT_EQ(counts(base, 3), (std::set<std::int64_t>{1, 2}));
  // An interpretability of 10 narrows the draw to a single column.
  EXPECT_EQ(counts(base, 50, std::nullopt, std::nullopt, 10), (std::set<std::int64_t>{1}));
  // The kind's own minimum of 2 wins over both the interpretability and the single column on
  // offer.
  EXPECT_EQ(counts(kind("TruncSvdNumGene"), 1, std::nullopt, std::nullopt, 10), (std::set<std::int64_t>{2}));
  // When the minimum exceeds the maximum, the maximum wins.
  EXPECT_EQ(counts(base, 50, 5, 3), (std::set<std::int64_t>{3}));
  EXPECT_EQ(counts(kind("BulkInteractionsGene"), 9), (std::set<std::int64_t>{2}));

  // One weighted draw per call, also with a single candidate.
  core::RandomState rnd(5), twin(5);
  base.sample_from_feature_num_distr(rnd, 1);
  twin.random_sample();
  EXPECT_EQ(rnd.get_state(), twin.get_state());
}

TEST_F(GeneClassTest, SingleColumnKindsDrawNothing) {
  for (const char* name :
       {"FilterGene", "DateTimeGene", "TextGene", "OHEMultiGene", "LagsGene", "CharCNNRegressorGene"}) {
    core::RandomState rnd(1);
    const auto before = rnd.get_state();
    // The arguments are deliberately odd, with no columns and a range of 4 to 9. The answer stays
    // 1 even for OHEMultiGene and LagsGene, whose catalogue rows say 1-8.
    EXPECT_EQ(kind(name).sample_from_feature_num_distr(rnd, 0, 4, 9, 1, 1, 10), 1) << name;
    // An unchanged state means that calling these kinds does not shift later draws.
    EXPECT_EQ(rnd.get_state(), before) << name;
  }
}

TEST_F(GeneClassTest, NeuralNetColumnCountDraw) {
  // With no columns the result is 0, not the kind's minimum of 1.
  EXPECT_EQ(counts(kind("NeuralNetFeaturesClassifGene"), 0), (std::set<std::int64_t>{0}));
  EXPECT_EQ(counts(kind("NeuralNetFeaturesClassifGene"), 2), (std::set<std::int64_t>{1}));
  EXPECT_EQ(counts(kind("NeuralNetFeaturesNumClassifGene"), 2), (std::set<std::int64_t>{2}));
  EXPECT_EQ(counts(kind("NeuralNetFeaturesCatClassifGene"), 50).size(), 8u);  // 2 to 9
  // The last element of a set is its largest. The limit of 20 is exclusive, so 19 is the top.
  EXPECT_EQ(*counts(kind("NeuralNetFeaturesNumRegressGene"), 50).rbegin(), 19);
  EXPECT_EQ(*counts(kind("NeuralNetFeaturesClassifGene"), 20).rbegin(), 19);
  EXPECT_EQ(counts(kind("NeuralNetFeaturesRegressGene"), 10, 5, 3), (std::set<std::int64_t>{3}));
  // A given maximum replaces the limit of 20, after which the 25 columns bind, again exclusively.
  EXPECT_EQ(*counts(kind("NeuralNetFeaturesRegressGene"), 25, std::nullopt, 30).rbegin(), 24);
  // Unlike the base draw, a high interpretability does not narrow this one: all of 1 to 19 still
  // occur.
  EXPECT_EQ(counts(kind("NeuralNetFeaturesRegressGene"), 20, std::nullopt, std::nullopt, 10).size(), 19u);
}

TEST_F(GeneClassTest, DefaultParameters) {
  // The column parameter and the drop list are not part of the defaults.
  EXPECT_EQ(
      py_repr(Value(kind("ClusterIDTargetEncodeSingleGene").get_default_params())),
      "{'clust_num': 10, 'unique_vals': False, 'l2_norm': False, 'num_folds': 5, 'random_state': 42, "
      "'cv_type': 'KFold', 'inflection_point': 10, 'steepness': 3, 'min_rows': 10, 'multi_class': False}");
  EXPECT_EQ(
      py_repr(Value(kind("CvTargetEncodeMultiGene").get_default_params())),
      "{'num_folds': 5, 'random_state': 42, 'cv_type': 'KFold', 'inflection_point': 10, 'steepness': 3, "
      "'min_rows': 10, 'multi_class': True, 'max_k': 5}");
  EXPECT_EQ(
      py_repr(Value(kind("NumToCatWeightOfEvidenceMonotonicGene").get_default_params())),
      "{'bins': 25, 'num_folds': 5, 'random_state': 42, 'cv_type': 'KFold', 'binner_type': 'monotonic'}");
  EXPECT_EQ(py_repr(Value(kind("CvCatNumEncodeGene").get_default_params())),
            "{'func': 'mean', 'min_rows': None, 'num_folds': 5, 'random_state': 42, 'drop_na': True, "
            "'cv_type': 'KFold'}");
  EXPECT_TRUE(kind("FilterGene").get_default_params().empty());

  // The binned kinds read their bins setting at the call; the map is fresh.
  config::config().set("te_bin_list", Value::list({12, 40}));
  ValueMap p = kind("NumCatTargetEncodeSingleGene").get_default_params();
  // The first entry of the changed setting is the default.
  EXPECT_EQ(p.at(Value("bins")).as_int(), 12);
  // The catalogue was built before the change, so its mutation list still starts with 25.
  EXPECT_EQ(kind("NumCatTargetEncodeSingleGene").find_mutation("bins")->values.front().as_int(), 25);
  // Writing to the returned map must not reach the next caller.
  p.set(Value("bins"), Value(1));
  EXPECT_EQ(kind("NumCatTargetEncodeSingleGene").get_default_params().at(Value("bins")).as_int(), 12);
}

}  // namespace
}  // namespace vennelcore::genes::testing
