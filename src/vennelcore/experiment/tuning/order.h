#pragma once
// The order in which the tuning population is scored: already scored
// individuals first; within each part, every family before "tensorflow",
// feature-brain individuals before the others, fewer target genes first,
// and among equals the individual allowed more features first.
#include <cstdint>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// The positions of `scored` in the order of the key (booster number, brain
// number, target gene count, memory complexity), stable, descending with
// `do_biggest_models_first`; then the scored positions before the others.
// A missing gene count beside a present one is a TypeError.
std::vector<std::size_t> sort_for_pop_more(const std::vector<bool>& scored,
                                           const std::vector<std::int64_t>& booster_list,
                                           const std::vector<std::int64_t>& brain_list,
                                           const std::vector<core::Value>& ngenes_start_list,
                                           const std::vector<double>& memory_complexity,
                                           bool do_biggest_models_first);

// The ordered population and the leaderboard's lists in its order: the
// active genes now, the gene limits and the feature limits.
struct OrderedTuningPopulation {
  evolution::Population pop;
  std::vector<core::Value> ngenes_start_list, ngenes_max_list, nfeatures_max_list;
};

// Orders `pop` (left as it is) and logs the four debug lines of the order.
OrderedTuningPopulation order_tuning_population(const evolution::Population& pop,
                                                const logging::LoggerArg& logger);

}  // namespace vennelcore::experiment
