#pragma once
// Normalised Gini coefficient: how well the predictions order the rows by
// their actual values, 1 best and -1 worst. Class-column predictions score
// 2 * AUC - 1.
//
// Rows with equal predictions form one step of the Lorenz curve (their
// actual values are spread evenly over the step), so the score of tied
// predictions does not depend on the order the rows arrive in: a constant
// model scores 0, and with 0/1 actual values the score is 2 * AUC - 1 with
// ties counted half. Fewer than two rows score their count (0 or 1), before
// any other test.
#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

double def_gini(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                const framekit::NdArray* sample_weight = nullptr, const framekit::NdArray* labels = nullptr);

}  // namespace vennelcore::metrics
