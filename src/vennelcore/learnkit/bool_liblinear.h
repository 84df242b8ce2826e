#pragma once
// Logistic fits on a boolean design through liblinear (L1: its coordinate
// Newton solver; L2: its trust-region Newton solver), at C = 1/(n alpha) so
// that the objective is the one of sparse_linear.h. liblinear penalises the
// bias feature like any other; giving it the value `kInterceptScaling`
// divides the intercept's penalty by that much, so the intercept is in
// effect free. An L1 fit is then finished by Newton's method on its
// non-zero coefficients and the (exactly free) intercept, until the
// optimality conditions hold.
#include <vector>

#include "vennelcore/learnkit/bool_csr.h"
#include "vennelcore/learnkit/sparse_linear.h"

namespace vennelcore::learnkit {

inline constexpr double kInterceptScaling = 1e4;

// One fit per entry of `targets` (each 0 or 1 per row, the positive class
// 1), all on one copy of the design in liblinear's row form. A constant
// target (no second class for liblinear) and alpha 0 (no finite C) are left
// to cd_logistic.
std::vector<CdResult> liblinear_logistic(const BoolCsr& Z, const std::vector<std::vector<double>>& targets,
                                         const CdOptions& options);

}  // namespace vennelcore::learnkit
