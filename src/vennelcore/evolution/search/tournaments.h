#pragma once
// Survivor selection of a scored population: the style choice and dispatch,
// the uniform tournament, the per-family ("model") tournament, the selection
// by feature style, and the two helpers that merge group survivor lists.
//
// Survivors are the population's own individuals (never copies), compared
// by identity. The pairing of a uniform tournament draws from a generator
// seeded with `random_state` at every call; the top-ups that bring a list
// to its size shuffle with the process-wide NumPy generator. A NaN score
// never wins a meeting and ranks after every number.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/evolution/scoring/args.h"

namespace vennelcore::evolution {

struct TournamentArgs {
  std::int64_t num_individuals = 0;
  bool maximize = false;
  std::int64_t random_state = 0;
  std::optional<std::int64_t> pop_size_to_return = std::nullopt;
};

struct GroupSurvivors {
  Population survived;
  std::int64_t survived_min = 0;
  std::vector<Population> survived_all;  // the per-property lists (feature styles only)
};

// "uniform", "model", "feature" or "fullstack" from `tournament_style`, its
// switches and the knobs (`time_tolerance` plays no part). ValueError
// "No such config.tournament_style=%s setting" for an unknown style.
std::string config_to_tournament_style(std::int64_t accuracy, std::int64_t interpretability,
                                       std::int64_t time_tolerance);

// The chosen style's tournament: uniform, per model family, per feature
// style (group_tournaments.h) or both mixed; its survivors unchanged.
Population tournament(const Population& population, const TournamentArgs& args, std::int64_t accuracy,
                      std::int64_t time_tolerance, std::int64_t interpretability);

Population uniform_tournament(const Population& population, const TournamentArgs& args);

// Group lists best group first (stable); ValueError for an empty inner list.
std::vector<Population> sort_survived_lists(const std::vector<Population>& lst, bool maximize);
// First element of each list, then the second of each, ...; repeats kept.
Population roundrobin(const std::vector<Population>& lists);

GroupSurvivors get_booster_survived(const Population& population, const TournamentArgs& args);
GroupSurvivors get_feature_survived(const Population& population, const TournamentArgs& args);

Population model_tournament(const Population& population, const TournamentArgs& args);

}  // namespace vennelcore::evolution
