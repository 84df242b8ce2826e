/*
 * Connects the driver's final phase to the final pipeline. `install_engine_final` registers two
 * callbacks that both start from the search's best individual: `write_unfitted` only exports its
 * unfitted pipeline, while `fit_final` packs the request into the pipeline's inputs, runs it and
 * translates the result for the driver. When the pipeline brings no usable validation score, the
 * score, its deviation and the matching curves are taken from the search instead. Both callbacks
 * need the state the search left in the request and throw ValueError without it.
 */
#include "vennelcore/experiment/final/hook.h"

#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/evolution_search.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/ensemble_hook.h"
#include "vennelcore/experiment/final/messages.h"
#include "vennelcore/experiment/final/request.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/target/choice.h"

namespace vennelcore::experiment {

FinalValidScore final_valid_score(std::optional<double> score, std::optional<double> sd,
                                  const evolution::Individual& best, const logging::LoggerArg& logger) {
  // A usable score is returned with its own deviation, even if that is unset: 0.81 without a
  // deviation stays 0.81 without one. Only a missing or NaN score leads to the fallback.
  if (score && !std::isnan(*score)) return {score, sd};
  // The warning shows which case occurred: an empty Value for a missing score, the NaN itself
  // otherwise.
  logging::loggerwarning(logger, pyformat(final_msg::kNoFinalValidScore, score ? Value(*score) : Value()));
  logging::loggerwarning(logger, pyformat(final_msg::kFinalScoreFromBest,
                                          best.score() ? Value(*best.score()) : Value(std::nan(""))));
  // Score and deviation are replaced together so that they describe the same model. The flag tells
  // `fit_final` to exchange the curves too.
  return {best.score(), best.score_sd(), true};
}

ValidCurves curves_from_best(ValidCurves final_curves, const evolution::Individual& best, bool classification) {
  if (classification) {
    final_curves.roc = best.roc();
    final_curves.gains = best.gains();
  } else {
    final_curves.act_vs_pred = best.act_vs_pred();
  }
  return final_curves;
}

namespace {

// The population the driver sampled: the single model's one pick, or one
// base model each of a stacked ensemble. A program without the stacked
// ensemble fits the single model in its place, of the best individual.
std::vector<evolution::IndividualPtr> final_population(const FinalRequest& r,
                                                       const evolution::IndividualPtr& best) {
  // Level 0 keeps the sampled population whether or not an ensemble fit is installed. From level 1
  // on, without such a fit, the several base models shrink to the one best individual.
  if (r.population.empty() || (r.ensemble_level >= 1 && !has_fit_ensemble())) return {best};
  return r.population;
}

// The search's best individual, ready for its pipeline: a regression's
// pipeline needs its target step, the experiment's transform when the
// individual holds none.
std::size_t final_best(const FinalRequest& r) {
  // The cast is not checked at run time, so the request's state has to be a SearchState. A null
  // state or an empty population is refused here, which lets both callers use the state without
  // testing it again.
  const auto* state = static_cast<const SearchState*>(r.state.get());
  if (state == nullptr || state->value.pop.empty()) throw ValueError(std::string(kFinalWithoutSearch));
  const evolution::PipelineValue& v = state->value;
  // An id outside the population falls back to individual 0. With 8 individuals an id of 8 does
  // so, and so does -1, because the cast makes it a huge unsigned number.
  const auto best =
      static_cast<std::size_t>(v.best_id) < v.pop.size() ? static_cast<std::size_t>(v.best_id) : 0;
  // This changes the individual held in the search state, not a copy, so whoever shares it sees
  // the step. A target step already present is kept, which makes repeated calls harmless.
  if (!r.base.classification && !v.pop[best]->target_transformer)
    v.pop[best]->target_transformer = regression_target_step(r.base.target_transform);
  return best;
}

void write_unfitted(const FinalRequest& r) {
  // Must come before the export, as it gives a regression individual its target step.
  const auto best = final_best(r);
  const EvolutionRequest& b = r.base;
  (void)export_unfitted_pipeline(*static_cast<const SearchState*>(r.state.get())->value.pop[best], b.tmp_dir,
                                 b.seed, b.context, b.logger);
}

FinalResult fit_final(const FinalRequest& r) {
  // Runs before the state is read below: it throws if there is none and completes the individual
  // that goes into the inputs.
  const auto best = final_best(r);
  const evolution::PipelineValue& v = static_cast<const SearchState*>(r.state.get())->value;
  const EvolutionRequest& b = r.base;
  // Designated initialisers have to follow the order in which FinalInputs declares its members, so
  // a new field must be inserted at its declared place.
  FinalInputs in{
      .context = b.context,
      .logger = b.logger,
      .experiment_id = b.experiment_id,
      .tmp_dir = b.tmp_dir,
      .best_individual = v.pop[best],
      .population = final_population(r, v.pop[best]),
      .input_population = r.last_population,
      .train_dt_path = b.train_dt_path,
      .valid_dt_path = r.valid_dt_path,
      .test_dt_path = r.test_dt_path,
      .orig_test_y = r.orig_test_y,
      .test_w = r.test_w,
      .target = b.target,
      .weight_column = b.weight_column,
      .num_classes = b.num_classes,
      .labels = b.labels,
      .classification = b.classification,
      .target_is_codes = false,
      .score_f_name = b.score_f_name,
      .maximize = b.maximize,
      .accuracy = b.accuracy,
      .time_tolerance = b.time_tolerance,
      .interpretability = b.interpretability,
      .seed = b.seed,
      .time_column =
          b.tsgi && b.tsgi->properties() ? std::optional(b.tsgi->properties()->time_column()) : std::nullopt,
      .tsgi = b.tsgi,
      .genes_collection = Value::dict(),
      .param = Value(),
      .ensemble_level = r.ensemble_level,
      .num_ensemble_folds = r.num_ensemble_folds,
      .ensemble_folds = r.ensemble_folds ? std::optional(FinalFoldSets{*r.ensemble_folds}) : std::nullopt,
      .progress = {},
      .task = b.task,
      .unfitted_written = r.unfitted_written};
  if (b.task) {
    // The callback captures the task and the experiment id by value, so it does not depend on this
    // function's locals. Messages of type "warning" go out as warnings and those of every other
    // type as updates. Without a task, `progress` stays empty.
    in.progress = [task = b.task, id = b.experiment_id](std::string_view type, std::string_view message) {
      if (type == "warning")
        send_warning(*task, id, std::string(message));
      else
        send_update(*task, id, std::string(message));
    };
  }
  const FinalPipelineResult res = fit_final_pipeline(in);
  // Validation alone has a fallback; the test score, its deviation and the test curves are passed
  // on as the pipeline returned them.
  const FinalValidScore valid = final_valid_score(res.valid_score, res.valid_sd, *v.pop[best], b.logger);
  ValidCurves curves{.roc = res.valid_roc, .gains = res.valid_gains, .act_vs_pred = res.valid_act_vs_pred};
  // Curves must belong to the model whose score is reported. For a classification without a score
  // of its own, the ROC curve and gains come from the best individual, while `act_vs_pred` remains
  // the pipeline's.
  if (valid.from_search) curves = curves_from_best(std::move(curves), *v.pop[best], b.classification);
  // The scoring pipeline path is left empty and the vexo path unset, since this phase fills in
  // neither.
  return FinalResult{.valid_score = valid.score,
                     .valid_score_sd = valid.sd,
                     .test_score = res.test_score,
                     .test_score_sd = res.test_sd,
                     .unfitted_pipeline_path = res.unfitted_pipeline_path,
                     .fitted_model_path = res.fitted_model_path,
                     .scoring_pipeline_path = "",
                     .vexo_pipeline_path = std::nullopt,
                     .models_trained = res.models_trained,
                     .valid_roc = curves.roc,
                     .valid_gains = curves.gains,
                     .valid_act_vs_pred = curves.act_vs_pred,
                     .test_roc = res.test_roc,
                     .test_gains = res.test_gains,
                     .test_act_vs_pred = res.test_act_vs_pred,
                     .xgb_final_params = res.xgb_final_params,
                     .full_feature_desc = res.full_feature_desc,
                     .more_dict = res.more_dict,
                     .valid_score_msg = res.valid_score_msg,
                     .test_score_msg = res.test_score_msg,
                     .pipeline_can_vexo = res.pipeline_can_vexo,
                     .final_individual = res.final_individual};
}

}  // namespace

void install_engine_final() {
  // Starts from the hooks already installed and replaces two of them; storing a fresh DriverHooks
  // instead would drop the others, such as the search.
  DriverHooks hooks = driver_hooks();
  hooks.fit_final = fit_final;
  hooks.write_unfitted = write_unfitted;
  set_driver_hooks(std::move(hooks));
}

}  // namespace vennelcore::experiment
