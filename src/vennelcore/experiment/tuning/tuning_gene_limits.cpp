/*
 * Asks `set_ngene` for the limits and, when it raises `NotImplementedError`, builds them from four
 * configuration values instead; other exceptions pass through.
 */
#include "vennelcore/experiment/tuning/tuning_gene_limits.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::experiment {

namespace {

constexpr std::int64_t kOpen = 100000000;

// A setting of -1 means unset; other values are cut toward zero, so 7.9 becomes 7.
std::int64_t user_limit(const char* key, std::int64_t unset) {
  const double v = config::config().get_double(key);
  return v == -1 ? unset : static_cast<std::int64_t>(std::trunc(v));
}

}  // namespace

evolution::GeneLimits tuning_gene_limits(const evolution::SetNgeneArgs& args) {
  try {
    return evolution::set_ngene(args);
  } catch (const NotImplementedError&) {
    evolution::GeneLimits l;
    l.ngenes_max = user_limit("ngenes_max", kOpen);
    // Raised to at least 1, then capped by the maximum: 50 against a maximum of 20 gives 20.
    l.ngenes_min = std::min(std::max<std::int64_t>(1, user_limit("ngenes_min", 1)), l.ngenes_max);
    l.nfeatures_max = user_limit("nfeatures_max", kOpen);
    l.nfeatures_min = std::min(std::max<std::int64_t>(1, user_limit("nfeatures_min", 1)), l.nfeatures_max);
    return l;
  }
}

}  // namespace vennelcore::experiment
