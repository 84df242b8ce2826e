#pragma once
// The calling convention every scorer follows: actual values, predictions,
// optional row weights and, for scorers that serve classification, optional
// class labels. One function type for all of them keeps the registry a plain
// table of function pointers, so callers can recognise a scorer by identity
// (`entry.score_f == &def_auc`); whether a scorer takes labels is a flag of
// its registry entry, and a regression scorer given labels refuses them.
#include "framekit/ndarray.h"

namespace vennelcore::metrics {

using ScorerFn = double (*)(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                            const framekit::NdArray* sample_weight, const framekit::NdArray* labels);

}  // namespace vennelcore::metrics
