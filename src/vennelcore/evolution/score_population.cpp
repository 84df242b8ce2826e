/*
 * Scores a population in three stages that hand their results on: munge gives the completed work,
 * train turns it into a TrainResult, and score returns the new individuals. The stages share one
 * argument struct and one keyword dict, whose description is changed before each stage. Each stage
 * is timed, and the times are logged together at the end.
 */
#include "vennelcore/evolution/score_population.h"

#include <chrono>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/feature_cache.h"
#include "vennelcore/evolution/munge.h"
#include "vennelcore/evolution/score_stage.h"
#include "vennelcore/evolution/scoring_messages.h"
#include "vennelcore/evolution/train_stage.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

// steady_clock never runs backwards, so differences stay valid when the system time is changed.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Value cache_gene_task(const pools::TaskCall& call) {
  return cache_gene_subprocess(call.kwargs);
}
Value build_cv_model_task(const pools::TaskCall& call) {
  return build_cv_model_subprocess(call.kwargs);
}
Value score_indiv_task(const pools::TaskCall& call) {
  return score_indiv_subprocess(call.kwargs);
}

// Jobs are submitted under these names, such as score_indiv_subprocess in the score stage, so a
// changed name must change in both places.
constexpr pools::TaskEntry scoring_tasks[] = {
    VZ_TASK("cache_gene_subprocess", cache_gene_task),
    VZ_TASK("build_cv_model_subprocess", build_cv_model_task),
    VZ_TASK("score_indiv_subprocess", score_indiv_task),
};

}  // namespace

void register_scoring_tasks() {
  pools::register_tasks(scoring_tasks);
}

ScorePopulationResult score_population(ScorePopulationArgs a, const Value& caller_kwargs) {
  Value kwargs = Value::dict(caller_kwargs.as_dict());
  if (!kwargs.contains(Value("description"))) throw KeyError("'description'");
  const Value description = kwargs.get("description");
  kwargs.erase(Value("description"));
  if (!description.is_string()) throw TypeError("description must be text");
  const std::string d = description.as_string();
  register_scoring_tasks();

  // A description of "gen1" becomes gen1_munge, gen1_train and gen1_score in turn.
  kwargs.set("description", d + "_munge");
  double t = now_seconds();
  const Value completed_work = munge(a, kwargs);
  const double munge_time = now_seconds() - t;

  kwargs.set("description", d + "_train");
  t = now_seconds();
  TrainResult trained = train(completed_work, a, kwargs);
  const double train_time = now_seconds() - t;

  kwargs.set("description", d + "_score");
  t = now_seconds();
  Population new_pop = score(trained, a, kwargs);
  const double score_time = now_seconds() - t;

  const Value iter = a.iter_num ? Value(*a.iter_num) : Value("None");
  logging::loggerinfo(a.logger, core::pyformat(scoring_messages::kIterationTimes,
                                               {iter, munge_time, train_time, score_time}));
  // score has replaced genes_collection in the struct by now, so it must not be read before that
  // stage.
  return {.new_pop = std::move(new_pop),
          .genes_collection = a.genes_collection,
          .num_tasks = trained.num_tasks,
          .p_train = std::move(a.p_train)};
}

}  // namespace vennelcore::evolution
