// The feature-selection override and the tree-shape mutation of the search.

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/params/override_gbm.h"
#include "vennelcore/models/params/perturb.h"

namespace vennelcore::models {
namespace {

using testing::MemoryScope;
using testing::RecordingRandom;
using testing::Settings;

// Runs maps of tree-model parameters through the code that rewrites them in place, then compares
// the outcome. Many checks compare Python-style text, which also fixes the key order and whether a
// number is an int or a float. The overrides are driven from a table, the change of grow policy by
// converting between depth and leaves, and the perturbation by a scripted generator that makes its
// random draws repeatable. The fixture loads the settings and holds available memory at 1 GiB
// throughout each test.
class Mutation : public ::testing::Test {
 protected:
  void SetUp() override { testing::load_settings(); }
  // As a member it sets the memory hook before SetUp runs and clears it when the test ends, so the
  // host's own figure, which differs between machines, is not used.
  MemoryScope memory_{1073741824};
};

TEST_F(Mutation, OverrideGbmParams) {
  // The threshold sits right beside the table's shapes: 101 in the first is just over it, 100 in
  // the second is not.
  Settings s{{"max_nestimators", 1000}, {"statistical_threshold_data_size_large", 100}};
  // The expected text is the whole map after the call, apart from n_jobs. Keys keep their
  // insertion order, so n_estimators, which the call adds, comes last.
  struct Case {
    const char* what;
    Value map;
    utils::DataShape shape;
    std::int64_t accuracy, time_tolerance;
    const char* expected;
  };
  const Case cases[] = {
      {.what = "band 1, large data",
       .map = Value::dict({{"booster", "gbtree"},
                           {"max_depth", 6},
                           {"max_leaves", 0},
                           {"optimal_n_estimators", Value()},
                           {"early_stopping_rounds", 20}}),
       .shape = {101, 1},
       .accuracy = 9,
       .time_tolerance = 8,
       .expected = "{'booster': 'gbtree', 'max_depth': 9, 'max_leaves': 0, 'optimal_n_estimators': None, "
                   "'n_estimators': 800}"},
      {.what = "band 2, leaf-wise",
       .map = Value::dict({{"booster", "lightgbm"},
                           {"grow_policy", "lossguide"},
                           {"max_depth", 0},
                           {"max_leaves", 50},
                           {"optimal_n_estimators", Value()}}),
       .shape = {100, 1},
       .accuracy = 8,
       .time_tolerance = 7,
       .expected = "{'booster': 'lightgbm', 'grow_policy': 'lossguide', 'max_depth': 0, 'max_leaves': 100, "
                   "'optimal_n_estimators': None, 'n_estimators': 300}"},
      {.what = "band 4, no depth read",
       .map = Value::dict({{"booster", "gblinear"}, {"optimal_n_estimators", Value()}}),
       .shape = {10, 10},
       .accuracy = 10,
       .time_tolerance = 3,
       .expected = "{'booster': 'gblinear', 'optimal_n_estimators': None, 'n_estimators': 100}"},
      {.what = "stored optimum, other family",
       .map = Value::dict({{"booster", "gblinear"}, {"optimal_n_estimators", 137}}),
       .shape = {1000, 1000},
       .accuracy = 10,
       .time_tolerance = 10,
       .expected = "{'booster': 'gblinear', 'optimal_n_estimators': 137, 'n_estimators': 200}"},
      // Python's arithmetic keeps a float a float.
      {.what = "band 1, large data, a float depth",
       .map = Value::dict({{"booster", "gbtree"}, {"max_depth", 6.0}, {"optimal_n_estimators", Value()}}),
       .shape = {101, 1},
       .accuracy = 9,
       .time_tolerance = 8,
       .expected = "{'booster': 'gbtree', 'max_depth': 9.0, 'optimal_n_estimators': None, 'n_estimators': 800}"},
      {.what = "band 2, leaf-wise, a float leaf count",
       .map = Value::dict({{"booster", "lightgbm"},
                           {"grow_policy", "lossguide"},
                           {"max_depth", 0},
                           {"max_leaves", 50.0},
                           {"optimal_n_estimators", Value()}}),
       .shape = {100, 1},
       .accuracy = 8,
       .time_tolerance = 7,
       .expected = "{'booster': 'lightgbm', 'grow_policy': 'lossguide', 'max_depth': 0, 'max_leaves': 100.0, "
                   "'optimal_n_estimators': None, 'n_estimators': 300}"},
      {.what = "large, depth 0",
       .map = Value::dict(
           {{"booster", "dart"}, {"max_depth", 0}, {"max_leaves", 300}, {"optimal_n_estimators", Value()}}),
       .shape = {1000, 1},
       .accuracy = 1,
       .time_tolerance = 1,
       .expected = "{'booster': 'dart', 'max_depth': 0, 'max_leaves': 512, 'optimal_n_estimators': None, "
                   "'n_estimators': 100}"},
  };
  for (const Case& c : cases) {
    // The call edits its map and the table is const, so each case works on a copy. In the first
    // case depth 6 becomes 9 and early_stopping_rounds disappears; in the second, 50 leaves become
    // 100 while depth stays 0.
    Value m = c.map;
    override_gbm_params_map(m, c.shape, c.accuracy, c.time_tolerance, 1);
    // The thread count follows the host; it is capped at 4.
    const std::int64_t n_jobs = m.get("n_jobs").as_int();
    EXPECT_TRUE(n_jobs >= 1 && n_jobs <= 4) << n_jobs;
    // Its value depends on the host, so leaving it in would keep the text from matching the table.
    m.erase("n_jobs");
    EXPECT_EQ(py_repr(m), c.expected) << c.what;
  }
  // Absent keys are an error, unlike an optimal_n_estimators that is present but None, which the
  // cases above accept.
  Value missing = Value::dict({{"booster", "gbtree"}});
  EXPECT_THROW(override_gbm_params_map(missing, {1, 1}, 1, 1, 1), KeyError);
}

TEST_F(Mutation, DepthToFromLeaves) {
  const Value old_depthwise =
      Value::dict({{"grow_policy", "depthwise"}, {"max_depth", 6}, {"max_leaves", 0}});
  Value m = Value::dict({{"grow_policy", "lossguide"}, {"max_depth", 6}, {"max_leaves", 0}});
  // Going from depth-wise to leaf-wise growth, depth 6 turns into 2^6 = 64 leaves and the depth is
  // zeroed, so just one of the two limits is set afterwards.
  depth_tofrom_leaves(old_depthwise, m);
  EXPECT_EQ(py_repr(m), "{'grow_policy': 'lossguide', 'max_depth': 0, 'max_leaves': 64}");
  const Value old_lossguide =
      Value::dict({{"grow_policy", "lossguide"}, {"max_depth", 0}, {"max_leaves", 255}});
  m = Value::dict({{"grow_policy", "depthwise"}, {"max_depth", 0}, {"max_leaves", 255}});
  // The way back rounds down: 2^7 = 128 fits into 255 leaves and 2^8 = 256 does not, so the depth
  // is 7.
  depth_tofrom_leaves(old_lossguide, m);
  EXPECT_EQ(py_repr(m), "{'grow_policy': 'depthwise', 'max_depth': 7, 'max_leaves': 0}");
  const Value no_leaves = Value::dict({{"grow_policy", "lossguide"}, {"max_leaves", 0}});
  // No depth can be worked out from 0 leaves: the logarithm of 0 is minus infinity, which has no
  // integer value.
  EXPECT_THROW(depth_tofrom_leaves(no_leaves, m), OverflowError);
}

TEST_F(Mutation, PerturbStepsTakesOverAndRefuses) {
  // With a lower bound of 3 the first depth candidate equals the map's own depth below, which
  // leaves learning_rate as the key that differs.
  Settings s{{"perturb_xgb_depth_min", 3},
             {"perturb_xgb_depth_max", 8},
             {"params_tune_grow_policy_simple_trees", false}};
  // The scripted draw (first candidates) is a depthwise tree of depth 3; the
  // walk takes keys in draw order: learning_rate first.
  Value p = Value::dict({{"booster", "gbtree"}, {"learning_rate", 0.3}, {"max_depth", 3}});
  RecordingRandom rng;
  EXPECT_TRUE(perturb_xgb_special_parms(p, 10, 5, 5, 5, false, rng));
  EXPECT_EQ(p.get("learning_rate"), Value(0.01));
  // A logged "P13" means the order of 13 keys was drawn; the scripted generator answers with 0, 1,
  // 2 and so on, which keeps the walk in draw order.
  EXPECT_TRUE(rng.calls().find("P13") != std::string::npos) << rng.calls();

  // max_depth differs: stepped, not taken over (6 with a coin of 0.25 goes down).
  p = Value::dict({{"booster", "gbtree"}, {"max_depth", 6}});
  // A new recorder starts with an empty log, so the check on the final draw sees this call alone.
  RecordingRandom step;
  EXPECT_TRUE(perturb_xgb_special_parms(p, 10, 5, 5, 5, false, step));
  EXPECT_EQ(p.get("max_depth"), Value(5));
  // The coin has to be the last draw: the step direction is decided once the key to change is
  // known.
  EXPECT_EQ(step.calls().substr(step.calls().size() - 1), "R");

  // Only drop keys differ on a dart model: nothing qualifies.
  p = Value::dict({{"booster", "dart"}, {"rate_drop", 0.9}, {"boosting_type", "x"}});
  // Taken before the call, because a refusal must return false and also leave keys, values and
  // their order as they were.
  const std::string before = py_repr(p);
  RecordingRandom none;
  EXPECT_FALSE(perturb_xgb_special_parms(p, 10, 5, 5, 5, false, none));
  EXPECT_EQ(py_repr(p), before);
}

// A change of boosting type has to carry the tree shape with it, so depth and leaves are checked
// along with the type.
TEST_F(Mutation, PerturbBoostingTypeSwitch) {
  Settings s{{"factor_rf", 2}, {"max_max_depth", 12}, {"enable_rf", "auto"}};
  // Position 2 of the boosting types is "rf"; the map's other keys equal the
  // draw or are absent, so boosting_type is the one key that differs.
  RecordingRandom probe(true, 2);
  Value p =
      Value::dict({{"booster", "lightgbm"}, {"boosting_type", "gbdt"}, {"max_depth", 6}, {"max_leaves", 64}});
  // The scripted position is clamped to the last candidate, so a choice between two takes position
  // 1 while one among three or more takes position 2.
  EXPECT_TRUE(perturb_xgb_special_parms(p, 10, 5, 5, 5, false, probe));
  EXPECT_EQ(p.get("boosting_type"), Value("rf"));
  // Depth 6 times factor_rf 2 gives 12, which is just within max_max_depth.
  EXPECT_EQ(p.get("max_depth"), Value(12));
  // Leaves follow the new depth, 2^12 = 4096; doubling the old count would give only 128.
  EXPECT_EQ(p.get("max_leaves"), Value(4096));
}

}  // namespace
}  // namespace vennelcore::models
