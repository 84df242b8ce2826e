// The full build of the tuning population.
#include "vennelcore/core/errors.h"
#include "vennelcore/experiment/tuning/population.h"

namespace vennelcore::experiment {

TuningPopulation make_tuning_population(const TuningPopulationArgs& args) {
  (void)tuning_population_sizes(args);
  throw NotImplementedError("make_tuning_population");
}

}  // namespace vennelcore::experiment
