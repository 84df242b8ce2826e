// The trees of a fitted booster read from its model (its own save or the
// estimator's model bytes) are, bit for bit, the trees its text dump parses
// into; what the reading cannot reproduce is left
// to the dump, and the importance table comes out the same either way.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/models/importance/booster_trees.h"
#include "vennelcore/models/importance/interactions.h"
#include "vennelcore/models/importance/tree_dump.h"
#include "vennelcore/models/importance/varimp.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/xgboost/estimator.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using core::Value;
using Strings = std::vector<std::string>;

bool same_bits(double a, double b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void expect_same_tree(const XgbTree& a, const XgbTree& b, const std::string& where) {
  const XgbTreeNode &x = a.node, &y = b.node;
  const std::string at = where + " node " + std::to_string(y.Number);
  ASSERT_EQ(x.Number, y.Number) << at;
  EXPECT_EQ(x.IsLeaf, y.IsLeaf) << at;
  EXPECT_EQ(x.Feature, y.Feature) << at;
  EXPECT_EQ(x.LeftChild, y.LeftChild) << at;
  EXPECT_EQ(x.RightChild, y.RightChild) << at;
  EXPECT_TRUE(same_bits(x.Gain, y.Gain)) << at << ": " << x.Gain << " vs " << y.Gain;
  EXPECT_TRUE(same_bits(x.Cover, y.Cover)) << at << ": " << x.Cover << " vs " << y.Cover;
  EXPECT_TRUE(same_bits(x.LeafValue, y.LeafValue)) << at << ": " << x.LeafValue << " vs " << y.LeafValue;
  EXPECT_TRUE(same_bits(x.SplitValue, y.SplitValue)) << at << ": " << x.SplitValue << " vs " << y.SplitValue;
  ASSERT_EQ(a.left == nullptr, b.left == nullptr) << at;
  ASSERT_EQ(a.right == nullptr, b.right == nullptr) << at;
  if (a.left) expect_same_tree(*a.left, *b.left, where);
  if (a.right) expect_same_tree(*a.right, *b.right, where);
}

// Five columns with missing values; the target mixes a product, a step and
// noise-free rounding, so trees split on several features at many depths.
struct TreeData {
  std::vector<float> values;
  std::vector<float> y;
  std::vector<float> classes;
};

TreeData make_data(int rows) {
  TreeData d;
  for (int i = 0; i < rows; ++i) {
    const float a = static_cast<float>((i * 37) % 101) / 7.0f, b = static_cast<float>((i * 11) % 13) - 6.0f,
                c = static_cast<float>(i % 17) * 0.3f, e = static_cast<float>((i * 7) % 29) / 3.0f;
    const float m = i % 9 == 0 ? std::nanf("") : static_cast<float>((i * 5) % 23);
    d.values.insert(d.values.end(), {a, b, c, m, e});
    d.y.push_back(a * b + (c > 2.0f ? 3.0f : -1.0f) + (std::isnan(m) ? 0.5f : 0.01f * m) + 0.2f * e);
    d.classes.push_back(static_cast<float>(static_cast<int>(std::fabs(a * b + c)) % 3));
  }
  return d;
}

struct BoosterCase {
  const char* name;
  bool classifier;
  bool multiclass;
  bool names;
  Value params;
};

// Boosters of several shapes: deep, unnamed, multiclass, leaf-wise, pruned.
std::vector<BoosterCase> booster_cases() {
  return {
      {.name = "deep regression",
       .classifier = false,
       .multiclass = false,
       .names = true,
       .params = Value::dict({{"n_estimators", 40}, {"max_depth", 6}, {"n_jobs", 1}})},
      {.name = "binary without names",
       .classifier = true,
       .multiclass = false,
       .names = false,
       .params = Value::dict({{"n_estimators", 25}, {"max_depth", 4}, {"n_jobs", 1}})},
      {.name = "three classes",
       .classifier = true,
       .multiclass = true,
       .names = true,
       .params = Value::dict({{"n_estimators", 10}, {"max_depth", 3}, {"n_jobs", 1}})},
      {.name = "leaf-wise",
       .classifier = false,
       .multiclass = false,
       .names = true,
       .params = Value::dict({{"n_estimators", 20},
                              {"tree_method", "hist"},
                              {"grow_policy", "lossguide"},
                              {"max_leaves", 9},
                              {"max_depth", 0},
                              {"n_jobs", 1}})},
      {.name = "exact with pruned nodes",
       .classifier = false,
       .multiclass = false,
       .names = true,
       .params = Value::dict(
           {{"n_estimators", 15}, {"tree_method", "exact"}, {"max_depth", 6}, {"gamma", 40.0}, {"n_jobs", 1}})},
  };
}

XgbEstimator fitted(const BoosterCase& c, const TreeData& d) {
  XgbMatrix X{.values = fk::NdArray::from_vector(d.values, 600, 5),
              .feature_names = c.names ? Strings{"a", "b", "c", "m", "e"} : Strings{}};
  XgbEstimator est = c.classifier ? XgbEstimator::classifier(c.params) : XgbEstimator::regressor(c.params);
  std::vector<float> y = c.multiclass ? d.classes : d.y;
  if (c.classifier && !c.multiclass) {
    for (float& v : y) v = v > 0.0f ? 1.0f : 0.0f;
  }
  est.fit(X, fk::NdArray::from_vector(y));
  return est;
}

TEST(BoosterTrees, ModelTreesAreTheDumpsTreesBitForBit) {
  testing::load_settings();
  const TreeData d = make_data(600);
  const XgbModelParser parser;
  for (const BoosterCase& c : booster_cases()) {
    SCOPED_TRACE(c.name);
    XgbEstimator est = fitted(c, d);
    const XgbBooster& booster = est.get_booster();
    // Read from a save of their own, then from the estimator's model bytes,
    // which carry the estimator's settings among the booster's attributes.
    for (const auto& [max_trees, after_bytes] : {std::pair<std::int64_t, bool>{0, false}, {3, false}, {0, true}}) {
      if (after_bytes) {
        EXPECT_FALSE(est.to_bytes().empty());
      }
      const auto direct = booster_trees(booster, max_trees);
      ASSERT_TRUE(direct.has_value());
      const XgbModel parsed = parser.get_xgb_model_from_memory(booster.get_dump(true), max_trees);
      ASSERT_EQ(direct->size(), parsed.trees().size());
      if (max_trees > 0) {
        EXPECT_EQ(direct->size(), static_cast<std::size_t>(max_trees));
      }
      for (std::size_t t = 0; t < direct->size(); ++t)
        expect_same_tree((*direct)[t], parsed.trees()[t], "tree " + std::to_string(t));
    }
  }
}

// The trees read laid out for the walk give, for every limit and thread
// count, the interactions the parsed trees of the same model give.
TEST(BoosterTrees, LaidOutTreesGiveTheParsedTreesInteractions) {
  testing::load_settings();
  const TreeData d = make_data(600);
  for (const BoosterCase& c : booster_cases()) {
    SCOPED_TRACE(c.name);
    const XgbEstimator est = fitted(c, d);
    for (const std::int64_t max_trees : {0, 3}) {
      const auto forest = booster_forest(est.get_booster(), max_trees);
      const auto trees = booster_trees(est.get_booster(), max_trees);
      ASSERT_TRUE(forest.has_value() && trees.has_value());
      ASSERT_EQ(forest->trees.size(), trees->size());
      std::vector<const XgbTree*> ptrs;
      for (const XgbTree& t : *trees) ptrs.push_back(&t);
      for (const auto& [depth, threads] :
           {std::pair<std::int64_t, std::size_t>{7, 1}, {7, 4}, {1, 1}, {-1, 2}}) {
        const InteractionLimits limits{.maxInteractionDepth = depth, .maxDeepening = -1};
        const auto laid_out = interaction_gains(*forest, limits, threads, "|");
        const auto parsed = interaction_gains(ptrs, limits, threads, "|");
        ASSERT_EQ(laid_out.size(), parsed.size()) << max_trees << " " << depth << " " << threads;
        for (std::size_t i = 0; i < parsed.size(); ++i) {
          EXPECT_EQ(laid_out[i].name, parsed[i].name) << i;
          EXPECT_EQ(laid_out[i].depth, parsed[i].depth) << i;
          EXPECT_TRUE(same_bits(laid_out[i].gain, parsed[i].gain)) << i;
        }
      }
    }
  }
}

// The dump prints 9 significant digits of the float; its parser reads that.
TEST(BoosterTrees, ValuesAreTheDumpsPrintedFloatsReadAsDoubles) {
  const struct {
    float value;
    double read;
  } rows[] = {
      {.value = 0.1f, .read = 0.100000001},
      {.value = 1.0f / 3.0f, .read = 0.333333343},
      {.value = 1e-5f, .read = 9.99999975e-06},
      {.value = -2.5f, .read = -2.5},
      {.value = 16777216.0f, .read = 16777216.0},
      {.value = 123456.789f, .read = 123456.789},
  };
  for (const auto& r : rows) EXPECT_TRUE(same_bits(dumped_value(r.value), r.read)) << r.value;
}

// The value read without the text is the text's value for floats of every
// kind: random bit patterns, the neighbours of each power of ten (where the
// digit count changes), ties at the ninth digit (m * 2^-k with ten
// significant digits, the last a 5, which round to the even neighbour),
// subnormals, huge values and the signed zeros.
TEST(BoosterTrees, ValuesWithoutTextAreTheTextsValues) {
  const auto through_text = [](float f) {
    char text[64];
    const auto printed = std::to_chars(text, text + sizeof text, f, std::chars_format::general, 9);
    double out = 0.0;
    std::from_chars(text, printed.ptr, out);
    return out;
  };
  std::vector<float> values{0.0f, -0.0f, 1.0f, -1.0f, 1e-45f, 1.17549435e-38f, 3.40282347e38f, 999999999.5f,
                            9.99999944e8f, 1e9f, 1e-14f, 1e22f, 1e30f, 1e31f};
  std::uint64_t state = 0x9e3779b97f4a7c15ull;
  for (int i = 0; i < 1000000; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    const auto f = std::bit_cast<float>(static_cast<std::uint32_t>(state >> 32));
    if (std::isfinite(f)) values.push_back(f);
  }
  for (int k = -45; k <= 38; ++k) {
    const float p = static_cast<float>(std::pow(10.0, k));
    float lo = p, hi = p;
    for (int u = 0; u < 300; ++u) {
      values.push_back(lo = std::nextafter(lo, 0.0f));
      values.push_back(hi = std::nextafter(hi, INFINITY));
    }
  }
  for (int k = 1; k <= 14; ++k) {
    const double five = std::pow(5.0, k);
    const auto first = static_cast<std::int64_t>(std::ceil(1e9 / five)) | 1;
    const auto last = std::min<std::int64_t>(static_cast<std::int64_t>(1e10 / five), 1 << 24);
    for (std::int64_t m = first; m < last; m += 2 * std::max<std::int64_t>(1, (last - first) / 4000))
      values.push_back(std::ldexp(static_cast<float>(m), -k));
  }
  int ties_seen = 0;
  for (const float f : values) {
    const double want = through_text(f);
    ASSERT_TRUE(same_bits(dumped_value(f), want)) << std::hexfloat << f << " " << want;
    ASSERT_TRUE(same_bits(dumped_value(-f), through_text(-f))) << std::hexfloat << -f;
    // Ten significant digits ending in 5, exactly (the double prints the
    // float's exact value when it is that short).
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, static_cast<double>(f), std::chars_format::fixed).ptr;
    std::string digits;
    for (const char* c = text; c != end; ++c)
      if (*c >= '0' && *c <= '9' && !(digits.empty() && *c == '0')) digits.push_back(*c);
    ties_seen += digits.size() == 10 && digits.back() == '5';
  }
  EXPECT_GT(ties_seen, 1000);
}

// A dart booster and a feature name the split pattern could cut elsewhere go
// through the dump, and the importance table is what the dump gives.
TEST(BoosterTrees, WhatTheReadingCannotReproduceGoesThroughTheDump) {
  testing::load_settings();
  const TreeData d = make_data(300);
  const struct {
    const char* name;
    Value params;
    Strings names;
  } cases[] = {
      {.name = "dart",
       .params = Value::dict({{"booster", "dart"}, {"n_estimators", 8}, {"max_depth", 3}, {"n_jobs", 1}}),
       .names = {"a", "b", "c", "m", "e"}},
      {.name = "name with <",
       .params = Value::dict({{"n_estimators", 8}, {"max_depth", 3}, {"n_jobs", 1}}),
       .names = {"a<1", "b", "c", "m", "e"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    XgbMatrix X{.values = fk::NdArray::from_vector(d.values, 300, 5), .feature_names = c.names};
    XgbEstimator est = XgbEstimator::regressor(c.params);
    est.fit(X, fk::NdArray::from_vector(d.y));
    EXPECT_FALSE(booster_trees(est.get_booster(), 0).has_value());
    EXPECT_FALSE(booster_forest(est.get_booster(), 0).has_value());
    const RawImportance r = booster_feature_interactions(est.get_booster(), 2, -1);
    EXPECT_FALSE(r.empty());
  }
}

// The table of a booster the reading serves equals the one the dump gives.
TEST(BoosterTrees, InteractionTableIsTheDumpsTable) {
  testing::load_settings();
  const TreeData d = make_data(600);
  XgbMatrix X{.values = fk::NdArray::from_vector(d.values, 600, 5), .feature_names = {"a", "b", "c", "m", "e"}};
  XgbEstimator est = XgbEstimator::regressor(Value::dict({{"n_estimators", 60}, {"max_depth", 6}, {"n_jobs", 1}}));
  est.fit(X, fk::NdArray::from_vector(d.y));
  const XgbBooster& booster = est.get_booster();
  ASSERT_TRUE(booster_trees(booster, 0).has_value());
  // The same booster with a name the reading refuses ("e<" sorts where "e"
  // does, so the rows keep their order): the dump path, the name mapped back.
  const RawImportance direct = booster_feature_interactions(booster, 7, 50);
  XgbBooster renamed = XgbBooster::load_raw(booster.save_raw("ubj"));
  renamed.set_feature_names(Strings{"a", "b", "c", "m", "e<"});
  ASSERT_FALSE(booster_trees(renamed, 0).has_value());
  RawImportance dumped = booster_feature_interactions(renamed, 7, 50);
  ASSERT_EQ(direct.rows.size(), dumped.rows.size());
  for (std::size_t i = 0; i < direct.rows.size(); ++i) {
    std::string name = dumped.rows[i].fi;
    for (std::size_t at; (at = name.find("e<")) != std::string::npos;) name.replace(at, 2, "e");
    EXPECT_EQ(direct.rows[i].fi, name) << i;
    EXPECT_EQ(direct.rows[i].fi_depth, dumped.rows[i].fi_depth) << i;
    EXPECT_TRUE(same_bits(direct.rows[i].gain, dumped.rows[i].gain)) << i;
  }
}

}  // namespace
}  // namespace vennelcore::models
