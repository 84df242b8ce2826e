#pragma once
// Serial correlation of the residuals of a least-squares fit, as
// statsmodels (0.13) computes it: OLS of y on a constant and the regressors
// (by default the positions 0 .. n-1, a linear trend), then the
// Breusch-Godfrey test of its residuals with `nlags` lagged residuals
// (default min(10, n / 5)), the lags padded with zeros at the start and a
// constant in the auxiliary regression. Least squares go through the
// pseudo-inverse, so a constant that appears twice costs one degree of
// freedom, not the fit.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vennelcore::learnkit {

struct BreuschGodfrey {
  double lm = 0;
  double lm_pvalue = 1;
  double fvalue = 0;
  double f_pvalue = 1;
};

// `X` holds one regressor per inner vector (each of y's length); none: the
// positions. ValueError for lengths that differ, no lag to test (fewer than
// five observations by default) or no degree of freedom left.
BreuschGodfrey breusch_godfrey(std::span<const double> y, const std::optional<std::vector<std::vector<double>>>& X,
                               std::optional<std::int64_t> nlags);

// The F test's p-value: the window statistic "serial_corr".
double check_serial_corr(std::span<const double> y,
                         const std::optional<std::vector<std::vector<double>>>& X = std::nullopt,
                         std::optional<std::int64_t> nlags = std::nullopt);

}  // namespace vennelcore::learnkit
