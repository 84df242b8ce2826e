/*
 * Turns the experiment's base parameters into distinct trial dicts. The draw loop picks a backend
 * for a trial, then redraws its special parameters, its gene and feature counts, or both, and
 * carries a half it does not redraw over from an earlier trial. Gene counts come from
 * get_random_ngene_options, which scales the effective column count by a multiplier and clamps the
 * result to the tuning limits. The special parameters must be merged and cleaned before the counts
 * are drawn, because the limits are handed the cleaned dict. The loop reaches its neighbours
 * through CandidateServices but draws directly from the process generator.
 */
#include "vennelcore/experiment/tuning/population_candidates.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/core/dict_merge.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"
#include "vennelcore/experiment/tuning/tuning_gene_limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/models/params/clean_up.h"
#include "vennelcore/models/params/pick.h"

namespace vennelcore::experiment {

namespace {

double prob_tune() {
  return config::config().get_double("prob_tune_model_vs_features");
}

// Returns the raw multipliers for an accuracy and, through `max_pre_factor`, the factor that later
// bounds them. With m = 1 an accuracy of 5 gives a bound of 1 + 9 = 10 and multipliers up to 3.
// Accuracies above 10 fall through to the same single multiplier and bound as accuracy 1.
std::vector<double> multipliers(int accuracy, double m, double& max_pre_factor) {
  if (accuracy <= 1) {
    max_pre_factor = 1.0;
    return {1.0};
  }
  if (accuracy <= 3) {
    max_pre_factor = 1.0 + 4.0 * m;
    return {1.0};
  }
  if (accuracy <= 5) {
    max_pre_factor = 1.0 + 9.0 * m;
    return {1.3, 1.3, 2.0, 2.0, 3.0, 3.0};
  }
  if (accuracy <= 7) {
    max_pre_factor = 1.0 + 9.0 * m;
    return {1.3, 1.3, 2.0, 2.0, 3.0, 3.0, 5.0, 5.0};
  }
  if (accuracy <= 10) {
    max_pre_factor = 1.0 + 19.0 * m;
    return {1.3, 1.3, 2.0, 2.0, 3.0, 3.0, 5.0, 5.0, 7.0, 7.0};
  }
  max_pre_factor = 1.0;
  return {1.0};
}

// The thresholds are tested from the lowest up, so 4 and 5 share the cap of 600. Above 10 there is
// no cap from the knob, and the caller keeps the configured maximum alone.
std::optional<std::int64_t> knob_cap(int interpretability) {
  if (interpretability <= 1) return 10000;
  if (interpretability <= 2) return 5000;
  if (interpretability <= 3) return 1000;
  if (interpretability <= 5) return 600;
  if (interpretability <= 7) return 400;
  if (interpretability <= 9) return 200;
  if (interpretability <= 10) return 100;
  return std::nullopt;
}

core::Value list_of(const std::vector<core::Value>& v) {
  return core::Value::list(core::Value::List(v.begin(), v.end()));
}

}  // namespace

// Works in two stages: a list of multipliers is filtered and turned into gene counts, one of which
// is picked, then that count and the feature count derived from it are clamped to the tuning
// limits. The limits travel in the result beside the two counts.
core::Value get_random_ngene_options(const NgeneOptionsArgs& a) {
  const auto& cfg = config::config();
  // Each missing value fails where the computation first needs it: the
  // shape in the first step, the accuracy knob at its first comparison, the
  // rows at the bound of the multipliers, the interpretability knob after
  // the options are printed.
  if (!a.train_shape) throw TypeError(std::string(kTuneShapeNone));
  const double p = prob_tune();
  const double cols = static_cast<double>(a.train_shape->second);
  const double rows = static_cast<double>(a.train_shape->first);
  if (cols == 0) throw ZeroDivisionError(std::string(kTuneShapeZero));
  // Row count under which large multipliers are allowed, shrinking as columns grow. With a
  // threshold of 1000000 and 100 columns it is 1000.
  const double large_rows = 0.1 * cfg.get_double("statistical_threshold_data_size_large") / cols;
  if (!a.accuracy) throw TypeError(std::string(kTuneKnobNone));
  if (rows == 0) throw ZeroDivisionError(std::string(kTuneShapeZero));
  // Falls from 2 at p = 0 to 0 at p = 1, so a run that mostly tunes the model gets a tighter bound
  // on gene multipliers.
  const double m = std::max(0.0, 2.0 * (1.0 - p));
  double max_pre_factor = 1.0;
  // Entries are Values: integers after the factor, the fall-backs stay real.
  std::vector<core::Value> list;
  for (const double x : multipliers(*a.accuracy, m, max_pre_factor))
    list.emplace_back(static_cast<std::int64_t>(std::trunc(x * static_cast<double>(a.default_factor))));
  // Never below 1. With large_rows 1000 and a pre-factor of 10, 500 rows give 20, while 100000
  // rows give 0.1, which is raised to 1.
  const double max_gene_factor = std::max(1.0, max_pre_factor * large_rows / rows);
  auto keep = [&](auto pred) {
    std::vector<core::Value> out;
    for (const auto& v : list)
      if (pred(v.as_double())) out.push_back(v);
    list = std::move(out);
  };
  // The comparison is strict, so a bound of exactly 1 drops even the multiplier 1. The list is
  // then empty and the real 1.3 takes over: 10 effective columns lead to 13 genes.
  keep([&](double x) { return x < max_gene_factor; });
  if (list.empty()) list = {core::Value(1.3)};
  // Large multipliers are cut harder as p grows. With p = 0.5 and a default factor of 3, 15 gives
  // 7.5 and goes, while 9 gives 4.5 and stays.
  keep([&](double x) { return x <= 1.0 || x * p < 7.0; });
  // Removes the zeros that a default factor of 0 produces. The 1.3 fall-back truncates to 1 and
  // stays.
  keep([](double x) { return std::trunc(x) >= 1; });
  // Replaces whatever the filters left, because at p = 1 the gene count is meant to stay at the
  // effective column count.
  if (p == 1.0) list = {core::Value(1.0)};
  if (cfg.get_bool("debug_evolve")) logging::print_debug(core::pyformat(kNgenesList, list_of(list)));
  if (!a.interpretability) throw TypeError(std::string(kTuneKnobNone));
  std::vector<core::Value> counts;
  for (const auto& v : list)
    counts.emplace_back(static_cast<std::int64_t>(std::trunc(v.as_double() * a.ncol_effective)));
  // The tighter of the configured maximum and the knob's cap applies, and a count equal to it is
  // dropped, since the test below is strict.
  std::int64_t max_gene = cfg.get_int("max_orig_cols_selected");
  if (const auto cap = knob_cap(*a.interpretability)) max_gene = std::min(max_gene, *cap);
  list.clear();
  for (const auto& v : counts)
    if (v.as_int() < max_gene) list.push_back(v);
  // When no count fits, the plain effective column count is used without the cap just applied.
  // Only the limits below still hold it.
  if (list.empty()) list = {core::Value(static_cast<std::int64_t>(std::trunc(a.ncol_effective)))};
  std::int64_t ngene = models::get_one(core::Value::List(list.begin(), list.end()), a.get_best).as_int();

  const auto limits = tuning_gene_limits({.disable_gpus = a.disable_gpus,
                                          .train_df_shape = *a.train_shape,
                                          .test_df_shape = a.test_shape,
                                          .valid_df_shape = a.valid_shape,
                                          .num_validation_splits = a.num_validation_splits,
                                          .max_fold_valid_rows = a.max_fold_valid_rows,
                                          .num_classes = a.classes,
                                          .max_depth = a.depth,
                                          .max_bin = a.max_bin,
                                          .logger = a.logger,
                                          .param = a.params_orig});
  // The upper bound is applied first, so the lower one wins should the two ever cross. The same
  // order is used for the features.
  if (ngene > limits.ngenes_max) ngene = limits.ngenes_max;
  if (ngene < limits.ngenes_min) ngene = limits.ngenes_min;
  // Derived from the clamped gene count, not the picked one: 50 genes at 2.5 features per gene
  // give 125 features before their own clamp.
  std::int64_t nfeature =
      static_cast<std::int64_t>(std::trunc(static_cast<double>(ngene) * cfg.get_double("features_per_gene")));
  if (nfeature > limits.nfeatures_max) nfeature = limits.nfeatures_max;
  if (nfeature < limits.nfeatures_min) nfeature = limits.nfeatures_min;
  return core::Value::dict({{core::Value("ngene"), core::Value(ngene)},
                            {core::Value("ngenes_max"), core::Value(limits.ngenes_max)},
                            {core::Value("ngenes_min"), core::Value(limits.ngenes_min)},
                            {core::Value("nfeature"), core::Value(nfeature)},
                            {core::Value("nfeatures_max"), core::Value(limits.nfeatures_max)},
                            {core::Value("nfeatures_min"), core::Value(limits.nfeatures_min)}});
}

// The tiny term keeps the division defined when the three gene probabilities are all zero. Values
// of 0.25 for the perturbation and 1 for the sum give 0.75.
double get_model_tune_rate() {
  const auto& cfg = config::config();
  return (3.0 * cfg.get_double("prob_perturb_xgb")) /
         ((cfg.get_double("prob_add_genes") + cfg.get_double("prob_prune_genes") +
           cfg.get_double("prob_addbest_genes")) +
          1e-30);
}

CandidateServices default_candidate_services() {
  return {.booster_updater_list =
              [](const TuningPopulationArgs& a) {
                // An absent knob becomes a default-built models::Knob, so absence is handed on and
                // no number is made up for it.
                auto knob = [](const std::optional<int>& k) { return k ? models::Knob(*k) : models::Knob(); };
                return models::get_booster_updater_list(a.param, knob(a.accuracy), knob(a.time_tolerance),
                                                        knob(a.interpretability), a.train_shape, a.test_shape,
                                                        a.valid_shape, a.logger, true);
              },
          .random_specialparams =
              [](const models::RandomParamsArgs& r) { return models::get_random_specialparams(r); },
          .clean_up_params = [](core::Value& p) { models::clean_up_params(p); },
          .ngene_options = [](const NgeneOptionsArgs& n) { return get_random_ngene_options(n); }};
}

std::vector<core::Value> draw_parameter_candidates(const TuningPopulationArgs& a,
                                                   std::int64_t size_touse_random,
                                                   const CandidateServices& svc) {
  auto& rng = core::process_rng();
  auto backends = svc.booster_updater_list(a).choices;
  const std::size_t L = backends.size();
  std::vector<core::Value> kept;
  // Both live outside the loop so that a trial can reuse the half it does not redraw.
  core::Value specialparams = core::Value::dict();
  core::Value gene_params = core::Value::dict();
  // Duplicates use up trials, so the loop is bounded: 3 wanted candidates allow 30 trials, and the
  // floor is 10.
  const std::int64_t max_trials = std::max<std::int64_t>(10, 10 * size_touse_random);
  core::Value param = a.param;  // the caller's map itself
  for (std::int64_t trial = 0; trial < max_trials; ++trial) {
    core::Value new_params = param;
    models::ModelChoice choice;
    std::string origin;
    if (static_cast<std::size_t>(trial) > L - 1) {
      // The first pass takes the backends in list order. Later trials shuffle the list in place,
      // each from the order the last one left, and take the front, so a backend can come up twice
      // running.
      rng.python().shuffle(std::span<models::ModelChoice>(backends));
      choice = backends.front();
      origin = "RANDOM";
    } else {
      choice = backends[static_cast<std::size_t>(trial)];
      origin = "SEQUENCE";
    }
    // Setting a key here writes through to the caller's map, because `new_params` still shares it.
    // The merge below comes after these writes, so the candidate carries them too.
    new_params.set("model_origin", origin);
    new_params.set("booster", choice.booster);
    new_params.set("updater", choice.updater);
    new_params.set("tree_method", choice.tree_method);
    const bool get_best = trial == 0;
    const double p = prob_tune();
    // Exactly 0.5 takes no draw, so changing the setting to or from that value shifts the later
    // numbers of the generator.
    const double sample = p != 0.5 ? rng.numpy().random_sample() : 0.0;
    const auto* drawn_booster = specialparams.find("booster");
    // Apart from the first trial and p = 0.5, one sample picks one half: p = 0.7 with sample 0.4
    // redraws the model parameters, with 0.9 the gene counts. Parameters drawn for another booster
    // cannot be reused, so a change of booster forces a redraw, and both halves are then drawn if
    // the sample chose the genes.
    if (trial == 0 || p >= sample || p == 0.5 || !drawn_booster ||
        !core::py_equal(*drawn_booster, core::Value(choice.booster))) {
      specialparams = svc.random_specialparams(
          {.get_best = get_best,
           .booster = choice.booster,
           .time_tolerance = a.time_tolerance ? models::Knob(*a.time_tolerance) : models::Knob(),
           .accuracy = a.accuracy ? std::optional<double>(*a.accuracy) : std::nullopt,
           .imbalance_ratio = a.imbalance_ratio,
           .train_shape = a.train_shape,
           .ncol_effective = a.ncol_effective,
           .params_orig = param,
           .time_series = a.tsgi != nullptr,
           .ensemble_level = a.ensemble_level});
    }
    new_params = core::dict_merge(new_params, specialparams);
    svc.clean_up_params(new_params);
    if (trial == 0 || p < sample || p == 0.5) {
      // Read after the clean-up, so the limits see the cleaned value. A missing or null entry is
      // passed as 0.
      const auto* mb = new_params.find("max_bin");
      gene_params = svc.ngene_options({.disable_gpus = a.disable_gpus,
                                       .train_shape = a.train_shape,
                                       .test_shape = a.test_shape,
                                       .valid_shape = a.valid_shape,
                                       .ncol_effective = a.ncol_effective.value_or(0),
                                       .num_validation_splits = a.num_validation_splits,
                                       .max_fold_valid_rows = a.max_fold_valid_rows,
                                       .classes = a.classes,
                                       .depth = std::nullopt,
                                       .max_bin = mb && !mb->is_null() ? mb->as_int() : 0,
                                       .logger = a.logger,
                                       .accuracy = a.accuracy,
                                       .time_tolerance = a.time_tolerance,
                                       .interpretability = a.interpretability,
                                       .params_orig = new_params,
                                       .default_factor = a.default_factor,
                                       .get_best = get_best});
    }
    new_params = core::dict_merge(new_params, gene_params);
    // The whole merged dict is compared, so two candidates with equal model parameters but
    // different gene counts both stay.
    const bool duplicate = std::any_of(kept.begin(), kept.end(),
                                       [&](const core::Value& k) { return core::py_equal(k, new_params); });
    // The deep copy detaches the kept candidate from values that later trials go on using.
    if (!duplicate) kept.push_back(new_params.deep_copy());
    if (static_cast<std::int64_t>(kept.size()) == size_touse_random) break;
  }
  // Running out of trials is not an error: the caller gets a shorter list and must use its real
  // length.
  if (static_cast<std::int64_t>(kept.size()) < size_touse_random)
    logging::print_debug(std::string(kReducedTuningPopulation));
  return kept;
}

}  // namespace vennelcore::experiment
