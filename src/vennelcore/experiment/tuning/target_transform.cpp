// Target-transform tuning: candidates, the trial population, the scoring,
// the choice and the leaderboard.
#include "vennelcore/experiment/tuning/target_transform.h"

#include <chrono>
#include <cmath>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/search/gene_limits.h"
#include "vennelcore/evolution/search/initial_population.h"
#include "vennelcore/evolution/search/mutation_params.h"
#include "vennelcore/experiment/target/catalogue.h"
#include "vennelcore/experiment/target/kinds.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"
#include "vennelcore/experiment/tuning/target_leaderboard.h"
#include "vennelcore/experiment/tuning/tuning_gene_limits.h"
#include "vennelcore/gpu/capability.h"
#include "vennelcore/system/process_memory.h"

namespace vennelcore::experiment {

namespace {

// Fractional seconds since the epoch; the value matters here only as a difference, taken for the
// duration that ends the tuning log.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// A `booster` value that is not a string counts as no tree booster, so neither the depth
// derivation nor the learning-rate change below applies to it.
bool is_tree_booster(const core::Value& param) {
  const auto& b = param.get("booster");
  return b.is_string() &&
         (b.as_string() == "gbtree" || b.as_string() == "dart" || b.as_string() == "lightgbm");
}

// A missing key and a null value both give the fallback, while an explicit 0 is kept as 0.
std::int64_t number_or(const core::Value& param, const char* key, std::int64_t fallback) {
  const auto* v = param.find(key);
  return v && !v->is_null() ? v->as_int() : fallback;
}

}  // namespace

// The name is the link between a scored trial and its kind: it labels the leaderboard row, and for
// the winner it is the key from which a new transform is made. A null step, or a step of another
// class, fails the cast and gives "".
std::string trial_transformer_name(const evolution::Individual& ind) {
  const auto* step = dynamic_cast<const TargetTransformerStep*>(ind.target_transformer.get());
  return step && step->transformer() ? std::string(step->transformer()->name()) : std::string();
}

// The returned function holds its own copy of the scorer pointer, so it can be called after the
// caller has dropped its own. Both counters go up by one whether the pass returns or fails:
// `iter_num` 3 and `iterations` 3 come back as 4 and 4, while the scorer itself is still handed 3.
TuningPopulationScoreFn score_in_one_batch(PopulationScorerPtr scorer) {
  return [scorer](evolution::Population pop, const TuningScoreRequest& q) {
    TuningScoreResult out;
    out.iter_num = q.iter_num;
    out.iterations = q.iterations + 1;
    // Start from the caller's collection, so a failed pass, or one that returns no collection,
    // hands it back unchanged.
    out.genes_collection = q.genes_collection;
    evolution::ScorePopulationArgs s;
    s.tuning = utils::TuneLevel::LARGE;
    s.context = q.context;
    s.logger = q.logger;
    s.param = q.param;
    s.shape = q.shape;
    // Copied, not moved: the catch branch still needs `pop` to return a population when the scorer
    // throws.
    s.population = pop;
    s.target = q.target;
    s.weight_column = q.weight_column;
    s.num_validation_splits = q.num_validation_splits;
    s.score_f = q.score_f;
    s.labels = q.labels;
    s.terminate_train = true;
    s.genes_collection = q.genes_collection;
    s.seed = q.random_state.value_or(1234);
    if (q.train_shape) s.train_shape = std::vector<std::int64_t>{q.train_shape->first, q.train_shape->second};
    s.accuracy = q.accuracy;
    s.time_tolerance = q.time_tolerance;
    s.interpretability = q.interpretability;
    s.iter_num = q.iter_num;
    s.task_aborted = q.task_aborted;
    // The request is const, so the description goes into a copy of its kwargs.
    core::ValueMap kwargs = q.kwargs;
    kwargs.set("description", q.report_type);
    try {
      auto r = scorer->score_population(std::move(s), core::Value(kwargs));
      out.pop = std::move(r.new_pop);
      out.models_trained = r.num_tasks;
      if (r.genes_collection) out.genes_collection = r.genes_collection;
      // The keys are positions in the returned population. "PASSED" tells that the pass came back,
      // not that the individual at that position has a score.
      for (std::size_t i = 0; i < out.pop.size(); ++i) out.job_status[i] = "PASSED";
    } catch (const std::exception&) {
      // With `hard_asserts` on, the original exception goes on to the caller; otherwise the
      // failure is turned into a result that has zero models trained.
      if (config::config().get_bool("hard_asserts")) throw;
      // After this move the loop has to run over `out.pop`, since `pop` no longer holds the
      // individuals.
      out.pop = std::move(pop);
      for (std::size_t i = 0; i < out.pop.size(); ++i) out.job_status[i] = "FAILED";
    }
    out.iter_num += 1;
    return out;
  };
}

// Applies the same rule as `tune_target_transform`: with fewer than two candidates no trial is
// scored, so one candidate gives 0 and five give 5. It counts candidates alone; an original best
// individual that is scored beside them is not among its inputs.
std::int64_t target_transform_candidate_count(std::optional<int> interpretability,
                                              bool auto_tune_target_transform, bool disable_gpus) {
  if (!auto_tune_target_transform) return 0;
  // Has to match the expression in `tune_target_transform`, or the estimate would count another
  // candidate list than the one that is scored.
  const bool unlimited_range = gpu::gpu_cando_double_accumulation() ? true : disable_gpus;
  const auto n = get_targetmaps(unlimited_range, interpretability, true).candidates_restricted.size();
  return n < 2 ? 0 : static_cast<std::int64_t>(n);
}

// Builds one template individual, copies it once per candidate transform, scores all copies
// through `score` and picks the leaderboard's best. An empty optional means the target is a
// classification; a choice with a null transform means the trials ran and none could be ranked.
// The counters and the genes collection are filled in both the ranked and the unranked case.
std::optional<TargetTransformChoice> tune_target_transform(const TargetTransformTuningArgs& a,
                                                           const TuningPopulationScoreFn& score) {
  // Drawn ahead of the classification exit, so an absent seed uses up one draw of the process
  // generator either way; moving it below would shift the later draws of a classification run.
  const std::int64_t random_state =
      a.random_state ? *a.random_state : core::process_rng().numpy().randint(0, 2147483647);
  if (a.classes > 1) return std::nullopt;
  const double start_time = wall_seconds();

  const bool double_acc = gpu::gpu_cando_double_accumulation();
  const bool unlimited_range = double_acc ? true : a.disable_gpus.value_or(false);
  const auto maps = get_targetmaps(unlimited_range, a.interpretability, a.auto_tune_target_transform);

  // The write to `learning_rate` below therefore reaches the caller, and it does so even when the
  // function then returns early for lack of candidates.
  core::Value param = a.param;  // shares the caller's map
  std::int64_t depth = number_or(param, "max_depth", 0);
  // A depth of 0 (unset, null or given as 0) is replaced for tree boosters by the depth of a full
  // binary tree with that many leaves, rounded down: 64 leaves give 6, 100 leaves give log2 = 6.64
  // and so also 6. Zero or fewer leaves have no such depth and throw.
  if (depth == 0 && is_tree_booster(param)) {
    const std::int64_t leaves = param.get("max_leaves").as_int();
    if (leaves <= 0) throw OverflowError(std::string(kNoTreeDepth));
    depth = static_cast<std::int64_t>(std::log2(static_cast<double>(leaves)));
  }
  // A missing, null, zero or negative rate is left alone, as is the rate of a booster that is not
  // a tree.
  const auto* lr = param.find("learning_rate");
  if (lr && !lr->is_null() && lr->as_double() > 0 && is_tree_booster(param))
    param.set("learning_rate", config::config().get("min_learning_rate"));
  const std::int64_t max_bin = number_or(param, "max_bin", 256);

  TargetTransformChoice choice;
  choice.genes_collection = a.genes_collection;
  choice.iter_num = a.iter_num;
  choice.iterations = a.iterations;
  if (maps.candidates_restricted.size() < 2) {
    // Nothing to choose between: the single kind, or the unit box.
    choice.target_transformer = maps.candidates_restricted.empty()
                                    ? std::make_shared<TargetTransformer_unit_box>()
                                    : maps.candidates_restricted.front()->make();
    return choice;
  }

  // Checked after the early return, so a run with nothing to choose between needs neither a train
  // shape nor an accuracy. From here both are required: the gene limits and the default factor are
  // computed from them.
  if (!a.train_shape) throw ValueError(std::string(kTargetTrainShapeRequired));
  const auto limits = tuning_gene_limits({.disable_gpus = a.disable_gpus.value_or(false),
                                          .train_df_shape = *a.train_shape,
                                          .test_df_shape = a.test_shape,
                                          .valid_df_shape = a.valid_shape,
                                          .num_validation_splits = a.num_validation_splits,
                                          .max_fold_valid_rows = a.max_fold_valid_rows,
                                          .num_classes = a.classes,
                                          .max_depth = depth,
                                          .max_bin = max_bin,
                                          .logger = a.logger,
                                          .param = param});
  if (!a.accuracy) throw ValueError(std::string(kTuningAccuracyRequired));
  const std::int64_t default_factor = evolution::get_default_factor(*a.accuracy, a.train_shape);

  // A single individual is asked for. It serves as the template for all candidates, so their
  // genomes start out equal and the trials differ in their target transform.
  evolution::GetPopulationArgs g{.logger = a.logger,
                                 .num = 1,
                                 .num_classes = a.classes,
                                 .col_dict = a.col_dict,
                                 .target = a.target,
                                 .target_transform = nullptr,
                                 .random_state = random_state,
                                 .dummy = false,
                                 .basesimple = true,
                                 .default_factor = default_factor,
                                 .ngenes_min = limits.ngenes_min,
                                 .ngenes_max = limits.ngenes_max,
                                 .ngenes_start = std::nullopt,
                                 .nfeatures_min = limits.nfeatures_min,
                                 .nfeatures_max = limits.nfeatures_max,
                                 .nfeatures_start = std::nullopt,
                                 .accuracy = a.accuracy,
                                 .time_tolerance = a.time_tolerance,
                                 .interpretability = a.interpretability,
                                 .base_indiv = nullptr,
                                 .tsgi = a.tsgi,
                                 .num_as_cat = false,
                                 .do_te = true,
                                 .importance = nullptr,
                                 .param = param,
                                 .train_shape = a.train_shape,
                                 .kwargs = a.kwargs};
  const auto single = evolution::get_population(g).front();

  evolution::Population pop;
  // The original individual comes first when there is one, with the transform it already has. With
  // three candidates the positions are then 0 for the original and 1 to 3 for the candidates;
  // without it they are 0 to 2.
  if (a.best_individual_orig) pop.push_back(a.best_individual_orig);
  for (const auto* entry : maps.candidates_restricted) {
    // A deep copy, since each trial gets its own target step and its own gene count.
    auto copy = single->deepcopy();
    copy->target_transformer = std::make_shared<TargetTransformerStep>(entry->make());
    copy->ngene = static_cast<std::int64_t>(copy->genome.genes().size());
    pop.push_back(std::move(copy));
  }

  // Carries the same seed and default factor as the template, and the `param` whose learning rate
  // may have been replaced above.
  TuningScoreRequest q{.context = a.context,
                       .param = param,
                       .shape = a.shape,
                       .target = a.target,
                       .weight_column = a.weight_column,
                       .random_state = random_state,
                       .logger = a.logger,
                       .maximize = a.maximize,
                       .num_validation_splits = a.num_validation_splits,
                       .score_f = a.score_f,
                       .score_f_name = a.score_f_name,
                       .labels = a.labels,
                       .genes_collection = a.genes_collection,
                       .disable_gpus = a.disable_gpus.value_or(false),
                       .accuracy = a.accuracy,
                       .time_tolerance = a.time_tolerance,
                       .interpretability = a.interpretability,
                       .train_shape = a.train_shape,
                       .report_type = std::string(kTargetTuningReportType),
                       .default_factor = default_factor,
                       .tsgi = a.tsgi,
                       .iter_num = a.iter_num,
                       .iterations = a.iterations,
                       .kwargs = a.kwargs,
                       .task_aborted = a.task_aborted};
  // `pop` is given away here; the scored individuals are read from `scored.pop` from now on.
  auto scored = score(std::move(pop), q);
  // Copied before the leaderboard is checked, so the caller's counters move on even when no trial
  // can be ranked.
  choice.models_trained = scored.models_trained;
  choice.genes_collection = scored.genes_collection;
  choice.iter_num = scored.iter_num;
  choice.iterations = scored.iterations;

  std::vector<TargetTrialRow> rows;
  // One row per position, unscored trials included, because `best_id` is used below as an index
  // into `scored.pop`; skipping a row would shift it onto another individual.
  for (std::size_t i = 0; i < scored.pop.size(); ++i) {
    const auto& ind = *scored.pop[i];
    const auto st = scored.job_status.find(i);
    rows.push_back({.transformer = trial_transformer_name(ind),
                    .score = ind.score(),
                    .score_sd = ind.score_sd(),
                    .job_status = st == scored.job_status.end() ? std::nullopt : std::optional(st->second)});
  }
  const auto board = make_target_leaderboard(rows, a.maximize);
  // The transform stays null on this path, which is what `tuned()` reports as false.
  if (!board) {
    logging::loggerdebug(a.logger, std::string(kTargetTuningFailed));
    return choice;
  }
  // Counts distinct feature names over the trials that have a score: two trials with {a, b} and
  // {b, c} give 3. Trials with a missing or NaN score, or without a feature description, add
  // nothing.
  std::set<std::string> features;
  for (const auto& ind : scored.pop) {
    const auto& s = ind->score();
    if (!s || std::isnan(*s) || !ind->feature_desc()) continue;
    for (const auto& [name, desc] : *ind->feature_desc()) features.insert(name);
  }
  choice.features_survived_num = static_cast<std::int64_t>(features.size());
  choice.best_individual = scored.pop[board->best_id];

  publish_target_leaderboard(a.logger, *board, a.score_f_name.value_or(a.score_f), a.leaderboard_file);
  logging::loggerinfo(a.logger, core::pyformat(kTargetTuningEnd, core::Value(wall_seconds() - start_time)));
  system::printusage(core::Value("after target transform"));
  // The winner can be the original individual as well as a candidate. Its transform is looked up
  // by name and made anew, so the instance used in the trial is not handed on.
  const auto name = trial_transformer_name(*choice.best_individual);
  choice.target_transformer = target_map(name).make();
  return choice;
}

}  // namespace vennelcore::experiment
