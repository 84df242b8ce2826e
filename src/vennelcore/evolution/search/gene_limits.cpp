/*
 * Turns a memory estimate and the user's settings into gene and feature limits. The estimate comes
 * from a function that must be installed before set_ngene runs; the user's limits can then only
 * tighten the estimated range, and each minimum finally gives way to its maximum.
 */
#include "vennelcore/evolution/search/gene_limits.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/evolution/messages.h"

namespace vennelcore::evolution {
namespace {

// The function-local static is built on first use, so installation does not depend on the
// initialization order of other source files.
XgbMemoryEstimateFn& estimate_fn() {
  static XgbMemoryEstimateFn f;
  return f;
}

// Large enough to have no effect in the std::min calls that use it.
constexpr std::int64_t kUnset = 100000000;

// A setting of -1 means no user limit and yields the given neutral value; other values are
// truncated toward zero.
std::int64_t user_limit(const char* key, std::int64_t unset) {
  const double v = config::config().get_double(key);
  return v == -1 ? unset : static_cast<std::int64_t>(std::trunc(v));
}

}  // namespace

void set_xgboost_memory_estimate(XgbMemoryEstimateFn fn) {
  estimate_fn() = std::move(fn);
}

GeneLimits set_ngene(const SetNgeneArgs& args) {
  if (!estimate_fn()) throw NotImplementedError(messages::kNoMemoryEstimate);
  const XgbMemoryEstimate est = estimate_fn()(args);
  const double per_gene = config::config().get_double("features_per_gene");
  if (per_gene == 0) throw ZeroDivisionError(messages::kDivisionByZero);
  GeneLimits l;
  // For example, 50 features at 4 per gene give 12.5, truncated to 12; 3 features give 0, raised
  // to 1.
  l.ngenes_max =
      std::max<std::int64_t>(1, static_cast<std::int64_t>(std::trunc(est.nfeatures_max / per_gene)));
  l.ngenes_min = 1;
  l.nfeatures_max = static_cast<std::int64_t>(std::trunc(est.nfeatures_max));
  l.nfeatures_min = static_cast<std::int64_t>(std::trunc(est.nfeatures_min));
  l.ngenes_max = std::min(l.ngenes_max, user_limit("ngenes_max", kUnset));
  l.ngenes_min = std::max<std::int64_t>(1, user_limit("ngenes_min", 1));
  l.nfeatures_max = std::min(l.nfeatures_max, user_limit("nfeatures_max", kUnset));
  l.nfeatures_min = std::max(l.nfeatures_min, user_limit("nfeatures_min", 1));
  // The maximum wins a conflict: a minimum of 5 against a maximum of 3 becomes 3.
  l.ngenes_min = std::min(l.ngenes_min, l.ngenes_max);
  l.nfeatures_min = std::min(l.nfeatures_min, l.nfeatures_max);
  if (args.logger.logger() || args.logger.is_discard())
    logging::loggerdebug(
        args.logger,
        fmt::format(fmt::runtime(messages::kGeneratingFeatures), l.ngenes_min, l.ngenes_max, l.nfeatures_min,
                    l.nfeatures_max, static_cast<std::int64_t>(est.actual_total_mem),
                    static_cast<std::int64_t>(est.overhead), est.xgboost_mem_usage));
  return l;
}

}  // namespace vennelcore::evolution
