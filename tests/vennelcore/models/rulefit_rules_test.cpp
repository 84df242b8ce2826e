// Rules of the RuleFit model: condition and rule texts, their evaluation
// with missing values, identity by fields, extraction from dump trees and
// from a real booster's JSON model (checked against the booster's own leaf
// routing), and the rule ensemble's matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <set>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "test_paths.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/models/rulefit/ensemble.h"
#include "vennelcore/models/rulefit/extract.h"
#include "vennelcore/models/rulefit/rules.h"

namespace vennelcore::models {
namespace {

// Hand-built conditions, rules and small trees are checked against texts, supports and row lists
// written out as literals, so a wrong result shows without a second implementation. The helpers
// below build the inputs: cond makes single conditions, while split and leaf make the nodes that
// stump and two_level join into trees for the extraction and ensemble tests. Extraction turns each
// path from root to leaf into a rule, and the ensemble gathers those rules and evaluates them as
// matrix columns. The last test takes its trees and expected leaves from a stored fixture instead.
// The tests share no mutable state and can run in any order.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// Missing values are off by default here, whereas a default-built RuleCondition lets them pass. A
// test that wants the NaN branch has to pass nans = true.
RuleCondition cond(std::int64_t f, float t, std::string op, bool nans = false,
                   std::optional<std::string> name = std::nullopt, double support = 1.0) {
  return {.feature_index = f,
          .threshold = t,
          .op = std::move(op),
          .support = support,
          .feature_name = std::move(name),
          .include_nans = nans};
}

TEST(RuleCondition, TextForms) {
  struct Case {
    RuleCondition c;
    std::string text;
  };
  // An absent name and an empty one both fall back to the column number, and a whole threshold
  // keeps its ".0". The NaN clause brings its own parentheses, so that the "or" stays grouped when
  // a rule joins conditions with "&".
  const Case cases[] = {
      {.c = cond(3, 0.5f, "<="), .text = "3 <= 0.5"},
      {.c = cond(3, 0.5f, "<=", false, ""), .text = "3 <= 0.5"},
      {.c = cond(1, 30.5f, "<=", true, "age"), .text = "(age <= 30.5 or age is NaN)"},
      {.c = cond(0, 2.0f, ">", false, "x"), .text = "x > 2.0"},
      {.c = cond(0, 0.00001f, ">", false, "x"), .text = "x > 1e-05"},
      // The shortest float32 text, not the double's 0.10000000149011612.
      {.c = cond(0, 0.1f, "<", false, "x"), .text = "x < 0.1"},
      {.c = cond(0, 0.1f, ">=", true, "x"), .text = "(x >= 0.1 or x is NaN)"},
      {.c = cond(0, 0.0f, "==", false, "x"), .text = "x == 0.0"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.c.text(), c.text);
  // The default form lets missing values pass, in text and evaluation.
  RuleCondition d;
  d.threshold = 1.0f;
  d.op = "<=";
  EXPECT_EQ(d.text(), "(0 <= 1.0 or 0 is NaN)");
  EXPECT_TRUE(d.passes(kNaN));
}

TEST(RuleCondition, MissingValuesAndOperators) {
  const float values[] = {1.0f, 2.0f, kNaN};
  const FloatMatrixView X{.data = values, .rows = 3, .cols = 1};
  struct Case {
    std::string op;
    float threshold;
    bool nans;
    std::vector<bool> want;
  };
  // With "!=" the NaN row passes although nans is false, because NaN differs from every number.
  // The flag can only add missing rows; it does not take them out of a comparison that already
  // holds.
  const Case cases[] = {
      {"<=", 1.5f, false, {true, false, false}}, {"<=", 1.5f, true, {true, false, true}},
      {">", 1.5f, false, {false, true, false}},  {"==", 2.0f, false, {false, true, false}},
      {"!=", 2.0f, false, {true, false, true}},  {"<", 2.0f, false, {true, false, false}},
      {">=", 2.0f, true, {false, true, true}},
  };
  for (const Case& c : cases) EXPECT_EQ(cond(0, c.threshold, c.op, c.nans).transform(X), c.want) << c.op;
  // An unknown operator is built but fails on use, even on no rows.
  EXPECT_THROW(cond(0, 1.0f, "=>").transform({.data = values, .rows = 0, .cols = 1}), ValueError);
  // Also with a NaN threshold, where every comparison but "!=" is false.
  EXPECT_THROW(cond(0, kNaN, "=>", true).transform(X), ValueError);
  // The missing value alone would pass here, so the operator has to be checked before the NaN
  // shortcut is taken.
  EXPECT_THROW(cond(0, 1.0f, "=>", true).passes(kNaN), ValueError);
  // No number compares with a NaN threshold, so "<=" rejects all three rows and the flag then
  // admits just the NaN row. "!=" holds for all three.
  EXPECT_EQ(cond(0, kNaN, "<=").transform(X), (std::vector<bool>{false, false, false}));
  EXPECT_EQ(cond(0, kNaN, "<=", true).transform(X), (std::vector<bool>{false, false, true}));
  EXPECT_EQ(cond(0, kNaN, "!=").transform(X), (std::vector<bool>{true, true, true}));
  // The matrix has one column, so column 4 must be refused rather than read past the row.
  EXPECT_THROW(cond(4, 1.0f, "<=").transform(X), IndexError);
  EXPECT_TRUE(cond(0, 1.0f, "<=").transform({.data = values, .rows = 0, .cols = 1}).empty());
}

TEST(Rule, IdentityIsByFieldsAndConditionSets) {
  const RuleCondition a = cond(0, 1.0f, "<=", true, "a", 0.8);
  const RuleCondition a_low = cond(0, 1.0f, "<=", true, "a", 0.3);
  const RuleCondition b = cond(1, 2.0f, ">", false, "b", 0.5);
  // Support takes no part in identity; the first of equal conditions stays.
  EXPECT_EQ(a, a_low);
  EXPECT_EQ(a.hash(), a_low.hash());
  // Three conditions go in and two stay, since a_low equals a. The rule's support is still 0.3,
  // the smallest one given: the dropped duplicate counts, as the two kept conditions alone would
  // give 0.5.
  const Rule r({a, a_low, b}, std::nullopt);
  ASSERT_EQ(r.conditions.size(), 2u);
  EXPECT_EQ(r.conditions[0].support, 0.8);
  EXPECT_EQ(r.support, 0.3);
  EXPECT_EQ(r.text(), "(a <= 1.0 or a is NaN) & b > 2.0");
  // Order does not matter; any other field does.
  EXPECT_EQ(Rule({b, a}, std::nullopt), r);
  // Equal rules must hash equally for unordered containers to work, so the hash may not depend on
  // the order of the conditions.
  EXPECT_EQ(Rule({b, a}, std::nullopt).hash(), r.hash());
  EXPECT_NE(Rule({a}, std::nullopt), r);
  EXPECT_NE(Rule({cond(0, 1.0f, "<=", false, "a"), b}, std::nullopt), r);
  EXPECT_NE(Rule({cond(0, 1.5f, "<=", true, "a"), b}, std::nullopt), r);
  EXPECT_THROW(Rule(std::vector<RuleCondition>{}, std::nullopt), ValueError);
  EXPECT_EQ(Rule({b}, std::nullopt).text(), "b > 2.0");
  // The prediction value is kept and takes no part in identity either.
  const Rule valued({b, a}, 2.5);
  EXPECT_EQ(valued.prediction_value, 2.5);
  EXPECT_FALSE(valued.rule_direction);
  EXPECT_EQ(valued, r);
  EXPECT_EQ(valued.hash(), r.hash());

  // Rules whose hash sums meet are still two rules in a set.
  struct SameHash {
    // One shared hash value leaves equality alone to tell the rules apart. The sets {a} and {b}
    // are both parts of r's conditions, so a comparison by containment instead of equality would
    // lose entries.
    std::size_t operator()(const Rule&) const { return 7; }
  };
  std::unordered_set<Rule, SameHash> set{r, Rule({a}, std::nullopt), Rule({b}, std::nullopt)};
  EXPECT_EQ(set.size(), 3u);

  // Values lie row by row: (0.5, 3), (NaN, 3), (2, 3). Rows 0 and 1 pass "a <= 1.0 or a is NaN"
  // and b > 2.0; row 2 fails on a. Read column by column, the same numbers would give rows 0 and
  // 2.
  const float values[] = {0.5f, 3.0f, kNaN, 3.0f, 2.0f, 3.0f};
  const FloatMatrixView X{.data = values, .rows = 3, .cols = 2};
  EXPECT_EQ(r.rows_where(X), (std::vector<std::int32_t>{0, 1}));
  EXPECT_TRUE(r.rows_where({.data = values, .rows = 0, .cols = 2}).empty());
}

// Node lists: a stump on column 2, and a tree whose left child splits again.
DumpNode split(std::int64_t feature, float threshold, bool default_left, double count, std::int64_t left,
               std::int64_t right, std::string decision = "<=") {
  // left and right are positions in the tree's node list, so they must agree with the order in
  // which stump and two_level list their nodes.
  DumpNode n;
  n.split = true;
  n.split_feature = feature;
  n.threshold = threshold;
  n.decision_type = std::move(decision);
  n.default_left = default_left;
  n.internal_count = count;
  n.left = left;
  n.right = right;
  return n;
}

// The split flag keeps its default, which extraction takes as a leaf.
DumpNode leaf(double count) {
  DumpNode n;
  n.leaf_count = count;
  return n;
}

DumpTree stump(const std::string& decision = "<=") {
  return {.nodes = {split(2, 0.5f, true, 100, 1, 2, decision), leaf(60), leaf(40)}};
}

DumpTree two_level() {
  // Node 0 leads to nodes 1 and 2, and node 1 to nodes 3 and 4. The counts add up: 30 + 10 = 40
  // below node 1, and 40 + 60 = 100 at the root. Missing values go right at the root but left at
  // node 1.
  return {.nodes = {split(0, 1.0f, false, 100, 1, 2), split(1, 2.0f, true, 40, 3, 4), leaf(60), leaf(30),
                    leaf(10)}};
}

TEST(RuleExtraction, DumpTrees) {
  // A lone leaf has no edge, hence no condition to build a rule from.
  EXPECT_TRUE(extract_rules_from_lgbm_tree({.nodes = {leaf(5)}}, std::nullopt).empty());

  const auto s = extract_rules_from_lgbm_tree(stump(), std::nullopt);
  ASSERT_EQ(s.size(), 2u);
  const RuleCondition& l = s[0].conditions.at(0);
  const RuleCondition& r = s[1].conditions.at(0);
  EXPECT_EQ(l.op, "<=");
  EXPECT_EQ(r.op, ">");
  // default_left puts the missing values on the left edge only, so with "<=" and ">" a NaN row
  // follows one side, as it does in the tree.
  EXPECT_TRUE(l.include_nans);
  EXPECT_FALSE(r.include_nans);
  EXPECT_EQ(l.support, 1.0);
  EXPECT_EQ(r.support, 1.0);
  EXPECT_EQ(l.feature_index, 2);
  EXPECT_EQ(l.text(), "(2 <= 0.5 or 2 is NaN)");
  EXPECT_FALSE(s[0].prediction_value);
  EXPECT_FALSE(s[1].prediction_value);

  const auto c = extract_rules_from_lgbm_tree(stump("=="), std::vector<std::string>{"a", "b", "c"});
  EXPECT_EQ(c[0].conditions[0].text(), "(c == 0.5 or c is NaN)");
  EXPECT_EQ(c[1].conditions[0].text(), "c != 0.5");
  try {
    extract_rules_from_lgbm_tree(stump(">"), std::nullopt);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "invalid code path");
  }
  DumpTree no_count = stump();
  // Support is a share of row counts, so a split without its count is an error rather than a rule
  // with a made-up support.
  no_count.nodes[0].internal_count.reset();
  EXPECT_THROW(extract_rules_from_lgbm_tree(no_count, std::nullopt), Exception);
  EXPECT_THROW(extract_rules_from_lgbm_tree(stump(), std::vector<std::string>{"a"}), IndexError);

  // One condition per edge; a left subtree's conditions never reach the right.
  const auto t = extract_rules_from_lgbm_tree(two_level(), std::vector<std::string>{"x", "y"});
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[0].text(), "x <= 1.0 & (y <= 2.0 or y is NaN)");
  EXPECT_EQ(t[1].text(), "x <= 1.0 & y > 2.0");
  EXPECT_EQ(t[2].text(), "(x > 1.0 or x is NaN)");
  // An edge takes the share of the node it leaves, not of the child it enters: node 1 holds 40 of
  // 100 rows, so both its edges get 0.4, not 0.3 and 0.1. For the same reason both edges of the
  // stump's root have 1.0.
  EXPECT_EQ(t[0].conditions[1].support, 0.4);
  EXPECT_EQ(t[1].conditions[1].support, 0.4);
}

TEST(RuleExtraction, CartTrees) {
  // A stump with 100, 30 and 70 rows: each edge has the share of its child.
  const CartTree stump{.children_left = {1, -1, -1},
                       .children_right = {2, -1, -1},
                       .feature = {1, -2, -2},
                       .threshold = {0.5f, -2, -2},
                       .n_node_samples = {100, 30, 70},
                       .value = {0.4, 0.1, 0.6}};
  const std::vector<Rule> r = extract_rules_from_tree(stump, std::nullopt);
  ASSERT_EQ(r.size(), 2u);
  // Unlike the dump trees, both sides accept NaN here, so a row with a missing value satisfies
  // both rules of the split.
  EXPECT_EQ(r[0].text(), "(1 <= 0.5 or 1 is NaN)");
  EXPECT_DOUBLE_EQ(r[0].support, 0.3);
  EXPECT_EQ(r[1].text(), "(1 > 0.5 or 1 is NaN)");
  EXPECT_DOUBLE_EQ(r[1].support, 0.7);
  // Each rule carries the value of its leaf.
  EXPECT_EQ(r[0].prediction_value, 0.1);
  EXPECT_EQ(r[1].prediction_value, 0.6);
  EXPECT_EQ(extract_rules_from_tree(stump, std::vector<std::string>{"a", "b"})[1].text(),
            "(b > 0.5 or b is NaN)");
  EXPECT_THROW(extract_rules_from_tree(stump, std::vector<std::string>{"a"}), IndexError);

  // The left child splits again: its rules hold both edges of their path,
  // and the right leaf's rule only its own.
  const CartTree deep{.children_left = {1, 3, -1, -1, -1},
                      .children_right = {2, 4, -1, -1, -1},
                      .feature = {0, 1, -2, -2, -2},
                      .threshold = {1.0f, 2.0f, -2, -2, -2},
                      .n_node_samples = {100, 40, 60, 25, 15},
                      .value = {0, 0, -1.5, 2.5, 3.5}};
  const std::vector<Rule> d = extract_rules_from_tree(deep, std::vector<std::string>{"x", "y"});
  ASSERT_EQ(d.size(), 3u);
  EXPECT_EQ(d[0].text(), "(x <= 1.0 or x is NaN) & (y <= 2.0 or y is NaN)");
  // The rule takes the smallest share on its path: 0.40 for node 1, then 25 / 100 = 0.25 for node
  // 3. Its sibling gets 0.15 the same way.
  EXPECT_DOUBLE_EQ(d[0].support, 0.25);
  EXPECT_EQ(d[1].text(), "(x <= 1.0 or x is NaN) & (y > 2.0 or y is NaN)");
  EXPECT_DOUBLE_EQ(d[1].support, 0.15);
  EXPECT_EQ(d[2].text(), "(x > 1.0 or x is NaN)");
  // Values are looked up by node number, while rules come left to right: leaves 3, 4 and 2, hence
  // 2.5, 3.5 and -1.5.
  EXPECT_EQ(d[0].prediction_value, 2.5);
  EXPECT_EQ(d[1].prediction_value, 3.5);
  EXPECT_EQ(d[2].prediction_value, -1.5);

  EXPECT_TRUE(extract_rules_from_tree({.children_left = {-1},
                                       .children_right = {-1},
                                       .feature = {-2},
                                       .threshold = {-2},
                                       .n_node_samples = {10},
                                       .value = {1}},
                                      std::nullopt)
                  .empty());
  // The right child is node 2 but the arrays hold two nodes, so the index must be checked before
  // it is followed.
  EXPECT_THROW(extract_rules_from_tree({.children_left = {1, -1},
                                        .children_right = {2, -1},
                                        .feature = {0, -2},
                                        .threshold = {1, -2},
                                        .n_node_samples = {10, 4},
                                        .value = {1, 2}},
                                       std::nullopt),
               IndexError);
}

TEST(RuleEnsemble, GathersFiltersAndEvaluates) {
  // The stump twice: its rules once, in first-insertion order.
  const RuleEnsemble e({stump(), two_level(), stump()}, "lgbm", std::nullopt);
  // The trees give 2 + 3 + 2 rules, and the second stump's two are duplicates, which leaves 5.
  ASSERT_EQ(e.rules.size(), 5u);
  // The trees are kept as given.
  ASSERT_EQ(e.tree_list.size(), 3u);
  EXPECT_EQ(e.tree_list[1].nodes.size(), two_level().nodes.size());
  EXPECT_EQ(e.texts()[0], "(2 <= 0.5 or 2 is NaN)");
  EXPECT_EQ(e.texts()[4], "(0 > 1.0 or 0 is NaN)");
  EXPECT_TRUE(RuleEnsemble({}, "lgbm", std::nullopt).rules.empty());
  // The model name is matched by exact case. An unmatched name gives an empty ensemble without an
  // error, while "sklearn" throws.
  EXPECT_TRUE(RuleEnsemble({stump()}, "LGBM", std::nullopt).rules.empty());
  EXPECT_TRUE(RuleEnsemble({stump()}, "xgboost", std::nullopt).rules.empty());
  EXPECT_THROW(RuleEnsemble({stump()}, "sklearn", std::nullopt), NotImplementedError);

  // Work on a copy, because the matrix checks below need all five rules. Their lengths are 1, 1,
  // 2, 2 and 1, so two remain once the single-condition rules go.
  RuleEnsemble f = e;
  f.filter_short_rules(1);
  EXPECT_EQ(f.rules.size(), 2u);
  f.filter_short_rules(0);
  EXPECT_EQ(f.rules.size(), 2u);

  // Rows: columns 0, 1, 2.
  const float values[] = {0.0f, 1.0f, 0.0f,  //
                          2.0f, 3.0f, 1.0f,  //
                          kNaN, kNaN, kNaN};
  const FloatMatrixView X{.data = values, .rows = 3, .cols = 3};
  const learnkit::BoolCsr all = e.transform(X, nullptr, 3);
  ASSERT_EQ(all.cols, 5u);
  // Each column must agree with its rule evaluated alone. For example, row 0 satisfies rules 0 and
  // 2, and the all-NaN row satisfies rules 0 and 4.
  for (std::size_t j = 0; j < e.rules.size(); ++j) {
    const auto rows = e.rules[j].rows_where(X);
    for (std::int32_t r = 0; r < 3; ++r)
      EXPECT_EQ(all.at(static_cast<std::size_t>(r), j), std::count(rows.begin(), rows.end(), r) == 1)
          << j << "," << r;
  }
  // The third argument may not change the result.
  EXPECT_EQ(e.transform(X, nullptr, 1), all);

  // Coefficients keep the rules whose coefficient is not 0 (NaN included).
  const RuleEnsemble three({stump(), two_level()}, "lgbm", std::nullopt);
  // The list is longer than either ensemble it is used with, which is accepted: entries beyond the
  // last rule are ignored. A list that is too short throws, as checked below.
  const std::vector<double> coefs{0.5, 0, -1.2, 0, -0.0, 9};
  const learnkit::BoolCsr two = RuleEnsemble({stump()}, "lgbm", std::nullopt).transform(X, &coefs);
  EXPECT_EQ(two.cols, 1u);
  RuleEnsemble first3 = three;
  // Only the rules are cut, not the kept trees; the matrix follows the rules. Coefficients 0.5, 0
  // and -1.2 then keep columns 0 and 2.
  first3.rules.resize(3);
  const learnkit::BoolCsr m = first3.transform(X, &coefs);
  ASSERT_EQ(m.cols, 2u);
  EXPECT_EQ(m, first3.transform(X).select_columns({true, false, true}));
  // NaN compares unequal to 0 and so keeps its rule, while -0.0 equals 0 and drops its own.
  const std::vector<double> nan_coef{std::nan(""), -0.0, 0};
  EXPECT_EQ(first3.transform(X, &nan_coef).cols, 1u);
  const std::vector<double> short_coefs{1.0};
  EXPECT_THROW(first3.transform(X, &short_coefs), IndexError);
  // No rules: a matrix with the rows and no columns.
  const learnkit::BoolCsr none = RuleEnsemble({}, "lgbm", std::nullopt).transform(X);
  EXPECT_EQ(none.rows, 3u);
  EXPECT_EQ(none.cols, 0u);
}

// A booster of python3-xgboost (hist, leaf-wise, 10 % missing values,
// tests/tools/make_rule_routing_fixture.py): every rule of a tree holds on
// exactly the rows the booster sends to that rule's leaf.
TEST(RuleExtraction, RulesRouteRowsAsTheBoosterDoes) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/models/rule_routing.json");
  ASSERT_TRUE(in);
  const nlohmann::json doc = nlohmann::json::parse(in);
  const std::size_t n = doc["rows"], p = doc["cols"];
  std::vector<float> x;
  // JSON has no NaN, so the fixture writes a missing value as null.
  for (const auto& v : doc["X"]) x.push_back(v.is_null() ? kNaN : v.get<float>());
  const std::vector<DumpTree> trees = trees_from_xgboost_json(doc["model"].dump());
  const auto& leaves = doc["leaves"];
  // leaves is indexed by row and then by tree, so one row's length is the number of trees.
  ASSERT_EQ(trees.size(), leaves.at(0).size());
  ASSERT_EQ(trees_from_xgboost_json(doc["model"].dump(), 4).size(), 4u);
  const FloatMatrixView X{.data = x.data(), .rows = n, .cols = p};
  std::size_t pairs = 0;
  for (std::size_t t = 0; t < trees.size(); ++t) {
    std::map<int, std::set<std::int32_t>> by_leaf;
    for (std::size_t i = 0; i < n; ++i) by_leaf[leaves[i][t].get<int>()].insert(static_cast<std::int32_t>(i));
    // A rule does not carry its leaf's number, so leaves are compared by the set of rows they
    // receive.
    std::set<std::set<std::int32_t>> routed;
    for (auto& [leaf_id, rows] : by_leaf) routed.insert(rows);
    std::size_t covered = 0;
    for (const Rule& r : extract_rules_from_lgbm_tree(trees[t], std::nullopt)) {
      const auto rows = r.rows_where(X);
      covered += rows.size();
      // A leaf that none of these rows reach has no set in routed, so a rule without rows is
      // passed over.
      if (!rows.empty()) {
        EXPECT_TRUE(routed.contains(std::set<std::int32_t>(rows.begin(), rows.end())))
            << "tree " << t << ": " << r.text();
      }
    }
    // Matching sets alone would not notice a leaf left without a rule; the sum does. It also
    // requires every tree of the fixture to have a split, since a lone leaf yields no rules and
    // would cover 0 rows.
    EXPECT_EQ(covered, n) << "tree " << t;
    pairs += covered;
  }
  EXPECT_EQ(pairs, n * trees.size());
}

}  // namespace
}  // namespace vennelcore::models
