/*
 * Chooses values from candidate lists and derives final training limits from the ensemble level. A
 * single list yields its best or a random entry; a map of lists yields either one random sample or
 * the full grid of combinations. The level functions scale configured limits, so lower levels from
 * 1 to 3 get fewer trees and a higher learning rate floor.
 */
#include "vennelcore/models/params/pick.h"

#include <algorithm>
#include <string>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/messages.h"
#include "vennelcore/models/params/values.h"

namespace vennelcore::models {

namespace {

const Value::List& candidates_of(const Value& key, const Value& list) {
  if (!list.is_sequence())
    throw TypeError(pyformat(messages::kCandidatesNotList, key, Value(list.type_name())));
  return list.as_sequence();
}

void require_map(const Value& variable_param) {
  if (!variable_param.is_dict())
    throw TypeError(pyformat(messages::kVariableParamNotMap, Value(variable_param.type_name())));
}

}  // namespace

Value get_one(const Value::List& input_list, bool get_best, std::string_view best_type, ParamRandom& rng) {
  const auto n = static_cast<std::int64_t>(input_list.size());
  // A best_type outside the five known names is no error: it falls through to the random draw, as
  // if get_best were false.
  if (get_best) {
    if (best_type == "max" || best_type == "min") {
      if (input_list.empty()) throw ValueError(std::string(best_type) + "() arg is an empty sequence");
      std::size_t best = 0;
      for (std::size_t i = 1; i < input_list.size(); ++i) {
        // The comparison is strict, so the first of several equal candidates wins.
        const bool better = best_type == "max" ? py_less(input_list[best], input_list[i])
                                               : py_less(input_list[i], input_list[best]);
        if (better) best = i;
      }
      return input_list[best];
    }
    if (best_type == "first" || best_type == "last" || best_type == "middle") {
      if (input_list.empty()) throw IndexError("list index out of range");
      if (best_type == "first") return input_list.front();
      if (best_type == "last") return input_list.back();
      // For an even count this is the upper of the two middle entries: index 2 of 4.
      return input_list[static_cast<std::size_t>(n / 2)];
    }
  }
  if (input_list.empty()) throw ValueError("a must be non-empty");
  return input_list[static_cast<std::size_t>(rng.numeric_choice(n))];
}

Value parameter_sample(const Value& variable_param, ParamRandom& rng) {
  require_map(variable_param);
  Value out = Value::dict();
  for (const auto& [key, list] : variable_param.as_dict()) {
    const Value::List& items = candidates_of(key, list);
    // A key without candidates is left out of the sample and uses no draw, whereas in
    // parameter_combinations one empty list empties the whole grid.
    if (items.empty()) continue;
    out.set(key,
            items[static_cast<std::size_t>(rng.general_choice(static_cast<std::int64_t>(items.size())))]);
  }
  return out;
}

Value::List parameter_combinations(const Value& variable_param) {
  require_map(variable_param);
  std::vector<Value> keys = variable_param.as_dict().keys();
  // Sorting makes the order of the grid independent of the insertion order of the map.
  std::stable_sort(keys.begin(), keys.end(), [](const Value& a, const Value& b) { return py_less(a, b); });
  std::vector<const Value::List*> lists;
  for (const Value& k : keys) lists.push_back(&candidates_of(k, variable_param.get(k)));
  // Has to precede the loop, which reads position 0 of each list before testing any length.
  for (const auto* l : lists)
    if (l->empty()) return {};

  Value::List out;
  std::vector<std::size_t> pos(keys.size(), 0);
  while (true) {
    Value m = Value::dict();
    for (std::size_t i = 0; i < keys.size(); ++i) m.set(keys[i], (*lists[i])[pos[i]]);
    out.push_back(std::move(m));
    // Odometer: the last key turns fastest.
    std::size_t i = keys.size();
    while (i > 0) {
      --i;
      if (++pos[i] < lists[i]->size()) break;
      pos[i] = 0;
      // The first key has wrapped, so the grid is complete. For a: [1, 2] and b: [3, 4] the order
      // is (1, 3), (1, 4), (2, 3), (2, 4).
      if (i == 0) return out;
    }
    // A map without keys gives one empty combination, and without this exit the loop would not
    // end.
    if (keys.empty()) return out;
  }
}

Value get_learning_rate_final(std::int64_t ensemble_level) {
  const Value min_final = setting("min_learning_rate_final");
  if (ensemble_level >= 1 && ensemble_level <= 3) {
    // Levels 1, 2 and 3 multiply the minimum by 5, 4 and 3, capped at max_learning_rate; other
    // levels keep the plain minimum.
    const double factor = 6.0 - static_cast<double>(ensemble_level);
    return py_min(setting("max_learning_rate"), Value(factor * min_final.as_double()));
  }
  return min_final;
}

std::int64_t get_n_estimators_final(std::int64_t ensemble_level) {
  VZ_ASSERT(ensemble_level > 0, "");
  const std::int64_t n = config::config().get_int("max_nestimators");
  // With max_nestimators at 1000, levels 1 to 3 give 400, 600 and 800 trees and higher levels the
  // full 1000; fractions are cut off.
  switch (ensemble_level) {
    case 1:
      return static_cast<std::int64_t>(0.4 * static_cast<double>(n));
    case 2:
      return static_cast<std::int64_t>(0.6 * static_cast<double>(n));
    case 3:
      return static_cast<std::int64_t>(0.8 * static_cast<double>(n));
    default:
      return n;
  }
}

}  // namespace vennelcore::models
