/*
 * Computes gradient and hessian row by row for two losses that limit the pull of large residuals,
 * where the residual is pred minus actual. Both refuse inputs of unequal length before indexing
 * them together, and empty inputs give two empty vectors.
 */
#include "vennelcore/models/base/objectives.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "vennelcore/core/errors.h"

namespace vennelcore::models {

namespace {

void check_sizes(const std::vector<double>& actual, const std::vector<double>& pred) {
  if (actual.size() != pred.size())
    throw ValueError("operands could not be broadcast together with shapes (" + std::to_string(pred.size()) +
                     ",) (" + std::to_string(actual.size()) + ",)");
}

// Interpolates between sorted neighbours: for {1, 2, 3, 5}, p = 0.1 * 3 = 0.3 and k = 0, so the
// result is 1 + 0.3 * (2 - 1) = 1.3. NaN is ruled out first because it breaks the ordering
// std::sort requires.
double percentile10(std::vector<double> v) {
  if (v.empty()) return NAN;
  for (const double x : v)
    if (std::isnan(x)) return NAN;
  std::sort(v.begin(), v.end());
  const double p = 0.1 * static_cast<double>(v.size() - 1);
  const auto k = static_cast<std::size_t>(p);
  if (k + 1 >= v.size() || p == static_cast<double>(k)) return v[k];
  return v[k] + (p - static_cast<double>(k)) * (v[k + 1] - v[k]);
}

}  // namespace

GradHess custom_objective_logcosh_linear(const std::vector<double>& actual, const std::vector<double>& pred) {
  check_sizes(actual, pred);
  GradHess out;
  for (std::size_t i = 0; i < pred.size(); ++i) {
    // The derivative of ln(cosh(r)) is tanh(r), and the second derivative is 1 - tanh(r)^2. A
    // residual of 1 gives about 0.762 and 0.420.
    const double g = std::tanh(pred[i] - actual[i]);
    out.first.push_back(g);
    out.second.push_back(1 - g * g);
  }
  return out;
}

GradHess custom_objective_fair_linear(const std::vector<double>& actual, const std::vector<double>& pred) {
  check_sizes(actual, pred);
  double c = percentile10(actual);
  if (std::isnan(c) || c <= 0) c = 2;
  GradHess out;
  for (std::size_t i = 0; i < pred.size(); ++i) {
    const double r = pred[i] - actual[i];
    // With c = 2 and r = 2, t is 0.5, so the gradient is 1 and the hessian 0.25. As c is positive,
    // the divisor is never 0 and the gradient stays below c in size.
    const double t = c / (std::fabs(r) + c);
    out.first.push_back(t * r);
    out.second.push_back(t * t);
  }
  return out;
}

GradHess custom_objective_fair(const std::vector<double>& actual, const std::vector<double>& pred) {
  return custom_objective_fair_linear(actual, pred);
}

}  // namespace vennelcore::models
