#include "vennelcore/evolution/scoring/score_population.h"

#include <sys/stat.h>

#include <chrono>
#include <functional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/scoring/feature_cache.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/scoring/munge.h"
#include "vennelcore/evolution/scoring/score_stage.h"
#include "vennelcore/evolution/scoring/train_stage.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/process/traced.h"
#include "vennelcore/process/wrappers.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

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

constexpr pools::TaskEntry scoring_tasks[] = {
    VZ_TASK("cache_gene_subprocess", cache_gene_task),
    VZ_TASK("build_cv_model_subprocess", build_cv_model_task),
    VZ_TASK("score_indiv_subprocess", score_indiv_task),
};

// Every hand-off and cache file of the pass lies in `tmp_dir`: another user
// who can write there could plant entries the workers would load. It must be
// a real directory (not a link) that not every user may write.
void check_private_dir(const std::string& dir) {
  struct stat st {};
  if (::lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    throw FileNotFoundError(core::pyformat(scoring_messages::kTmpDirMissing, Value(dir)));
  if ((st.st_mode & S_IWOTH) != 0)
    throw OSError(core::pyformat(scoring_messages::kTmpDirNotPrivate, Value(dir)));
}

}  // namespace

void register_scoring_tasks() {
  pools::register_tasks(scoring_tasks);
}

ScorePopulationResult score_population(ScorePopulationArgs a, const Value& caller_kwargs) {
  Value kwargs = Value::dict(caller_kwargs.as_dict());
  if (!kwargs.contains(Value("description"))) throw KeyError("'description'");
  const Value description = kwargs.get("description");
  kwargs.erase(Value("description"));
  if (!description.is_string()) throw TypeError(std::string(scoring_messages::kDescriptionText));
  const std::string d = description.as_string();
  if (const Value* tmp = kwargs.find(Value("tmp_dir")); tmp != nullptr) check_private_dir(tmp->as_string());
  register_scoring_tasks();

  // Each stage runs traced under a description of its own: the process
  // title names the stage while it runs and is put back after it.
  auto run_stage = [&kwargs](const std::string& name, const std::string& description,
                             const std::function<void()>& body) {
    kwargs.set("description", description);
    const process::TracedCallable stage =
        process::trace({.name = name, .fn = [&](const Value::List&, ValueMap&) {
                          body();
                          return Value::none();
                        }});
    stage.fn({}, kwargs.as_dict());
  };
  Value completed_work;
  double t = now_seconds();
  run_stage("munge", d + "_munge", [&] { completed_work = munge(a, kwargs); });
  const double munge_time = now_seconds() - t;

  TrainResult trained;
  t = now_seconds();
  run_stage("train", d + "_train", [&] { trained = train(completed_work, a, kwargs); });
  const double train_time = now_seconds() - t;

  Population new_pop;
  t = now_seconds();
  run_stage("score", d + "_score", [&] { new_pop = score(trained, a, kwargs); });
  const double score_time = now_seconds() - t;
  // Nothing is left to collect: the stages' temporaries ended with them.
  run_stage("score_population_cleanup", d + "_cleanup", [] {});

  const Value iter = a.iter_num ? Value(*a.iter_num) : Value("None");
  logging::loggerinfo(a.logger, core::pyformat(scoring_messages::kIterationTimes,
                                               {iter, munge_time, train_time, score_time}));
  return {.new_pop = std::move(new_pop),
          .genes_collection = a.genes_collection,
          .num_tasks = trained.num_tasks,
          .p_train = std::move(a.p_train)};
}

}  // namespace vennelcore::evolution
