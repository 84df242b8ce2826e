// Default parameter maps from the knobs and the configured overrides.

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/host/cpu_set.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/params/defaults.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {
namespace {

using testing::Settings;

// Builds parameter maps from booster, class count, data shape and knobs through get_params_any,
// then checks what is combined with them. A previous map passed as params_orig contributes keys
// the new defaults lack, and a configured map such as params_xgboost is merged on top, so strength
// rises from old map to defaults to configuration. params_append_config is also called alone to
// show that merge in isolation. The fixture holds pinned settings for the whole test, and Settings
// objects in inner scopes win until their block ends.
class DefaultParams : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    testing::pin_worked_bins_and_trees(pinned_);
  }
  std::optional<Settings> pinned_;
};

TEST_F(DefaultParams, OrderedMapsForKnobsAndShapes) {
  struct Case {
    const char* what;
    ParamsAnyArgs args;
    const char* expected;
  };
  // The class count picks the objective: 1 gives reg:linear, 2 binary:logistic and 3
  // multi:softprob. The score name mae replaces the eval_metric but not the objective, and dummy
  // brings the model down to one tree with a learning rate of 0.5.
  const Case cases[] = {
      {.what = "gbtree, two classes",
       .args = {.num_classes = 2, .seed = 1, .booster = "gbtree", .accuracy = 5, .interpretability = 5},
       .expected =
           "{'n_gpus': 0, 'gpu_id': 0, 'n_estimators': 600, 'booster': 'gbtree', 'learning_rate': 0.03, "
           "'reg_alpha': 0.0, 'reg_lambda': 1.0, 'gamma': 0, 'max_depth': 6, 'max_bin': 256, "
           "'max_leaves': 0, 'scale_pos_weight': 1, 'max_delta_step': 0, 'min_child_weight': 1.0, "
           "'subsample': 0.7, 'colsample_bytree': 0.8, 'tree_method': 'hist', 'grow_policy': 'depthwise', "
           "'early_stopping_rounds': 20, 'num_classes': 2, 'score_f_name': None, 'objective': "
           "'binary:logistic', 'eval_metric': 'logloss', 'random_state': 1, 'early_stopping_threshold': "
           "0.0001, 'monotonicity_constraints': False, 'silent': 1, 'debug_verbose': 0}"},
      {.what = "gblinear regression scored by mae",
       .args = {.num_classes = 1, .seed = 7, .score_f_name = "mae", .booster = "gblinear", .accuracy = 9},
       .expected =
           "{'n_gpus': 0, 'gpu_id': 0, 'n_estimators': 600, 'booster': 'gblinear', 'learning_rate': 0.5, "
           "'reg_lambda': 0.001, 'reg_alpha': 0.0005, 'max_depth': 0, 'max_bin': 32, 'max_leaves': 0, "
           "'updater': 'coord_descent', 'tree_method': 'auto', 'coordinate_selection': 'cyclic', "
           "'tolerance': 0.0001, 'n_lambda': 1, 'min_lambda_fraction': 0.0001, 'early_stopping_rounds': 10, "
           "'num_classes': 1, 'score_f_name': 'mae', 'eval_metric': 'mae', 'objective': 'reg:linear', "
           "'random_state': 7, 'early_stopping_threshold': 0, 'monotonicity_constraints': False, "
           "'silent': 1, 'debug_verbose': 0}"},
      {.what = "dart one-tree model",
       .args = {.num_classes = 3, .seed = 2, .booster = "dart", .dummy = true},
       .expected =
           "{'n_gpus': 0, 'gpu_id': 0, 'n_estimators': 1, 'booster': 'dart', 'learning_rate': 0.5, "
           "'reg_alpha': 0.0, 'reg_lambda': 1.0, 'gamma': 0, 'max_depth': 6, 'max_bin': 256, "
           "'max_leaves': 0, 'scale_pos_weight': 1, 'max_delta_step': 0, 'min_child_weight': 1.0, "
           "'subsample': 0.7, 'colsample_bytree': 0.8, 'tree_method': 'hist', 'grow_policy': 'depthwise', "
           "'sample_type': 'weighted', 'normalize_type': 'tree', 'rate_drop': 0.1, "
           "'early_stopping_rounds': 5, 'num_classes': 3, 'score_f_name': None, 'objective': "
           "'multi:softprob', 'eval_metric': 'mlogloss', 'random_state': 2, 'early_stopping_threshold': "
           "1e-05, 'monotonicity_constraints': False, 'silent': 1, 'debug_verbose': 0}"},
      {.what = "ftrl",
       .args = {.num_classes = 2, .seed = 3, .booster = "ftrl", .silent = false, .accuracy = 4},
       .expected = "{'n_gpus': 0, 'gpu_id': 0, 'n_estimators': 600, 'booster': 'ftrl', 'max_depth': 0, "
                   "'max_leaves': 0, 'num_classes': 2, 'score_f_name': None, 'objective': 'binary:logistic', "
                   "'eval_metric': 'logloss', 'random_state': 3, 'early_stopping_threshold': 0.001, "
                   "'monotonicity_constraints': False, 'silent': False, 'debug_verbose': 0}"},
  };
  // Comparing the text also checks key order and number types: silent is 1 by default but False
  // when the caller passes false.
  for (const Case& c : cases) EXPECT_EQ(py_repr(get_params_any(c.args)), c.expected) << c.what;
}

TEST_F(DefaultParams, TreeLearningRatesGrowthAndCounts) {
  struct Case {
    const char* what;
    ParamsAnyArgs args;
    Value learning_rate;
  };
  // statistical_threshold_data_size_small is 100000 cells.
  const Case cases[] = {
      {.what = "level 1, small data",
       .args =
           {.seed = 1, .booster = "gbtree", .ensemble_level = 1, .train_shape = utils::DataShape{999, 100}},
       .learning_rate = 0.01},
      {.what = "level 1, exactly the threshold",
       .args =
           {.seed = 1, .booster = "gbtree", .ensemble_level = 1, .train_shape = utils::DataShape{1000, 100}},
       .learning_rate = 0.02},
      {.what = "level 1, 100 x the threshold",
       .args = {.seed = 1,
                .booster = "gbtree",
                .ensemble_level = 1,
                .train_shape = utils::DataShape{100000, 100}},
       .learning_rate = 0.5},
      {.what = "validation data at level 0",
       .args = {.seed = 1, .booster = "lightgbm", .valid_shape = utils::DataShape{1, 1}},
       .learning_rate = 0.5},
  };
  // 999 x 100 is 99,900 cells, under the threshold, and gives 0.01. 1000 x 100 meets it exactly
  // and already gives 0.02, so the small-data check is strictly below. 100,000 x 100 is 10,000,000
  // cells, a hundred times the threshold, and gives 0.5. With validation data at level 0 the rate
  // is 0.5 even for a single cell.
  for (const Case& c : cases)
    EXPECT_EQ(get_params_any(c.args).get("learning_rate"), c.learning_rate) << c.what;

  // Leaf-wise growth swaps the limits: max_leaves 64 bounds the tree and max_depth 0 lifts the
  // depth limit, where the depth-wise maps above have 0 and 6.
  const Value lg = get_params_any({.seed = 1, .lossguide = true, .booster = "gbtree"});
  EXPECT_EQ(lg.get("grow_policy"), Value("lossguide"));
  EXPECT_EQ(lg.get("max_leaves"), Value(64));
  EXPECT_EQ(lg.get("max_depth"), Value(0));

  {
    // Lowering the tree limit to 12 takes the count from the 600 of the maps above to 2, and
    // rulefit is also held by its own limit of 1.
    Settings s{{"max_nestimators", 12}, {"rulefit_max_num_trees", 1}};
    EXPECT_EQ(get_params_any({.seed = 1, .booster = "gbtree"}).get("n_estimators"), Value(2));
    EXPECT_EQ(get_params_any({.seed = 1, .booster = "rulefit"}).get("n_estimators"), Value(1));
  }
  {
    // min_learning_rate acts as a floor: a computed rate below 0.7 is lifted to it.
    Settings s{{"min_learning_rate", 0.7}};
    EXPECT_EQ(get_params_any({.seed = 1, .booster = "gbtree"}).get("learning_rate"), Value(0.7));
  }
  // A negative level without validation data has no learning rate to go on.
  EXPECT_THROW(get_params_any({.seed = 1, .booster = "gbtree", .ensemble_level = -1}), KeyError);
}

TEST_F(DefaultParams, FamilyChoiceAndFallback) {
  testing::WithoutGlmFactory no_glm;
  // With these six families off no rule can choose one and default_booster decides: dart is used
  // as named, but gblinear turns into lightgbm.
  Settings off{{"enable_xgboost", "off"}, {"enable_glm", "off"},      {"enable_rulefit", "off"},
               {"enable_ftrl", "off"},    {"enable_lightgbm", "off"}, {"enable_tensorflow", "off"}};
  for (const auto& [fallback, family] : {std::pair{"gblinear", "lightgbm"}, std::pair{"dart", "dart"}}) {
    Settings d{{"default_booster", fallback}};
    EXPECT_EQ(get_params_any({.seed = 1, .accuracy = 5, .interpretability = 5}).get("booster"),
              Value(family));
  }
  // Nested inside off, so enable_glm is on while the other five stay off.
  Settings glm{{"enable_glm", "on"}};
  {
    // The scope supplies the GLM factory that no_glm takes away; once it ends the same call gives
    // gbtree.
    testing::FamiliesScope families;
    EXPECT_EQ(get_params_any({.seed = 1, .accuracy = 5, .interpretability = 5}).get("booster"),
              Value("gblinear"));
  }
  // Without a GLM factory the rules pass GLM over and fall back.
  EXPECT_EQ(get_params_any({.seed = 1, .accuracy = 5, .interpretability = 5}).get("booster"),
            Value("gbtree"));
}

TEST_F(DefaultParams, PreviousMapOverridesAndLogging) {
  Value glm = get_params_any({.seed = 1, .booster = "gblinear"});
  glm.set("labels", Value::list({"secret-a", "secret-b"}));
  // Passing glm here also changes the caller's map: Value shares its contents, so the linear-only
  // keys vanish from glm itself as well as from the result.
  const Value lgb = get_params_any({.seed = 2, .booster = "lightgbm", .params_orig = glm});
  for (const char* k : {"updater", "coordinate_selection", "tolerance"}) {
    EXPECT_FALSE(glm.contains(k)) << k;
    EXPECT_FALSE(lgb.contains(k)) << k;
  }
  // This key is not stripped and carries over from the linear map, whose max_bin of 32 on the
  // other hand gives way to 256.
  EXPECT_EQ(lgb.get("n_lambda"), Value(1));
  EXPECT_EQ(lgb.get("max_bin"), Value(256));  // the new defaults win
  EXPECT_EQ(lgb.get("random_state"), Value(2));

  // The finished map is logged at INFO as it stands, the old map's labels
  // included; a silent map is not logged.
  struct Kept final : logging::Handler {
    std::vector<logging::LogRecord> records;
    void emit(const logging::LogRecord& r, const std::string&) override { records.push_back(r); }
  };
  const auto log = logging::get_logger("default_params_log_line");
  log->set_level(9);
  // Without this, the record would also travel to the handlers of parent loggers.
  log->propagate = false;
  const auto kept = std::make_shared<Kept>();
  log->add_handler(kept);
  Value prev = get_params_any({.seed = 1, .booster = "gbtree"});
  prev.set("labels", Value::list({"secret-a", "secret-b"}));
  const Value logged =
      get_params_any({.logger = log, .seed = 3, .booster = "gbtree", .silent = 0, .params_orig = prev});
  ASSERT_EQ(kept->records.size(), 1u);
  EXPECT_EQ(kept->records[0].levelno, 20);
  // Equality with the returned map shows that the line is written after the last change to it.
  EXPECT_EQ(kept->records[0].message, py_repr(logged));
  EXPECT_NE(kept->records[0].message.find("'labels': ['secret-a', 'secret-b']"), std::string::npos)
      << kept->records[0].message;
  get_params_any({.logger = log, .seed = 3, .booster = "gbtree", .silent = 1, .params_orig = prev});
  EXPECT_EQ(kept->records.size(), 1u);

  Settings s{{"params_xgboost", "{'max_depth': 8, 'colsample_bytree': 0.5}"}};
  const Value base = Value::dict({{"booster", "gbtree"}, {"max_depth", 6}, {"learning_rate", 0.1}});
  // An overridden key keeps its place while a new one goes to the end.
  EXPECT_EQ(py_repr(params_append_config(base)),
            "{'booster': 'gbtree', 'max_depth': 8, 'learning_rate': 0.1, 'colsample_bytree': 0.5}");
  // The merge works on a copy, so the caller's base still has depth 6.
  EXPECT_EQ(base.get("max_depth"), Value(6));
  const Value dart = Value::dict({{"booster", "dart"}});
  // params_xgboost does not apply to dart, and with nothing to merge the same object comes back,
  // not a copy. Editing the result would then edit the argument.
  EXPECT_EQ(params_append_config(dart).identity(), dart.identity());
  EXPECT_THROW(params_append_config(Value::dict()), KeyError);
  // get_params_any runs the same merge, so the default depth 6 becomes 8.
  EXPECT_EQ(get_params_any({.seed = 1, .booster = "gbtree"}).get("max_depth"), Value(8));
}

TEST_F(DefaultParams, OperatorMapsAreMergedAsTheyStand) {
  const Value base = Value::dict({{"booster", "gbtree"}, {"max_depth", 6}, {"learning_rate", 0.1}});
  const testing::MemoryScope memory(24 * 1000);
  // Counts beyond the host and values of any kind reach the map unchanged:
  // the operator's map wins over the engine's own choices.
  Settings s{{"params_xgboost", "{'n_jobs': 100000000, 'nbins': 5000, 'max_depth': 8, 'n_estimators': 0}"}};
  const Value p = params_append_config(base);
  EXPECT_EQ(p.get("n_jobs"), Value(100000000));
  EXPECT_EQ(p.get("nbins"), Value(5000));
  EXPECT_EQ(p.get("max_depth"), Value(8));
  EXPECT_EQ(p.get("n_estimators"), Value(0));
  EXPECT_EQ(p.get("learning_rate"), Value(0.1));
  EXPECT_EQ(base.get("max_depth"), Value(6));
  // The setting is a ready map here, where params_xgboost above is text, and the -1 comes back
  // unchanged.
  Settings tune{{"params_tune_ftrl", Value::dict({{"epochs", Value::list({2, -1})}})}};
  EXPECT_EQ(dict_setting("params_tune_ftrl").get("epochs"), Value::list({2, -1}));
}

TEST_F(DefaultParams, QuickMapsAndErrors) {
  // Quick maps are smaller, with 50 trees of depth 4. The score name AUC leaves eval_metric at
  // logloss, whereas mae above replaced it.
  const Value q = get_params_quick(2, 5, "gbtree");
  EXPECT_EQ(q.get("n_estimators"), Value(50));
  EXPECT_EQ(q.get("max_depth"), Value(4));
  EXPECT_EQ(q.get("score_f_name"), Value("AUC"));
  EXPECT_EQ(q.get("eval_metric"), Value("logloss"));
  EXPECT_EQ(get_params_quick(1, 5, "gblinear").get("max_depth"), Value(0));

  // The seed has no usable default: leaving it out fails an assertion, and no map is returned.
  EXPECT_THROW(get_params_any({.booster = "gbtree"}), AssertionError);
  // With `num_gpus_per_model` set the GPU count refuses an unknown family
  // first; without that check the family itself is refused.
  EXPECT_THROW(get_params_any({.num_classes = 4, .seed = 1, .booster = "xgb"}), AssertionError);
  set_num_gpus_per_model_hook([](const std::optional<std::string>&) { return std::int64_t{0}; });
  try {
    get_params_any({.num_classes = 4, .seed = 1, .booster = "xgb"});
    ADD_FAILURE();
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "Unsupported booster: xgb for num_classes: 4");
  }
  // This fixture has no TearDown to clear the hook, so leaving it set would carry it into later
  // tests.
  set_num_gpus_per_model_hook(nullptr);
  // The network's layers compare the accuracy knob.
  EXPECT_THROW(get_params_any({.seed = 1, .booster = "tensorflow"}), TypeError);
  EXPECT_EQ(py_repr(get_params_any({.seed = 1, .booster = "tensorflow", .accuracy = 7}).get("layers")),
            "(500, 500, 500)");
}

}  // namespace
}  // namespace vennelcore::models
