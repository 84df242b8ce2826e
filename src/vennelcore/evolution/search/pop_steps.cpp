/*
 * Carries out the selection and mutation halves of a search iteration. The tournament half numbers
 * and selects individuals and reports the best and worst survivor as positions; the mutation half
 * expects such positions along with the survivors, adapts the mutation rate and returns a shuffled
 * next population. Individuals are held by pointer and changed in place, so callers see the
 * effects on their own populations. Random draws come from a process-wide generator, which makes
 * the order of draws part of the result. The training pool travels alongside, with a deleter that
 * ends its workers.
 */
#include "vennelcore/evolution/search/pop_steps.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring/validate.h"
#include "vennelcore/evolution/search/messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/process/wrappers.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

// "[a, b]" of per-individual values as the debug lines list them.
template <class F>
std::string list_of(const Population& pop, F value) {
  core::Value::List items;
  for (const auto& i : pop) items.push_back(value(*i));
  return core::py_repr(core::Value::list(std::move(items)));
}

// A missing value becomes an empty Value instead of being left out, so list positions still match
// the individuals.
Value opt_value(const std::optional<double>& v) {
  return v ? Value(*v) : Value();
}
Value opt_value(const std::optional<int>& v) {
  return v ? Value(*v) : Value();
}
Value opt_value(const std::optional<std::string>& v) {
  return v ? Value(*v) : Value();
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

// Anything but a dictionary with a string under "booster" gives nullopt, so callers need not check
// the parameters first.
std::optional<std::string> booster_of(const Individual& i) {
  const core::Value& sp = i.special_parms();
  if (!sp.is_dict()) return std::nullopt;
  const Value* b = sp.as_dict().find(Value("booster"));
  if (!b || !b->is_string()) return std::nullopt;
  return b->as_string();
}

namespace {

TournamentStep pop_tournament_body(const Population& pop, std::int64_t num_individuals, bool maximize,
                                   std::int64_t random_state, int accuracy, int time_tolerance,
                                   int interpretability, const TournamentFn& tournament,
                                   const BestGenesPoolFn& best_genes_pool) {
  // Done before the selection so that a survivor's id tells its place in the incoming population.
  // The ids are written through the pointers, so the caller's individuals change although pop is
  // const.
  for (std::size_t k = 0; k < pop.size(); ++k) pop[k]->indiv_id = static_cast<std::int64_t>(k);
  TournamentStep r;
  r.survived =
      tournament(pop, num_individuals, maximize, random_state, accuracy, time_tolerance, interpretability);
  // Without a builder the pool stays null.
  if (best_genes_pool) r.best_genes_pool = best_genes_pool(r.survived);
  const bool debug = config::config().get_bool("debug_indiv");
  if (debug) {
    for (std::size_t k = 0; k < r.survived.size(); ++k) {
      logging::print_debug(
          pyformat(msg::kSurvivedWas, static_cast<std::int64_t>(k), r.survived[k]->indiv_id.value_or(-1)));
    }
  }
  std::optional<std::size_t> best;
  std::optional<std::size_t> worst;
  // Unscored survivors are passed over and the first scored one starts as both best and worst.
  // Maximizing over 0.7, none, 0.9, 0.7 gives best 2 and worst 0: the strict comparisons keep the
  // earlier one on a tie.
  for (std::size_t k = 0; k < r.survived.size(); ++k) {
    const auto s = r.survived[k]->score();
    if (!s) continue;
    if (!best) {
      best = worst = k;
      continue;
    }
    const double b = *r.survived[*best]->score();
    const double w = *r.survived[*worst]->score();
    if (maximize ? *s > b : *s < b) best = k;
    if (maximize ? *s < w : *s > w) worst = k;
  }
  if (!best) throw RuntimeError(std::string(msg::kNoScoredSurvivor));
  // Both are positions in `survived`, not the indiv_id values set above; the two differ as soon as
  // the selection drops or reorders individuals.
  r.best_id = static_cast<std::int64_t>(*best);
  r.worst_id = static_cast<std::int64_t>(*worst);
  r.best_score = *r.survived[*best]->score();
  if (config::config().get_bool("debug_indiv")) {
    const auto& s = r.survived;
    logging::print_debug(
        pyformat(msg::kSurvivedScores, list_of(s, [](auto& i) { return opt_value(i.score()); })));
    logging::print_debug(
        pyformat(msg::kSurvivedBoosters, list_of(s, [](auto& i) { return opt_value(booster_of(i)); })));
    logging::print_debug(pyformat(msg::kSurvivedInterpretabilities,
                                  list_of(s, [](auto& i) { return opt_value(i.interpretability); })));
    logging::print_debug(
        pyformat(msg::kSurvivedNumAsCats, list_of(s, [](auto& i) { return Value(i.num_as_cat); })));
    logging::print_debug(
        pyformat(msg::kSurvivedBasesimples, list_of(s, [](auto& i) { return Value(i.basesimple); })));
    logging::print_debug(pyformat(msg::kSurvivedDoTes, list_of(s, [](auto& i) { return Value(i.do_te); })));
  }
  return r;
}

}  // namespace

TournamentStep pop_tournament(const Population& pop, std::int64_t num_individuals, bool maximize,
                              std::int64_t random_state, int accuracy, int time_tolerance,
                              int interpretability, const TournamentFn& tournament,
                              const BestGenesPoolFn& best_genes_pool) {
  return process::trace_call("pop_tournament", {}, [&] {
    return pop_tournament_body(pop, num_individuals, maximize, random_state, accuracy, time_tolerance,
                               interpretability, tournament, best_genes_pool);
  });
}

void TrainPoolCloser::operator()(pools::mppool* p) const noexcept {
  if (!p) return;
  try {
    // The function is noexcept, so an exception escaping from here would end the process.
    p->shutdown_and_cleanup(true, true, true);
  } catch (...) {
    // Ending the workers is best effort on release; the pool goes either way.
  }
  std::default_delete<pools::mppool>{}(p);
}

void close_train_pool(TrainPool& pool) noexcept {
  // Leaves the pointer empty, so a second call does nothing.
  pool.reset();
}

TrainPool adopt_train_pool(std::unique_ptr<pools::mppool> pool) {
  // Ownership moves without a moment of two owners; from here on, dropping the pool also shuts its
  // workers down.
  return TrainPool(pool.release());
}

// The returned pointer no longer carries the closer, so its holder has to adopt it again if
// releasing it is to run that shutdown.
std::unique_ptr<pools::mppool> release_train_pool(TrainPool pool) {
  return std::unique_ptr<pools::mppool>(pool.release());
}

namespace {

MutateOutcome pop_mutate_body(const MutateInputs& in, TrainPool& p_train) {
  MutateOutcome r;
  r.best_score_last = in.best_score_last;
  r.mutation_rate = in.mutation_rate;
  // A ceiling below 1 would leave offspring unmutated, still carrying their
  // parent's score; the rate never drops below one mutation round.
  const std::int64_t ceiling = std::max<std::int64_t>(1, in.max_mutation_rate);
  // A missing or empty scale counts as 0 and so never triggers the early-stopping branch.
  const double scale =
      in.stop_early_scale && !in.stop_early_scale->empty() ? in.stop_early_scale->front() : 0.0;
  // Without an earlier score this call only records one and keeps the rate. For scores 0.8, 0.8,
  // 0.85, 0.85 the first call stores 0.8, the second raises the rate, the third sets it to 1 and
  // clears the stored score, and the fourth stores 0.85, so the rate can rise again at the fifth
  // call at the earliest.
  if (!in.best_score_last) {
    r.best_score_last = in.best_score;
  } else if (scale > 1.0) {
    // One step per call up to the ceiling: with a ceiling of 4, a rate of 3 becomes 4 and then
    // stays there.
    r.mutation_rate = std::min(in.mutation_rate + 1, ceiling);
    logging::loggerdebug(in.logger,
                         pyformat(msg::kAboutToStopEarly, r.mutation_rate, in.best_id, in.worst_id));
  } else if (*in.best_score_last == in.best_score) {
    r.mutation_rate = std::min(in.mutation_rate + 1, ceiling);
    logging::loggerdebug(in.logger, pyformat(msg::kNotImproving, r.mutation_rate, in.best_id, in.worst_id));
  } else {
    r.mutation_rate = 1;
    r.best_score_last.reset();
  }
  // The recording branch passes the incoming rate through unchecked, so a rate of 0 is lifted here
  // to keep at least one round per child.
  const std::int64_t m = std::max<std::int64_t>(1, r.mutation_rate);

  Population offspring;
  const double start = now_seconds();
  const std::string stage = pyformat(msg::kMutatingStage, r.mutation_rate) + ":begin";
  logging::loggerdebug(in.logger, stage + ".");
  system::set_proctitle(in.proctitle + "-" + stage);

  auto& rng = core::process_rng().numpy();
  // No position equals -1, so nobody is singled out by default. The draw already happens at level
  // 1 although the target only matters from level 2; it advances the generator and thereby affects
  // the shuffle below.
  std::int64_t target = -1;
  if (in.do_extra_mutation >= 1 && !in.surv.empty())
    target = rng.choice_one(static_cast<std::int64_t>(in.surv.size()));

  for (std::size_t j = 0; j < in.surv.size(); ++j) {
    const auto pos = static_cast<std::int64_t>(j);
    const IndividualPtr& survivor = in.surv[j];
    // At level 3 each survivor except the best is itself mutated, before it is copied, so its
    // child starts from the changed parent. The best one is left as it was scored.
    if (in.do_extra_mutation >= 3 && pos != in.best_id) {
      for (std::int64_t k = 0; k < m; ++k) survivor->mutate(in.iter_num, true);
    }
    // Position and iteration both enter the seed, so siblings differ: random_state 1, iteration 2
    // and position 3 give 1 + 76900 + 3 = 76904.
    IndividualPtr child = survivor->deepcopy_seedupdate(offspring_seed(in.random_state, in.iter_num, pos));
    // With m = 2 a child is mutated 2 times at level 0 and 4 times from level 1; the target gets 6
    // from level 2.
    for (std::int64_t k = 0; k < m; ++k) {
      child->mutate(in.iter_num, true);
      if (in.do_extra_mutation >= 1) child->mutate(in.iter_num, true);
      if (pos == target && in.do_extra_mutation >= 2) child->mutate(in.iter_num, true);
    }
    child->best_genes_pool = in.best_genes_pool;
    // A score still present here would be the parent's and would not describe the mutated child.
    if (child->score()) throw AssertionError("");
    offspring.push_back(std::move(child));
  }

  // The survivors followed by their offspring, for the diagnostic check.
  Population checked;
  const bool debug = config::config().get_bool("debug_indiv");
  if (debug) {
    // Has to be copied before the branch below, which may move `offspring` away and leave the
    // survivors out of the result.
    checked = in.surv;
    checked.insert(checked.end(), offspring.begin(), offspring.end());
  }
  // This is the size before the tournament, not the number of survivors. A lone individual is
  // replaced by its offspring; otherwise 5 survivors give a next population of 10.
  if (in.pop_size == 1) {
    r.pop = std::move(offspring);
    // The pool of a one-individual population is not kept; it is ended
    // rather than left with live workers.
    close_train_pool(p_train);
  } else {
    r.pop = in.surv;
    r.pop.insert(r.pop.end(), offspring.begin(), offspring.end());
  }

  if (debug) validate_individuals(utils::TuneLevel::LARGE, 0, checked, core::Value(), true, in.logger);
  // From here best_id and worst_id no longer point at the right entries of r.pop; they hold for
  // in.surv only.
  rng.shuffle(r.pop);
  if (config::config().get_bool("debug_indiv")) {
    const auto& s = r.pop;
    logging::print_debug(
        pyformat(msg::kMutatedBoosters, list_of(s, [](auto& i) { return opt_value(booster_of(i)); })));
    logging::print_debug(pyformat(msg::kMutatedInterpretabilities,
                                  list_of(s, [](auto& i) { return opt_value(i.interpretability); })));
    logging::print_debug(
        pyformat(msg::kMutatedNumAsCats, list_of(s, [](auto& i) { return Value(i.num_as_cat); })));
    logging::print_debug(
        pyformat(msg::kMutatedBasesimples, list_of(s, [](auto& i) { return Value(i.basesimple); })));
    logging::print_debug(pyformat(msg::kMutatedDoTes, list_of(s, [](auto& i) { return Value(i.do_te); })));
  }
  const double end = now_seconds();
  system::set_proctitle(in.proctitle);
  logging::loggerdebug(in.logger, pyformat(msg::kEndMutating, end - start, in.iter_num));
  return r;
}

}  // namespace

MutateOutcome pop_mutate(const MutateInputs& in, TrainPool& p_train) {
  return process::trace_call("pop_mutate", {}, [&] { return pop_mutate_body(in, p_train); });
}

}  // namespace vennelcore::evolution
