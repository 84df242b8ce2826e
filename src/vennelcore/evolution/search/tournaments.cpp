/*
 * Selects the individuals of a scored population that survive into the next round. tournament()
 * turns the levels and settings into a style and passes the population on to the matching contest.
 * uniform_tournament is the basic one, a series of pairwise duels; the booster and feature
 * variants split the population into groups, run it inside each group, then interleave the groups'
 * winners so that each group is represented early. Most results are finally sized by
 * top_up_or_cut, so the outcome depends both on the caller's seed and on the state of the
 * process-wide generator. Membership is judged by pointer, not by score.
 */
#include "vennelcore/evolution/search/tournaments.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/search/group_tournaments.h"
#include "vennelcore/logging/console.h"

namespace vennelcore::evolution {

using core::Value;

namespace {

// An individual without a score is an error here, not a loser, so callers must score the
// population before a contest.
double score_of(const IndividualPtr& ind) {
  if (!ind->score()) throw TypeError(std::string(scoring_messages::kNoneScore));
  return *ind->score();
}

// Stable ranking by score, best first; NaN after every number.
Population ranked(Population pop, bool maximize) {
  std::stable_sort(pop.begin(), pop.end(), [&](const IndividualPtr& a, const IndividualPtr& b) {
    const double x = score_of(a), y = score_of(b);
    // NaN needs its own branch: plain comparisons with it are false both ways, which would break
    // the strict ordering std::stable_sort requires. Two NaNs count as equal and keep their order.
    if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
    return maximize ? x > y : x < y;
  });
  return pop;
}

bool contains(const Population& pop, const IndividualPtr& ind) {
  return std::find(pop.begin(), pop.end(), ind) != pop.end();
}

// Brings `survived` to `needed` members: the best are kept, or members not
// yet chosen are added in an order drawn from the process-wide generator.
Population top_up_or_cut(Population survived, const Population& population, std::int64_t needed) {
  const auto have = static_cast<std::int64_t>(survived.size());
  if (have < needed) {
    Population rest;
    for (const auto& ind : population)
      if (!contains(survived, ind)) rest.push_back(ind);
    // The whole remainder is shuffled even if one member is needed, so the number of draws depends
    // on its size and affects later users of the generator. If the population runs out, fewer than
    // `needed` come back.
    core::process_rng().numpy().shuffle(rest);
    for (std::size_t k = 0; k < rest.size() && static_cast<std::int64_t>(survived.size()) < needed; ++k)
      survived.push_back(rest[k]);
  } else {
    // The cut drops from the end, so callers must pass `survived` with the members to keep in
    // front. The clamp keeps a negative `needed` from wrapping in the cast.
    survived.resize(static_cast<std::size_t>(std::max<std::int64_t>(0, needed)));
  }
  return survived;
}

std::int64_t setting(const char* key) {
  return config::config().get(key).as_int();
}

// Interpretability levels beside individuals built without one: such
// values have no order.
bool levels_beside_none(std::string_view property,
                        const std::set<std::pair<std::int64_t, std::string>>& values) {
  if (property != "interpretability" || values.size() < 2) return false;
  // "None" is stored as INT64_MIN and the set is sorted, so looking at the first entry is enough.
  // A population where all are "None" has one value and passes the size check above.
  return values.begin()->first == INT64_MIN;
}

}  // namespace

std::string config_to_tournament_style(std::int64_t accuracy, std::int64_t interpretability, std::int64_t) {
  const std::string style = config::config().get("tournament_style").as_string();
  // Tested first, so a high interpretability gives "uniform" even when the setting names another
  // style.
  if (interpretability > setting("tournament_uniform_style_interpretability_switch")) return "uniform";
  const bool is_auto = style == "auto";
  // The checks run in order and the first match wins. A style named in the setting matches
  // whatever the accuracy is; the accuracy switches count only under "auto".
  if (style == "uniform" || (accuracy < setting("tournament_uniform_style_accuracy_switch") && is_auto))
    return "uniform";
  if (style == "model" || (accuracy >= setting("tournament_model_style_accuracy_switch") &&
                           accuracy < setting("tournament_feature_style_accuracy_switch") && is_auto))
    return "model";
  if (style == "feature" || (accuracy >= setting("tournament_feature_style_accuracy_switch") && is_auto))
    return "feature";
  if (style == "fullstack" || (accuracy >= setting("tournament_fullstack_style_accuracy_switch") && is_auto))
    return "fullstack";
  // Reached when the accuracy falls in a gap between the switches, for example at or above the
  // uniform switch but still below the others.
  if (is_auto) return "uniform";
  throw ValueError(core::pyformat(scoring_messages::kNoSuchTournamentStyle, Value(style)));
}

Population tournament(const Population& population, const TournamentArgs& args, std::int64_t accuracy,
                      std::int64_t time_tolerance, std::int64_t interpretability) {
  const std::string style = config_to_tournament_style(accuracy, interpretability, time_tolerance);
  if (style == "uniform") return uniform_tournament(population, args);
  if (style == "model") return model_tournament(population, args);
  if (style == "feature") return feature_tournament(population, args);
  return fullstack_tournament(population, args);
}

Population uniform_tournament(const Population& population, const TournamentArgs& args) {
  // A single individual has no opponent and survives without its score being read.
  if (population.size() == 1) return population;
  // The halves are taken by position, and with an odd count the right one is larger: 5 individuals
  // split into 2 and 3.
  const std::size_t split_pnt = population.size() / 2;
  Population left(population.begin(), population.begin() + static_cast<std::ptrdiff_t>(split_pnt));
  Population right(population.begin() + static_cast<std::ptrdiff_t>(split_pnt), population.end());
  // A generator of its own makes the pairing repeat for the same seed and sizes. Left is shuffled
  // before right from the same stream, so swapping the two calls would change the pairs.
  core::RandomState rnd(args.random_state);
  auto shuffled = [&](const Population& side) {
    std::vector<std::int64_t> idx(side.size());
    std::iota(idx.begin(), idx.end(), 0);
    rnd.shuffle(idx);
    Population out;
    for (auto i : idx) out.push_back(side[static_cast<std::size_t>(i)]);
    return out;
  };
  left = shuffled(left);
  right = shuffled(right);
  Population survived;
  for (std::size_t k = 0; k < left.size() && k < right.size(); ++k) {
    double diff = score_of(left[k]) - score_of(right[k]);
    // After the flip a positive difference means that left is better. Minimizing 0.2 against 0.3
    // gives -0.1, flipped to 0.1, so left wins.
    if (!args.maximize) diff *= -1.0;
    if (diff > 0) survived.push_back(left[k]);
    if (diff < 0) survived.push_back(right[k]);
    // A tie goes to the shorter genome, and to the right one when the lengths are equal too. If a
    // score is NaN, none of the three tests holds and the pair yields no survivor.
    if (diff == 0)
      survived.push_back(left[k]->get_genome_len() < right[k]->get_genome_len() ? left[k] : right[k]);
  }
  // One member of the larger half had no duel. The best of that half joins instead, unless it
  // already won its own; 5 individuals with plain scores thus give 2 or 3 survivors.
  if (right.size() > left.size()) {
    const IndividualPtr best = ranked(right, args.maximize).front();
    if (!contains(survived, best)) survived.push_back(best);
  }
  survived = ranked(std::move(survived), args.maximize);
  // A requested size is capped at the population, since no more members exist to add. Without a
  // request the size equals the survivor count and the last step changes nothing.
  const auto needed =
      args.pop_size_to_return
          ? std::min<std::int64_t>(*args.pop_size_to_return, static_cast<std::int64_t>(population.size()))
          : static_cast<std::int64_t>(survived.size());
  return top_up_or_cut(std::move(survived), population, needed);
}

// Orders whole groups by their best member and leaves the order inside each group alone. Groups
// with equal bests keep the order they came in.
std::vector<Population> sort_survived_lists(const std::vector<Population>& lst, bool maximize) {
  std::vector<std::pair<double, std::size_t>> best;
  for (std::size_t i = 0; i < lst.size(); ++i) {
    // An empty group has no best score to rank by, so it is an error and not a group placed last.
    if (lst[i].empty()) throw ValueError(std::string(scoring_messages::kEmptyMax));
    double b = score_of(lst[i].front());
    for (const auto& ind : lst[i]) {
      const double s = score_of(ind);
      if (maximize ? s > b : s < b) b = s;
    }
    best.emplace_back(b, i);
  }
  std::stable_sort(best.begin(), best.end(), [&](const auto& x, const auto& y) {
    return maximize ? x.first > y.first : x.first < y.first;
  });
  std::vector<Population> out;
  for (const auto& [b, i] : best) out.push_back(lst[i]);
  return out;
}

// Takes the first of each list, then the second of each, and skips lists that have run out: [a, b,
// c] and [d] give a, d, b, c. Duplicates are not removed.
Population roundrobin(const std::vector<Population>& lists) {
  Population out;
  std::size_t longest = 0;
  for (const auto& l : lists) longest = std::max(longest, l.size());
  for (std::size_t k = 0; k < longest; ++k)
    for (const auto& l : lists)
      if (k < l.size()) out.push_back(l[k]);
  return out;
}

GroupSurvivors get_booster_survived(const Population& population, const TournamentArgs& args) {
  // The set sorts the family names, so the groups are formed in an order that does not depend on
  // how the population is arranged.
  std::set<std::string> families;
  // Every individual's parameters name its family.
  auto family_of = [](const IndividualPtr& ind) {
    const Value& sp = ind->special_parms();
    if (!sp.is_dict()) throw TypeError(std::string(scoring_messages::kNotSubscriptable));
    if (!sp.contains(Value("booster"))) throw KeyError("'booster'");
    return core::py_str(sp.get("booster"));
  };
  for (const auto& ind : population) families.insert(family_of(ind));
  std::vector<Population> lists;
  for (const auto& fam : families) {
    Population group;
    for (const auto& ind : population)
      if (family_of(ind) == fam) group.push_back(ind);
    Population sub = uniform_tournament(group, args);
    if (config::config().get("debug_indiv").truthy())
      logging::print_debug(core::pyformat(std::string(scoring_messages::kBoosterSubSurvived),
                                          {fam, static_cast<std::int64_t>(sub.size())}));
    lists.push_back(std::move(sub));
  }
  GroupSurvivors out;
  out.survived = roundrobin(sort_survived_lists(lists, args.maximize));
  // Interleaving puts one winner of each family in front, so a cut to at least this many keeps
  // every family. With 3 families and num_individuals 2, the size becomes 3; a requested size
  // overrides this.
  out.survived_min = static_cast<std::int64_t>(families.size());
  const std::int64_t needed =
      args.pop_size_to_return.value_or(std::max(args.num_individuals, out.survived_min));
  out.survived = top_up_or_cut(std::move(out.survived), population, needed);
  return out;
}

Population model_tournament(const Population& population, const TournamentArgs& args) {
  if (population.size() == 1) return population;
  return get_booster_survived(population, args).survived;
}

GroupSurvivors get_feature_survived(const Population& population, const TournamentArgs& args) {
  // The four feature-style properties, each as a comparable value and its
  // text form for the debug lines. Individuals built without an
  // interpretability form the group "None"; levels and "None" do not compare.
  struct Property {
    const char* name;
    std::function<std::pair<std::int64_t, std::string>(const Individual&)> value;
  };
  auto flag = [](bool b) { return std::pair<std::int64_t, std::string>{b ? 1 : 0, b ? "True" : "False"}; };
  const std::vector<Property> properties{
      {"interpretability",
       [](const Individual& i) {
         return i.interpretability ? std::pair<std::int64_t, std::string>{*i.interpretability,
                                                                          std::to_string(*i.interpretability)}
                                   : std::pair<std::int64_t, std::string>{INT64_MIN, "None"};
       }},
      {"num_as_cat", [&](const Individual& i) { return flag(i.num_as_cat); }},
      {"basesimple", [&](const Individual& i) { return flag(i.basesimple); }},
      {"do_te", [&](const Individual& i) { return flag(i.do_te); }},
  };
  std::vector<std::set<std::pair<std::int64_t, std::string>>> values;
  for (const auto& p : properties) {
    std::set<std::pair<std::int64_t, std::string>> v;
    for (const auto& ind : population) v.insert(p.value(*ind));
    // Checked while the values are gathered, so mixed levels fail before a contest is run.
    if (levels_beside_none(p.name, v)) throw TypeError(std::string(scoring_messages::kLevelsAndNone));
    values.push_back(std::move(v));
  }
  GroupSurvivors out;
  for (std::size_t k = 0; k < properties.size(); ++k) {
    std::vector<Population> groups;
    // Each property splits the full population again, so an individual takes part in four separate
    // contests, one per property, and can win several of them.
    for (const auto& v : values[k]) {
      Population sub_pop;
      for (const auto& ind : population)
        if (properties[k].value(*ind) == v) sub_pop.push_back(ind);
      Population sub = uniform_tournament(sub_pop, args);
      if (config::config().get("debug_indiv").truthy())
        logging::print_debug(core::pyformat(
            std::string(properties[k].name) + std::string(scoring_messages::kPropertySubSurvived),
            {v.second, static_cast<std::int64_t>(sub.size())}));
      groups.push_back(std::move(sub));
    }
    out.survived_all.push_back(roundrobin(sort_survived_lists(groups, args.maximize)));
    // Adds up the groups of the four properties: 2 levels, 2 flag values, 1 and 1 make 6. An
    // individual can stand for several groups, so this can exceed the number of distinct winners.
    out.survived_min += static_cast<std::int64_t>(values[k].size());
  }
  // Interleaving the four property lists repeats those who won more than once; only the first
  // appearance is kept, so early places go to the leaders of each property.
  for (const auto& ind : roundrobin(out.survived_all))
    if (!contains(out.survived, ind)) out.survived.push_back(ind);
  const std::int64_t needed =
      args.pop_size_to_return.value_or(std::max(out.survived_min, args.num_individuals));
  // Runs after duplicates are gone, so the count compared with `needed` is of distinct
  // individuals, and missing places are filled from the rest of the population.
  out.survived = top_up_or_cut(std::move(out.survived), population, needed);
  return out;
}

}  // namespace vennelcore::evolution
