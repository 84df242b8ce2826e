/*
 * Builds the lines that describe what an experiment with the given settings would do, without
 * training it. Overrides and knobs are settled first, because the plan and the texts depend on
 * them; preview_plan then supplies boosters, counts and parameters, which are formatted into `res`
 * in display order. The finished lines go to preview_runtime together with a row of figures, and
 * are then returned. The global config is changed on the way, so a call has effects beyond its
 * result.
 */
#include "vennelcore/evolution/search/preview.h"

#include <algorithm>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/config/presets.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/lag_sizes.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/evolution/search/model_count.h"
#include "vennelcore/evolution/search/preview_plan.h"
#include "vennelcore/genes/listings.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/diagnostics.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/logging/config_link.h"
#include "vennelcore/models/training/model_factory.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

// A whole number with a comma between groups of three digits.
std::string grouped(std::int64_t v) {
  // The sign is taken off first so that it does not count as a digit; otherwise -123 would come
  // out as "-,123".
  std::string digits = std::to_string(v < 0 ? -v : v);
  std::string out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    // A comma goes in wherever the digits left are a multiple of three: 1234567 gets one at k = 1
    // and k = 4, giving 1,234,567.
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return v < 0 ? "-" + out : out;
}

// Fills "{}" and "{:,}" places in order with ready texts (the numbers of
// "{:,}" places come grouped by `grouped`).
std::string fill_braces(std::string_view format, const std::vector<std::string>& args) {
  // Places beyond the last argument become empty and surplus arguments are ignored. Other braces
  // are copied as they stand, and inserted text is not searched for places again.
  std::string out;
  std::size_t next = 0;
  for (std::size_t k = 0; k < format.size();) {
    if (format.compare(k, 4, "{:,}") == 0 || format.compare(k, 2, "{}") == 0) {
      const std::size_t width = format.compare(k, 2, "{}") == 0 ? 2 : 4;
      out += next < args.size() ? args[next++] : std::string();
      k += width;
    } else {
      out += format[k++];
    }
  }
  return out;
}

// The model family of a booster as the preview names it: the name of the
// model class the feature evolution fits for it, less every "Model".
std::string family_of(const std::string& booster) {
  std::string name(models::get_feature_evolution_model_type_from_booster(core::Value(booster)).name);
  // The search resumes at the erased spot, since the rest has moved up to it; "TextModelModel"
  // therefore loses both and leaves "Text".
  for (std::size_t at = name.find("Model"); at != std::string::npos; at = name.find("Model", at))
    name.erase(at, 5);
  return name;
}

// The one name, or "[a, b]" (an empty list gives "[]").
std::string names_text(const std::vector<std::string>& names) {
  if (names.size() == 1) return names.front();
  std::string out = "[";
  for (std::size_t k = 0; k < names.size(); ++k) out += (k ? ", " : "") + names[k];
  return out + "]";
}

}  // namespace

std::vector<std::string> experiment_preview_core(
    const logging::LoggerArg& logger, Shape train_shape, std::optional<Shape> valid_shape,
    std::int64_t target_nclasses, double target_binary_dist, bool is_time_series, bool enable_gpus,
    int accuracy, int time_tolerance, int interpretability, std::int64_t num_cat_cols,
    const std::optional<std::string>& config_overrides, const PreviewSources& sources,
    const PreviewColumns& columns) {
  auto& c = config::config();
  // Comes before the first read of a setting, so that the knobs and the plan below see the
  // overridden values. The update stays in the shared config after the call.
  if (config_overrides) {
    const config::ConfigLogFn log = logging::config_log_fn_for(logger);
    c.update(config_overrides, &log, target_nclasses, false);
  }
  {
    // The arguments are overwritten with the settled knobs, so no later step can pick up the
    // values the caller passed in.
    const config::Knobs k = config::override_parameters_with_config(Value(accuracy), Value(time_tolerance),
                                                                    Value(interpretability));
    accuracy = static_cast<int>(k.accuracy.as_int());
    time_tolerance = static_cast<int>(k.time_tolerance.as_int());
    interpretability = static_cast<int>(k.interpretability.as_int());
  }
  if (c.contains("write_trans_timings")) c.set("write_trans_timings", Value(false));
  if (c.contains("override_lag_sizes")) {
    const Value lags = c.get("override_lag_sizes");
    if (lags.is_string() && !lags.as_string().empty()) get_lags_from_string(lags.as_string());
  }
  const auto shape_value = [](const Shape& s) { return Value::tuple({Value(s.first), Value(s.second)}); };
  // Shown after the knobs are settled, so the listed accuracy, time and interpretability are the
  // ones in force.
  host::show_local_args(
      {"experiment_preview_core",
       {{"logger", logger.logger() ? Value("Logger") : logger.is_discard() ? Value(-1) : Value()},
        {"train_shape", shape_value(train_shape)},
        {"valid_shape", valid_shape ? shape_value(*valid_shape) : Value()},
        {"target_nclasses", Value(target_nclasses)},
        {"target_binary_dist", Value(target_binary_dist)},
        {"is_time_series", Value(is_time_series)},
        {"enable_gpus", Value(enable_gpus)},
        {"accuracy", Value(accuracy)},
        {"time_tolerance", Value(time_tolerance)},
        {"interpretability", Value(interpretability)},
        {"num_cat_cols", Value(num_cat_cols)},
        // The overrides may carry credentials: only whether they were given.
        {"config_overrides", config_overrides ? Value("<given>") : Value()}}});
  std::int64_t nrows_train = train_shape.first;
  const std::int64_t ncols_train = train_shape.second;
  const bool has_valid = valid_shape.has_value();
  const std::int64_t sys_gpu = gpu::get_num_gpus_per_experiment();

  // Gets the full training shape; the cap on rows is applied only afterwards, with the limit the
  // plan returns.
  PreviewPlan plan = preview_plan(logger, train_shape, valid_shape, target_nclasses, is_time_series, enable_gpus,
                                  accuracy, time_tolerance, interpretability, sys_gpu, sources);
  const KnobParameters& p = plan.settings;
  const std::int64_t splits = plan.num_validation_splits;
  // Must be decided before the next statement lowers the count. With 250000 rows and a limit of
  // 100000, the size line later reads 100,000 and is marked as sampled.
  const bool sampled = nrows_train > p.max_rows;
  nrows_train = std::min(nrows_train, p.max_rows);
  ModelCountEstimate& est = plan.counts;
  const std::int64_t iterations = est.max_iterations_estimate;
  // Takes backend tuning out of the phases listed below. `est` refers into the plan, so the plan's
  // own list shrinks too, while its sum and iteration estimate stay as they were.
  std::erase_if(est.total_num_models_dict, [](const auto& e) { return e.first == kExperimentPhases[0]; });

  const std::vector<std::string>& boosters = plan.boosters;
  // One entry per booster without merging, so boosters that share a model class repeat its name.
  std::vector<std::string> families;
  for (const auto& b : boosters) families.push_back(family_of(b));
  const std::string model_types_tuning = names_text(families);

  std::string evolution_line = pyformat(msg::kPreviewFeatureEvolution, model_types_tuning);
  // A given validation set replaces the fold text, and repetitions are mentioned only outside time
  // series. Time series choose between one split and several by the same first-fold setting.
  if (!is_time_series) {
    if (!has_valid) {
      evolution_line += p.only_first_fold_model ? pyformat(msg::kPreviewOneSplit, p.num_folds)
                                                : pyformat(msg::kPreviewFoldCv, p.num_folds);
    } else {
      evolution_line += std::string(msg::kPreviewExternal);
    }
    if (p.fold_reps > 1) evolution_line += pyformat(msg::kPreviewReps, p.fold_reps);
  } else {
    evolution_line += p.only_first_fold_model ? std::string(msg::kPreviewOneTimeSplit)
                                              : pyformat(msg::kPreviewTimeSplits, p.num_folds);
  }

  const std::int64_t ensemble_models = plan.num_final_models;
  const std::string plural = ensemble_models == 1 ? "" : "s";
  std::string final_line(msg::kPreviewFinal);
  // Time series take the last branch whatever the ensemble level is, and are described by model
  // names rather than by a number of models.
  if (p.ensemble_level >= 1 && !is_time_series && !has_valid) {
    final_line += pyformat(msg::kPreviewEnsembleCv, ensemble_models, plural, p.num_ensemble_folds);
  } else if (p.ensemble_level >= 1 && !is_time_series) {
    // With a validation set of its own the ensemble has no folds to cross-validate over, so a fold
    // count other than 1 contradicts the settings and stops the preview.
    if (p.num_ensemble_folds != 1) throw AssertionError("");
    final_line += pyformat(msg::kPreviewEnsembleExternal, ensemble_models, plural);
  } else if (!is_time_series && has_valid) {
    final_line += pyformat(msg::kPreviewModelsExternal, model_types_tuning);
  } else {
    final_line += pyformat(msg::kPreviewModels, model_types_tuning);
  }

  const genes::Listing listing =
      genes::knobs_to_transformers(accuracy, time_tolerance, interpretability, is_time_series, train_shape);
  // The set drops duplicate display names and sorts them, so the line does not depend on the order
  // of the listing.
  std::set<std::string> names;
  for (const auto* cls : listing.classes) names.insert(cls->transformer_info().display_name());
  // Lags are shown for time series only, even if the listing contains them.
  if (!is_time_series) names.erase("Lags");
  const std::string transformers_to_use = names_text({names.begin(), names.end()});

  // The order of the pushes is the order of display; empty entries separate the accuracy, time,
  // interpretability and model blocks.
  std::vector<std::string> res;
  res.push_back(pyformat(msg::kPreviewAccuracy, accuracy));
  res.push_back(fill_braces(msg::kPreviewTrainingSize,
                            {grouped(nrows_train), grouped(ncols_train), sampled ? " (sampled)" : ""}));
  // Compared with the capped row count: after a cap to 40000 rows, a limit of 50000 adds no line
  // because nothing more would be sampled.
  if (p.max_rows_feature_evolution && *p.max_rows_feature_evolution < nrows_train) {
    res.push_back(fill_braces(msg::kPreviewSampleSize,
                              {splits > 1 ? " (per fold)" : "", grouped(*p.max_rows_feature_evolution)}));
  }
  res.push_back(evolution_line);
  res.push_back(final_line);
  res.emplace_back();
  res.push_back(pyformat(msg::kPreviewTime, time_tolerance));
  res.push_back(pyformat(msg::kPreviewIndividuals, p.num_individuals, iterations));
  res.push_back(p.early_stopping_rounds > 0 ? pyformat(msg::kPreviewEarlyStopping, p.early_stopping_rounds)
                                            : std::string(msg::kPreviewEarlyStoppingOff));
  res.emplace_back();
  res.push_back(pyformat(msg::kPreviewInterpretability, interpretability));
  // A missing strategy and an empty one both show as "None".
  res.push_back(std::string(msg::kPreviewStrategy) +
                (p.strategy && !p.strategy->empty() ? *p.strategy : "None"));
  // The monotonicity line appears only if gbtree or dart is among the boosters.
  if (std::find(boosters.begin(), boosters.end(), "gbtree") != boosters.end() ||
      std::find(boosters.begin(), boosters.end(), "dart") != boosters.end()) {
    res.push_back(pyformat(msg::kPreviewMonotonicity, p.monotonicity_constraints ? "enabled" : "disabled"));
  }
  res.push_back(pyformat(msg::kPreviewSearchSpace, transformers_to_use));
  res.emplace_back();
  res.push_back(pyformat(msg::kPreviewModelsToTrain, model_types_tuning));
  for (const auto& [name, count] : est.total_num_models_dict) {
    // Phases that would train nothing are left out instead of being listed with 0.
    if (count > 0) res.push_back(pyformat(msg::kPreviewPhase, name, count));
  }

  // Uses the capped rows, so 100000 rows by 20 columns give a data size of 2000000. Designated
  // initializers have to follow the order in which RuntimeRow declares its fields.
  const RuntimeRow row{.gpu = enable_gpus ? "enabled" : "disabled",
                       .sys_cpu = host::logical_cpu_count(),
                       .sys_gpu = sys_gpu,
                       .config_accu = accuracy,
                       .config_time = time_tolerance,
                       .config_lumex = interpretability,
                       .nrows_train = nrows_train,
                       .ncols_train = ncols_train,
                       .target_binary_dist = target_binary_dist,
                       .target_nclasses = target_nclasses,
                       .recipe_individuals = p.num_individuals,
                       .train_data_size = nrows_train * ncols_train,
                       .categorical_cols = columns.categorical,
                       .mean_column_bins = columns.mean_bins};
  // Placed after the last push so that it receives the complete text.
  preview_runtime(logger, res, row, enable_gpus, time_tolerance, config::load_time().temporary_files_path,
                  sources);
  return res;
}

}  // namespace vennelcore::evolution
