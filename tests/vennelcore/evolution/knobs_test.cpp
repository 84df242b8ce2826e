/*
 * Checks how the accuracy, time and interpretability knobs, together with the data shape and the
 * engine settings, turn into concrete search parameters. The fixture loads one complete
 * configuration before a test body runs; the body then overrides single settings with set() and
 * calls free functions that take knobs and shapes as arguments. An expected value therefore
 * depends on both the case and the fixture, so changing a number in SetUp can shift tables far
 * below it. GPU rounding and the depth or leaves bump are tested without the fixture, because
 * their results follow from their arguments.
 */
#include "vennelcore/evolution/search/knobs.h"

#include <gtest/gtest.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/evolution/search/mutation_params.h"

namespace vennelcore::evolution {
namespace {

// GoogleTest builds a fresh fixture and runs SetUp for each TEST_F, so the settings listed here
// are back at these values whatever an earlier test did to them. Settings that are not listed,
// such as mutation_rate or feature_engineering_effort, have to be set by the test that depends on
// them.
class KnobsTest : public test_support::EngineTest {
 protected:
  KnobsTest() : EngineTest("vz_knobs_") {}
  void SetUp() override {
    EngineTest::SetUp();
    // The configuration of the worked example.
    set("num_folds", Value(3));
    set("fold_reps", Value(1));
    set("num_ensemble_folds", Value(4));
    set("num_individuals", Value(2));
    set("feature_evolution_data_size", Value(100000000));
    set("statistical_threshold_data_size_large", Value(500000000));
    set("statistical_threshold_data_size_small", Value(100000));
    set("ensemble_accuracy_switch", Value(5));
    set("tune_target_transform_accuracy_switch", Value(3));
    set("tune_parameters_accuracy_switch", Value(3));
    set("target_transformer", Value("auto"));
    set("full_cv_accuracy_switch", Value(9));
    set("fs_interpretabilty_switch", Value(7));
    set("monotonicity_constraints_interpretability_switch", Value(7));
    set("parameter_tuning_num_models", Value(-1));
    set("min_vaz_iterations", Value(0));
    set("fixed_ensemble_level", Value(-1));
    // ... and no fixed settings.
    set("fixed_num_folds", Value(0));
    set("fixed_fold_reps", Value(0));
    set("fixed_only_first_fold_model", Value(false));
    set("fixed_num_individuals", Value(0));
    set("check_distribution_shift", Value(true));
  }
};

// One row of the knob table. Shapes are {rows, columns}, an empty valid means that there is no
// validation set, and want lists the complete result, so a new field in KnobParameters needs a
// value in each row.
struct KnobCase {
  const char* name;
  int accuracy, time_tolerance, interpretability;
  Shape train;
  std::optional<Shape> valid;
  bool time_series;
  KnobParameters want;
};

// The row limits can be followed by hand. With 20 columns the large threshold is 500000000 / 20 =
// 25000000 rows: accuracy 4 expects exactly that, and accuracy 7 expects 7.5 times as much,
// 187500000. With 10 columns the threshold is 50000000 and accuracy 8 expects ten times that.
// Where a feature evolution limit is present it is a fiftieth of max_rows, for example 187500000 /
// 50 = 3750000.
TEST_F(KnobsTest, SettingsFromKnobs) {
  // Iterations are ten per time step in the rows with time 3 and 5 (30 and 50), but 10 at time 2,
  // 1 at time 1 and 0 at time 0, so the low end does not follow the simple product. Early stopping
  // likewise drops to 0 rounds at time 0 and 1.
  const KnobCase cases[] = {
      {.name = "worked example",
       .accuracy = 7,
       .time_tolerance = 5,
       .interpretability = 6,
       .train = {100000, 20},
       .valid = {},
       .time_series = false,
       .want = {.num_folds = 3,
                .fold_reps = 1,
                .only_first_fold_model = true,
                .auto_tune_backend = true,
                .parameter_tuning_num_models = 32,
                .auto_tune_target_transform = true,
                .ensemble_level = 2,
                .num_ensemble_folds = 4,
                .num_individuals = 8,
                .max_rows = 187500000,
                .max_rows_feature_evolution = 3750000,
                .strategy = {},
                .iterations = 50,
                .monotonicity_constraints = false,
                .early_stopping_rounds = 10,
                .check_distribution_shift = true}},
      {.name = "small data, high accuracy",
       .accuracy = 8,
       .time_tolerance = 2,
       .interpretability = 8,
       .train = {1000, 10},
       .valid = {},
       .time_series = false,
       .want = {.num_folds = 3,
                .fold_reps = 3,
                .only_first_fold_model = false,
                .auto_tune_backend = true,
                .parameter_tuning_num_models = 32,
                .auto_tune_target_transform = true,
                .ensemble_level = 2,
                .num_ensemble_folds = 3,
                .num_individuals = 8,
                .max_rows = 500000000,
                .max_rows_feature_evolution = 10000000,
                .strategy = "FS",
                .iterations = 10,
                .monotonicity_constraints = true,
                .early_stopping_rounds = 5,
                .check_distribution_shift = true}},
      {.name = "large data, time knob 0, interpretability 10",
       .accuracy = 4,
       .time_tolerance = 0,
       .interpretability = 10,
       .train = {30000000, 20},
       .valid = {},
       .time_series = false,
       .want = {.num_folds = 3,
                .fold_reps = 1,
                .only_first_fold_model = true,
                .auto_tune_backend = true,
                .parameter_tuning_num_models = 0,
                .auto_tune_target_transform = true,
                .ensemble_level = 1,
                .num_ensemble_folds = 3,
                .num_individuals = 2,
                .max_rows = 25000000,
                .max_rows_feature_evolution = 500000,
                .strategy = "FS",
                .iterations = 0,
                .monotonicity_constraints = true,
                .early_stopping_rounds = 0,
                .check_distribution_shift = false}},
      {.name = "large data with a validation set",
       .accuracy = 4,
       .time_tolerance = 3,
       .interpretability = 5,
       .train = {30000000, 20},
       .valid = Shape{1000, 20},
       .time_series = false,
       .want = {.num_folds = 3,
                .fold_reps = 1,
                .only_first_fold_model = true,
                .auto_tune_backend = true,
                .parameter_tuning_num_models = 4,
                .auto_tune_target_transform = true,
                .ensemble_level = 1,
                .num_ensemble_folds = 1,
                .num_individuals = 2,
                .max_rows = 25000000,
                .max_rows_feature_evolution = 500000,
                .strategy = {},
                .iterations = 30,
                .monotonicity_constraints = false,
                .early_stopping_rounds = 5,
                .check_distribution_shift = false}},
      {.name = "time series keeps the folds at accuracy 7 and drops the cap",
       .accuracy = 7,
       .time_tolerance = 1,
       .interpretability = 6,
       .train = {100000, 20},
       .valid = {},
       .time_series = true,
       .want = {.num_folds = 3,
                .fold_reps = 1,
                .only_first_fold_model = false,
                .auto_tune_backend = true,
                .parameter_tuning_num_models = 32,
                .auto_tune_target_transform = true,
                .ensemble_level = 0,
                .num_ensemble_folds = 0,
                .num_individuals = 8,
                .max_rows = 187500000,
                .max_rows_feature_evolution = {},
                .strategy = {},
                .iterations = 1,
                .monotonicity_constraints = false,
                .early_stopping_rounds = 0,
                .check_distribution_shift = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The data shape, the optional validation shape and the time series flag come last; the calls
    // in later tests leave off the trailing ones and get their defaults.
    const KnobParameters got = knobs_to_parameters(c.accuracy, c.time_tolerance, c.interpretability, 0, true,
                                                   c.train, c.valid, c.time_series);
    // Compares the whole struct, so a change in a field that is not repeated below still fails the
    // case.
    EXPECT_EQ(got, c.want);
    // These four are already covered by the struct comparison; checked singly, a mismatch is
    // reported under the field's own name with both values.
    EXPECT_EQ(got.num_folds, c.want.num_folds);
    EXPECT_EQ(got.ensemble_level, c.want.ensemble_level);
    EXPECT_EQ(got.num_ensemble_folds, c.want.num_ensemble_folds);
    EXPECT_EQ(got.max_rows_feature_evolution, c.want.max_rows_feature_evolution);
  }
}

// A fixed setting replaces the value derived from the knobs. The knobs and shape are those of the
// worked example, whose derived values are 3 folds, ensemble level 2 and 8 individuals, so 7, 3
// and 5 can come only from the overrides.
TEST_F(KnobsTest, FixedSettingsApplyExceptForTimeSeries) {
  set("fixed_num_folds", Value(7));
  set("fixed_ensemble_level", Value(3));
  set("fixed_num_individuals", Value(5));
  auto p = knobs_to_parameters(7, 5, 6, 0, true, {100000, 20});
  EXPECT_EQ(p.num_folds, 7);
  EXPECT_EQ(p.ensemble_level, 3);
  EXPECT_EQ(p.num_individuals, 5);
  // The same overrides are still in force; only the time series flag changes. The empty braces
  // stand for the missing validation set, which has to be passed to reach the flag behind it.
  p = knobs_to_parameters(7, 5, 6, 0, true, {100000, 20}, {}, true);
  // Back to num_folds from the fixture, as the fixed 7 is ignored for time series. The ensemble
  // level likewise returns to 0, the value the time series row of the table expects.
  EXPECT_EQ(p.num_folds, 3);
  EXPECT_EQ(p.ensemble_level, 0);
  EXPECT_EQ(p.num_individuals, 5);  // the population override holds for time series too
}

TEST_F(KnobsTest, RefusesBadKnobsAndSettings) {
  // Turns the outcome of a call into one string of kind and message, so a single comparison checks
  // both. A call that throws nothing yields "no error" and fails the comparison, while an
  // exception that is not an Error escapes and fails the test.
  auto msg_of = [](auto&& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.kind() + ": " + e.message();
    }
    return std::string("no error");
  };
  EXPECT_EQ(msg_of([] {
              knobs_to_parameters(11, 5, 5, 0, true, {10, 2});
            }),
            "AssertionError: accuracy=11 must be between 0 and 10");
  // The first range check on time admits -1, so -2 is the nearest value below it.
  EXPECT_EQ(msg_of([] {
              knobs_to_parameters(5, -2, 5, 0, true, {10, 2});
            }),
            "AssertionError: time_tolerance=-2 must be between -1 and 10");
  EXPECT_EQ(msg_of([] {
              knobs_to_parameters(5, 5, 0, 0, true, {10, 2});
            }),
            "AssertionError: interpretability=0 must be between 1 and 10");
  // Here -1 passes that first check and is stopped by a second, stricter one with a different
  // message. Both limits have to stay for the two texts to remain distinct.
  EXPECT_EQ(msg_of([] {
              knobs_to_parameters(5, -1, 5, 0, true, {10, 2});
            }),
            "AssertionError: Must have 10 >= time_tolerance >= 0.");
  // Both thresholds give 14600 rows, yet they round to 15000 (small) and 10000 (large).
  set("statistical_threshold_data_size_large", Value(14600));
  set("statistical_threshold_data_size_small", Value(14600));
  // With a single column the division by columns leaves 14600 unchanged. The settings themselves
  // are equal and would satisfy the rule, so the refusal shows that the comparison is made on the
  // rounded row counts.
  EXPECT_EQ(msg_of([] {
              knobs_to_parameters(5, 5, 5, 0, true, {10, 1});
            }),
            "Exception: Invalid specification of statistical_threshold_data_size_small, must be <= "
            "statistical_threshold_data_size_large.");
  set("statistical_threshold_data_size_large", Value(500000000));
  set("statistical_threshold_data_size_small", Value(100000));
  set("num_ensemble_folds", Value(1));
  // The thresholds are back at their fixture values, which leaves the ensemble fold setting as the
  // only changed one. The minimum of 2 does not hold everywhere: the table row with a validation
  // set expects a single ensemble fold.
  EXPECT_EQ(msg_of([] {
              knobs_to_parameters(7, 5, 1, 0, true, {100000, 20});
            }),
            "AssertionError: Number of ensemble folds must be >= 2, but is 1");
}

// The unit is the number of individuals one wave of parallel models serves, and the population is
// rounded up to a whole number of units. 16 models for 8 individuals are 2 models each.
TEST(KnobsGpu, PopulationFillsWholeGpuWaves) {
  // Population 8, 16 models per iteration, one GPU per model.
  EXPECT_EQ(gpu_rounded_individuals(8, 16, 4, 1), 8);  // unit 2
  // Three GPUs run 3 models at once, which is 3 / 2 = 1.5 individuals per wave. 8 / 1.5 = 5.33
  // rounds up to 6 waves, and 6 * 1.5 = 9 individuals, or 18 models in 6 full waves.
  EXPECT_EQ(gpu_rounded_individuals(8, 16, 3, 1), 9);  // unit 1.5: 6 waves
  // One GPU with two needed per model gives zero parallel models. Rounding to a unit of zero would
  // divide by zero, so the population is returned as it came.
  EXPECT_EQ(gpu_rounded_individuals(8, 16, 1, 2), 8);  // no model fits: unchanged
}

// The result names the parameter to change along with its new value, since depth and leaves grow
// differently.
TEST(KnobsBump, StepsDepthOrLeaves) {
  // A nonzero depth is the one that is raised, and it grows by addition: 6 + 1 = 7.
  EXPECT_EQ(bump(6, 0), (std::pair<std::string, std::int64_t>{"max_depth", 7}));
  // With depth 0 the leaves grow instead, doubling per step: two steps take 31 to 62 and then to
  // 124.
  EXPECT_EQ(bump(0, 31, 2), (std::pair<std::string, std::int64_t>{"max_leaves", 124}));
}

TEST_F(KnobsTest, DefaultKnobsFromData) {
  // 10 columns: small = 10000 rows, large = 50000000 rows.
  struct Case {
    std::int64_t rows, classes;
    // Share of one class in a two-class problem; empty when it is not known, which the table
    // treats like a balanced target.
    std::optional<double> freq;
    bool ts;
    KnobTriple want;
  };
  // Rows sit on both sides of the band edges: 9999 and 10000 around the small threshold, then
  // 100000 and 100001, and 50000000 at the large one. A two-class target with a share of 0.05
  // raises the first knob from 6 to 8, while 0.1 does not. The share is ignored for three classes,
  // and a class count of 1 gets the same raise without one. Time series add 2 to the first two
  // knobs: {7, 5, 5} becomes {9, 7, 5}.
  const Case cases[] = {
      {.rows = 9999, .classes = 3, .freq = {}, .ts = false, .want = {8, 2, 8}},
      {.rows = 10000, .classes = 3, .freq = {}, .ts = false, .want = {7, 3, 7}},
      {.rows = 50000, .classes = 3, .freq = {}, .ts = false, .want = {7, 3, 7}},
      {.rows = 100000, .classes = 3, .freq = {}, .ts = false, .want = {6, 4, 6}},
      {.rows = 100001, .classes = 3, .freq = {}, .ts = false, .want = {7, 5, 5}},
      {.rows = 50000000, .classes = 3, .freq = {}, .ts = false, .want = {7, 5, 7}},
      {.rows = 100000, .classes = 2, .freq = 0.05, .ts = false, .want = {8, 4, 6}},
      {.rows = 100000, .classes = 2, .freq = 0.1, .ts = false, .want = {6, 4, 6}},
      {.rows = 100000, .classes = 2, .freq = 0.9, .ts = false, .want = {6, 4, 6}},
      {.rows = 100000, .classes = 2, .freq = {}, .ts = false, .want = {6, 4, 6}},
      {.rows = 100000, .classes = 3, .freq = 0.01, .ts = false, .want = {6, 4, 6}},
      {.rows = 100000, .classes = 1, .freq = {}, .ts = false, .want = {8, 4, 6}},
      {.rows = 9999, .classes = 3, .freq = {}, .ts = true, .want = {10, 4, 8}},
      {.rows = 100001, .classes = 3, .freq = {}, .ts = true, .want = {9, 7, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rows);
    EXPECT_EQ(get_default_knobs(c.rows, 10, c.classes, c.freq, c.ts), c.want);
  }
  // The row thresholds are the settings divided by the column count, so zero columns have to
  // surface as a division error and not as some default triple.
  EXPECT_THROW(get_default_knobs(10, 0, 2, {}), ZeroDivisionError);
}

// At -1 both settings leave the choice to the accuracy; other values replace it. The table
// therefore needs both at -1 before its first call.
TEST_F(KnobsTest, MutationParamsByAccuracyAndSettings) {
  set("mutation_rate", Value(-1));
  set("extra_mutation_level", Value(-1));
  struct Case {
    int accuracy;
    std::int64_t individuals;
    MutationParams want;
  };
  // The last number of a result is the count of individuals changed per epoch: half the
  // population, rounded down, but at least 1. So 10 gives 5, 3 gives 1, and a population of 1
  // still gives 1 instead of 0.
  const Case automatic[] = {
      {.accuracy = 1, .individuals = 10, .want = {1, 0, false, 5, 5}},
      {.accuracy = 2, .individuals = 10, .want = {2, 1, false, 5, 5}},
      {.accuracy = 5, .individuals = 10, .want = {3, 2, false, 5, 5}},
      {.accuracy = 7, .individuals = 10, .want = {4, 2, false, 5, 5}},
      {.accuracy = 0, .individuals = 1, .want = {1, 0, false, 5, 1}},
      {.accuracy = 0, .individuals = 3, .want = {1, 0, false, 5, 1}},
      {.accuracy = 10, .individuals = 8, .want = {4, 2, false, 5, 4}},
  };
  for (const auto& c : automatic) {
    SCOPED_TRACE(c.accuracy);
    EXPECT_EQ(get_mutation_params(c.accuracy, c.individuals), c.want);
  }
  set("mutation_rate", Value(5));
  set("extra_mutation_level", Value(3));
  // With the extra level set to 3 the count is the whole population but one, so 8 gives 7.
  // Accuracy 0 would have chosen rate 1 and level 0, which shows that the settings win.
  EXPECT_EQ(get_mutation_params(0, 8), (MutationParams{5, 3, false, 5, 7}));
  // Taking one away from a population of 1 would leave none, so the count is held at 1.
  EXPECT_EQ(get_mutation_params(0, 1).num_indivs_per_epoch, 1);
  EXPECT_EQ(get_mutation_params(0, 2).num_indivs_per_epoch, 1);
  set("extra_mutation_level", Value(0));
  // An explicit 0 is a setting of its own and must not be mistaken for the automatic -1, even at
  // the highest accuracy.
  EXPECT_EQ(get_mutation_params(10, 5).do_extra_mutation, 0);
  // At level 0 the count is half the population again: 5 / 2 rounds down to 2.
  EXPECT_EQ(get_mutation_params(10, 5).num_indivs_per_epoch, 2);
}

TEST_F(KnobsTest, DefaultFactorBands) {
  set("feature_engineering_effort", Value(5));
  // Effort 5 keeps the factor at 1 even for few columns and high accuracy, where effort 6 allows
  // more.
  EXPECT_EQ(get_default_factor(9, Shape{10, 10}), 1);
  set("feature_engineering_effort", Value(6));
  struct Case {
    int accuracy;
    std::int64_t cols, want;
  };
  // The factor shrinks as columns grow. At accuracy 9 the values match 400 / columns rounded down:
  // 100 gives 4, 101 and 133 give 3, 134 and 200 give 2, 201 gives 1. At accuracy 4 they match 40
  // / columns, so 20 gives 2 and 21 gives 1; 10 columns at accuracy 8 still give 2, so that band
  // has a ceiling. Accuracy 3 stays at 1 even for one column.
  const Case cases[] = {{3, 1, 1},   {4, 20, 2},  {4, 21, 1},  {8, 10, 2},  {9, 100, 4},
                        {9, 101, 3}, {9, 133, 3}, {9, 134, 2}, {9, 200, 2}, {9, 201, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cols);
    EXPECT_EQ(get_default_factor(c.accuracy, Shape{10, c.cols}), c.want);
  }
  // Without a shape there is no column count to work from, and the call refuses instead of falling
  // back to 1.
  EXPECT_THROW(get_default_factor(5, std::nullopt), AssertionError);
}

}  // namespace
}  // namespace vennelcore::evolution
