/*
 * Turns the accuracy, time and interpretability knobs plus the shape of the data into search
 * settings, and picks default knobs from that shape. The conversion first lets the configuration
 * replace the knobs, then derives row limits, takes starting values from three tables and adjusts
 * them for data size, validation data and time series. Later steps overwrite earlier ones, so
 * their order decides which rule wins. Ensemble level, ensemble folds and the evolution row cap
 * stay in locals until the end because several steps read and change them.
 */
#include "vennelcore/evolution/search/knobs.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/evolution/search/mutation_params.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/diagnostics.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::evolution {

using core::pyformat;

namespace {

// x rounded half up to a multiple of `unit`, never below `unit`.
std::int64_t round_rows(double x, double unit) {
  // With unit 10000, 14999 gives 10000 and 15000 gives 20000, while 3000 truncates to 0 and is
  // lifted to 10000 by the next line.
  const double r = unit * std::trunc((x + unit / 2.0) / unit);
  return static_cast<std::int64_t>(std::max(r, unit));
}

// Rows are picked by using the accuracy as index, so they must stay in order and cover 0 to 10.
struct AccuracyRow {
  double max_rows_factor;  // times `large`, then truncated
  // Divides the row cap for feature evolution, so a larger value means fewer rows; the result is
  // then held to max_rows.
  double cap_divisor;
  std::int64_t individuals_factor;
};

// Row limit, feature-evolution cap divisor and population multiplier by accuracy 0..10.
constexpr AccuracyRow kAccuracyRows[] = {
    {.max_rows_factor = 0.1, .cap_divisor = 50, .individuals_factor = 1},
    {.max_rows_factor = 0.1, .cap_divisor = 50, .individuals_factor = 1},
    {.max_rows_factor = 0.25, .cap_divisor = 25, .individuals_factor = 1},
    {.max_rows_factor = 0.5, .cap_divisor = 20, .individuals_factor = 1},
    {.max_rows_factor = 1, .cap_divisor = 10, .individuals_factor = 1},
    {.max_rows_factor = 2, .cap_divisor = 5, .individuals_factor = 2},
    {.max_rows_factor = 5, .cap_divisor = 2, .individuals_factor = 2},
    {.max_rows_factor = 7.5, .cap_divisor = 1.3333333333333333, .individuals_factor = 4},
    {.max_rows_factor = 10, .cap_divisor = 1, .individuals_factor = 4},
    {.max_rows_factor = 20, .cap_divisor = 1, .individuals_factor = 4},
    {.max_rows_factor = 100, .cap_divisor = 1, .individuals_factor = 4},
};

// Both fields are lower bounds: knobs_to_parameters raises them to min_vaz_iterations when that
// setting is larger.
struct TimeRow {
  std::int64_t iterations;
  std::int64_t early_stopping_rounds;
};

// Iterations and early-stopping rounds by the time knob 0..10.
constexpr TimeRow kTimeRows[] = {
    {.iterations = 0, .early_stopping_rounds = 0},    {.iterations = 1, .early_stopping_rounds = 0},
    {.iterations = 10, .early_stopping_rounds = 5},   {.iterations = 30, .early_stopping_rounds = 5},
    {.iterations = 40, .early_stopping_rounds = 5},   {.iterations = 50, .early_stopping_rounds = 10},
    {.iterations = 100, .early_stopping_rounds = 10}, {.iterations = 150, .early_stopping_rounds = 15},
    {.iterations = 200, .early_stopping_rounds = 20}, {.iterations = 300, .early_stopping_rounds = 30},
    {.iterations = 500, .early_stopping_rounds = 50},
};

// Replacements used when the row count, after the max_rows limit, is at most five times the small
// threshold and below the large one.
struct SmallDataRow {
  std::int64_t fold_reps;
  // Drops the "FS" strategy even where the interpretability knob had switched it on.
  bool clear_strategy;
  bool more_folds;  // num_folds 3, every fold's model, level raised to `min_level`
  // Applied after the interpretability limits, so accuracy 10 with interpretability 10 goes from
  // level 0 to 3 at that step.
  std::int64_t min_level;
};

// Small data by accuracy 0..10.
constexpr SmallDataRow kSmallDataRows[] = {
    {.fold_reps = 1, .clear_strategy = true, .more_folds = false, .min_level = 0},
    {.fold_reps = 1, .clear_strategy = true, .more_folds = false, .min_level = 0},
    {.fold_reps = 1, .clear_strategy = true, .more_folds = false, .min_level = 0},
    {.fold_reps = 1, .clear_strategy = true, .more_folds = false, .min_level = 0},
    {.fold_reps = 2, .clear_strategy = true, .more_folds = false, .min_level = 0},
    {.fold_reps = 2, .clear_strategy = true, .more_folds = false, .min_level = 0},
    {.fold_reps = 2, .clear_strategy = false, .more_folds = true, .min_level = 1},
    {.fold_reps = 2, .clear_strategy = false, .more_folds = true, .min_level = 1},
    {.fold_reps = 3, .clear_strategy = false, .more_folds = true, .min_level = 2},
    {.fold_reps = 3, .clear_strategy = false, .more_folds = true, .min_level = 2},
    {.fold_reps = 3, .clear_strategy = false, .more_folds = true, .min_level = 3},
};

// The exponent must lie between 0 and 62. Both callers pass 2 plus a level between 0 and 4, so
// results run from 4 to 64.
std::int64_t pow2(std::int64_t e) {
  return std::int64_t{1} << e;
}

}  // namespace

KnobParameters knobs_to_parameters(int accuracy, int time_tolerance, int interpretability,
                                   std::int64_t total_gpus, bool disable_gpus, Shape train_shape,
                                   std::optional<Shape> valid_shape, std::optional<bool> time_series_arg) {
  auto& c = config::config();
  host::show_local_args(
      {"knobs_to_parameters",
       {{"accuracy", Value(accuracy)},
        {"time_tolerance", Value(time_tolerance)},
        {"interpretability", Value(interpretability)},
        {"total_gpus", Value(total_gpus)},
        {"disable_gpus", Value(disable_gpus)},
        {"train_shape", Value::tuple({Value(train_shape.first), Value(train_shape.second)})},
        {"valid_shape",
         valid_shape ? Value::tuple({Value(valid_shape->first), Value(valid_shape->second)}) : Value()},
        {"time_series", time_series_arg ? Value(*time_series_arg) : Value()}}});
  if (accuracy < 0 || accuracy > 10) throw AssertionError(pyformat(msg::kAccuracyRange, accuracy));
  // A value of -1 passes here, but the table check further down refuses it unless the
  // configuration step has replaced it.
  if (time_tolerance < -1 || time_tolerance > 10) {
    throw AssertionError(pyformat(msg::kTimeToleranceRange, time_tolerance));
  }
  if (interpretability < 1 || interpretability > 10) {
    throw AssertionError(pyformat(msg::kInterpretabilityRange, interpretability));
  }
  {
    // The checks above see the caller's knobs. From here on the returned values count, so every
    // threshold and table lookup below works on the reassigned variables.
    const config::Knobs k = config::override_parameters_with_config(Value(accuracy), Value(time_tolerance),
                                                                    Value(interpretability));
    accuracy = static_cast<int>(k.accuracy.as_int());
    time_tolerance = static_cast<int>(k.time_tolerance.as_int());
    interpretability = static_cast<int>(k.interpretability.as_int());
  }
  const bool time_series = time_series_arg.value_or(false);
  const bool has_valid = valid_shape.has_value();

  KnobParameters r;
  r.num_folds = c.get_int("num_folds");
  r.only_first_fold_model = true;
  r.auto_tune_backend = true;
  std::int64_t num_rows = train_shape.first;
  const auto num_cols = static_cast<double>(train_shape.second);
  // The size settings count cells, so dividing by the columns gives rows: 1000000 cells over 40
  // columns are 25000 rows, rounded to 30000.
  std::optional<std::int64_t> cap = round_rows(c.get_double("feature_evolution_data_size") / num_cols, 10000);
  const std::int64_t large =
      round_rows(c.get_double("statistical_threshold_data_size_large") / num_cols, 10000);
  // Uses a finer unit than the other two limits, because a unit of 10000 would lift every small
  // threshold to at least 10000 rows.
  const std::int64_t small =
      round_rows(c.get_double("statistical_threshold_data_size_small") / num_cols, 1000);
  if (small > large) throw Exception(std::string(msg::kSmallAboveLarge));

  // Rows and population by accuracy.
  r.num_individuals = c.get_int("num_individuals");
  const AccuracyRow& arow = kAccuracyRows[accuracy];
  r.max_rows = static_cast<std::int64_t>(arow.max_rows_factor * static_cast<double>(large));
  const double divided = static_cast<double>(*cap) / arow.cap_divisor;
  // With `large` and the cap both at 100000 and accuracy 5, max_rows is 200000 and the cap becomes
  // 100000 / 5 = 20000.
  cap = static_cast<std::int64_t>(std::trunc(std::min(static_cast<double>(r.max_rows), divided)));
  r.num_individuals *= arow.individuals_factor;

  if (interpretability >= c.get_int("fs_interpretabilty_switch")) r.strategy = "FS";
  r.monotonicity_constraints =
      interpretability >= c.get_int("monotonicity_constraints_interpretability_switch");
  r.auto_tune_target_transform = accuracy >= c.get_int("tune_target_transform_accuracy_switch") &&
                                 c.get_string("target_transformer") == "auto";

  const std::int64_t s = c.get_int("ensemble_accuracy_switch");
  // With the switch at 5, accuracy 4 gives level 0, 5 gives 1, 6 gives 2, 7 to 9 give 3 and 10
  // gives 4.
  std::int64_t level = accuracy < s        ? 0
                       : accuracy == s     ? 1
                       : accuracy == s + 1 ? 2
                       : accuracy <= s + 4 ? 3
                                           : 4;

  const std::int64_t ptnm = c.get_int("parameter_tuning_num_models");
  // A negative setting means automatic. The count then follows the level before the
  // interpretability limits below, so level 3 gives 32 models even if the level is lowered
  // afterwards.
  if (ptnm <= -1) {
    r.parameter_tuning_num_models =
        accuracy >= c.get_int("tune_parameters_accuracy_switch") ? pow2(2 + level) : 1;
  } else {
    r.parameter_tuning_num_models = ptnm;
  }

  if (interpretability == 10) {
    level = 0;
  } else if (interpretability >= 8) {
    level = std::min<std::int64_t>(1, level);
  } else if (interpretability >= 6) {
    level = std::min<std::int64_t>(2, level);
  }
  const std::int64_t fixed_level = c.get_int("fixed_ensemble_level");
  // Set here so that the ensemble fold count is chosen from the fixed level, and set once more
  // near the end because the row-count rules may change it in between.
  if (fixed_level >= 0) level = fixed_level;

  if (accuracy >= 8) r.num_folds += 2;
  if (accuracy >= c.get_int("full_cv_accuracy_switch")) r.only_first_fold_model = false;

  r.check_distribution_shift = c.get_bool("check_distribution_shift") && accuracy >= 5;

  // Guards the index into kTimeRows, since the configuration step may have returned a value other
  // than the one checked at the top.
  if (time_tolerance < 0 || time_tolerance > 10) throw AssertionError(std::string(msg::kTimeToleranceTable));
  const std::int64_t min_iters = c.get_int("min_vaz_iterations");
  r.iterations = std::max(min_iters, kTimeRows[time_tolerance].iterations);
  r.early_stopping_rounds = std::max(min_iters, kTimeRows[time_tolerance].early_stopping_rounds);

  const std::int64_t cfg_ens_folds = c.get_int("num_ensemble_folds");
  // Levels 0 and 1 use one ensemble fold fewer but at least 2: a setting of 5 gives 4, and a
  // setting of 2 stays 2.
  std::int64_t ens_folds = level >= 2 ? cfg_ens_folds : std::max<std::int64_t>(2, cfg_ens_folds - 1);
  if (has_valid) ens_folds = 1;
  r.fold_reps = c.get_int("fold_reps");

  // Rows beyond max_rows do not count in the size rules. The large branch therefore needs accuracy
  // 4 or more, as below that max_rows is at most half of `large`.
  num_rows = std::min(r.max_rows, num_rows);

  if (num_rows >= large) {
    // More than five times `large` is possible only from accuracy 7 up; the factor of 5 at
    // accuracy 6 reaches the bound without passing it.
    level = num_rows > 5 * large ? std::min<std::int64_t>(1, level) : std::min<std::int64_t>(2, level);
    // Computed from the level just limited, which gives 4, 8 or 16 models.
    r.parameter_tuning_num_models = pow2(2 + level);
    ens_folds = std::max<std::int64_t>(2, cfg_ens_folds);
    if (accuracy <= 8) ens_folds = std::max<std::int64_t>(2, ens_folds - 1);
  } else if (num_rows <= 5 * small) {
    const SmallDataRow& srow = kSmallDataRows[accuracy];
    r.fold_reps = srow.fold_reps;
    if (srow.clear_strategy) r.strategy.reset();
    if (srow.more_folds) {
      // Replaces both the configured count and the two folds added for accuracy 8 and above.
      r.num_folds = 3;
      r.only_first_fold_model = false;
      level = std::max(srow.min_level, level);
    }
    // At accuracy 5 this is the configured fold count, from 6 on the 3 set just above.
    if (accuracy >= 5) ens_folds = r.num_folds;
  }

  // The cap still holds a value here, because only the time-series branch below clears it.
  if (*cap < num_rows) level = std::max<std::int64_t>(1, level);

  // Validation and ensemble then share the smaller fold count: 7 and 5 both become 5. Small data
  // never gets here, as its table gives 3 repeats at these accuracies.
  if (accuracy >= 8 && r.fold_reps == 1 && !r.only_first_fold_model && !time_series && !has_valid) {
    r.num_folds = std::min(r.num_folds, ens_folds);
    ens_folds = r.num_folds;
  }

  // Overrides the level and ensemble folds found so far. Accuracy 4 to 6 loses one fold, 7 and 8
  // keep the count, and 9 and 10 gain one.
  if (time_series) {
    ens_folds = 0;
    level = 0;
    if (c.get_bool("time_series_recipe")) cap.reset();
    r.only_first_fold_model = false;
    if (accuracy <= 3) {
      r.only_first_fold_model = true;
    } else if (accuracy <= 6) {
      r.num_folds -= 1;
    } else if (accuracy >= 9) {
      r.num_folds += 1;
    }
  } else if (!has_valid) {
    if (ens_folds < 2) throw AssertionError(pyformat(msg::kEnsembleFolds, ens_folds));
  } else {
    // Set again because the size rules may have replaced the 1 chosen earlier for a given
    // validation set.
    ens_folds = 1;
  }

  // Fixed settings follow the computed rules so that they win. A count of 0 or less leaves the
  // computed value in place.
  if (!time_series) {
    if (c.get_int("fixed_num_folds") > 0) r.num_folds = c.get_int("fixed_num_folds");
    if (c.get_int("fixed_fold_reps") > 0) r.fold_reps = c.get_int("fixed_fold_reps");
    if (c.get_bool("fixed_only_first_fold_model")) r.only_first_fold_model = true;
    if (fixed_level >= 0) level = fixed_level;
  }

  if (c.get_bool("round_up_indivs_for_busy_gpus") && gpu::get_num_gpus_per_model() > 0 &&
      time_tolerance > 0 && !disable_gpus && total_gpus > 0) {
    const std::int64_t orig = r.num_individuals;
    // Models trained per epoch, counting one fold when only the first is trained. This needs the
    // final folds and repeats, so it must stay below the fixed overrides.
    const std::int64_t per_epoch0 = get_mutation_params(accuracy, r.num_individuals).num_indivs_per_epoch *
                                    r.fold_reps * (r.only_first_fold_model ? 1 : r.num_folds);
    r.num_individuals =
        gpu_rounded_individuals(r.num_individuals, per_epoch0, total_gpus, gpu::get_num_gpus_per_model());
    // Fewer GPUs than one model needs leave the population as it is (no
    // report then), rather than dividing by zero.
    if (total_gpus / gpu::get_num_gpus_per_model() > 0) {
      logging::print_debug(pyformat(msg::kGpuAdjusted, orig, r.num_individuals, r.fold_reps, r.num_folds));
    }
  }
  // Applied after the GPU rounding, so a fixed population is used exactly as configured.
  if (c.get_int("fixed_num_individuals") > 0) r.num_individuals = c.get_int("fixed_num_individuals");
  if (time_tolerance == 0) r.parameter_tuning_num_models = 0;

  r.ensemble_level = level;
  r.num_ensemble_folds = ens_folds;
  r.max_rows_feature_evolution = cap;
  return r;
}

// One wave holds total_gpus / gpus_per_model models, and `unit` is the number of individuals whose
// models fill it. With 4 individuals, 4 models and 3 GPUs at one per model, unit is 3 and the
// population rises to 6, two full waves. A fractional result is truncated.
std::int64_t gpu_rounded_individuals(std::int64_t num_individuals, std::int64_t models_per_iteration,
                                     std::int64_t total_gpus, std::int64_t gpus_per_model) {
  if (gpus_per_model <= 0 || models_per_iteration <= 0) return num_individuals;
  const std::int64_t per_epoch = total_gpus / gpus_per_model;
  if (per_epoch <= 0) return num_individuals;
  const double unit = static_cast<double>(per_epoch) *
                      (static_cast<double>(num_individuals) / static_cast<double>(models_per_iteration));
  return static_cast<std::int64_t>(std::ceil(static_cast<double>(num_individuals) / unit) * unit);
}

// A depth of 0 or less selects the leaf count: 31 leaves with amount 1 become 62, and with amount
// -1 they become 15, cut from 15.5.
std::pair<std::string, std::int64_t> bump(std::int64_t max_depth, std::int64_t max_leaves, int amount) {
  if (max_depth > 0) return {"max_depth", max_depth + amount};
  return {"max_leaves", static_cast<std::int64_t>(static_cast<double>(max_leaves) * std::pow(2.0, amount))};
}

KnobTriple get_default_knobs(std::int64_t num_rows, std::int64_t num_cols, std::int64_t num_classes,
                             std::optional<double> class_freq, bool time_series) {
  // Thrown by hand because dividing a double by zero raises no C++ exception.
  if (num_cols == 0) throw ZeroDivisionError("float division by zero");
  auto& c = config::config();
  // Unlike in knobs_to_parameters, the thresholds are not rounded, so the two functions can place
  // the same data on different sides of a limit.
  const double large = c.get_double("statistical_threshold_data_size_large") / static_cast<double>(num_cols);
  const double small = c.get_double("statistical_threshold_data_size_small") / static_cast<double>(num_cols);
  const auto rows = static_cast<double>(num_rows);
  KnobTriple k{.accuracy = 7, .time_tolerance = 5, .interpretability = 5};
  // With `small` at 2000, the bands end just below 2000, at 10000 and at 20000 rows; larger data
  // keeps the starting knobs.
  if (rows < small) {
    k = {.accuracy = 8, .time_tolerance = 2, .interpretability = 8};
  } else if (rows <= 5 * small) {
    k = {.accuracy = 7, .time_tolerance = 3, .interpretability = 7};
  } else if (rows <= 10 * small) {
    k = {.accuracy = 6, .time_tolerance = 4, .interpretability = 6};
  }
  // Tested last so that it wins over the small-data bands if the two ranges overlap.
  if (rows >= large) k = {.accuracy = 7, .time_tolerance = 5, .interpretability = 7};
  if (num_classes == 1 || (num_classes == 2 && class_freq && (*class_freq > 0.9 || *class_freq < 0.1))) {
    k.accuracy = std::max(k.accuracy, 8);
  }
  // Comes after the accuracy floor of 8, so a single-class time series ends at accuracy 10.
  if (time_series) {
    k.accuracy = std::min(k.accuracy + 2, 10);
    k.time_tolerance = std::min(k.time_tolerance + 2, 10);
  }
  return k;
}

}  // namespace vennelcore::evolution
