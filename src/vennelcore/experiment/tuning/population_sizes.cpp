// The size rules of the tuning population and its length-only answer.
#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/tuning/autotune_messages.h"
#include "vennelcore/experiment/tuning/population.h"

namespace vennelcore::experiment {

TuningPopulationSizes tuning_population_sizes(const TuningPopulationArgs& args) {
  TuningPopulationSizes s;
  std::int64_t num_models = 0;
  if (!args.testing) {
    if (!args.parameter_tuning_num_models)
      throw ValueError(core::pyformat(kTuningNumModelsRequired, core::Value::none()));
    if (!args.accuracy) throw ValueError(std::string(kTuningAccuracyRequired));
    num_models = *args.parameter_tuning_num_models;
  }
  s.size_touse_random = args.testing ? 2 : std::max<std::int64_t>(1, num_models);
  s.size_touse_random =
      std::max<std::int64_t>(0, s.size_touse_random - static_cast<std::int64_t>(args.population.size()));
  s.size_touse = s.size_touse_random;
  s.insert_default_individual = !args.testing;
  if (s.insert_default_individual) {
    const std::int64_t alt = std::max<std::int64_t>(1, num_models * (*args.accuracy > 6 ? 2 : 1));
    s.size_touse_defaults = *args.accuracy <= 4 ? 1 : alt;
    s.size_touse += s.size_touse_defaults;
  }
  if (args.best_individual_orig) s.size_touse += 1;
  return s;
}

std::int64_t tuning_population_length(const TuningPopulationArgs& args) {
  // The sizes the rules ask for: the walk may insert fewer distinct default
  // individuals, and feature-brain individuals are found by the build alone.
  return tuning_population_sizes(args).size_touse;
}

}  // namespace vennelcore::experiment
