/*
 * Reorders a tuning population and reports gene and feature figures in the new order. The sort
 * keys are first gathered into parallel lists, one entry per individual, and sort_for_pop_more
 * turns them into a list of indices. The individuals are then picked by index, and the reported
 * lists are read from the reordered population, so entry i describes individual i.
 */
#include "vennelcore/experiment/tuning/order.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/tuning/param_messages.h"

namespace vennelcore::experiment {

namespace msg = param_tuning_messages;

namespace {

// A NaN score counts as no score, so such an individual is ordered with the unscored ones.
bool has_score(const evolution::Individual& ind) {
  return ind.score().has_value() && !std::isnan(*ind.score());
}

Value opt_value(const std::optional<std::int64_t>& v) { return v ? Value(*v) : Value(); }

Value booster_of(const evolution::Individual& ind) {
  const Value* b = ind.special_parms().is_dict() ? ind.special_parms().find(Value("booster")) : nullptr;
  return b ? *b : Value();
}

std::string list_text(std::vector<Value> items) { return core::py_str(Value::list(std::move(items))); }

}  // namespace

// Returns indices into the input lists, which must all be as long as `scored`.
std::vector<std::size_t> sort_for_pop_more(const std::vector<bool>& scored,
                                           const std::vector<std::int64_t>& booster_list,
                                           const std::vector<std::int64_t>& brain_list,
                                           const std::vector<Value>& ngenes_start_list,
                                           const std::vector<double>& memory_complexity,
                                           bool do_biggest_models_first) {
  // The tuple is compared from left to right, so a later field matters only when all earlier ones
  // are equal.
  auto key = [&](std::size_t i) {
    return Value::tuple({Value(booster_list[i]), Value(brain_list[i]), ngenes_start_list[i],
                         Value(memory_complexity[i])});
  };
  std::vector<std::size_t> order(scored.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    // Swapping the arguments reverses the order while ties still keep their input order.
    return do_biggest_models_first ? core::py_less(key(b), key(a)) : core::py_less(key(a), key(b));
  });
  // Runs after the sort so that scored individuals lead in either direction, each group keeping
  // its sorted order.
  std::stable_partition(order.begin(), order.end(), [&](std::size_t i) { return scored[i]; });
  return order;
}

OrderedTuningPopulation order_tuning_population(const evolution::Population& pop,
                                                const logging::LoggerArg& logger) {
  std::vector<Value> ngenes_start;
  std::vector<double> complexity;
  std::vector<std::int64_t> booster_numbers, brain_numbers;
  std::vector<bool> scored;
  for (const auto& ind : pop) {
    ngenes_start.push_back(opt_value(ind->ngene));
    // The limit is the divisor on the next line, so an individual without one cannot be ordered.
    if (!ind->nfeatures_max) throw TypeError(std::string(msg::kNoFeatureLimit));
    // The reciprocal puts larger limits first in an ascending sort: 100 features give 0.01, 10
    // give 0.1.
    complexity.push_back(1.0 / static_cast<double>(*ind->nfeatures_max));
    const Value b = booster_of(*ind);
    booster_numbers.push_back(b.is_string() && b.as_string() == "tensorflow" ? 1 : 0);
    brain_numbers.push_back(ind->from_brain ? 0 : 1);
    scored.push_back(has_score(*ind));
  }
  if (!complexity.empty()) {
    // The maximum is taken before any entry is overwritten: a largest value of 0.1 gives every
    // tensorflow individual 1.0.
    const double max_complexity = *std::max_element(complexity.begin(), complexity.end());
    for (std::size_t i = 0; i < complexity.size(); ++i)
      if (booster_numbers[i] == 1) complexity[i] = 10.0 * max_complexity;
  }
  OrderedTuningPopulation out;
  for (std::size_t i : sort_for_pop_more(scored, booster_numbers, brain_numbers, ngenes_start, complexity, false))
    out.pop.push_back(pop[i]);

  std::vector<Value> genes_now, ngene, boosters;
  for (const auto& ind : out.pop) {
    out.ngenes_max_list.push_back(opt_value(ind->ngenes_max));
    out.nfeatures_max_list.push_back(opt_value(ind->nfeatures_max));
    // This counts the active genes in the genome, whereas the sort key above used the individual's
    // `ngene` field.
    out.ngenes_start_list.emplace_back(static_cast<std::int64_t>(ind->genome.len_active()));
    genes_now.emplace_back(static_cast<std::int64_t>(ind->genome.genes().size()));
    ngene.push_back(opt_value(ind->ngene));
    boosters.push_back(booster_of(*ind));
  }
  logging::loggerdebug(logger, core::pyformat(msg::kNfeaturesMaxList, Value(list_text(out.nfeatures_max_list))));
  logging::loggerdebug(logger, core::pyformat(msg::kCurrentGeneCounts, Value(list_text(genes_now))));
  logging::loggerdebug(logger, core::pyformat(msg::kExpectedGeneCounts, Value(list_text(ngene))));
  logging::loggerdebug(logger, core::pyformat(msg::kExpectedBoosters, Value(list_text(boosters))));
  return out;
}

}  // namespace vennelcore::experiment
