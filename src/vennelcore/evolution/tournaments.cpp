/*
 * Decides which individuals of a scored population go on. tournament asks
 * config_to_tournament_style for a style and hands over to one of four tournaments, all built on
 * uniform_tournament, which pairs individuals and keeps the winners. The grouped styles run it
 * once per group, order the group lists by their best score, or in the feature style by dimension,
 * and interleave them so that early places are spread over the groups. cut_or_top_up then sets the
 * final size. Pairing depends only on the arguments, but top-ups also advance the process-wide
 * generator, so the order of calls affects later results.
 */
#include "vennelcore/evolution/tournaments.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <unordered_set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/search_messages.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::evolution {
namespace {

using core::pyformat;

// Unscored individuals raise TypeError here, so everything that ranks or compares needs a
// population that has been scored.
double score_of(const SearchIndividual& i) {
  const auto s = i.score();
  if (!s) throw TypeError(std::string(msg::kUnscoredInTournament));
  return *s;
}

// Strict order "a ranks before b"; NaN ranks after every number.
bool ranks_before(double a, double b, bool maximize) {
  // NaN compares false with everything, so without these two tests it would seem equal to every
  // number and break the strict weak ordering that std::stable_sort requires. Two NaN scores count
  // as equal.
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return maximize ? a > b : a < b;
}

// The sort is stable, so equal scores keep their incoming order and the result is repeatable.
Population rank_by_score(const Population& pop, bool maximize) {
  std::vector<std::pair<double, IndividualPtr>> pairs;
  pairs.reserve(pop.size());
  for (const auto& i : pop) pairs.emplace_back(score_of(*i), i);
  std::stable_sort(pairs.begin(), pairs.end(),
                   [&](const auto& a, const auto& b) { return ranks_before(a.first, b.first, maximize); });
  Population out;
  out.reserve(pairs.size());
  for (auto& p : pairs) out.push_back(std::move(p.second));
  return out;
}

// Compares pointers: a copy with the same score and genes is not considered contained.
bool contains(const Population& pop, const IndividualPtr& i) {
  return std::find(pop.begin(), pop.end(), i) != pop.end();
}

// Brings `survived` to `needed`: cut from the end, or topped up with members
// of the population that did not survive, shuffled by the process generator.
void cut_or_top_up(Population& survived, const Population& population, std::int64_t needed) {
  const auto have = static_cast<std::int64_t>(survived.size());
  // With 3 survivors, 5 needed and 4 others left, the 4 are shuffled and the first 2 appended.
  // With 2 needed, the last survivor is dropped, so callers should order the list best first.
  if (needed - have > 0) {
    std::unordered_set<const SearchIndividual*> in(survived.size());
    for (const auto& s : survived) in.insert(s.get());
    Population zombies;
    for (const auto& p : population) {
      if (!in.count(p.get())) zombies.push_back(p);
    }
    // This generator's state is shared with the rest of the process, so an equal random_state does
    // not guarantee equal top-ups.
    core::process_rng().numpy().shuffle(zombies);
    // When too few others remain, all of them are taken and the list stays shorter than asked.
    const auto take = std::min<std::int64_t>(needed - have, static_cast<std::int64_t>(zombies.size()));
    survived.insert(survived.end(), zombies.begin(), zombies.begin() + take);
  } else {
    // A negative size is clamped to 0 first, because the cast to an unsigned type would turn it
    // into a huge one.
    survived.resize(static_cast<std::size_t>(std::max<std::int64_t>(needed, 0)));
  }
}

// Keeps the first occurrence, so the earlier, better place counts: [A, B, A, C] becomes [A, B, C].
Population unique_by_identity(const Population& pop) {
  std::unordered_set<const SearchIndividual*> seen(pop.size());
  Population out;
  for (const auto& i : pop) {
    if (seen.insert(i.get()).second) out.push_back(i);
  }
  return out;
}

// Overloaded with the bool form below so that the dimension template can print either kind of key.
std::string text_of(const std::optional<int>& v) {
  return v ? std::to_string(*v) : "None";
}
std::string text_of(bool v) {
  return v ? "True" : "False";
}

// The groups of one dimension: distinct values ascending, members in population order.
template <class K>
std::vector<std::pair<K, Population>> groups_by(const Population& population,
                                                const std::function<K(const SearchIndividual&)>& key) {
  // values stays parallel to population and is used for matching below; the sorting is done on a
  // copy, since reordering it would assign members to the wrong groups.
  std::vector<K> values;
  for (const auto& i : population) values.push_back(key(*i));
  std::vector<K> distinct = values;
  std::sort(distinct.begin(), distinct.end());
  // std::unique removes only neighbouring repeats, hence the sort before it. Interpretabilities 7,
  // none, 5, 7 give the groups none, 5 and 7, because an empty optional sorts before any number.
  distinct.erase(std::unique(distinct.begin(), distinct.end()), distinct.end());
  std::vector<std::pair<K, Population>> out;
  for (const K& v : distinct) {
    Population members;
    for (std::size_t k = 0; k < population.size(); ++k) {
      if (values[k] == v) members.push_back(population[k]);
    }
    out.emplace_back(v, std::move(members));
  }
  return out;
}

// One dimension: a uniform tournament per group, lists ordered best group
// first and interleaved. Returns the merged list and the group count.
template <class K>
std::pair<Population, std::int64_t> dimension_survivors(const Population& population,
                                                        const TournamentArgs& args,
                                                        const std::function<K(const SearchIndividual&)>& key,
                                                        std::string_view line) {
  std::vector<Population> lists;
  const auto groups = groups_by<K>(population, key);
  // Every group is given the same args, so a requested size applies to each group separately,
  // capped at the number of its members.
  for (const auto& [value, members] : groups) {
    lists.push_back(uniform_tournament(members, args));
    if (config::config().get_bool("debug_indiv")) {
      logging::print_debug(pyformat(line, text_of(value), static_cast<std::int64_t>(lists.back().size())));
    }
  }
  // The second value counts groups, not survivors; callers use it as a lower limit for the size of
  // the result.
  return {roundrobin(sort_survived_lists(lists, args.maximize)), static_cast<std::int64_t>(groups.size())};
}

}  // namespace

// The tests run from top to bottom and the first match wins. Explicit names are compared in the
// same conditions as the accuracy thresholds, which apply only when the style is "auto".
std::string config_to_tournament_style(int accuracy, int interpretability, int /*time_tolerance*/) {
  auto& c = config::config();
  // Comes before the configured style is read, so a high interpretability forces "uniform" even
  // when another style is named explicitly.
  if (interpretability > c.get_double("tournament_uniform_style_interpretability_switch")) return "uniform";
  const std::string style = c.get_string("tournament_style");
  const bool autostyle = style == "auto";
  if (style == "uniform" ||
      (accuracy < c.get_double("tournament_uniform_style_accuracy_switch") && autostyle)) {
    return "uniform";
  }
  // The automatic range is half open: if the two switches were 6 and 8, accuracies 6 and 7 would
  // give "model" and 8 would not.
  if (style == "model" ||
      (accuracy >= c.get_double("tournament_model_style_accuracy_switch") &&
       accuracy < c.get_double("tournament_feature_style_accuracy_switch") && autostyle)) {
    return "model";
  }
  if (style == "feature" ||
      (accuracy >= c.get_double("tournament_feature_style_accuracy_switch") && autostyle)) {
    return "feature";
  }
  if (style == "fullstack" ||
      (accuracy >= c.get_double("tournament_fullstack_style_accuracy_switch") && autostyle)) {
    return "fullstack";
  }
  // Automatic choice does not fail: an accuracy that no threshold covers falls back to "uniform",
  // so only an unknown explicit name reaches the throw.
  if (autostyle) return "uniform";
  throw ValueError(pyformat(msg::kNoSuchTournamentStyle, style));
}

Population tournament(const Population& population, const TournamentArgs& args, int accuracy,
                      int time_tolerance, int interpretability) {
  const std::string style = config_to_tournament_style(accuracy, interpretability, time_tolerance);
  if (style == "uniform") return uniform_tournament(population, args);
  if (style == "model") return model_tournament(population, args);
  if (style == "feature") return feature_tournament(population, args);
  if (style == "fullstack") return fullstack_tournament(population, args);
  // Reached only if the chooser returns a name without a branch above, so a new style has to be
  // added in both places.
  throw ValueError(pyformat(msg::kNotSetupForStyle, style));
}

Population uniform_tournament(const Population& population, const TournamentArgs& args) {
  // A lone individual is returned without reading its score or the requested size.
  if (population.size() == 1) return population;
  // Integer division makes the right half the larger one: 7 individuals split into 3 and 4.
  const std::size_t split = population.size() / 2;
  Population left(population.begin(), population.begin() + static_cast<std::ptrdiff_t>(split));
  Population right(population.begin() + static_cast<std::ptrdiff_t>(split), population.end());
  core::RandomState rnd(args.random_state);
  // Both halves draw from the same generator, so shuffling left before right is part of the
  // reproducible pairing; swapping the two calls would change the pairs.
  auto shuffled = [&rnd](const Population& side) {
    std::vector<std::int64_t> idx(side.size());
    std::iota(idx.begin(), idx.end(), 0);
    rnd.shuffle(idx);
    Population out;
    for (const auto k : idx) out.push_back(side[static_cast<std::size_t>(k)]);
    return out;
  };
  left = shuffled(left);
  right = shuffled(right);
  Population survived;
  for (std::size_t k = 0; k < left.size(); ++k) {
    const auto& l = left[k];
    const auto& r = right[k];
    double diff = score_of(*l) - score_of(*r);
    // Flips the sign so that a positive difference means that left wins in both modes. When
    // minimizing, 0.2 against 0.3 gives -0.1, which becomes 0.1.
    if (!args.maximize) diff *= -1.0;
    // A NaN difference fails all three tests, so such a pair adds nobody at this point.
    if (diff > 0) survived.push_back(l);
    if (diff < 0) survived.push_back(r);
    // On a tie the individual with fewer active genes wins; with equal gene counts it is the right
    // one.
    if (diff == 0) survived.push_back(l->genome_len() < r->genome_len() ? l : r);
  }
  // With an odd count one right member has no opponent. The extra place goes to the best of the
  // whole right half, which may be one that lost its meeting, and contains prevents adding a
  // winner twice.
  if (right.size() > left.size()) {
    const IndividualPtr best = rank_by_score(right, args.maximize).front();
    if (!contains(survived, best)) survived.push_back(best);
  }
  // Ranking must precede the cut, which drops from the end; topped-up members then follow the
  // ranked ones.
  survived = rank_by_score(survived, args.maximize);
  // Without a requested size the target equals the current count, so nothing is cut or added. A
  // request for 10 from a population of 7 is lowered to 7.
  const auto needed =
      args.pop_size_to_return
          ? std::min<std::int64_t>(*args.pop_size_to_return, static_cast<std::int64_t>(population.size()))
          : static_cast<std::int64_t>(survived.size());
  cut_or_top_up(survived, population, needed);
  return survived;
}

std::vector<Population> sort_survived_lists(const std::vector<Population>& lst, bool maximize) {
  std::vector<std::pair<double, std::size_t>> best;
  for (std::size_t k = 0; k < lst.size(); ++k) {
    if (lst[k].empty()) throw ValueError(std::string(msg::kEmptySurvivorList));
    double b = score_of(*lst[k].front());
    // The whole list is scanned because topped-up members are not in score order and may beat the
    // front one.
    for (const auto& i : lst[k]) {
      const double s = score_of(*i);
      if (maximize ? s > b : s < b) b = s;
    }
    best.emplace_back(b, k);
  }
  // Only scores and list indexes are sorted, and groups with equal best scores keep their given
  // order.
  std::stable_sort(best.begin(), best.end(),
                   [&](const auto& a, const auto& b) { return ranks_before(a.first, b.first, maximize); });
  std::vector<Population> out;
  for (const auto& [score, k] : best) out.push_back(lst[k]);
  return out;
}

// [[A, B, C], [D]] becomes A, D, B, C, so all group leaders come before any second place.
Population roundrobin(const std::vector<Population>& lists) {
  Population out;
  std::size_t longest = 0;
  for (const auto& l : lists) longest = std::max(longest, l.size());
  for (std::size_t pos = 0; pos < longest; ++pos) {
    for (const auto& l : lists) {
      if (pos < l.size()) out.push_back(l[pos]);
    }
  }
  return out;
}

// Unlike the feature keys, this key has no value for "none": an individual without a booster
// raises KeyError.
GroupSurvivors get_booster_survived(const Population& population, const TournamentArgs& args) {
  std::function<std::string(const SearchIndividual&)> key = [](const SearchIndividual& i) {
    auto b = i.booster();
    if (!b) throw KeyError("booster");
    return *b;
  };
  std::vector<Population> lists;
  const auto groups = groups_by<std::string>(population, key);
  for (const auto& [booster, members] : groups) {
    lists.push_back(uniform_tournament(members, args));
    if (config::config().get_bool("debug_indiv")) {
      logging::print_debug(
          pyformat(msg::kBoosterSubSurvived, booster, static_cast<std::int64_t>(lists.back().size())));
    }
  }
  GroupSurvivors r;
  r.survived = roundrobin(sort_survived_lists(lists, args.maximize));
  r.survived_min = static_cast<std::int64_t>(groups.size());
  // Without a requested size the result has room for at least one member per family: 6 families
  // and num_individuals 4 give 6. As the leaders come first after interleaving, the cut keeps each
  // of them; a smaller requested size can drop some.
  const std::int64_t needed =
      args.pop_size_to_return ? *args.pop_size_to_return : std::max(args.num_individuals, r.survived_min);
  cut_or_top_up(r.survived, population, needed);
  return r;
}

GroupSurvivors get_feature_survived(const Population& population, const TournamentArgs& args) {
  using IntKey = std::function<std::optional<int>(const SearchIndividual&)>;
  using BoolKey = std::function<bool(const SearchIndividual&)>;
  // Each of the four dimensions runs over the full population, so one individual can survive in
  // several of them.
  GroupSurvivors r;
  const auto [s1, m1] = dimension_survivors<std::optional<int>>(
      population, args, IntKey([](const SearchIndividual& i) { return i.interpretability(); }),
      msg::kInterpretabilitySubSurvived);
  const auto [s2, m2] = dimension_survivors<bool>(
      population, args, BoolKey([](const SearchIndividual& i) { return i.num_as_cat(); }),
      msg::kNumAsCatSubSurvived);
  const auto [s3, m3] = dimension_survivors<bool>(
      population, args, BoolKey([](const SearchIndividual& i) { return i.basesimple(); }),
      msg::kBasesimpleSubSurvived);
  const auto [s4, m4] = dimension_survivors<bool>(
      population, args, BoolKey([](const SearchIndividual& i) { return i.do_te(); }), msg::kDoTeSubSurvived);
  // These lists keep their repeats because fullstack_tournament ranks them again; only survived is
  // reduced to distinct individuals.
  r.survived_all = {s1, s2, s3, s4};
  r.survived = unique_by_identity(roundrobin(r.survived_all));
  // Adds up the group counts: 3 interpretabilities and 2, 1 and 2 flag values make 8. Fewer
  // distinct survivors may remain, in which case the list is topped up.
  r.survived_min = m1 + m2 + m3 + m4;
  const std::int64_t needed =
      args.pop_size_to_return ? *args.pop_size_to_return : std::max(args.num_individuals, r.survived_min);
  cut_or_top_up(r.survived, population, needed);
  return r;
}

Population model_tournament(const Population& population, const TournamentArgs& args) {
  // Also spares a lone individual the booster lookup, which would fail if it had none.
  if (population.size() == 1) return population;
  return get_booster_survived(population, args).survived;
}

Population feature_tournament(const Population& population, const TournamentArgs& args) {
  if (population.size() == 1) return population;
  return get_feature_survived(population, args).survived;
}

// Features run before boosters, and both may draw from the process generator, so swapping them can
// change the top-ups. The merged feature list is not used here, only its four separate lists and
// its minimum.
Population fullstack_tournament(const Population& population, const TournamentArgs& args) {
  if (population.size() == 1) return population;
  GroupSurvivors features = get_feature_survived(population, args);
  GroupSurvivors boosters = get_booster_survived(population, args);
  std::vector<Population> all = std::move(features.survived_all);
  all.push_back(std::move(boosters.survived));
  // An empty dimension list (an empty population, or a size of 0 asked)
  // has no best score; it is left out of the ranking instead of failing it.
  std::erase_if(all, [](const Population& p) { return p.empty(); });
  // Ranks the four feature lists and the booster list together by best score, then removes the
  // repeats that interleaving leaves.
  Population survived = unique_by_identity(roundrobin(sort_survived_lists(all, args.maximize)));
  std::int64_t survived_min = features.survived_min + boosters.survived_min;
  // Capped so that the minimum alone does not bring in losers: with a sum of 10, 6 distinct
  // survivors and num_individuals 4, the target is 6. A larger num_individuals still causes a
  // top-up.
  survived_min = std::min(survived_min, static_cast<std::int64_t>(survived.size()));
  const std::int64_t needed = args.pop_size_to_return ? std::min(static_cast<std::int64_t>(population.size()),
                                                                 *args.pop_size_to_return)
                                                      : std::max(args.num_individuals, survived_min);
  cut_or_top_up(survived, population, needed);
  return survived;
}

}  // namespace vennelcore::evolution
