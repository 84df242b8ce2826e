#include "vennelcore/learnkit/solvers/bounded_lbfgs.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {
namespace {

struct Pair {
  std::vector<double> s, y;
};

constexpr double kArmijo = 1e-4;
constexpr int kMaxBacktracks = 60;

// The dot product over the variables the step may move.
double free_dot(const std::vector<double>& a, const std::vector<double>& b, const std::vector<char>& held) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i)
    if (!held[i]) sum += a[i] * b[i];
  return sum;
}

}  // namespace

BoundedLbfgsResult minimize_bounded_lbfgs(const BoundedObjective& f, std::vector<double>& x,
                                          const std::vector<double>& lower, const BoundedLbfgsSettings& settings) {
  const size_t n = x.size();
  if (lower.size() != n) throw ValueError(std::string(messages::kBoundsSize));
  for (size_t i = 0; i < n; ++i) x[i] = std::max(x[i], lower[i]);

  BoundedLbfgsResult result;
  std::vector<double> g(n), xn(n), gn(n), d(n), q(n);
  std::vector<char> held(n, 0);
  double fx = f(x.data(), g.data());
  result.evaluations = 1;
  if (!std::isfinite(fx)) {
    result.fx = fx;
    return result;
  }
  std::deque<Pair> pairs;
  std::vector<double> alpha, rho;
  while (result.iterations < settings.max_iterations && result.evaluations < settings.max_evaluations) {
    // The projected gradient: a variable at its bound that the gradient
    // pushes outwards cannot move, and one near it only as far as the bound.
    double pg = 0;
    for (size_t i = 0; i < n; ++i) {
      const bool bounded = std::isfinite(lower[i]);
      held[i] = bounded && x[i] <= lower[i] && g[i] > 0;
      double c = g[i];
      if (held[i]) c = 0;
      else if (bounded && g[i] > 0) c = std::min(g[i], x[i] - lower[i]);
      pg = std::max(pg, std::fabs(c));
    }
    if (pg <= settings.pgtol) {
      result.converged = true;
      break;
    }

    // Two-loop recursion over the free variables, skipping pairs whose
    // curvature there is not positive.
    for (size_t i = 0; i < n; ++i) q[i] = held[i] ? 0.0 : g[i];
    alpha.assign(pairs.size(), 0.0);
    rho.assign(pairs.size(), 0.0);
    double gamma = 0;
    for (size_t j = pairs.size(); j-- > 0;) {
      const double sy = free_dot(pairs[j].s, pairs[j].y, held);
      if (!(sy > 0)) continue;
      rho[j] = 1.0 / sy;
      if (gamma == 0) gamma = sy / free_dot(pairs[j].y, pairs[j].y, held);
      alpha[j] = rho[j] * free_dot(pairs[j].s, q, held);
      for (size_t i = 0; i < n; ++i)
        if (!held[i]) q[i] -= alpha[j] * pairs[j].y[i];
    }
    const bool have_curvature = gamma > 0;
    if (!have_curvature) gamma = 1.0;
    for (size_t i = 0; i < n; ++i) q[i] *= gamma;
    for (size_t j = 0; j < pairs.size(); ++j) {
      if (rho[j] == 0) continue;
      const double b = rho[j] * free_dot(pairs[j].y, q, held);
      for (size_t i = 0; i < n; ++i)
        if (!held[i]) q[i] += pairs[j].s[i] * (alpha[j] - b);
    }
    for (size_t i = 0; i < n; ++i) d[i] = held[i] ? 0.0 : -q[i];
    double dg = free_dot(d, g, held);
    if (!(dg < 0)) {
      // Not a descent direction: start the memory again from steepest descent.
      pairs.clear();
      for (size_t i = 0; i < n; ++i) d[i] = held[i] ? 0.0 : -g[i];
      dg = free_dot(d, g, held);
    }

    // Backtracking along the projected path, first trying the unit step
    // (or, without curvature yet, a step of unit length).
    double step = 1.0;
    if (!have_curvature) {
      double dmax = 0;
      for (const double v : d) dmax = std::max(dmax, std::fabs(v));
      step = std::min(1.0, 1.0 / dmax);
    }
    bool accepted = false;
    double fn = 0;
    for (int b = 0; b < kMaxBacktracks && result.evaluations < settings.max_evaluations; ++b) {
      bool moved = false;
      for (size_t i = 0; i < n; ++i) {
        xn[i] = std::max(x[i] + step * d[i], lower[i]);
        moved = moved || xn[i] != x[i];
      }
      if (!moved) break;
      fn = f(xn.data(), gn.data());
      ++result.evaluations;
      double decrease = 0;
      for (size_t i = 0; i < n; ++i) decrease += g[i] * (xn[i] - x[i]);
      if (std::isfinite(fn) && fn <= fx + kArmijo * decrease) {
        accepted = true;
        break;
      }
      // The minimiser of the quadratic through f(0), f'(0) and f(step),
      // kept within [0.1, 0.5] of the step.
      double next = 0.5 * step;
      if (std::isfinite(fn)) {
        const double curv = fn - fx - dg * step;
        if (curv > 0) next = std::clamp(-dg * step * step / (2.0 * curv), 0.1 * step, 0.5 * step);
      } else {
        next = 0.1 * step;
      }
      step = next;
    }
    if (!accepted) break;

    Pair p{.s = std::vector<double>(n), .y = std::vector<double>(n)};
    double sy = 0, yy = 0;
    for (size_t i = 0; i < n; ++i) {
      p.s[i] = xn[i] - x[i];
      p.y[i] = gn[i] - g[i];
      sy += p.s[i] * p.y[i];
      yy += p.y[i] * p.y[i];
    }
    if (sy > std::numeric_limits<double>::epsilon() * yy) {
      pairs.push_back(std::move(p));
      if (pairs.size() > static_cast<size_t>(settings.memory)) pairs.pop_front();
    }
    const double rel = (fx - fn) / std::max({std::fabs(fx), std::fabs(fn), 1.0});
    x.swap(xn);
    g.swap(gn);
    fx = fn;
    ++result.iterations;
    if (rel <= settings.ftol) {
      result.converged = true;
      break;
    }
  }
  result.fx = fx;
  return result;
}

}  // namespace vennelcore::learnkit
