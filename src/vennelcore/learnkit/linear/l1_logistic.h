#pragma once
// An L1 logistic fit on a sparse design with a free intercept, by proximal
// Newton steps over an active set (as GLMNET does):
//
//   (1/n) sum (log(1 + e^m) - y m) + alpha ||w||_1,   m = Zw + b, y 0 or 1
//
// Each round computes the full gradient, ends when the optimality
// conditions hold, else takes the non-zero coefficients and the worst
// violators at zero as the active set, minimises the penalised quadratic
// model there by coordinate descent on its weighted Gram matrix, and
// backtracks along that direction until the objective falls enough.
#include <vector>

#include "vennelcore/learnkit/linear/bool_csr.h"
#include "vennelcore/learnkit/linear/sparse_linear.h"

namespace vennelcore::learnkit {

// `y` holds 0 and 1 and both occur; alpha > 0.
CdResult l1_logistic(const BoolCsc& Z, const std::vector<double>& y, double alpha);

}  // namespace vennelcore::learnkit
