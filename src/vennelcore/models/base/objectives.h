#pragma once
// Robust regression losses in the form of a boosting library's custom
// objective: (gradient, hessian) per row of (actual, pred).

#include <utility>
#include <vector>

namespace vennelcore::models {

using GradHess = std::pair<std::vector<double>, std::vector<double>>;

// ln(cosh(pred - actual)).
GradHess custom_objective_logcosh_linear(const std::vector<double>& actual, const std::vector<double>& pred);
// The Fair loss with c the 10th percentile (linear) of `actual`; 2 when that
// is not a number or not positive (a constant of 0 or below would divide by
// zero or flip the gradient's sign).
GradHess custom_objective_fair_linear(const std::vector<double>& actual, const std::vector<double>& pred);
GradHess custom_objective_fair(const std::vector<double>& actual, const std::vector<double>& pred);

}  // namespace vennelcore::models
