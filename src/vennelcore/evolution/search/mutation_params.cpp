/*
 * Derives mutation strength and offspring numbers from the accuracy level, and a tuning factor
 * from accuracy and column count. The two functions do not call each other; both read the global
 * config afresh on each call, so a config change takes effect at the next one.
 */
#include "vennelcore/evolution/search/mutation_params.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::evolution {

MutationParams get_mutation_params(int accuracy, std::int64_t num_individuals) {
  auto& c = config::config();
  MutationParams p;
  const double rate = c.get_double("mutation_rate");
  // Any value but -1 wins over accuracy and is cut to a whole number, so 2.7 becomes 2.
  if (rate != -1) {
    p.max_mutation_rate = static_cast<std::int64_t>(rate);
  } else {
    p.max_mutation_rate = accuracy >= 7 ? 4 : accuracy >= 5 ? 3 : accuracy >= 2 ? 2 : 1;
  }
  const double extra = c.get_double("extra_mutation_level");
  if (extra != -1) {
    p.do_extra_mutation = static_cast<std::int64_t>(extra);
  } else {
    p.do_extra_mutation = accuracy >= 5 ? 2 : accuracy >= 2 ? 1 : 0;
  }
  // Level 3 can only come from the config, as the accuracy rule stops at 2. It replaces all but
  // one individual: 8 gives 7.
  if (p.do_extra_mutation == 3) {
    p.num_indivs_per_epoch = std::max<std::int64_t>(1, num_individuals - 1);
  } else {
    // Half, rounded down but at least one: 7 gives 3, and 1 gives 1 rather than 0.
    p.num_indivs_per_epoch =
        static_cast<std::int64_t>(std::max(1.0, static_cast<double>(num_individuals) / 2.0));
  }
  return p;
}

std::int64_t get_default_factor(int accuracy,
                                const std::optional<std::pair<std::int64_t, std::int64_t>>& train_shape) {
  if (!train_shape) throw AssertionError("");
  if (config::config().get_int("feature_engineering_effort") < 6) return 1;
  const auto cols = static_cast<double>(train_shape->second);
  // A shape without columns gives the largest factor of its band (the
  // quotient would be infinite).
  if (accuracy > 3 && accuracy <= 8) {
    if (cols <= 0) return 2;
    // 10 columns give 4, clamped to 2; 30 give 1.33, cut to 1; 100 give 0.4, cut to 0 and raised
    // to 1.
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(2.0 / (cols / 20.0)), 1, 2);
  }
  if (accuracy > 8) {
    if (cols <= 0) return 4;
    return std::clamp<std::int64_t>(static_cast<std::int64_t>(4.0 / (cols / 100.0)), 1, 4);
  }
  return 1;
}

}  // namespace vennelcore::evolution
