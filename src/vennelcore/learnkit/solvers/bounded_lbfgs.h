#pragma once
// Limited-memory quasi-Newton minimisation of a smooth function under lower
// bounds on some of its variables (projected L-BFGS with an active set):
//
// - the variables at their bound whose gradient pushes outwards are held
//   there for the step; the search direction is the L-BFGS direction on the
//   others, built from the stored pairs restricted to them;
// - the step is taken along the projection of that direction onto the
//   bounds, backtracking until the Armijo decrease holds;
// - a pair is stored only when its curvature is positive, so the inverse
//   Hessian stays positive definite.
//
// It stops when the projected gradient's largest component is at most
// `pgtol`, when the relative decrease of one iteration is at most `ftol`
// (the test SciPy's L-BFGS-B applies), when no backtracked step decreases
// the function, or at the caps. The function is called with a point and a
// gradient buffer of the same size and returns its value; a non-finite
// value counts as no decrease. Nothing global is kept, so several
// minimisations may run at once.
#include <functional>
#include <vector>

namespace vennelcore::learnkit {

struct BoundedLbfgsSettings {
  int memory = 20;
  int max_iterations = 50000;
  int max_evaluations = 200000;
  double ftol = 1e-16;
  double pgtol = 1e-11;
};

struct BoundedLbfgsResult {
  double fx = 0;
  int iterations = 0;
  int evaluations = 0;
  bool converged = false;  // stopped by pgtol or ftol, not by a cap or a stall
};

using BoundedObjective = std::function<double(const double* x, double* grad)>;

// Minimises `f` from `x` (moved onto the bounds first) in place. `lower`
// holds one bound per variable; -infinity leaves a variable free.
// ValueError when the sizes differ.
BoundedLbfgsResult minimize_bounded_lbfgs(const BoundedObjective& f, std::vector<double>& x,
                                          const std::vector<double>& lower, const BoundedLbfgsSettings& settings = {});

}  // namespace vennelcore::learnkit
