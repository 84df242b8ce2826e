// The random parameter draw: the sequence of draws per family (pinned with a
// recording generator), the frame's candidate lists, the family rules, and
// reproducibility under a seed.

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/params/random.h"

namespace vennelcore::models {
namespace {

using testing::MemoryScope;
using testing::RecordingRandom;
using testing::Settings;

// Checks how the parameters of one booster family are drawn from the frame's shape, the accuracy,
// the class count, the settings and the free memory. A typical test takes its arguments from base,
// changes a field or two, calls get_random_specialparams with a recording generator, and compares
// the returned map or the log of draws, where N4 stands for a choice among four candidates. The
// fixture loads the settings before pinning some of them, and fixes the memory figure so that
// candidate lists do not vary with the host. The last test stands outside the fixture because it
// changes that figure between draws.
class RandomParams : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    testing::pin_worked_bins_and_trees(pinned_);
  }
  // Optional because members are constructed before SetUp runs: the pinned settings can only be
  // made once load_settings has been called.
  std::optional<Settings> pinned_;
  // 1 GiB. The bin candidates and the FTRL bin count depend on this figure, so the expected values
  // below hold only with it or with a scope that replaces it.
  MemoryScope memory_{1073741824};

  // The common starting point: 10,000 rows by 10 columns, accuracy 5 and two classes. It returns a
  // fresh object each time, so a test can change fields without affecting another. Changing a
  // value here shifts the expected draw logs throughout the tests.
  static RandomParamsArgs base(const std::string& booster) {
    return {.booster = booster,
            .accuracy = 5,
            .train_shape = utils::DataShape{10000, 10},
            .ncol_effective = 10,
            .params_orig = Value::dict({{"num_classes", 2}})};
  }
};

TEST_F(RandomParams, DrawSequencePerFamily) {
  // The GLM's draws with its regularisation path walked.
  Settings path{{"glm_do_lambda_search", true}};
  // The tree part is common to gbtree, dart and lightgbm: dart adds three draws after it, lightgbm
  // four before and four after. A draw added to the tree part therefore changes the log of all
  // three.
  const std::string tree = "N4 N7 N1 N5 N1 N1 N3 N12 N7 N7 N7";
  struct Case {
    const char* booster;
    std::string calls;
  };
  const Case cases[] = {
      {.booster = "gbtree", .calls = tree},
      {.booster = "dart", .calls = tree + " N2 N2 N4"},
      {.booster = "lightgbm", .calls = "N2 N4 N3 N3 " + tree + " N4 N8 N4 G3"},
      {.booster = "gblinear", .calls = "N2 N7 N1 N1 N1"},
      {.booster = "tensorflow", .calls = "N4 N4 N5 N3 N4 N4 N4 N1 N5 N2 N1 N1 N5 N3 N1"},
      {.booster = "rulefit", .calls = "N4 N2 N3 N2 N4 N2 N2 N7"},
      {.booster = "ftrl", .calls = "N4 N1 N1 N1 N2 N3 N1"},
      {.booster = "", .calls = ""},
  };
  for (const Case& c : cases) {
    // A new recorder for each family, since the log grows with every draw and would otherwise run
    // on from the case before.
    RecordingRandom rng;
    const Value p = get_random_specialparams(base(c.booster), rng);
    EXPECT_EQ(rng.calls(), c.calls) << c.booster;
    EXPECT_EQ(p.get("booster"), Value(c.booster));
  }
}

TEST_F(RandomParams, TreeMapKeysValuesAndOrder) {
  RecordingRandom rng;
  const Value p = get_random_specialparams(base("gbtree"), rng);
  // Comparing the printed form pins the key order and the number types as well as the values:
  // 'gamma' is the integer 0 while 'max_delta_step' is the double 0.0.
  EXPECT_EQ(
      py_repr(p),
      "{'booster': 'gbtree', 'learning_rate': 0.01, 'max_depth': 3, 'max_bin': 256, 'grow_policy': "
      "'depthwise', 'scale_pos_weight': 1.0, 'max_delta_step': 0.0, 'gamma': 0, 'colsample_bytree': 0.2, "
      "'subsample': 0.4, 'reg_lambda': 0, 'reg_alpha': 0, 'max_leaves': 0}");

  // The last candidate everywhere: a lossguide tree of the deepest depth.
  RecordingRandom last(true, 99);
  const Value q = get_random_specialparams(base("gbtree"), last);
  EXPECT_EQ(q.get("grow_policy"), Value("lossguide"));
  EXPECT_EQ(q.get("max_leaves"), Value(512));  // 2 ** 9
  // A lossguide tree is bounded by its leaves, so the drawn depth of 9 moves into max_leaves and
  // max_depth becomes 0. The depthwise map above has it the other way round: depth 3 and
  // max_leaves 0.
  EXPECT_EQ(q.get("max_depth"), Value(0));
  // Depth 9 keeps bins of at most 128: none of [256], so min_max_bin.
  EXPECT_EQ(q.get("max_bin"), Value(32));
  EXPECT_EQ(q.get("reg_alpha"), Value(0.0));
  // The first candidate printed as the integer 0, whereas the last one must be a double. The type
  // is checked apart from the value because it changes the printed map.
  EXPECT_TRUE(q.get("reg_alpha").is_double());
}

TEST_F(RandomParams, FrameListsFollowKnobsDataAndSettings) {
  struct Case {
    const char* what;
    double accuracy;
    utils::DataShape shape;
    double ncol;
    std::string calls_prefix;  // learning rate, depth, bins
  };
  // Sets the size threshold that the "large" cases below are measured against, so that their row
  // counts do not rest on the loaded default.
  Settings s{{"statistical_threshold_data_size_large", 10000000}};
  const Case cases[] = {
      {.what = "accuracy 0", .accuracy = 0, .shape = {1000, 20}, .ncol = 20, .calls_prefix = "N4 N4 N1"},
      {.what = "accuracy 7", .accuracy = 7, .shape = {1000, 20}, .ncol = 20, .calls_prefix = "N4 N8 N3"},
      {.what = "accuracy 10", .accuracy = 10, .shape = {1000, 20}, .ncol = 20, .calls_prefix = "N4 N8 N3"},
      {.what = "600 columns", .accuracy = 7, .shape = {1000, 20}, .ncol = 600, .calls_prefix = "N4 N8 N1"},
      {.what = "large: 9, 10 go",
       .accuracy = 7,
       .shape = {30000, 20},
       .ncol = 20,
       .calls_prefix = "N4 N6 N3"},
      {.what = "large: 10 goes", .accuracy = 7, .shape = {15000, 20}, .ncol = 20, .calls_prefix = "N4 N7 N3"},
      {.what = "not large", .accuracy = 7, .shape = {10000, 20}, .ncol = 20, .calls_prefix = "N4 N8 N3"},
  };
  for (const Case& c : cases) {
    RecordingRandom rng;
    RandomParamsArgs a = base("gbtree");
    a.accuracy = c.accuracy;
    a.train_shape = c.shape;
    a.ncol_effective = c.ncol;
    const Value p = get_random_specialparams(a, rng);
    // Only the first three draws are compared. The later ones do not concern the candidate lists
    // under test. At accuracy 7 the depths are 3 to 10, hence N8; losing 10 gives N7, and losing 9
    // as well gives N6.
    EXPECT_EQ(rng.calls().substr(0, c.calls_prefix.size()), c.calls_prefix) << c.what;
  }
  // 1000 effective columns leave no bin count of at most 32: min_max_bin.
  RecordingRandom rng;
  RandomParamsArgs a = base("gbtree");
  a.ncol_effective = 1000;
  EXPECT_EQ(get_random_specialparams(a, rng).get("max_bin"), Value(32));
}

TEST_F(RandomParams, LearningRateCandidatesAndMemoryScale) {
  Settings s{{"min_learning_rate", 0.03}, {"max_learning_rate", 0.2}};
  RandomParamsArgs a = base("gbtree");
  a.train_shape = utils::DataShape{1000000, 10};
  RecordingRandom last(true, 99);
  EXPECT_EQ(get_random_specialparams(a, last).get("learning_rate"), Value(0.2));
  EXPECT_EQ(last.calls().substr(0, 2), "N4");  // 0.05, 0.1, 0.15, 0.2
  {
    // The lower limit of 0.6 now lies above the upper limit of 0.2 still set by s. The draw must
    // not run on an empty list: one candidate remains, the upper limit.
    Settings t{{"min_learning_rate", 0.6}};
    RecordingRandom rng;
    EXPECT_EQ(get_random_specialparams(a, rng).get("learning_rate"), Value(0.2));
    EXPECT_EQ(rng.calls().substr(0, 2), "N1");
  }
  // Twice the memory scale doubles the column limits: 600 columns keep 128.
  MemoryScope twice(2 * 10737418240ULL);
  a.accuracy = 7;
  a.ncol_effective = 600;
  RecordingRandom rng;
  get_random_specialparams(a, rng);
  // N2 stands for the bins 64 and 128. The same 600 columns under the fixture's memory gave N1 in
  // the test above.
  EXPECT_EQ(rng.calls().substr(0, 8), "N4 N8 N2");
}

TEST_F(RandomParams, ImbalanceMetricAndDeltaSteps) {
  // With every pick at its last candidate, max_delta_step shows the end of
  // its list.
  struct Case {
    std::optional<double> ratio;
    Value orig_metric;
    bool metric_written;
    Value last_delta_step;
  };
  // The two effects have separate conditions. A ratio of 5.0 already extends the max_delta_step
  // list but does not change the metric; 5.01 does both. The added step is the ratio itself up to
  // 10, so 20 gives 10. A ratio of 0.19 counts as imbalance for the metric but adds no step, and
  // auc is left alone even at 20.
  const Case cases[] = {
      {.ratio = 5.0, .orig_metric = "logloss", .metric_written = false, .last_delta_step = 5.0},
      {.ratio = 5.01, .orig_metric = "logloss", .metric_written = true, .last_delta_step = 5.01},
      {.ratio = 0.19, .orig_metric = "logloss", .metric_written = true, .last_delta_step = 0.0},
      {.ratio = 20, .orig_metric = "auc", .metric_written = false, .last_delta_step = 10},
      {.ratio = std::nullopt, .orig_metric = "logloss", .metric_written = false, .last_delta_step = 0.0},
  };
  for (const Case& c : cases) {
    RandomParamsArgs a = base("gbtree");
    a.imbalance_ratio = c.ratio;
    a.params_orig = Value::dict({{"eval_metric", c.orig_metric}});
    a.get_best = true;
    RecordingRandom rng(true, 99);
    const Value p = get_random_specialparams(a, rng);
    EXPECT_EQ(p.contains("eval_metric"), c.metric_written);
    if (c.metric_written) {
      EXPECT_EQ(p.get("eval_metric"), Value("aucpr"));
    }
    // The printed forms are compared so that the integer 10 of the capped case is told apart from
    // the double 10.0.
    EXPECT_EQ(py_repr(p.get("max_delta_step")), py_repr(c.last_delta_step));
  }
}

TEST_F(RandomParams, GammaAndLeavesMaps) {
  EXPECT_EQ(py_repr(Value::list(gamma_list_map(4))), "[0, 0, 0.001]");
  // The repeated zeros are part of the contract: four of the ten entries are 0, which makes 0 the
  // likeliest result of an even draw. Removing duplicates would change both the odds and the
  // logged candidate count.
  EXPECT_EQ(py_repr(Value::list(gamma_list_map(12))), "[0, 0, 0.001, 0.01, 0, 0.1, 0, 1, 10, 12]");
  // The leaf count is 2 to the power of the depth: 2^6 = 64, and depth 0 is a single leaf.
  EXPECT_EQ(max_leaves_map(6), 64);
  EXPECT_EQ(max_leaves_map(0), 1);
}

TEST_F(RandomParams, LightgbmRowsPerLeafObjectivesAndRandomForest) {
  // 640 rows at depth 6 (64 leaves): 10 rows per leaf.
  RandomParamsArgs a = base("lightgbm");
  a.train_shape = utils::DataShape{640, 10};
  a.get_best = true;  // depth and bins: the largest
  // With get_best taking the deepest candidate, this limit fixes the depth at 6, which the figure
  // of 10 rows per leaf relies on.
  Settings s{{"max_max_depth", 6}};
  RecordingRandom rng;
  const Value p = get_random_specialparams(a, rng);
  EXPECT_EQ(p.get("boosting_type"), Value("gbdt"));
  // The base frame of 10,000 rows logs N4 N8 N4 G3 at this point. With so few rows per leaf, the
  // eight candidates shrink to three.
  EXPECT_TRUE(rng.calls().find("N4 N3 N4 G3") != std::string::npos) << rng.calls();

  // Regression then binary: the binary choice replaces the objective only;
  // the metric and fair_c of the "fair" choice stay.
  a.params_orig = Value::dict({{"num_classes", 1}, {"objective", "binary"}});
  RecordingRandom fair(true, 5);
  const Value q = get_random_specialparams(a, fair);
  EXPECT_EQ(q.get("objective"), Value("xentropy"));
  EXPECT_EQ(q.get("metric"), Value("fair"));
  EXPECT_EQ(q.get("fair_c"), Value(1.0));  // best mode: the first candidate

  // Multi-class without a known objective: no objective.
  a.params_orig = Value::dict({{"num_classes", 3}, {"objective", "multi:softprob"}});
  RecordingRandom none;
  EXPECT_FALSE(get_random_specialparams(a, none).contains("objective"));

  // No previous map: the LightGBM step cannot run.
  a.params_orig = Value();
  RecordingRandom r;
  EXPECT_THROW(get_random_specialparams(a, r), AttributeError);

  // Random forest rescales the depth candidates.
  Settings rf{{"enable_rf", "only"}, {"factor_rf", 1.5}, {"max_max_depth", 12}};
  // Starts from a fresh base, since the null params_orig left by the step before would throw here
  // too. The limit of 6 from s is still in force as well, which is why rf sets max_max_depth
  // again.
  a = base("lightgbm");
  a.accuracy = 7;
  a.get_best = true;
  RecordingRandom best;
  // The deepest depth at accuracy 7 is 10. Scaled by 1.5 it becomes 15, which is then held to 12.
  EXPECT_EQ(get_random_specialparams(a, best).get("max_depth"), Value(12));
}

TEST_F(RandomParams, MultiClassTargetsDrawShallowerTrees) {
  // The deepest candidate at accuracy 7 is 10; a target of more than two
  // classes is held to max_max_depth_multiclass, and max_max_depth binds
  // both when it is the lower; random forests' rescaled depths the same.
  struct Case {
    const char* booster;
    int classes;
    const char* bound_key;
    int bound;
    std::int64_t depth;
  };
  // The expected depth is the smallest of 10, max_max_depth and, above two classes,
  // max_max_depth_multiclass. Three classes with limits 12 and 8 give 8; lowering the first limit
  // to 6 gives 6; raising the second to 12 gives 10 again.
  const Case cases[] = {
      {.booster = "gbtree", .classes = 2, .bound_key = "max_max_depth", .bound = 12, .depth = 10},
      {.booster = "gbtree", .classes = 1, .bound_key = "max_max_depth", .bound = 12, .depth = 10},
      {.booster = "gbtree", .classes = 3, .bound_key = "max_max_depth", .bound = 12, .depth = 8},
      {.booster = "lightgbm", .classes = 11, .bound_key = "max_max_depth", .bound = 12, .depth = 8},
      {.booster = "gbtree", .classes = 3, .bound_key = "max_max_depth", .bound = 6, .depth = 6},
      {.booster = "gbtree", .classes = 3, .bound_key = "max_max_depth_multiclass", .bound = 12, .depth = 10},
  };
  for (const Case& c : cases) {
    Settings s{{"max_max_depth", 12}, {"max_max_depth_multiclass", 8}};
    // Replaces one of the two limits set just above. The cases that name max_max_depth with 12
    // leave it as it was.
    s.set(c.bound_key, c.bound);
    RandomParamsArgs a = base(c.booster);
    a.accuracy = 7;
    a.get_best = true;
    a.params_orig = Value::dict({{"num_classes", c.classes}});
    RecordingRandom rng;
    EXPECT_EQ(get_random_specialparams(a, rng).get("max_depth"), Value(c.depth))
        << c.booster << " " << c.classes << " classes";
  }
  Settings rf{{"enable_rf", "only"}, {"factor_rf", 1.5}, {"max_max_depth", 12}, {"max_max_depth_multiclass", 8}};
  RandomParamsArgs a = base("lightgbm");
  a.accuracy = 7;
  a.get_best = true;
  a.params_orig = Value::dict({{"num_classes", 5}});
  RecordingRandom best;
  // The scaled depth of 15 is held to the multi-class limit of 8, so the scaling cannot lift a
  // tree past it.
  EXPECT_EQ(get_random_specialparams(a, best).get("max_depth"), Value(8));
}

TEST_F(RandomParams, GlmPath) {
  RandomParamsArgs a = base("gblinear");
  a.accuracy = 3;
  a.ensemble_level = 0;
  a.get_best = true;
  RecordingRandom rng;
  Value p = get_random_specialparams(a, rng);
  EXPECT_EQ(rng.calls(), "N1 N1 N1");
  // 0.1 * 10^-2 = 0.001. The expected value is written as the same arithmetic because the
  // comparison is exact and a rounded literal could differ in the last bit.
  EXPECT_EQ(p.get("reg_lambda"), Value(0.1 * std::pow(10.0, 2 * -1.0)));
  EXPECT_DOUBLE_EQ(p.get("reg_alpha").as_double(), 0.0005);
  EXPECT_EQ(p.get("n_lambda"), Value(1));
  EXPECT_EQ(p.get("tolerance"), Value(7e-3));

  a.accuracy = 10;
  RecordingRandom ten;
  // 0.1 * 10^-3.5 is about 3.1623e-5. The literal is rounded, hence the tolerance.
  EXPECT_NEAR(get_random_specialparams(a, ten).get("reg_lambda").as_double(), 3.1623e-5, 1e-9);

  // The model searches: two start values and the table's path length,
  // when the path is walked at all; without it one fit at a drawn value.
  a.accuracy = 5;
  a.ensemble_level = std::nullopt;
  {
    Settings path{{"glm_do_lambda_search", true}};
    RecordingRandom search;
    // Assigned to the outer p on purpose: the clean-up checks at the end of the test read this map
    // after the block has closed.
    p = get_random_specialparams(a, search);
    EXPECT_EQ(p.get("reg_lambda"), Value(0.05));
    EXPECT_EQ(p.get("n_lambda"), Value(20));
  }
  {
    Settings no_path{{"glm_do_lambda_search", false}};
    RecordingRandom one_fit;
    EXPECT_EQ(get_random_specialparams(a, one_fit).get("n_lambda"), Value(1));
  }
  // clean-up gives the GLM its fixed tree settings.
  EXPECT_EQ(p.get("learning_rate"), Value(0.5));
  EXPECT_EQ(p.get("tree_method"), Value("auto"));
}

TEST_F(RandomParams, NetworkRuleFitAndFtrlSpecifics) {
  {
    Settings s{{"tensorflow_max_epochs", 20}};
    RecordingRandom rng(true, 99);
    RandomParamsArgs a = base("tensorflow");
    a.accuracy = 2;
    const Value p = get_random_specialparams(a, rng);
    EXPECT_EQ(p.get("epochs"), Value(20));
    // The base arguments log N4 N4 N5 N3 N4 here, so accuracy 2 shortens the third, fourth and
    // fifth lists by one or more candidates.
    EXPECT_EQ(rng.calls().substr(0, 14), "N4 N4 N3 N2 N3");
    EXPECT_EQ(py_repr(p.get("layers")), "[20, 20]");
  }
  {
    Settings s{{"params_tune_rulefit", Value::dict({{"n_rules", Value::list({20})}})},
               {"rulefit_max_num_rules", 30}};
    RecordingRandom rng;
    const Value p = get_random_specialparams(base("rulefit"), rng);
    // The log is the usual RuleFit sequence with G1 added: the tuning list of one entry is drawn
    // after the family's own draws, which still take place, and its value replaces theirs.
    EXPECT_EQ(rng.calls(), "N4 N2 N3 N2 N4 N2 N2 N7 G1");
    EXPECT_EQ(p.get("n_rules"), Value(20));
    EXPECT_EQ(p.get("max_leaves"), Value(0));  // depthwise under simple trees
    EXPECT_EQ(p.get("random_state"), Value(1234));
  }
  {
    MemoryScope little(100000000);
    RandomParamsArgs a = base("ftrl");
    // A num_classes of 0 is passed over and the 10 under num_class is used. Without that second
    // key the call throws, as the end of this test checks.
    a.params_orig = Value::dict({{"num_classes", 0}, {"num_class", 10}});
    RecordingRandom rng;
    const Value p = get_random_specialparams(a, rng);
    // The first candidate, 1,000,000 bins, does not fit into 100,000,000 bytes, so the count is
    // cut to the limit. At about 342.86 bytes a bin for ten classes that is 291,666.67, rounded
    // down.
    EXPECT_EQ(p.get("nbins"), Value(291666));
    EXPECT_TRUE(p.get("beta").is_null());
    // The null beta must still be present as a key, in its usual place.
    EXPECT_EQ(
        py_repr(Value::list(p.as_dict().keys())),
        "['booster', 'alpha', 'beta', 'lambda1', 'lambda2', 'nbins', 'nepochs', 'interactions', 'max_depth', "
        "'max_leaves']");
    // A bin count from the tuning list is taken as it stands, beyond what
    // memory would allow a drawn one.
    {
      Settings tune{{"params_tune_ftrl", Value::dict({{"nbins", Value::list({100000000})}})}};
      RecordingRandom t;
      EXPECT_EQ(get_random_specialparams(a, t).get("nbins"), Value(100000000));
    }
    a.params_orig = Value::dict({{"num_classes", 0}});
    RecordingRandom r;
    EXPECT_THROW(get_random_specialparams(a, r), TypeError);
  }
}

TEST_F(RandomParams, MissingInputsFailBeforeAnyDraw) {
  RandomParamsArgs no_shape = base("gbtree");
  no_shape.train_shape = std::nullopt;
  RandomParamsArgs no_acc = base("gbtree");
  no_acc.accuracy = std::nullopt;
  RandomParamsArgs zero_cols = base("gbtree");
  zero_cols.train_shape = utils::DataShape{10, 0};
  for (const RandomParamsArgs* a : {&no_shape, &no_acc, &zero_cols}) {
    RecordingRandom rng;
    EXPECT_ANY_THROW(get_random_specialparams(*a, rng));
    // The inputs are checked before the generator is touched, so a failed call leaves a seeded
    // sequence where it was.
    EXPECT_EQ(rng.calls(), "");
  }
}

TEST_F(RandomParams, SeededDrawsAreReproducible) {
  for (const char* booster : {"gbtree", "lightgbm", "gblinear", "tensorflow", "rulefit", "ftrl", "dart"}) {
    RandomParamsArgs a = base(booster);
    core::process_rng().seed(1234);
    const Value first = get_random_specialparams(a);
    // A second draw without reseeding shows that a call also leaves the shared generator in the
    // same state each time, not only that it returns the same map.
    const Value first_next = get_random_specialparams(a);
    core::process_rng().seed(1234);
    EXPECT_EQ(py_repr(get_random_specialparams(a)), py_repr(first)) << booster;
    EXPECT_EQ(py_repr(get_random_specialparams(a)), py_repr(first_next)) << booster;
  }
}

TEST(RandomParamsHost, EachDrawAsksTheMemoryAvailableAtThatMoment) {
  // 600 columns at accuracy 7 (bins 64, 128, 256): with 1 GiB free the
  // column limit keeps 64 only; with 64 GiB free (scale 6.4) nothing is cut.
  // The FTRL bin limit follows the same figure.
  testing::load_settings();
  std::optional<Settings> pinned;
  testing::pin_worked_bins_and_trees(pinned);
  RandomParamsArgs a{.get_best = true,
                     .booster = "gbtree",
                     .accuracy = 7,
                     .train_shape = utils::DataShape{10000, 600},
                     .ncol_effective = 600,
                     .params_orig = Value::dict({{"num_classes", 10}})};
  RandomParamsArgs f = a;
  f.booster = "ftrl";
  std::uint64_t free_now = 1ULL << 30;
  // The hook holds free_now by reference, so assigning to the variable changes the reported memory
  // without installing a new hook.
  set_available_memory_hook([&free_now] { return free_now; });
  testing::RecordingRandom r1;
  EXPECT_EQ(get_random_specialparams(a, r1).get("max_bin"), Value(64));
  testing::RecordingRandom f1;
  EXPECT_EQ(get_random_specialparams(f, f1).get("nbins"), Value(1000000));  // 3,131,746 at most
  free_now = 1ULL << 36;
  testing::RecordingRandom r2;
  EXPECT_EQ(get_random_specialparams(a, r2).get("max_bin"), Value(256));
  testing::RecordingRandom f2(true, 2);
  // The limit grows with the memory: 64 times 3,131,746 is about 200 million, so the candidate of
  // 100,000,000 is no longer cut.
  EXPECT_EQ(get_random_specialparams(f, f2).get("nbins"), Value(100000000));
  // The hook must be removed before free_now goes out of scope, or a later draw would read a
  // variable that no longer exists.
  set_available_memory_hook(nullptr);
}

}  // namespace
}  // namespace vennelcore::models
