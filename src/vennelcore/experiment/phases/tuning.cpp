// Tuning before the search: the distribution shift check
// (phases/shift_check.h), then the backend, target-transform and parameter
// tuners. The feature-brain
// import runs: individuals of earlier experiments that suit this one become
// the population the search starts from.
#include <algorithm>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/brain/feature_brain.h"
#include "vennelcore/evolution/featsel/orig_cols.h"
#include "vennelcore/evolution/individual/ncol_effectives.h"
#include "vennelcore/evolution/search/model_count.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/phases.h"
#include "vennelcore/experiment/driver/run_plan.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/phases/shift_check.h"
#include "vennelcore/experiment/phases/tuning_steps.h"
#include "vennelcore/experiment/prep/correlation.h"
#include "vennelcore/experiment/target/choice.h"
#include "vennelcore/experiment/tuning/target_transform.h"
#include "vennelcore/genes/listings.h"
#include "vennelcore/logging/anonymize.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/models/base/device_probes.h"
#include "vennelcore/process/trace_events.h"

namespace vennelcore::experiment {

namespace {

genes::ColumnMap column_map(const Value& col_dict) {
  genes::ColumnMap out;
  if (!col_dict.is_dict()) return out;
  for (const auto& [k, v] : col_dict.as_dict()) {
    std::vector<std::string> names;
    if (v.is_sequence())
      for (const auto& n : v.as_list()) names.push_back(n.as_string());
    out.emplace_back(k.as_string(), std::move(names));
  }
  return out;
}

std::optional<genes::TrainShape> tuning_shape_of(const std::optional<Shape>& s) {
  if (!s) return std::nullopt;
  return genes::TrainShape(*s);
}

void import_brain_population(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  ev.got_brain_population = false;
  const auto& cfg = config::config();
  const std::int64_t level = cfg.get_int("feature_brain_level");
  try {
    // The stored individuals are matched against the backend tuning's
    // individual: without backend tuning nothing is imported.
    const evolution::IndividualPtr example = ev.example_individual;
    if (st.setup.brain_paths) {
      evolution::BrainMatchArgs m{
          .logger = st.logger,
          .accuracy = static_cast<int>(args.accuracy),
          .maximize = st.data.maximize,
          .score_f_name = st.data.score_f_name.empty() ? std::nullopt : std::optional(st.data.score_f_name),
          .example_individual = example,
          .genes_collection = ev.genes,
          .col_dict = column_map(st.data.col_dict),
          .shapes = {.train_shape = genes::TrainShape(st.data.train_dt_shape),
                     .test_shape = tuning_shape_of(st.data.test_dt_shape),
                     .valid_shape = tuning_shape_of(st.data.valid_dt_shape)}};
      auto r = evolution::get_matching_best_brain_population(m, ev.num_individuals, *st.setup.brain_paths);
      ev.population = std::move(r.population);
      ev.genes = r.genes_collection;
      ev.num_individuals = r.num_individuals;
    }
    if (!ev.population.empty()) {
      ev.got_brain_population = true;
    } else if (level == 3 && !args.resumed_experiment_id.empty()) {
      // Queued for the server with the next flush, then logged.
      st.task->sync(st.setup.experiment_id,
                    Value(ValueMap{{"type", "warning"}, {"data", std::string(kResumeFoundNothing)}}));
      logging::loggerwarning(st.logger, std::string(kResumeFoundNothing));
      st.setup.iterations = 1;
      st.setup.iterations_feature_evolution_planned = 1;
    }
  } catch (const std::exception&) {
    // The experiment goes on, without a word, with what was imported before the error.
    if (cfg.get_bool("hard_asserts")) throw;
  }
  st.setup.doing_refit = st.setup.doing_refit && ev.got_brain_population;
}

// The original-column limit: when the data has more original columns than
// the limits allow, the permutation scheme ranks them and the weakest leave
// the column groups (and join the columns to drop), except that a column
// the non-numeric limit ranks out which is also numeric leaves only the
// categorical groups. The models it trains are not counted.
void limit_original_columns(const RundriverArgs& args, RundriverState& st) {
  set_stage(st, "");
  if (!st.data.col_dict.is_dict()) return;
  const genes::ColumnMap cols = column_map(st.data.col_dict);
  if (!evolution::over_orig_col_limits(cols)) return;
  if (st.task && (st.task->is_aborted() || st.task->is_stopped())) return;
  const EvolutionRequest r = evolution_request(args, st);
  const Value& param = r.model_params;
  evolution::StrategyCtx ctx = strategy_base_ctx(r, param);
  ctx.genes_collection = st.evolution.genes;
  try {
    const evolution::GeneLimits g = evolution::set_ngene(search_limits_args(r, param));
    ctx.ngenes_min = g.ngenes_min;
    ctx.ngenes_max = g.ngenes_max;
    ctx.nfeatures_min = g.nfeatures_min;
    ctx.nfeatures_max = g.nfeatures_max;
  } catch (const NotImplementedError&) {
    // No memory estimate installed: no limits beyond the individual's own.
  }
  // The wide-data test counts the training frame's own columns.
  const auto res = evolution::get_cols_to_drop_due_to_max_orig_cols_selected(ctx, strategy_progress(r),
                                                                             r.train_shape.second);
  if (res.genes_collection) st.evolution.genes = res.genes_collection;
  if (res.cols_to_drop.empty()) return;
  const auto& c = config::config();
  const evolution::NcolEffectives e = evolution::get_ncol_effectives(cols);
  const evolution::OrigColsDrop cut = evolution::split_orig_cols_to_drop(cols, res.cols_to_drop);
  auto names_text = [](const std::vector<std::string>& v) {
    Value::List names;
    for (const auto& n : v) names.emplace_back(n);
    return core::py_str(Value::list(std::move(names)));
  };
  if (!cut.leave_data.empty()) {
    const std::string msg = core::pyformat(
        kDroppingWeakFeatures, st.data.train_dt_shape.second, c.get_int("max_orig_cols_selected"),
        e.ncol_nonnum_effective, c.get_int("max_orig_nonnumeric_cols_selected"), e.ncol_num_effective,
        c.get_int("max_orig_numeric_cols_selected"), names_text(cut.leave_data));
    logging::loggerdata(st.logger, msg);
    logging::loggerwarning(st.logger, logging::anonymize_message(msg));
  }
  if (!cut.stay_numeric.empty()) {
    const std::string msg =
        core::pyformat(kWeakCategoriesStayNumeric, static_cast<std::int64_t>(cut.stay_numeric.size()),
                       c.get_int("max_orig_nonnumeric_cols_selected"), names_text(cut.stay_numeric));
    logging::loggerdata(st.logger, msg);
    logging::loggerinfo(st.logger, logging::anonymize_message(msg));
  }
  const std::set<std::string> drop(cut.leave_data.begin(), cut.leave_data.end());
  const std::set<std::string> uncat(cut.stay_numeric.begin(), cut.stay_numeric.end());
  st.data.cols_to_drop.insert(st.data.cols_to_drop.end(), cut.leave_data.begin(), cut.leave_data.end());
  std::int64_t left = 0;
  ValueMap kept;
  for (const auto& [k, v] : st.data.col_dict.as_dict()) {
    const bool numeric_kind = k.is_string() && k.as_string() == "numeric";
    Value::List l;
    if (v.is_sequence())
      for (const auto& n : v.as_list())
        if (!drop.contains(n.as_string()) && (numeric_kind || !uncat.contains(n.as_string()))) l.push_back(n);
    left += static_cast<std::int64_t>(l.size());
    kept.set(k, Value::list(std::move(l)));
  }
  st.data.col_dict = Value(std::move(kept));
  if (left == 0) throw InvalidDataError(std::string(kNoDataAfterWeakDrop));
}

// How many models the experiment will train, phase by phase; the planned
// iterations of tuning and evolution together.
void estimate_models(const RundriverArgs& args, RundriverState& st) {
  auto& ev = st.evolution;
  bool num_or_cat = false;
  if (st.data.col_dict.is_dict())
    for (const auto& [k, v] : st.data.col_dict.as_dict())
      num_or_cat = num_or_cat || k.as_string() == "numeric" || k.as_string() == "categorical";
  evolution::ModelCountInputs in{
      .logger = st.logger,
      .total_num_models_trained1 = ev.total_num_models_trained_tune,
      .auto_tune_target_transform = args.auto_tune_target_transform,
      .parameter_tuning_num_models = args.parameter_tuning_num_models,
      .num_individuals = ev.num_individuals,
      .iterations = st.setup.iterations_feature_evolution_planned,
      .num_classes = st.data.num_classes,
      .accuracy = static_cast<int>(args.accuracy),
      .time_tolerance = static_cast<int>(args.time_tolerance),
      .interpretability = static_cast<int>(args.interpretability),
      .disable_gpus = st.setup.disable_gpus,
      .strategy = run_strategy(args.strategy),
      .num_validation_splits = std::max<std::int64_t>(1, st.folds.num_validation_splits),
      .have_num_or_categorical = num_or_cat,
      .sources = run_model_count_sources(final_ensemble_level(args, st), args.num_ensemble_folds,
                                         args.parameter_tuning_num_models, static_cast<int>(args.accuracy),
                                         static_cast<int>(args.time_tolerance),
                                         static_cast<int>(args.interpretability), columns_of(st.data.col_dict))};
  in.sources.num_target_transforms = [&] {
    return target_transform_candidate_count(static_cast<int>(args.interpretability),
                                            args.auto_tune_target_transform, st.setup.disable_gpus);
  };
  const auto est = evolution::estimate_total_num_models(in);
  ev.total_num_models_to_train = est.total_num_models_to_train;
  // The tuning phase's timer expects the target-transform and the model
  // and feature tuning's models; the backend's are trained by then.
  std::int64_t expected_tuning = 0;
  for (const auto& [name, count] : est.total_num_models_dict) {
    if (name == evolution::kExperimentPhases[1] || name == evolution::kExperimentPhases[2])
      expected_tuning += count;
    if (name == evolution::kExperimentPhases[3] || name == evolution::kExperimentPhases[4])
      ev.expected_search_models += count;
    if (name == evolution::kExperimentPhases[5]) ev.models_final = count;
  }
  timer_of(st.timers, "Model and feature tuning")._expected_models = expected_tuning;
  st.setup.iterations = est.max_iterations_estimate;
  send_progress(*st.task, st.setup.experiment_id,
                ValueMap{{"type", "update"}, {"max_iterations", st.setup.iterations}});
}

// The columns left in the groups, every group's list counted.
void count_effective_columns(RundriverState& st) {
  if (st.data.col_dict.is_dict())
    st.data.ncol_effective = evolution::get_ncol_effectives(column_map(st.data.col_dict)).ncol_effective;
}

// What the knobs let the search build.
void log_knob_transformers(const RundriverArgs& args, const RundriverState& st) {
  const auto a = static_cast<int>(args.accuracy), t = static_cast<int>(args.time_tolerance),
             i = static_cast<int>(args.interpretability);
  const genes::Listing used = genes::knobs_to_transformers(a, t, i, st.data.tsgi != nullptr,
                                                           genes::TrainShape(st.data.train_dt_shape));
  const auto listed = [](const std::vector<std::string>& names) {
    Value::List items;
    for (const auto& n : names) items.emplace_back(n);
    return core::py_str(Value::list(std::move(items)));
  };
  logging::loggerinfo(st.logger,
                      core::pyformat("Transformers used (accuracy=%d, time=%d, interpretability=%d): %s",
                                     {Value(a), Value(t), Value(i), Value(listed(used.transformers))}));
  logging::loggerinfo(st.logger, core::pyformat("Genes used (accuracy=%d, time=%d, interpretability=%d): %s",
                                                {Value(a), Value(t), Value(i), Value(listed(used.genes))}));
}

}  // namespace

void phase_tuning(const RundriverArgs& args, RundriverState& st) {
  process::trace_helper("data preparation", false, st.task, Value(st.setup.experiment_id));
  timer_of(st.timers, "Data preparation").stop(0);
  set_stage(st, "rundriver:model tuning");
  timer_of(st.timers, "Model and feature tuning").start(0);
  log_knob_transformers(args, st);
  st.evolution.num_individuals = args.num_individuals;
  // The backend is chosen first, on every original column; the estimate
  // counts its trials, and a run that asked for the tuning alone ends after
  // both, before the shift check.
  warn_if_no_model_family(args, st);
  tune_backend_step(args, st);
  estimate_models(args, st);
  // The tuning phase's timer stays open: it reports a finished phase only.
  if (args.only_do_autotune) throw NoError(std::string(kOnlyAutotuneDone));
  count_effective_columns(st);
  check_distribution_shift(args, st);
  count_effective_columns(st);
  // The search and the final pipeline read the frame files from here on.
  st.train_dt.reset();
  limit_original_columns(args, st);
  count_effective_columns(st);
  import_brain_population(args, st);
  tune_target_transform_step(args, st);
  phase_param_tuning(args, st);
  models::check_no_xgboost_or_lightgbm_or_cuda_context();
  // Every model the backend, target-transform and parameter tuning trained.
  timer_of(st.timers, "Model and feature tuning").stop(st.evolution.total_num_models_trained_tune);
}

}  // namespace vennelcore::experiment
