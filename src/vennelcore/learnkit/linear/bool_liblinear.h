#pragma once
// Logistic fits on a sparse design for the rule models. L1: our own
// active-set Newton fit (l1_logistic.h), finished by Newton's method on its
// non-zero coefficients and the free intercept until the optimality
// conditions hold (l1_newton.h). L2: liblinear's trust-region Newton
// solver at C = 1/(n alpha), so that the objective is the one of
// sparse_linear.h; liblinear penalises the bias feature like any other,
// and giving it the value `kInterceptScaling` divides the intercept's
// penalty by that much, so the intercept is in effect free.
#include <vector>

#include "vennelcore/learnkit/linear/bool_csr.h"
#include "vennelcore/learnkit/linear/sparse_linear.h"

namespace vennelcore::learnkit {

inline constexpr double kInterceptScaling = 1e4;

// One fit per entry of `targets` (each 0 or 1 per row, the positive class
// 1), all on one copy of the design (column form for L1, liblinear's row
// form for L2). A constant target and alpha 0 (no finite C) are left to
// cd_logistic.
std::vector<CdResult> liblinear_logistic(const BoolCsr& Z, const std::vector<std::vector<double>>& targets,
                                         const CdOptions& options);

}  // namespace vennelcore::learnkit
