/*
 * Runs the group selections and merges their winners into one survivor list. The full-stack
 * variant ranks the feature and booster lists together, interleaves them, drops repeats and then
 * fits the result to the wanted size, so the order of the merged list decides who is cut.
 */
#include "vennelcore/evolution/search/group_tournaments.h"

#include <algorithm>
#include <unordered_set>

#include "vennelcore/core/process_rng.h"

namespace vennelcore::evolution {
namespace {

// Compares pointers, not contents, and keeps the first occurrence, so the order of the merged list
// is preserved.
Population unique_by_identity(const Population& pop) {
  std::unordered_set<const Individual*> seen(pop.size());
  Population out;
  for (const auto& i : pop) {
    if (seen.insert(i.get()).second) out.push_back(i);
  }
  return out;
}

}  // namespace

Population feature_tournament(const Population& population, const TournamentArgs& args) {
  if (population.size() == 1) return population;
  return get_feature_survived(population, args).survived;
}

Population fullstack_tournament(const Population& population, const TournamentArgs& args) {
  if (population.size() == 1) return population;
  GroupSurvivors features = get_feature_survived(population, args);
  GroupSurvivors boosters = get_booster_survived(population, args);
  std::vector<Population> all = std::move(features.survived_all);
  all.push_back(std::move(boosters.survived));
  // An empty dimension list (an empty population, or a size of 0 asked)
  // has no best score; it is left out of the ranking instead of failing it.
  std::erase_if(all, [](const Population& p) { return p.empty(); });
  Population survived = unique_by_identity(roundrobin(sort_survived_lists(all, args.maximize)));
  // Removing repeats can leave fewer survivors than the two group minimums add up to, hence the
  // cap at the actual size.
  const std::int64_t survived_min =
      std::min(features.survived_min + boosters.survived_min, static_cast<std::int64_t>(survived.size()));
  // An explicit size is capped at the population's size; otherwise the larger of num_individuals
  // and the group minimum applies.
  const std::int64_t needed = args.pop_size_to_return ? std::min(static_cast<std::int64_t>(population.size()),
                                                                 *args.pop_size_to_return)
                                                      : std::max(args.num_individuals, survived_min);
  // With 10 members, 6 wanted and 4 survivors, the residual is 2, and two shuffled non-survivors
  // are appended.
  const std::int64_t residual = needed - static_cast<std::int64_t>(survived.size());
  if (residual > 0) {
    std::unordered_set<const Individual*> in;
    for (const auto& s : survived) in.insert(s.get());
    Population zombies;
    for (const auto& p : population) {
      if (!in.count(p.get())) zombies.push_back(p);
    }
    core::process_rng().numpy().shuffle(zombies);
    const auto take = std::min<std::int64_t>(residual, static_cast<std::int64_t>(zombies.size()));
    survived.insert(survived.end(), zombies.begin(), zombies.begin() + take);
  } else {
    // The residual is zero or negative here, so this only cuts from the back, where the
    // later-ranked entries stand; a negative request is treated as 0.
    survived.resize(static_cast<std::size_t>(std::max<std::int64_t>(needed, 0)));
  }
  return survived;
}

}  // namespace vennelcore::evolution
