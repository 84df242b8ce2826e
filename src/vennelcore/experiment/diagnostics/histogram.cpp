#include "vennelcore/experiment/diagnostics/histogram.h"

#include <cmath>

#include "vennelcore/core/pytext.h"
#include "vennelcore/core/value.h"

namespace vennelcore::experiment::diagnostics {

std::int64_t residual_bar_count(std::size_t num_rows) {
  const double n = static_cast<double>(num_rows);
  return static_cast<std::int64_t>(3.0 + ((std::log(n) / std::log(2.0)) * std::log(n)) / std::log(10.0));
}

Histogram histogram(std::span<const double> values, std::int64_t bins, double lo, double hi) {
  if (lo == hi) {
    lo -= 0.5;
    hi += 0.5;
  }
  Histogram h;
  const auto nb = static_cast<std::size_t>(bins);
  // Evenly spaced edges, the last exactly `hi`.
  const double step = (hi - lo) / static_cast<double>(bins);
  h.edges.resize(nb + 1);
  for (std::size_t i = 0; i <= nb; ++i) h.edges[i] = static_cast<double>(i) * step + lo;
  h.edges[nb] = hi;
  h.counts.assign(nb, 0);
  // A first guess from the scaled position, mended against the edges
  // themselves, so that a value on an edge falls where the edges say.
  const double norm = static_cast<double>(bins) / (hi - lo);
  for (const double v : values) {
    if (!(v >= lo && v <= hi)) continue;
    auto i = static_cast<std::int64_t>((v - lo) * norm);
    if (i == bins) --i;
    if (v < h.edges[static_cast<std::size_t>(i)]) --i;
    if (i != bins - 1 && v >= h.edges[static_cast<std::size_t>(i) + 1]) ++i;
    ++h.counts[static_cast<std::size_t>(i)];
  }
  return h;
}

std::vector<std::string> tick_texts(const std::vector<double>& edges) {
  std::vector<std::string> out;
  out.reserve(edges.size());
  for (const double e : edges) out.push_back(core::py_repr(Value(e)));
  return out;
}

}  // namespace vennelcore::experiment::diagnostics
