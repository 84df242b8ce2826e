#pragma once
// Survivor selection of the feature search: the style choice and dispatch,
// the uniform tournament, the per-family ("model"), per-feature-style
// ("feature") and combined ("fullstack") tournaments, and the two helpers
// that merge group survivor lists.
//
// Survivors are the population's own individuals (never copies), compared
// by identity. Seeded draws (the pairing of a uniform tournament) use a new
// generator seeded with `random_state` at every call; the top-ups that bring
// a survivor list to its size shuffle with the process-wide NumPy generator.
// A NaN score never wins a ranking: it sorts after every number.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/evolution/search_individual.h"

namespace vennelcore::evolution {

struct TournamentArgs {
  std::int64_t num_individuals = 0;
  bool maximize = false;
  std::int64_t random_state = 0;
  std::optional<std::int64_t> pop_size_to_return;
};

// "uniform", "model", "feature" or "fullstack" from `tournament_style`, its
// switches and the knobs (`time_tolerance` plays no part).
std::string config_to_tournament_style(int accuracy, int interpretability, int time_tolerance);

// The style's tournament of `population`; ValueError "Not setup for
// tournament_style=%s" for any other style.
Population tournament(const Population& population, const TournamentArgs& args, int accuracy,
                      int time_tolerance, int interpretability);

Population uniform_tournament(const Population& population, const TournamentArgs& args);

// Group lists best group first (stable); ValueError for an empty inner list.
std::vector<Population> sort_survived_lists(const std::vector<Population>& lst, bool maximize);
// First element of each list, then the second of each, ...; repeats kept.
Population roundrobin(const std::vector<Population>& lists);

struct GroupSurvivors {
  Population survived;
  std::int64_t survived_min = 0;
  std::vector<Population> survived_all;  // the per-dimension lists (feature styles only)
};
GroupSurvivors get_booster_survived(const Population& population, const TournamentArgs& args);
GroupSurvivors get_feature_survived(const Population& population, const TournamentArgs& args);

Population model_tournament(const Population& population, const TournamentArgs& args);
Population feature_tournament(const Population& population, const TournamentArgs& args);
Population fullstack_tournament(const Population& population, const TournamentArgs& args);

}  // namespace vennelcore::evolution
