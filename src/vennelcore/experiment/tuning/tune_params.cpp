/*
 * Runs the tuning of model parameters and features from population to result. The population is
 * built, ordered and scored, turned into leaderboard rows, and one individual is chosen, whose
 * special parameters are laid over the base parameters. One position index ties the steps
 * together: the ordered population, the ordered lists, the rows and the chosen id all count the
 * same way, so nothing may be dropped or reordered between ordering and choice. `args` is changed
 * on the way, since the default factor, the report type and the genes collection are written into
 * it before the steps that read them.
 */
#include "vennelcore/experiment/tuning/tune_params.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <set>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/mutation_params.h"
#include "vennelcore/experiment/tuning/leaderboard.h"
#include "vennelcore/experiment/tuning/order.h"
#include "vennelcore/experiment/tuning/param_messages.h"
#include "vennelcore/experiment/tuning/resort.h"
#include "vennelcore/models/params/clean_up.h"

namespace vennelcore::experiment {

namespace msg = param_tuning_messages;
using evolution::Population;

namespace {

double tune_now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// NaN counts as no score, the same as an absent one.
bool tune_has_score(const evolution::Individual& ind) {
  return ind.score().has_value() && !std::isnan(*ind.score());
}

// Gives one "key: value" line per entry for the log, and an empty list when the parameters are not
// a dict.
Value::List param_lines(const Value& params) {
  Value::List lines;
  if (params.is_dict())
    for (const auto& [k, v] : params.as_dict()) lines.emplace_back(core::py_str(k) + ": " + core::py_str(v));
  return lines;
}

// `p` must be the individual's position in `ordered`, because the start and maximum counts come
// from lists that run parallel to that population. The gene count covers active genes, and the
// feature count stays unset without a feature description.
TuningRow row_of(const evolution::Individual& ind, const OrderedTuningPopulation& ordered, std::size_t p) {
  TuningRow r;
  r.special_parms = ind.special_parms();
  r.score = ind.score();
  r.score_sd = ind.score_sd();
  r.training_time = ind.training_time();
  for (std::int64_t t : ind.optimal_n_estimators()) r.optimal_n_estimators.push_back(static_cast<double>(t));
  r.ngenes = static_cast<std::int64_t>(ind.genome.len_active());
  if (ind.feature_desc()) r.nfeatures = static_cast<std::int64_t>(ind.feature_desc()->size());
  r.ngenes_start = ordered.ngenes_start_list[p];
  r.ngenes_max = ordered.ngenes_max_list[p];
  r.nfeatures_max = ordered.nfeatures_max_list[p];
  return r;
}

}  // namespace

TuneParamsResult tune_params(TuneParamsArgs& args) {
  const double autotunestart = tune_now_seconds();
  auto& pa = args.population;
  auto& ra = args.run;
  const auto& logger = ra.logger;
  TuneParamsResult out;
  // Set before the builder runs, since the builder receives `pa`. The population's own accuracy
  // wins over the run's.
  pa.default_factor = evolution::get_default_factor(pa.accuracy.value_or(ra.accuracy), pa.train_shape);
  TuningPopulation built = args.make_population ? args.make_population(pa) : make_tuning_population(pa);
  out.genes_collection = built.genes_collection;
  // Filled in before the first exit, so a result with nothing built still carries the caller's
  // counters.
  out.iter_num = ra.iter_num;
  out.iterations = ra.iterations;
  if (built.pop.empty()) {
    logging::loggerdebug(logger, std::string(msg::kFailedToTune));
    return out;
  }

  const OrderedTuningPopulation ordered = order_tuning_population(built.pop, logger);
  // A working copy of the ordered population; the scores are read from `pop` once the scoring call
  // has returned.
  Population pop = ordered.pop;
  // Both fields have to be in place before `score_tuning_population` receives `ra`.
  ra.report_type = std::string(kParamFeatureTuningDesc);
  ra.genes_collection = built.genes_collection;
  const TuningRunResult scored = score_tuning_population(pop, ra);
  out.models_trained = scored.models_trained;
  out.genes_collection = scored.genes_collection;
  out.iter_num = scored.iter_num;
  out.iterations = scored.iterations;
  for (const auto& ind : pop)
    if (tune_has_score(*ind)) out.pop_notfailed.push_back(ind);
  if (out.pop_notfailed.empty()) {
    logging::loggerdebug(logger, std::string(msg::kFailedAfterScoring));
    return out;
  }

  // Rows are made for failed individuals too, so that `best_id` can index `pop` directly;
  // `pop_notfailed` has other positions and would not fit.
  std::vector<TuningRow> rows;
  for (std::size_t p = 0; p < pop.size(); ++p) rows.push_back(row_of(*pop[p], ordered, p));
  TuningLeaderboard lb = build_tuning_leaderboard(rows, scored.job_status, ra.maximize);
  const TunedChoice choice = choose_tuned_individual(lb, {.accuracy = ra.accuracy,
                                                          .classes = pa.classes,
                                                          .time_series = ra.tsgi != nullptr,
                                                          .seeded = pa.random_state.has_value(),
                                                          .maximize = ra.maximize,
                                                          .logger = logger});
  write_tuning_leaderboard(lb, scorer_key(ra.score_f), logger, args.leaderboard_file, args.leaderboard_simple_file);

  const auto& chosen = pop[static_cast<std::size_t>(choice.best_id)];
  out.tuned = true;
  out.best_individual = chosen;
  out.optimal_n_estimators = choice.optimal_n_estimators;
  out.best_ngenes = choice.best_ngenes;
  out.best_nfeatures = choice.best_nfeatures;
  // The special parameters overwrite the base ones on a copy, leaving `pa.param` as it was: a base
  // `max_depth` of 6 and a special one of 8 give 8. The clean-up runs last, on the merged set.
  ValueMap best = pa.param.is_dict() ? pa.param.as_dict() : ValueMap{};
  if (chosen->special_parms().is_dict())
    for (const auto& [k, v] : chosen->special_parms().as_dict()) best.set(k, v);
  out.best_params = Value::dict(std::move(best));
  models::clean_up_params(out.best_params);

  // Distinct feature names over all scored individuals, not just the chosen one.
  std::set<std::string> features;
  for (const auto& ind : out.pop_notfailed)
    if (ind->feature_desc())
      for (const auto& [k, v] : *ind->feature_desc()) features.insert(core::py_str(k));
  out.features_survived_num = static_cast<std::int64_t>(features.size());

  logging::loggerinfo(logger, std::string(msg::kBestParameters));
  logging::loggerinfo(logger, Value::list(param_lines(chosen->special_parms())));
  logging::loggerinfo(logger, core::pyformat(msg::kOptimalNEstimators, out.optimal_n_estimators));
  logging::loggerinfo(logger, core::pyformat(msg::kBestNgenes, out.best_ngenes));
  logging::loggerinfo(logger, core::pyformat(msg::kBestNfeatures, out.best_nfeatures));
  logging::loggerdebug(logger, std::string(msg::kFullParameters));
  logging::loggerdebug(logger, Value::list(param_lines(out.best_params)));

  // The population from before the tuning joins the trial individuals, failed ones included, and
  // the whole is re-sorted as the caller's next population.
  Population with_orig = pa.population;
  with_orig.insert(with_orig.end(), pop.begin(), pop.end());
  out.pop_likebest = pop_full_resort(with_orig, ra.score_f, ra.accuracy, ra.interpretability, ra.time_tolerance);
  const double autotuneend = tune_now_seconds();

  logging::loggerinfo(logger, core::pyformat(msg::kTuningScores, ra.score_f_name, ra.maximize ? "more" : "less"));
  // Pairs with a missing or NaN part are left out, as NaN would break the ordering that the sort
  // relies on. The sort is ascending by score, then by deviation; when maximizing it is reversed,
  // so (0.8, 0.1) and (0.9, 0.2) are logged with 0.9 first.
  std::vector<std::pair<double, double>> pairs;
  for (const auto& ind : out.pop_likebest) {
    const auto& s = ind->score();
    const auto& sd = ind->score_sd();
    if (s && sd && !std::isnan(*s) && !std::isnan(*sd)) pairs.emplace_back(*s, *sd);
  }
  std::sort(pairs.begin(), pairs.end());
  if (ra.maximize) std::reverse(pairs.begin(), pairs.end());
  Value::List entries;
  for (const auto& [s, sd] : pairs) entries.emplace_back(core::pyformat(msg::kScoreEntry, s, sd));
  logging::loggerinfo(logger, core::py_str(Value::list(std::move(entries))));
  logging::loggerinfo(logger, core::pyformat(msg::kTuningDuration, autotuneend - autotunestart));
  return out;
}

}  // namespace vennelcore::experiment
