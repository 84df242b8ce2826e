#pragma once
// The feature-style and full-stack tournaments: the population is divided
// into groups of like individuals (by feature style; by feature style and by
// model family), one uniform tournament runs per group, and the groups'
// winners are merged so that every group is represented near the front.
// Survivors are the population's own individuals, without repeats.

#include "vennelcore/evolution/search/tournaments.h"

namespace vennelcore::evolution {

// The survivors of the feature-style group selection; a population of one
// is returned as it is.
Population feature_tournament(const Population& population, const TournamentArgs& args);

// The five per-dimension survivor lists (four feature styles and the model
// family) best list first, interleaved, repeats removed, then cut to the
// needed count or topped up from the other members in an order shuffled by
// the process-wide NumPy generator. Empty dimension lists take no part, so
// an empty population gives an empty result.
Population fullstack_tournament(const Population& population, const TournamentArgs& args);

}  // namespace vennelcore::evolution
