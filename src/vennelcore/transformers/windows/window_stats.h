#pragma once
// The statistics of one lag window, shared by both window generators: the
// measure keywords as one enumeration and each keyword's number over the
// window's values. Values are taken as they are: a NaN value is not
// skipped.
#include <optional>
#include <span>
#include <string_view>

namespace vennelcore::transformers {

enum class WindowMeasure {
  freq,
  sum,
  mean,
  median,
  range,
  std,
  max,
  min,
  kurt,
  skew,
  exact,
  weighted_mean,
  first,
  serial_corr,
  corr,
  exp_smoothing
};
// None for a text that is no keyword (the comparison is exact).
std::optional<WindowMeasure> window_measure(std::string_view name);

// The mean of `y` weighted by `w`; the weights 0, 1, ..., n-1 when `w` is
// absent or of another length. 0.0 when the weights sum to 0 or less.
double mean_weighted(std::span<const double> y, std::optional<std::span<const double>> w);
// The mean of `y` weighted by `alpha` to the power of each weight, counted
// from the smallest weight in steps of `unit`: the value of the smallest
// weight weighs 1 and each `unit` further `alpha` times less (for time
// distances back from the row the newest value weighs most, for positions
// on a time grid the oldest). Counted from the smallest weight, the powers
// never all underflow, however far the window lies from the weights'
// origin. The same fall-back weights (0, 1, ..., n-1); NaN when a weight is
// NaN; 0.0 for no values.
double exponential_smoothing(std::span<const double> y, std::optional<std::span<const double>> w,
                             double alpha, double unit = 1.0);

// One window: its values (`x`, never empty), the weights the weighted
// measures, the correlation and the serial-correlation test take (`w`: time
// distances or time steps) and, for the correlation, the weights that pair
// with `x` value by value (`paired`).
struct WindowInput {
  std::span<const double> x;
  std::span<const double> w;
  std::span<const double> paired;
  double alpha = 0.95;
  // For "exp_smoothing": the length of one smoothing step in the units of `w`.
  double unit = 1.0;
};

// The number of `m` over the window. "first" and "exact" are the caller's:
// which end of the window they read differs between the generators.
// "range" is the largest value less the smallest. "corr" is NaN for fewer
// than two pairs; "serial_corr" is -1 when the test cannot be computed.
double window_statistic(WindowMeasure m, const WindowInput& in);

}  // namespace vennelcore::transformers
