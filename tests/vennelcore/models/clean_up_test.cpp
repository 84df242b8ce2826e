// Clean-up of parameter maps, value picks, tuning-list samples and grids,
// and the final learning rate and tree count.

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/params/pick.h"

namespace vennelcore::models {
namespace {

using testing::RecordingRandom;
using testing::Settings;

// Feeds parameter maps for tree, linear, ftrl, tensorflow and rulefit boosters to the clean-up and
// checks the result, mostly as text, so key order counts as well as values. The later tests pick
// single values from lists, expand or sample tuning grids, and derive final tree counts and
// learning rates from limits. Settings objects override knobs for their own scope, on top of the
// pinned ones the fixture holds. The GPU-count hook outlives a test body, so TearDown clears it
// before the next test.
class CleanUp : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    testing::pin_worked_bins_and_trees(pinned_);
  }
  std::optional<Settings> pinned_;
  void TearDown() override { set_num_gpus_per_model_hook(nullptr); }
};

Value map(std::initializer_list<std::pair<Value, Value>> items) {
  return Value::dict(items);
}

TEST_F(CleanUp, TreeMaps) {
  // The hook answers one GPU whatever the booster, so n_gpus ends as 1 below whether the map asked
  // for 2 or -1.
  set_num_gpus_per_model_hook([](const std::optional<std::string>&) { return std::int64_t{1}; });
  Value m = map({{"booster", "gbtree"},
                 {"tree_method", ""},
                 {"n_gpus", 2},
                 {"max_bin", 16},
                 {"updater", "x"},
                 {"n_estimators", 5000},
                 {"alpha", 1},
                 {"tolerance", 0.1},
                 {"objective", "huber"}});
  // Limits pull values both ways: max_bin goes up from 16 to 32 and n_estimators down from 5000 to
  // 3000. The keys alpha, tolerance and updater are dropped, and huber becomes reg:linear with
  // rmse as its metric.
  clean_up_params(m);
  EXPECT_EQ(
      py_repr(m),
      "{'booster': 'gbtree', 'tree_method': 'gpu_hist', 'n_gpus': 1, 'max_bin': 32, 'n_estimators': 3000, "
      "'objective': 'reg:linear', 'eval_metric': 'rmse'}");
  const Value cleaned = m.deep_copy();
  clean_up_params(m);
  EXPECT_EQ(py_repr(m), py_repr(cleaned));  // idempotent

  m = map({{"booster", "dart"}, {"n_gpus", -1}, {"max_depth", 0}, {"max_leaves", 0}, {"max_bin", 64}});
  // With depth and leaves both 0 nothing would bound the trees, so max_depth becomes 6.
  clean_up_params(m);
  EXPECT_EQ(
      py_repr(m),
      "{'booster': 'dart', 'n_gpus': 1, 'max_depth': 6, 'max_leaves': 0, 'max_bin': 256, 'tree_method': "
      "'hist', 'grow_policy': 'depthwise'}");

  // Hardware handling off: no tree method, no GPU count, no error.
  m = map({{"booster", "lightgbm"}, {"max_depth", 0}, {"objective", "huber"}});
  clean_up_specialparams(m);
  EXPECT_EQ(py_repr(m), "{'booster': 'lightgbm', 'max_depth': 0, 'objective': 'huber', 'max_bin': 256}");

  // Hardware handling on needs n_gpus; the steps before stay applied.
  m = map({{"booster", "gbtree"}, {"nbins", 3}, {"tree_method", "hist"}});
  EXPECT_THROW(clean_up_params(m), KeyError);
  // The missing n_gpus is noticed after nbins is gone, so a caller that catches this error holds a
  // half-cleaned map.
  EXPECT_FALSE(m.contains("nbins"));
  Value no_booster = map({{"alpha", 1}});
  EXPECT_THROW(clean_up_params(no_booster), KeyError);
  EXPECT_TRUE(no_booster.contains("alpha"));
}

TEST_F(CleanUp, OtherFamilies) {
  Value glm = map({{"booster", "gblinear"},
                   {"learning_rate", 0.1},
                   {"n_gpus", 0},
                   {"tolerance", 0.1},
                   {"coordinate_selection", "cyclic"},
                   {"n_lambda", 4},
                   {"updater", "coord_descent"},
                   {"nbins", 9}});
  clean_up_params(glm);
  EXPECT_EQ(
      py_repr(glm),
      "{'booster': 'gblinear', 'learning_rate': 0.5, 'n_gpus': 0, 'tolerance': 0.1, 'coordinate_selection': "
      "'cyclic', 'n_lambda': 4, 'updater': 'coord_descent', 'grow_policy': '', 'tree_method': 'auto'}");

  Value ftrl = map({{"booster", "ftrl"}, {"alpha", 1}, {"nbins", 9}, {"tree_method", "hist"}});
  // Unlike gbtree, ftrl does not need n_gpus in the map: it is added as 0.
  clean_up_params(ftrl);
  EXPECT_EQ(py_repr(ftrl), "{'booster': 'ftrl', 'alpha': 1, 'nbins': 9, 'n_gpus': 0}");

  Value tf =
      map({{"booster", "tensorflow"}, {"n_gpus", 3}, {"tree_method", "hist"}, {"objective", "binary"}});
  clean_up_params(tf);
  EXPECT_EQ(
      py_repr(tf),
      "{'booster': 'tensorflow', 'n_gpus': 1, 'objective': 'binary:logistic', 'eval_metric': 'logloss'}");

  Value other = map({{"booster", ""}, {"alpha", 1}, {"tolerance", 1}, {"max_bin", 1}});
  clean_up_params(other);
  EXPECT_EQ(py_repr(other), "{'booster': '', 'max_bin': 1}");
}

TEST_F(CleanUp, RuleFitLimits) {
  struct Case {
    Value n_rules;  // no value: absent
    Value limit;
    Value expected;
  };
  // An absent count takes the limit of 30, 50 is cut to 30 and 10 stays. A count of 0 survives a
  // limit of -1, while -1 with a limit of 0 comes out null.
  const Case cases[] = {
      {.n_rules = Value(), .limit = -1, .expected = Value()}, {.n_rules = 50, .limit = 30, .expected = 30},
      {.n_rules = Value(), .limit = 30, .expected = 30},      {.n_rules = 0, .limit = -1, .expected = 0},
      {.n_rules = -1, .limit = 0, .expected = Value()},       {.n_rules = 10, .limit = 30, .expected = 10},
  };
  for (const Case& c : cases) {
    Settings s{{"rulefit_max_num_rules", c.limit}};
    Value m =
        map({{"booster", "rulefit"}, {"max_depth", 9}, {"n_estimators", 900}, {"alpha", 0.1}, {"n_gpus", 2}});
    if (!c.n_rules.is_null()) m.set("n_rules", c.n_rules);
    clean_up_params(m);
    EXPECT_EQ(m.get("n_rules"), c.expected) << py_repr(c.n_rules) << " " << py_repr(c.limit);
    EXPECT_EQ(m.get("max_depth"), Value(6));
    EXPECT_EQ(m.get("n_estimators"), Value(500));
    EXPECT_EQ(m.get("random_state"), Value(1234));
    EXPECT_EQ(m.get("learning_rate"), Value(0.05));
    EXPECT_EQ(m.get("n_gpus"), Value(1));
    EXPECT_FALSE(m.contains("alpha"));
  }
}

TEST_F(CleanUp, GetOne) {
  // The order matters: middle takes index 1 of the list as given, 9, where the sorted list would
  // give 3.
  const Value::List xs = {3, 9, 1};
  RecordingRandom rng;
  struct Case {
    const char* best_type;
    Value expected;
  };
  for (const Case& c :
       {Case{"max", 9}, Case{"min", 1}, Case{"first", 3}, Case{"last", 1}, Case{"middle", 9}}) {
    EXPECT_EQ(get_one(xs, true, c.best_type, rng), c.expected) << c.best_type;
  }
  EXPECT_EQ(rng.calls(), "");
  // An unknown rule falls back to a random draw over the three items, recorded as N3.
  EXPECT_EQ(get_one(xs, true, "median", rng), Value(3));
  EXPECT_EQ(get_one({"depthwise", "lossguide"}, true), Value("lossguide"));
  EXPECT_EQ(get_one({1, 2, 3, 4}, true, "middle"), Value(3));
  // With false the rule is ignored and a draw is made even for one item, hence N1.
  EXPECT_EQ(get_one({7}, false, "max", rng), Value(7));
  EXPECT_EQ(rng.calls(), "N3 N1");
  EXPECT_ANY_THROW(get_one({}, true));
  EXPECT_ANY_THROW(get_one({}, false));
  EXPECT_THROW(get_one({1, "a"}, true), TypeError);
}

TEST_F(CleanUp, SamplesAndGrids) {
  const Value grid =
      Value::dict({{"max_depth", Value::list({4, 6})}, {"learning_rate", Value::list({0.1, 0.3})}});
  // Keys are walked in sorted order, not grid order, and the last one changes fastest: 2 x 2
  // values give four maps.
  EXPECT_EQ(
      py_repr(Value::list(parameter_combinations(grid))),
      "[{'learning_rate': 0.1, 'max_depth': 4}, {'learning_rate': 0.1, 'max_depth': 6}, {'learning_rate': 0.3, "
      "'max_depth': 4}, {'learning_rate': 0.3, 'max_depth': 6}]");
  // No keys still give one combination, the empty one, while one key without values leaves none at
  // all.
  EXPECT_EQ(py_repr(Value::list(parameter_combinations(Value::dict()))), "[{}]");
  EXPECT_TRUE(parameter_combinations(Value::dict({{"a", Value::list()}, {"b", Value::list({1})}})).empty());

  RecordingRandom rng(true, 1);
  // Sampling keeps the grid's own key order. The empty list e is left out without a draw, so two
  // calls are recorded, not three.
  const Value s = parameter_sample(
      Value::dict({{"b", Value::list({1, 2})}, {"e", Value::list()}, {"a", Value::list({"x"})}}), rng);
  EXPECT_EQ(py_repr(s), "{'b': 2, 'a': 'x'}");
  EXPECT_EQ(rng.calls(), "G2 G1");
  EXPECT_THROW(parameter_sample(Value::list()), TypeError);
  EXPECT_THROW(parameter_sample(Value::dict({{"a", 3}})), TypeError);
}

TEST_F(CleanUp, FinalLearningRateAndTrees) {
  Settings s{{"max_nestimators", 999}, {"max_learning_rate", 0.035}, {"min_learning_rate_final", 0.01}};
  const std::vector<std::int64_t> trees = {get_n_estimators_final(1), get_n_estimators_final(2),
                                           get_n_estimators_final(3), get_n_estimators_final(4)};
  // The values match 2/5 to 5/5 of 999 with the fraction cut off: 399.6 gives 399, not 400.
  EXPECT_EQ(trees, (std::vector<std::int64_t>{399, 599, 799, 999}));
  EXPECT_THROW(get_n_estimators_final(0), AssertionError);
  EXPECT_EQ(get_learning_rate_final(1), Value(0.035));
  EXPECT_EQ(get_learning_rate_final(2), Value(0.035));
  // Three times the minimum is 0.03, still under the 0.035 maximum, whereas 0 and 4 give the plain
  // minimum.
  EXPECT_EQ(get_learning_rate_final(3), Value(3 * 0.01));
  EXPECT_EQ(get_learning_rate_final(0), Value(0.01));
  EXPECT_EQ(get_learning_rate_final(4), Value(0.01));
}

}  // namespace
}  // namespace vennelcore::models
