/*
 * Orders a scored population so that later stages can draw from its front. pop_full_resort first
 * drops unscored individuals and sorts by score, then may deal the result out group by group
 * through sampling_order, with the grouping chosen by the tournament style. The score sort has to
 * come first, because the dealing keeps the incoming order inside a group and so hands out a
 * group's best member first. The results hold the same shared individuals as the input, in a new
 * list.
 */
#include "vennelcore/experiment/tuning/resort.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <functional>
#include <numeric>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/search/tournaments.h"
#include "vennelcore/experiment/tuning/param_messages.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/metrics/registry.h"

namespace vennelcore::experiment {

namespace msg = param_tuning_messages;
using evolution::Individual;
using evolution::Population;

namespace {

// Special parameters that are not a dict raise the same KeyError as a dict without the entry, so
// grouping by booster needs the key on all individuals.
const Value& booster_of(const Individual& ind) {
  const Value* b = ind.special_parms().is_dict() ? ind.special_parms().find(Value("booster")) : nullptr;
  if (!b) throw KeyError(core::py_repr(Value(msg::kMissingBooster)));
  return *b;
}

// An absent value becomes a null Value, which forms a group of its own.
Value interpretability_of(const Individual& ind) {
  return ind.interpretability ? Value(*ind.interpretability) : Value();
}

// One pass takes the first remaining member of every group, the groups
// visited in ascending key order, until every group is empty.
Population sampling_order(const Population& pop,
                          const std::function<Value::List(const Individual&)>& key_of) {
  std::vector<Value> keys;
  for (const auto& ind : pop) keys.push_back(Value::tuple(key_of(*ind)));
  // The distinct keys, sorted: as the nested loops over each component's
  // sorted values visit them. A component that does not order is a TypeError.
  std::vector<Value> distinct;
  for (const Value& k : keys)
    if (std::none_of(distinct.begin(), distinct.end(), [&](const Value& d) { return core::py_equal(d, k); }))
      distinct.push_back(k);
  // The sorted `values` are thrown away. This pass exists for its comparisons, which raise when a
  // component mixes values that have no order, even where the tuple sort below would settle on an
  // earlier component and never compare them.
  if (!distinct.empty()) {
    const std::size_t width = distinct.front().as_tuple().size();
    for (std::size_t c = 0; c < width; ++c) {
      // The component's distinct values are sorted among themselves only:
      // one value shared by all (a missing one too) needs no order.
      std::vector<Value> values;
      for (const Value& k : distinct) {
        const Value& v = k.as_tuple()[c];
        if (std::none_of(values.begin(), values.end(), [&](const Value& u) { return core::py_equal(u, v); }))
          values.push_back(v);
      }
      std::stable_sort(values.begin(), values.end(),
                       [](const Value& a, const Value& b) { return core::py_less(a, b); });
    }
  }
  std::stable_sort(distinct.begin(), distinct.end(),
                   [](const Value& a, const Value& b) { return core::py_less(a, b); });
  // A group holds positions in `pop` in ascending order, so its first entry is the member that
  // came earliest in the input.
  std::vector<std::vector<std::size_t>> groups(distinct.size());
  for (std::size_t i = 0; i < keys.size(); ++i)
    for (std::size_t g = 0; g < distinct.size(); ++g)
      if (core::py_equal(distinct[g], keys[i])) {
        groups[g].push_back(i);
        break;
      }
  Population out;
  // With boosters A, A, B, A, B in the input the groups are 0, 1, 3 and 2, 4, and the passes give
  // 0, 2, 1, 4, 3. Groups go in key order, not score order, so the best individual need not come
  // first. An empty population skips the loop.
  for (std::size_t pass = 0; out.size() < pop.size(); ++pass)
    for (const auto& g : groups)
      if (pass < g.size()) out.push_back(pop[g[pass]]);
  return out;
}

Value::List feature_key(const Individual& ind) {
  return {interpretability_of(ind), Value(ind.num_as_cat), Value(ind.basesimple), Value(ind.do_te)};
}

// NaN is kept out because it compares false with everything and would break the ordering that the
// sort relies on.
bool has_score(const Individual& ind) {
  return ind.score().has_value() && !std::isnan(*ind.score());
}

std::string values_text(const Population& pop, const std::function<Value(const Individual&)>& f) {
  Value::List items;
  for (const auto& ind : pop) items.push_back(f(*ind));
  return core::py_str(Value::list(std::move(items)));
}

}  // namespace

Population pop_sort_by_sampling_boosters(const Population& pop) {
  return sampling_order(pop, [](const Individual& ind) { return Value::List{booster_of(ind)}; });
}

Population pop_sort_by_sampling_feature_types(const Population& pop) {
  return sampling_order(pop, feature_key);
}

Population pop_sort_by_sampling_fullstack(const Population& pop) {
  // The booster comes last in the key, so within one pass the groups run through the boosters of
  // one feature setting before moving to the next setting.
  return sampling_order(pop, [](const Individual& ind) {
    Value::List k = feature_key(ind);
    k.push_back(booster_of(ind));
    return k;
  });
}

std::string scorer_key(const std::string& score_f) {
  std::string key = score_f;
  // The cast matters: toupper is undefined for a negative char. Upper-casing first lets one test
  // find the prefix in either case.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (key.starts_with("DEF_")) key.erase(0, 4);
  return key;
}

Population pop_sort_by_score(const Population& pop, const std::string& score_f) {
  // The direction comes from the scorer's catalogue entry, not from the caller, so a name missing
  // there has no defined order.
  const bool maximize = metrics::scorer_entry(scorer_key(score_f)).maximize;
  Population out;
  for (const auto& ind : pop)
    if (has_score(*ind)) out.push_back(ind);
  if (out.empty()) throw ValueError(std::string(msg::kNoScoredIndividual));
  std::stable_sort(out.begin(), out.end(), [maximize](const auto& a, const auto& b) {
    return maximize ? *a->score() > *b->score() : *a->score() < *b->score();
  });
  return out;
}

Population pop_full_resort(const Population& population, const std::string& score_f, int accuracy,
                           int interpretability, int time_tolerance) {
  // The result can be shorter than the input, and a population without a single score raises here
  // before the style is looked up.
  Population pop = pop_sort_by_score(population, score_f);
  const std::string style = evolution::config_to_tournament_style(accuracy, interpretability, time_tolerance);
  if (style == "model")
    pop = pop_sort_by_sampling_boosters(pop);
  else if (style == "feature")
    pop = pop_sort_by_sampling_feature_types(pop);
  else if (style == "fullstack")
    pop = pop_sort_by_sampling_fullstack(pop);
  // Prints one list per grouping component in the final order, so the dealing can be followed
  // position by position.
  if (config::config().get_bool("debug_indiv")) {
    logging::print_debug(core::pyformat(msg::kResortedBoosters, Value(values_text(pop, booster_of))));
    logging::print_debug(
        core::pyformat(msg::kResortedInterpretabilities, Value(values_text(pop, interpretability_of))));
    logging::print_debug(
        core::pyformat(msg::kResortedNumAsCats,
                       Value(values_text(pop, [](const Individual& i) { return Value(i.num_as_cat); }))));
    logging::print_debug(
        core::pyformat(msg::kResortedBasesimples,
                       Value(values_text(pop, [](const Individual& i) { return Value(i.basesimple); }))));
    logging::print_debug(core::pyformat(
        msg::kResortedDoTes, Value(values_text(pop, [](const Individual& i) { return Value(i.do_te); }))));
  }
  return pop;
}

}  // namespace vennelcore::experiment
