#pragma once
// Finishes an L1 logistic fit on a sparse (boolean or valued) design exactly, with a free
// intercept: Newton's method on the non-zero coefficients and the
// intercept, their signs held (the penalty is linear there), a step never
// taking a coefficient past zero; then coefficients at zero whose gradient
// exceeds alpha join, and the whole repeats until the optimality conditions
// hold. The active-set fit (l1_logistic.h) stops within its tolerance;
// from there this takes a step or two.
//
//   (1/n) sum (log(1 + e^m) - y m) + alpha ||w||_1,   m = Zw + b, y 0 or 1
#include <vector>

#include "vennelcore/learnkit/linear/bool_csr.h"
#include "vennelcore/learnkit/linear/sparse_linear.h"

namespace vennelcore::learnkit {

// Replaces `r` (the starting point) by the optimum and returns true. False
// when the Newton system would be too large (more than 2,000 non-zero
// coefficients: `r` unchanged) or the rounds run out (`r` holds the best
// point reached).
bool l1_newton(const BoolCsr& Z, const std::vector<double>& y, double alpha, CdResult& r);

}  // namespace vennelcore::learnkit
