/*
 * Checks and reshapes strategy arguments before the schemes use them. Optional settings are either
 * turned into plain values or rejected with an exception, so callers need no checks of their own.
 * The two fill functions both work on a row-major matrix, one column at a time, but treat
 * infinities differently and are not interchangeable.
 */
#include "vennelcore/evolution/featsel/strategy_ctx.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "framekit/matrix/to_matrix.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/featsel/messages.h"
#include "vennelcore/models/importance/feature_names.h"

namespace vennelcore::evolution {

std::int64_t require_seed(const StrategyCtx& ctx) {
  // Only absence is an error; a seed of 0 is valid.
  if (!ctx.random_state) throw AssertionError(std::string(fsmsg::kNoRandomState));
  return *ctx.random_state;
}

bool knob_above_8(const std::optional<int>& knob) {
  if (!knob) throw TypeError(std::string(fsmsg::kKnobUnset));
  return *knob > 8;
}

// A parameter value that is not a dict, a missing key and a non-string booster all give none
// rather than an error.
std::optional<std::string> booster_of(const core::Value& param) {
  if (!param.is_dict()) return std::nullopt;
  const core::Value* b = param.as_dict().find(core::Value("booster"));
  if (!b || !b->is_string()) return std::nullopt;
  return b->as_string();
}

std::int64_t gene_id_or_throw(const std::string& column) {
  const std::int64_t id = models::get_geneid(std::string_view(column));
  if (id < 0) throw ValueError(core::pyformat(fsmsg::kNoGeneId, core::Value(column)));
  return id;
}

// Cell (i, j) is at `X[i * p + j]`, so `X` must hold n * p values. A column 2, NaN, 5, +inf, -inf
// becomes 2, 6, 5, 5, 2.
void fill_missing_max_plus_one(std::vector<double>& X, std::size_t n, std::size_t p) {
  for (std::size_t j = 0; j < p; ++j) {
    double lo = std::numeric_limits<double>::infinity(), hi = -lo;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = X[i * p + j];
      if (std::isfinite(v)) lo = std::min(lo, v), hi = std::max(hi, v);
    }
    // The bounds start crossed (+inf, -inf), so this holds only once a finite value was seen.
    const bool any = hi >= lo;
    const double fill = any ? hi + 1.0 : 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      double& v = X[i * p + j];
      if (std::isnan(v))
        v = fill;
      else if (v == std::numeric_limits<double>::infinity())
        v = any ? hi : 0.0;
      else if (v == -std::numeric_limits<double>::infinity())
        v = any ? lo : 0.0;
    }
  }
}

framekit::Frame filled_frame(const framekit::Frame& X) {
  const std::size_t n = X.nrows(), p = X.ncols();
  std::vector<double> M = framekit::to_matrix<double>(X);
  for (std::size_t j = 0; j < p; ++j) {
    double hi = -std::numeric_limits<double>::infinity();
    // `hi` alone cannot show an empty column, since -inf may be a real maximum here. In a column
    // holding +inf, missing values become +inf as well.
    bool any = false;
    for (std::size_t i = 0; i < n; ++i) {
      const double v = M[i * p + j];
      if (!std::isnan(v)) hi = std::max(hi, v), any = true;
    }
    if (!any) continue;
    for (std::size_t i = 0; i < n; ++i)
      if (std::isnan(M[i * p + j])) M[i * p + j] = hi + 1.0;
  }
  std::vector<framekit::Column> cols;
  for (std::size_t j = 0; j < p; ++j) {
    std::vector<double> c(n);
    for (std::size_t i = 0; i < n; ++i) c[i] = M[i * p + j];
    cols.push_back(framekit::Column::from_vector(c));
  }
  return framekit::Frame(std::move(cols), X.names());
}

core::ValueMap individual_kwargs(const core::ValueMap& kwargs) {
  core::ValueMap out;
  // The type test must come first, as keys need not be strings; non-string keys are kept.
  for (const auto& [k, v] : kwargs)
    if (!(k.is_string() && k.as_string() == "task")) out.set(k, v);
  return out;
}

}  // namespace vennelcore::evolution
