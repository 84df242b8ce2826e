/*
 * Runs the genetic search one step per request, with phase_ remembering where the next call
 * resumes. The population is built and checked once, prepare_iterations resets the loop's state,
 * and iterate then repeats select, mutate, score and clean up, leaving out the first two until
 * something has been scored. pop_, the training pool, the last best score and the mutation rate
 * carry over between iterations, so each step has to store back what it was given. Building,
 * scoring and tracing go through the hooks, and a required hook is checked just before it is
 * called.
 */
#include "vennelcore/evolution/search/suggest_pipeline.h"

#include <cmath>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring/validate.h"
#include "vennelcore/evolution/search/dead_genes.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/evolution/search/mutation_params.h"
#include "vennelcore/evolution/search/tournaments.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

// ['0.8125', '0.5'] of the scores that are set, in population order.
std::string scores_text(const Population& pop) {
  // Five significant digits are kept, so a score of 0.8123456 appears as '0.81235'. The list can
  // be shorter than the population, since unscored individuals add no entry.
  core::Value::List items;
  for (const auto& i : pop) {
    if (const auto s = i->score()) items.push_back(Value(pyformat("%.5g", *s)));
  }
  return core::py_repr(core::Value::list(std::move(items)));
}

// Null and an empty dict both count as "not set", which lets start() fill in the tuned parameters.
// A value of another kind counts as set and is left alone.
bool empty_params(const core::Value& v) {
  return v.is_null() || (v.is_dict() && v.as_dict().empty());
}

// A name outside these four makes build_initial_population throw, but only when it gets as far as
// needing the strategy: a population filled by the tuned and default individuals returns before
// the name is looked at.
bool is_known_strategy(const std::string& s) {
  return s == "DL" || s == "DL2" || s == "FS" || s == "ML";
}

// Both the score and its deviation must be set and be numbers. after_early_empty uses this to
// choose what a stopped search may still hand out.
bool usable(const Individual& i) {
  const auto s = i.score();
  const auto sd = i.score_sd();
  return s && sd && !std::isnan(*s) && !std::isnan(*sd);
}

// NumPy's argmax / argmin: the first extreme, and the first NaN when any.
std::size_t best_position(const Population& scored, bool maximize) {
  // Expects a scored individual at each position, since score() is dereferenced unchecked. The
  // comparison is strict, so ties keep the earliest: maximizing 0.5, 0.8, 0.8 gives position 1.
  // The held best is never NaN, because the first NaN returns at once.
  std::size_t best = 0;
  for (std::size_t k = 0; k < scored.size(); ++k) {
    const double s = *scored[k]->score();
    if (std::isnan(s)) return k;
    const double b = *scored[best]->score();
    if (maximize ? s > b : s < b) best = k;
  }
  return best;
}

}  // namespace

SuggestPipeline::SuggestPipeline(SuggestPipelineArgs args, SearchHooks hooks)
    : a_(std::move(args)), h_(std::move(hooks)) {
  // Creating the collection here gives the strategy, the scorer and the cleanup one shared object
  // to work on, even when the caller passed none.
  if (!a_.genes_collection) a_.genes_collection = std::make_shared<GenesCollection>();
  if (!h_.tournament) {
    h_.tournament = [](const Population& pop, std::int64_t num, bool maximize, std::int64_t seed,
                       int accuracy, int time_tolerance, int interpretability) {
      return evolution::tournament(pop,
                                   {.num_individuals = num,
                                    .maximize = maximize,
                                    .random_state = seed,
                                    .pop_size_to_return = std::nullopt},
                                   accuracy, time_tolerance, interpretability);
    };
  }
}

SuggestPipeline::~SuggestPipeline() = default;  // the pool's deleter ends its workers

std::optional<PipelineValue> SuggestPipeline::next() {
  try {
    switch (phase_) {
      case Phase::created:
        return start();
      case Phase::after_early_empty:
        return after_early_empty();
      case Phase::after_early_stopped:
        // Asking again after the stopped value means carrying on. The iterations start from the
        // whole of pop_, not from the usable subset that was handed out.
        prepare_iterations();
        return iterate();
      case Phase::iterating:
        return iterate();
      case Phase::ended:
        return std::nullopt;
    }
  } catch (...) {
    // The phase changes before the error is passed on, so a later next() returns nullopt instead
    // of resuming with a half-changed population.
    phase_ = Phase::ended;
    throw;
  }
  return std::nullopt;
}

// No scores are compared here: best_id 0 simply points at the first individual of `pop`. Both
// model counters carry what the strategy trained, as no iteration has run yet.
PipelineValue SuggestPipeline::early_value(Population pop) const {
  return {.pop = std::move(pop),
          .best_id = 0,
          .models_trained_evolution = models_trained0_,
          .models_evolution = models_trained0_,
          .total_num_features_survived2 = 0,
          .genes_collection = a_.genes_collection,
          .models_fs = models_fs_,
          .iter_num = a_.iter_num};
}

// The order is tuned individuals, one default, then new ones. With num_individuals 8 and 3 tuned,
// 5 are missing: one default and 4 more from the strategy or the builder.
void SuggestPipeline::build_initial_population() {
  pop_ = std::move(a_.pop);
  a_.pop.clear();
  const auto tuned = static_cast<std::int64_t>(pop_.size());
  std::int64_t num_new = a_.num_individuals - tuned;
  // With enough tuned individuals the surplus is cut from the end, and neither builder nor
  // strategy runs. The clamp to 0 keeps a negative count from wrapping to a huge size in the cast.
  if (num_new <= 0) {
    pop_.resize(static_cast<std::size_t>(std::max<std::int64_t>(a_.num_individuals, 0)));
    logging::loggerdebug(a_.logger, pyformat(msg::kStrategyIgnored, a_.num_individuals, scores_text(pop_)));
    return;
  }
  PopulationRequest req{.num = 1,
                        .base_indiv = a_.base_indiv,
                        .basesimple = true,
                        .random_state = a_.random_state,
                        .ngenes_min = limits_.ngenes_min,
                        .ngenes_max = limits_.ngenes_max,
                        .ngenes_start = a_.best_ngenes,
                        .nfeatures_min = limits_.nfeatures_min,
                        .nfeatures_max = limits_.nfeatures_max,
                        .nfeatures_start = a_.best_nfeatures,
                        .accuracy = a_.accuracy,
                        .time_tolerance = a_.time_tolerance,
                        .interpretability = a_.interpretability,
                        .param = a_.param,
                        .genes_collection = nullptr};
  // Checked only once individuals are missing, so a search whose tuned individuals fill the
  // population works without a builder.
  if (!h_.get_population) throw RuntimeError(std::string(msg::kNoBuilder));
  Population one_default = h_.get_population(req);
  pop_.insert(pop_.end(), one_default.begin(), one_default.end());
  if (--num_new == 0) {
    logging::loggerdebug(a_.logger, pyformat(msg::kCreatedTunedAndDefault, tuned, scores_text(pop_)));
    return;
  }
  // The request is reused: gene and feature limits, seed and parameters stay as they were for the
  // default individual, and only the count and the base change.
  req.num = num_new;
  req.base_indiv = nullptr;
  req.basesimple = false;
  Population add;
  // A stop request is asked about only when there is a strategy to skip. A stopped task then takes
  // its new individuals from the plain builder instead of having a strategy train models.
  const bool stopped = a_.strategy && h_.is_stopped && h_.is_stopped();
  if (!a_.strategy || stopped) {
    add = h_.get_population(req);
  } else if (is_known_strategy(*a_.strategy)) {
    req.genes_collection = a_.genes_collection;
    if (h_.strategy_population) {
      auto [made, models] = h_.strategy_population(*a_.strategy, req);
      add = std::move(made);
      // One count serves two purposes: models_trained0_ starts the running total of the evolution,
      // while models_fs_ is reported unchanged in each value.
      models_trained0_ = models;
      models_fs_ = models;
    } else {
      logging::loggerdebug(a_.logger, pyformat(msg::kStrategyNotAvailable, *a_.strategy));
      add = h_.get_population(req);
    }
  } else {
    throw ValueError(pyformat(msg::kNoSuchStrategy, *a_.strategy));
  }
  pop_.insert(pop_.end(), add.begin(), add.end());
  logging::loggerdebug(a_.logger,
                       pyformat(msg::kUsingStrategy, a_.strategy ? *a_.strategy : std::string("None")));
  logging::loggerdebug(a_.logger, pyformat(msg::kCreatedFull, tuned, scores_text(pop_), num_new));
}

std::optional<PipelineValue> SuggestPipeline::start() {
  proctitle_ = system::get_proctitle();
  // The limits must be known before the population is built, because the builder's request copies
  // them.
  if (h_.set_ngene) limits_ = h_.set_ngene();
  if (a_.num_individuals < 1) throw AssertionError(pyformat(msg::kNoIndividuals, a_.num_individuals));
  build_initial_population();
  // Catches a builder or strategy that returned too many or too few individuals;
  // build_initial_population itself does not check the counts it gets back.
  if (static_cast<std::int64_t>(pop_.size()) != a_.num_individuals) {
    throw AssertionError(std::string(msg::kWrongPopulationSize));
  }
  for (const auto& i : pop_) {
    // Only gaps are filled, so individuals that arrive with parameters of their own keep them.
    if (empty_params(i->xgb_parms())) i->set_xgb_parms(a_.param);
    if (empty_params(i->special_parms())) i->set_special_parms_from_full_params(a_.param);
  }
  // The handed-over population at the search's own level, genes only.
  if (config::config().get_bool("debug_indiv"))
    validate_individuals(utils::TuneLevel::LARGE, 0, pop_, core::Value(), true, a_.logger);
  // The phase is set so that a further request still goes on. With iter_num 0 and iterations 0,
  // that request runs iteration 0 and scores the population once.
  if (a_.iterations == 0 || (h_.is_aborted && h_.is_aborted())) {
    phase_ = Phase::after_early_empty;
    return early_value({pop_.front()});
  }
  return after_early_empty();
}

std::optional<PipelineValue> SuggestPipeline::after_early_empty() {
  if (h_.is_stopped && h_.is_stopped()) {
    Population usable_pop;
    for (const auto& i : pop_) {
      if (usable(*i)) usable_pop.push_back(i);
    }
    if (!usable_pop.empty()) {
      phase_ = Phase::after_early_stopped;
      return early_value(std::move(usable_pop));
    }
    // Nothing usable exists to hand out, so the population shrinks to its first individual and the
    // coming iteration has just one to score.
    pop_ = {pop_.front()};
  }
  prepare_iterations();
  return iterate();
}

void SuggestPipeline::prepare_iterations() {
  total_models_trained_evolution_ = models_trained0_;
  // Seeding the process-wide generator here, after the population is built, makes later draws from
  // it, such as the tournament's top-up shuffle, independent of how many draws the building used.
  core::process_rng().numpy().seed(a_.random_state);
  close_train_pool(p_train_);
  best_score_last_.reset();
  mutation_rate_ = 1;
  const MutationParams mp = get_mutation_params(a_.accuracy, a_.num_individuals);
  max_mutation_rate_ = mp.max_mutation_rate;
  do_extra_mutation_ = mp.do_extra_mutation;
  // iterate() increments before it works, so the counter starts one below. With iter_num 0 and
  // iterations 10 the loop runs 0 to 10, eleven iterations.
  iter_num_ = a_.iter_num - 1;
  did_score_ = false;
  phase_ = Phase::iterating;
}

void SuggestPipeline::trace(bool begin) const {
  if (h_.trace) h_.trace(begin, description_, {});
}

// One "fit model" mark per individual the scoring trained, its model
// parameters as the event's "param": the record of which model families
// the search fitted.
void SuggestPipeline::trace_fits(const std::set<const Individual*>& scored_before) const {
  if (!h_.trace) return;
  for (const auto& i : pop_) {
    // Individuals that had a score before the scorer ran are recognised by address and skipped, as
    // are those still without one. The begin and end marks follow each other directly, so they
    // record that a fit happened, not how long it took.
    if (!i->score() || scored_before.count(i.get())) continue;
    const core::ValueMap args{{core::Value("description"), core::Value(description_)},
                              {core::Value("param"), i->xgb_parms()}};
    h_.trace(true, "fit_model", args);
    h_.trace(false, "fit_model", args);
  }
}

// `now` must be scored. An equal score replaces the held individual: maximizing with 0.80 held,
// 0.78 returns true and 0.80 takes its place. A NaN loses to a held number, and a held NaN gives
// way to whatever comes next.
bool SuggestPipeline::keep_best_seen(const IndividualPtr& now) {
  const double s = *now->score();
  if (best_seen_) {
    const double held = *best_seen_->score();
    const bool worse = std::isnan(s) ? !std::isnan(held) : !std::isnan(held) && (a_.maximize ? s < held : s > held);
    if (worse) {
      logging::loggerinfo(a_.logger, pyformat(msg::kKeptBestIndividual, s, held));
      return true;
    }
  }
  best_seen_ = now;
  return false;
}

std::optional<PipelineValue> SuggestPipeline::iterate() {
  if (!(iter_num_ < a_.iterations)) {
    close_train_pool(p_train_);
    phase_ = Phase::ended;
    return std::nullopt;
  }
  ++iter_num_;
  logging::loggerinfo(a_.logger, "");
  logging::loggerinfo(a_.logger, std::string(msg::kRule));
  logging::loggerinfo(a_.logger, pyformat(msg::kStartingIteration, iter_num_));
  logging::loggerinfo(a_.logger, std::string(msg::kRule));
  const std::string label = pyformat(msg::kIterationDescription, iter_num_);
  // Selection compares scores, so it waits until this search has scored a population itself.
  if (did_score_) {
    description_ = label + "tournament";
    trace(true);
    TournamentStep t =
        pop_tournament(pop_, a_.num_individuals, a_.maximize, a_.random_state, a_.accuracy, a_.time_tolerance,
                       a_.interpretability, h_.tournament, h_.best_genes_pool);
    trace(false);
    description_ = label + "mutate";
    trace(true);
    MutateInputs in{.logger = a_.logger,
                    .iter_num = iter_num_,
                    .best_score_last = best_score_last_,
                    .best_score = t.best_score,
                    .stop_early_scale = a_.stop_early_scale,
                    .mutation_rate = mutation_rate_,
                    .proctitle = proctitle_,
                    .best_genes_pool = t.best_genes_pool,
                    .pop_size = pop_.size(),
                    .surv = std::move(t.survived),
                    .best_id = t.best_id,
                    .worst_id = t.worst_id,
                    .random_state = a_.random_state,
                    .max_mutation_rate = max_mutation_rate_,
                    .do_extra_mutation = do_extra_mutation_};
    MutateOutcome m = pop_mutate(in, p_train_);
    // The last best score and the mutation rate went in with the inputs and come back with the
    // outcome; the next iteration's mutation depends on both being stored.
    best_score_last_ = m.best_score_last;
    mutation_rate_ = m.mutation_rate;
    pop_ = std::move(m.pop);
    trace(false);
  }
  logging::loggerdebug(a_.logger, "score_population");
  description_ = label + " score";
  if (!h_.score_population) throw RuntimeError(std::string(msg::kNoScorer));
  std::set<const Individual*> scored_before;
  // Must be collected after mutation and before scoring, otherwise trace_fits could not tell new
  // fits from kept scores.
  for (const auto& i : pop_)
    if (i->score()) scored_before.insert(i.get());
  trace(true);
  // The pool moves into the request and returns in the outcome, so p_train_ is empty while the
  // scorer runs and must be taken back afterwards for the next iteration.
  ScoreOutcome s = h_.score_population(
      {.population = pop_,
       .genes_collection = a_.genes_collection,
       .p_train = std::move(p_train_),
       .iter_num = iter_num_,
       .description = description_,
       .always_rescore = false,
       .terminate_train = config::config().get_bool("terminate_train_feature_evolution")});
  pop_ = std::move(s.population);
  trace(false);
  trace_fits(scored_before);
  if (s.genes_collection) a_.genes_collection = s.genes_collection;
  p_train_ = std::move(s.p_train);
  did_score_ = true;
  total_models_trained_evolution_ += s.models_trained;
  // Names gather over the whole search, including features that later die out: {a, b} followed by
  // {b, c} counts as 3.
  for (const auto& i : pop_) {
    if (const auto& d = i->feature_desc()) {
      for (const auto& [name, desc] : *d) features_survived_.insert(name);
    }
  }
  Population scored;
  for (const auto& i : pop_) {
    // best_position needs scores throughout, and the value handed out must hold scored individuals
    // only.
    if (i->score()) scored.push_back(i);
  }
  if (scored.empty()) throw RuntimeError(std::string(msg::kCannotRun));
  std::size_t best = best_position(scored, a_.maximize);
  std::int64_t best_pos = 0;
  // `best` indexes `scored`, while the summary and the cleanup need the position in pop_.
  // Maximizing none, 0.7, 0.9 gives best 1 but best_pos 2.
  for (std::size_t k = 0; k < pop_.size(); ++k) {
    if (pop_[k] == scored[best]) best_pos = static_cast<std::int64_t>(k);
  }
  if (h_.genes_summary) {
    for (const auto& line : h_.genes_summary(pop_, best_pos, iter_num_ + 1))
      logging::loggerdebug(a_.logger, line);
  }
  // A population of one is replaced by its offspring whatever they score:
  // the value holds the best individual scored so far, so that the search
  // never hands on one it scored worse than one it held.
  const bool keeps_best = pop_.size() == 1 && keep_best_seen(scored[best]);
  // Only the value is changed. pop_ keeps the new individual, so the next iteration goes on from
  // that one and not from the held best.
  if (keeps_best) {
    scored = {best_seen_};
    best = 0;
  }
  // The held best is appended at the end, so best_pos still points at the same individual.
  Population alive = pop_;
  if (keeps_best) alive.push_back(best_seen_);  // its cached gene outputs stay
  cleanup_dead_genes(iter_num_, alive, best_pos, a_.genes_collection.get(), a_.tmp_dir, a_.logger);
  // The first model count covers this iteration, the second the whole search. After a strategy
  // that trained 6 models and two iterations of 10, they are 10 and 26.
  return PipelineValue{.pop = std::move(scored),
                       .best_id = static_cast<std::int64_t>(best),
                       .models_trained_evolution = s.models_trained,
                       .models_evolution = total_models_trained_evolution_,
                       .total_num_features_survived2 = static_cast<std::int64_t>(features_survived_.size()),
                       .genes_collection = a_.genes_collection,
                       .models_fs = models_fs_,
                       .iter_num = iter_num_};
}

}  // namespace vennelcore::evolution
