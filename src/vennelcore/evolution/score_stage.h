#pragma once
// The scoring stage of a scoring pass: each trained individual goes to a
// worker through its hand-off file; the worker turns the fold predictions
// into bootstrap and ladder-accepted scores, deviations, curves and
// importance, stores them and writes the individual back.

#include <cstdint>
#include <vector>

#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/gene_gains.h"
#include "vennelcore/evolution/scoring_args.h"
#include "vennelcore/evolution/train_stage.h"

namespace vennelcore::evolution {

// Returns the new population: re-loaded scored individuals in place of the
// ones scored, the others as they were.
Population score(const TrainResult& trained, ScorePopulationArgs& a, const core::Value& kwargs);

// What the gain statistics read of a scored individual.
GainsView gains_view(const ScoringIndividual& ind);

core::Value score_indiv_subprocess(const core::Value& kwargs);
void valid_score_func(core::Value out, const core::Value& res);

// Mean and deviation of `bootstrap_iters` means of resamples of `data`.
std::pair<double, double> bootstrapped_mean(const std::vector<double>& data, core::RandomState& rnd,
                                            std::int64_t bootstrap_iters = 1000);

}  // namespace vennelcore::evolution
