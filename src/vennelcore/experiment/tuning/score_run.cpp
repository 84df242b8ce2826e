/*
 * Scores a tuning population batch by batch and writes the results back into the caller's list by
 * position. Within a batch, provisional individuals may first be rebuilt with feature importance
 * borrowed from earlier batches, then the scorer trains the slice, then a finishing step updates
 * the best individual, the brain files, the histories and the progress report. The Run struct
 * carries the training pool, the borrowed importance and the best position from one batch to the
 * next. Batches must go in order, since sharing looks back at earlier ones. Failures and
 * interruptions are held until the finishing step has run.
 */
#include "vennelcore/experiment/tuning/score_run.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <exception>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/experiment/tuning/param_messages.h"
#include "vennelcore/experiment/tuning/pool_handle.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/process/trace_events.h"

namespace vennelcore::experiment {

namespace msg = param_tuning_messages;
using evolution::Individual;
using evolution::IndividualPtr;
using evolution::Population;

namespace {

// NaN counts as no score. The answer decides both whether an individual is rebuilt and whether it
// is reported as a survivor of its batch.
bool run_has_score(const Individual& ind) {
  return ind.score().has_value() && !std::isnan(*ind.score());
}

// Wall-clock time, used here only as a difference for the closing log line of a batch.
double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string model_class_name(const Individual& ind) {
  return std::string(models::get_feature_evolution_model_type(ind.special_parms()).name);
}

// The best position over the whole population: a missing or NaN score never
// wins (an infinite one may, and the progress report then refuses it), the
// lowest position on ties.
std::optional<std::size_t> best_position(const Population& pop, bool maximize) {
  // The strict comparisons keep the earliest of equal scores. For none, 0.7, NaN, 0.9, 0.9 the
  // result is position 3 when maximizing and 1 when minimizing.
  std::optional<std::size_t> best;
  for (std::size_t p = 0; p < pop.size(); ++p) {
    const auto& s = pop[p]->score();
    if (!s || std::isnan(*s)) continue;
    if (!best || (maximize ? *s > *pop[*best]->score() : *s < *pop[*best]->score())) best = p;
  }
  return best;
}

// The state one run's steps share.
struct Run {
  // The caller's own list: rebuilt and scored individuals replace its entries.
  Population& pop;
  TuningRunArgs& a;
  // The "description" entry is rewritten before a rebuild and before scoring, so it names the step
  // in progress.
  core::ValueMap kwargs;
  TuningRunResult r{};
  // Lent to the scorer for the length of a call and replaced by the pool that comes back.
  PoolHandle p_train{};
  // Set by share_importance and read by the build that follows it. Null means that nothing is
  // shared.
  evolution::ImportancePtr importance{};
  // Position in the whole population, refreshed after a batch, so "best" sharing in the next batch
  // reads the result of the finishing before it.
  std::optional<std::size_t> best_id{};
  // Kept at 1 or more, because it is the divisor of the batch count and the step of the loop.
  std::int64_t batch_base = 1;

  std::size_t size() const { return pop.size(); }

  Value experiment_id() const {
    return a.context && a.context->experiment_id ? Value(*a.context->experiment_id) : Value();
  }

  // The event carries the run's named arguments, its "description" the
  // step's name; the task and the experiment id travel as handle and key.
  void trace(bool begin, const std::string& finally_str) const {
    ValueMap args;
    for (const auto& [key, value] : kwargs) {
      if (key.is_string() && (key.as_string() == "task" || key.as_string() == "experiment_id")) continue;
      args.set(key, value);
    }
    args.set(Value("description"), Value(finally_str));
    process::trace_point(begin, finally_str, a.task, experiment_id(), args);
  }

  // The source of the importance handed to position `p` of the batch at `i`.
  void share_importance(std::size_t i) {
    // Takes the start of the batch, not the position being built, so the source lies before the
    // batch or is the best so far. At i = 4 "random" draws one of 0 to 3, the upper bound being
    // exclusive, and "last" gives 3. It runs once per position, so random mode draws anew for each
    // member.
    const auto& cfg = config::config();
    const bool debug = cfg.get_bool("debug_indiv");
    if (i == 0) {
      importance = nullptr;
      if (debug) logging::loggerdebug(a.logger, std::string(msg::kWhichpopNotUsed));
      return;
    }
    const std::string mode = cfg.get_string("tuning_share_varimp");
    std::optional<std::int64_t> whichpop;
    if (mode == "random")
      whichpop = core::ProcessRng::instance().numpy().randint(0, static_cast<std::int64_t>(i));
    else if (mode == "best")
      whichpop = best_id ? std::optional<std::int64_t>(static_cast<std::int64_t>(*best_id)) : std::nullopt;
    else
      whichpop = static_cast<std::int64_t>(i) - 1;
    // NaN stands for "no source" in the log. That happens in "best" mode while nothing has a score
    // yet.
    const Value shown = whichpop ? Value(*whichpop) : Value(std::nan(""));
    if (debug)
      logging::loggerdebug(a.logger, whichpop ? core::pyformat(msg::kWhichpopD, shown)
                                              : core::pyformat(msg::kWhichpopS, shown));
    logging::print_debug(core::pyformat(msg::kWhichpopS, Value(core::py_str(shown))));
    if (whichpop && *whichpop >= 0) {
      const auto& src = pop[static_cast<std::size_t>(*whichpop)]->importance();
      // Copies the importance, so the new individual does not share the object with its source. A
      // source without importance gives null.
      importance = src ? std::make_shared<evolution::ExtendedImportance>(*src) : nullptr;
    }
  }

  // A provisional individual is built afresh from its own settings with the
  // shared importance; brain and scored ones stay.
  void build(std::size_t p) {
    // Taken before the entry is replaced, because the builder is handed only the `xgb_parms` and
    // the special parameters must be put back afterwards.
    const Value special = pop[p]->special_parms();
    // Refers to the object that pop[p] holds now, so it must not be read once that entry has been
    // replaced below.
    const Individual& prov = *pop[p];
    const bool scored = run_has_score(prov);
    std::string_view case_msg = prov.from_brain ? (scored ? msg::kBrainScored : msg::kBrainNotScored)
                                                : (scored ? msg::kAlreadyScored : msg::kNotYetGenerated);
    logging::loggerdebug(a.logger, core::pyformat(case_msg, Value(static_cast<std::int64_t>(p))));
    if (!prov.from_brain && !scored) {
      kwargs.set(Value("description"),
                 core::pyformat(msg::kGetPopulationDescription, static_cast<std::int64_t>(p),
                                static_cast<std::int64_t>(size()) - 1));
      // The gene and feature settings come from the provisional individual, so the rebuild keeps
      // the candidate's counts and bounds. Its planned counts go in as the starting values.
      evolution::GetPopulationArgs g;
      g.logger = a.logger;
      g.num = 1;
      g.num_classes = prov.num_classes;
      g.col_dict = prov.columns;
      g.target = prov.target;
      g.target_transform = prov.target_transformer;
      g.random_state = prov.random_state;
      g.basesimple = prov.basesimple;
      g.default_factor = prov.default_factor;
      g.ngenes_min = prov.ngenes_min;
      g.ngenes_max = prov.ngenes_max;
      g.ngenes_start = prov.ngene;
      g.nfeatures_min = prov.nfeatures_min;
      g.nfeatures_max = prov.nfeatures_max;
      g.nfeatures_start = prov.nfeature;
      g.accuracy = prov.accuracy;
      g.time_tolerance = prov.time_tolerance;
      g.interpretability = prov.interpretability;
      g.tsgi = a.tsgi;
      g.num_as_cat = prov.num_as_cat;
      // Target encoding stays the building's default (allowed).
      g.importance = importance;
      g.param = prov.xgb_parms();
      g.train_shape = a.train_shape;
      g.kwargs = kwargs;
      // `at` throws if the builder returns nothing, which then counts as a failure of the batch.
      auto built = evolution::get_population(g);
      pop[p] = built.at(0);
      pop[p]->set_special_parms(special);
    }
    if (config::config().get_bool("debug_indiv"))
      logging::loggerdebug(a.logger,
                           core::pyformat(msg::kGeneCountsTuned, a.report_type, static_cast<std::int64_t>(p),
                                          static_cast<std::int64_t>(pop[p]->genome.genes().size())));
  }

  // Trains positions i to i + batch - 1 and returns the number of tasks the scorer reports, which
  // the caller adds to the trained models.
  std::int64_t score_batch(std::size_t i, std::size_t batch) {
    kwargs.set(Value("description"), a.report_type + core::pyformat(msg::kBatchDescription, r.iter_num,
                                                                    static_cast<std::int64_t>(i),
                                                                    static_cast<std::int64_t>(i + batch) - 1,
                                                                    static_cast<std::int64_t>(size()) - 1));
    kwargs.set(Value("experiment_id"), experiment_id());
    evolution::ScorePopulationArgs s;
    s.tuning = utils::TuneLevel::LARGE;
    s.context = a.context ? Value(a.context->to_value()) : Value();
    s.logger = a.logger;
    s.param = a.param;
    s.shape = a.shape;
    // A slice of shared pointers, so the scorer works with the same individuals and not with
    // copies.
    s.population.assign(pop.begin() + static_cast<std::ptrdiff_t>(i),
                        pop.begin() + static_cast<std::ptrdiff_t>(i + batch));
    s.target = a.target;
    s.weight_column = a.weight_column;
    s.num_validation_splits = a.num_validation_splits;
    s.score_f = a.score_f;
    s.labels = a.labels;
    s.always_rescore = false;
    s.terminate_train = config::config().get_bool("terminate_train_tuning");
    // Ownership leaves the handle here. The pool in the scorer's result is taken over further down
    // and serves the next batch.
    s.p_train = p_train.release();
    if (a.train_shape) s.train_shape = std::vector<std::int64_t>{a.train_shape->first, a.train_shape->second};
    s.genes_collection = r.genes_collection;
    s.seed = a.random_state;
    s.accuracy = a.accuracy;
    s.time_tolerance = a.time_tolerance;
    s.interpretability = a.interpretability;
    s.iter_num = r.iter_num;
    // The task is captured by value, so the callback does not depend on this Run object.
    if (a.task) s.task_aborted = [task = a.task] { return task->is_aborted(); };
    auto res = a.scorer->score_population(std::move(s), Value::dict(kwargs));
    // Checked before anything is written back: results are matched by position alone, and a
    // different length would put scores on the wrong candidates.
    if (res.new_pop.size() != batch) throw AssertionError(std::string(msg::kScoredBatchSize));
    for (std::size_t k = 0; k < batch; ++k) pop[i + k] = res.new_pop[k];
    r.genes_collection = res.genes_collection;
    p_train.reset(std::move(res.p_train));
    // Reached only when the scorer returned normally. An individual without a score in such a
    // batch is still marked as passed.
    for (std::size_t k = 0; k < batch; ++k) r.job_status[static_cast<std::int64_t>(i + k)] = "PASSED";
    return res.num_tasks;
  }
};

}  // namespace

// Both conditions must hold. Otherwise the build step is skipped and the individuals go to the
// scorer as they came in.
bool tuning_shares_importance(int accuracy) {
  const auto& cfg = config::config();
  return static_cast<double>(accuracy) >= cfg.get_double("tuning_share_varimp_accuracy_switch") &&
         cfg.get_string("tuning_share_varimp") != "None";
}

// The set removes repeats and sorts the names, and the range is cut at the end of the population.
// LinearModel, TreeModel and LinearModel give "[Linear, Tree]".
std::string tuning_model_types(const Population& pop, std::size_t first, std::size_t count) {
  std::set<std::string> names;
  for (std::size_t p = first; p < first + count && p < pop.size(); ++p)
    names.insert(model_class_name(*pop[p]));
  std::string out = "[";
  bool firstname = true;
  for (std::string n : names) {
    for (std::size_t at; (at = n.find("Model")) != std::string::npos;) n.erase(at, 5);
    out += (firstname ? "" : ", ") + n;
    firstname = false;
  }
  return out + "]";
}

TuningRunResult score_tuning_population(Population& pop, TuningRunArgs& a) {
  // Only a missing scorer is filled in, with the engine's own. It is stored in the caller's
  // arguments, so it stays there after the run.
  if (!a.scorer) a.scorer = default_population_scorer();
  Run run{.pop = pop, .a = a, .kwargs = a.kwargs};
  auto& r = run.r;
  const auto& cfg = config::config();
  run.batch_base = std::max<std::int64_t>(
      1, a.batch_base ? *a.batch_base : host::get_tasks_per_tuning_batch(a.disable_gpus));
  const auto n = static_cast<std::int64_t>(pop.size());
  // Rounds up: 10 individuals in batches of 4 give 13 / 4 = 3 iterations.
  const std::int64_t extra = (n + run.batch_base - 1) / run.batch_base;
  logging::loggerinfo(a.logger, core::pyformat(msg::kIterations, a.report_type, extra));
  // Numbering continues from the caller's count, so several runs can follow one another in one
  // progress display.
  r.iter_num = a.iter_num;
  r.iterations = a.iterations + extra;
  r.genes_collection = a.genes_collection;

  // The messages count against one model per split of every individual.
  const std::int64_t expected = n * a.num_validation_splits;
  // Needs a task to report to and otherwise sends nothing. The counts are read when it is called,
  // so the same helper serves the opening message and the later ones.
  auto send = [&](const Value& key, std::size_t first, std::size_t count) {
    const std::string message = core::pyformat(msg::kTunedModels, r.models_trained, expected, a.report_type,
                                               tuning_model_types(pop, first, count));
    if (!a.task) return;
    logging::loggerinfo(a.logger, message);
    a.task->sync(key.is_string() ? key.as_string() : std::string(),
                 Value(ValueMap{{Value("type"), Value("update")}, {Value("message"), Value(message)}}));
    a.task->flush();
  };
  // Sent before any training, so it shows no trained models and names the types of the first
  // batch.
  send(a.experiment_id ? Value(*a.experiment_id) : Value(), 0,
       static_cast<std::size_t>(std::min(n, run.batch_base)));

  // Gathered before the loop, because rebuilding and scoring replace the entries and the planned
  // settings could no longer be read afterwards.
  Value::List ngenes, boosters;
  for (const auto& ind : pop) {
    ngenes.push_back(ind->ngene ? Value(*ind->ngene) : Value());
    boosters.push_back(ind->special_parms().get(Value("booster")));
  }
  logging::loggerdebug(a.logger, core::pyformat(msg::kToBeGeneCounts, a.report_type,
                                                core::py_str(Value::list(std::move(ngenes)))));
  logging::loggerdebug(a.logger, core::pyformat(msg::kToBeBoosters, a.report_type,
                                                core::py_str(Value::list(std::move(boosters)))));

  // An unknown sharing mode shares as "last" does; the population builder has named it in its warning.
  std::size_t i = 0;
  // An interruption or exit request during a batch's work is not handled:
  // it waits for the batch's finishing, then ends the run.
  std::exception_ptr interruption;
  while (i < pop.size()) {
    logging::loggerinfo(a.logger, std::string());
    logging::loggerinfo(a.logger, std::string(msg::kSeparator));
    std::string banner(msg::kStartingIteration);
    banner = banner.substr(0, banner.find("{}")) + std::to_string(r.iter_num);
    logging::loggerinfo(a.logger, banner);
    logging::loggerinfo(a.logger, std::string(msg::kSeparator));
    // The last batch takes what is left: 10 individuals with a base of 4 run as 4, 4 and 2.
    const std::size_t batch = std::min<std::size_t>(static_cast<std::size_t>(run.batch_base), pop.size() - i);
    std::int64_t models_trained_batch = 0;
    // The assertion of `hard_asserts` and an interruption wait for the
    // batch's finishing.
    std::optional<AssertionError> pending;
    // A failure while rebuilding one member fails the whole batch, since the rebuilds and the
    // scoring share this block.
    try {
      if (tuning_shares_importance(a.accuracy))
        for (std::size_t j = 0; j < batch; ++j) {
          // Must come directly before the build, which reads the importance this call leaves in
          // `run`.
          run.share_importance(i);
          run.build(i + j);
        }
      models_trained_batch = run.score_batch(i, batch);
    } catch (const std::exception& e) {
      if (cfg.get_bool("hard_asserts")) {
        // The exception text is kept in a new assertion and thrown at the end of the pass, so the
        // finishing still records what the earlier batches reached.
        pending.emplace(core::pyformat(msg::kHardAssertBatch, a.report_type, e.what()));
      } else {
        logging::loggerdebug(a.logger, core::pyformat(msg::kBatchFailed, static_cast<std::int64_t>(i),
                                                      logging::current_exception_text()));
        // Without `hard_asserts` the run goes on with the next batch. The pool is dropped here, so
        // that batch starts without one from the failed call.
        for (std::size_t k = 0; k < batch; ++k) r.job_status[static_cast<std::int64_t>(i + k)] = "FAILED";
        run.p_train.reset(nullptr);
      }
    } catch (const Interrupted&) {
      // Handlers are tried in order, so this one and the next are reached only for types that do
      // not derive from std::exception.
      interruption = std::current_exception();
    } catch (const ExitRequest&) {
      interruption = std::current_exception();
    }

    // The finishing of the batch.
    const double t0 = now_seconds();
    const std::string finally_str =
        core::pyformat(msg::kFinallyStr, static_cast<std::int64_t>(i), r.iter_num);
    logging::loggerdebug(a.logger, std::string(msg::kBegin) + finally_str);
    run.trace(true, finally_str);
    // Adds 0 for a failed or interrupted batch, because the assignment in the block above was
    // never reached.
    r.models_trained += models_trained_batch;
    // Searches the whole population again and not just this batch, because the rebuilt and scored
    // entries are new objects.
    run.best_id = best_position(pop, a.maximize);
    // Falls back to the first individual when nothing has a score, so the brain dump and the
    // histories below still have one to work with. The loop condition ensures that the first entry
    // exists.
    const IndividualPtr best = pop[run.best_id.value_or(0)];
    // After every batch, also when nothing has a score yet.
    if (a.best_brain_paths_and_files)
      evolution::dump_best_brain(
          a.logger, *best, pop,
          r.genes_collection ? r.genes_collection : std::make_shared<evolution::GenesCollection>(),
          *a.best_brain_paths_and_files);
    // One entry per finished batch, so the three histories stay in step where the caller supplies
    // them. The score may be absent.
    if (a.best_scores) a.best_scores->push_back(best->score());
    if (a.best_score_sds) a.best_score_sds->push_back(best->score_sd());
    if (a.best_types) a.best_types->push_back(model_class_name(*best));
    // Members of this batch that have a score. When there are none, the report, the stop check and
    // the update message are skipped.
    Population notfailed;
    for (std::size_t k = i; k < i + batch; ++k)
      if (run_has_score(*pop[k])) notfailed.push_back(pop[k]);
    if (!notfailed.empty() && run.best_id) {
      if (a.task) {
        // A feature found in several members of the batch counts once. The running total adds
        // batch to batch, so one that comes back in a later batch counts again.
        std::set<std::string> features;
        for (const auto& ind : notfailed)
          if (ind->feature_desc())
            for (const auto& [k, v] : *ind->feature_desc()) features.insert(core::py_str(k));
        a.total_num_features_survived1 += static_cast<std::int64_t>(features.size());
        // The batch's individuals, failed ones included.
        a.total_num_models_trained1 += static_cast<std::int64_t>(batch);
        IterationRecord rec;
        rec.iter_num = r.iter_num;
        rec.population = notfailed;
        // The best so far may come from an earlier batch. It is then put in front: two survivors
        // and an older best give three entries with the best at index 0, and the flag tells the
        // report that the first entry is not part of this batch.
        if (std::find(notfailed.begin(), notfailed.end(), best) == notfailed.end()) {
          rec.population.insert(rec.population.begin(), best);
          rec.best_prepended = true;
        }
        rec.best_id = std::find(rec.population.begin(), rec.population.end(), best) - rec.population.begin();
        // The dereference relies on the check above, which requires a best position and so a real
        // score.
        rec.best_score = *best->score();
        // A missing deviation is reported as NaN, so the record's field has a value in either
        // case.
        rec.best_score_sd = best->score_sd().value_or(std::nan(""));
        rec.best_model_type = model_class_name(*best);
        rec.best_nfeatures =
            best->feature_desc() ? static_cast<std::int64_t>(best->feature_desc()->size()) : 0;
        rec.best_ntransformers = static_cast<std::int64_t>(best->genome.size());
        const ProgressInput in{
            .report_type = a.report_type,
            .experiment_id = run.experiment_id().is_string() ? run.experiment_id().as_string() : "",
            .score_f_name = a.score_f_name,
            .maximize = a.maximize,
            .iter_num = r.iter_num,
            .iterations = r.iterations,
            .total_num_models_trained = a.total_num_models_trained1,
            .total_num_models_to_train = a.total_num_models_to_train,
            .total_num_features_created = a.total_num_features_survived1,
            .best = &rec,
            .best_scores = a.best_scores,
            .best_types = a.best_types,
            .plot_df = a.plot_df,
            .models_shown = a.models_shown};
        report_progress_rundriver(*a.task, a.logger, in);
        // A perfect score cannot be improved on, so it ends the run just as a stop request does.
        const bool perfect =
            metrics::is_perfect_score(a.logger, metrics::scorer_entry(a.score_f).score_f, *best->score());
        // The check sits inside the block for runs with a task, so a run without one goes through
        // all its batches unless an exception ends it. Leaving here keeps `iter_num` at the batch
        // just finished, and later individuals get no job status.
        const bool stop = a.task->is_stopped() || a.task->is_aborted() ||
                          (!a.stop_file.empty() && stop_requested(a.stop_file, a.run_start)) || perfect;
        // A pending assertion goes with the run's normal end; a user's
        // interruption does not: it leaves after the loop.
        if (stop) break;
      }
      // The first batch's pool is not the one later batches train in.
      if (i == 0) run.p_train.shutdown();
      // Sent after the counters were updated, so the message includes the models of the batch it
      // names.
      send(run.experiment_id(), i, batch);
    }
    i += batch;
    r.iter_num += 1;
    logging::loggerdebug(a.logger, std::string(msg::kEnd) + finally_str +
                                       core::pyformat(msg::kEndSeconds, Value(now_seconds() - t0)));
    run.trace(false, finally_str);
    // Thrown only now, with the batch recorded and its end traced. The exception pointer keeps the
    // original type for the caller.
    if (interruption) std::rethrow_exception(interruption);
    if (pending) throw *pending;
  }
  // Reached with an interruption only when the stop check left the loop before the rethrow inside
  // it.
  if (interruption) std::rethrow_exception(interruption);
  // On a normal end the pool does not outlive the run, whether the loop ran out of batches or was
  // stopped.
  run.p_train.shutdown();
  return r;
}

}  // namespace vennelcore::experiment
