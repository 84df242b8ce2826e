#pragma once
// The calling convention every scorer follows: actual values, predictions,
// optional row weights and, for scorers that serve classification, optional
// class labels. One function type for all of them keeps the registry a plain
// table of function pointers, so callers can recognise a scorer by identity
// (`entry.score_f == &def_auc`); whether a scorer takes labels is a flag of
// its registry entry, and a regression scorer given labels refuses them.
//
// Rules every scorer keeps:
// - NaN among the actual values or predictions scores NaN, never a fallback
//   or a finite value; the caller ranks a NaN score as the worst of its
//   direction (`score_or_worst`), so a broken model can never look perfect.
// - Empty input is ValueError("empty input") unless the scorer fixes a value
//   (GINI: 0; RMSPE, MAPE, SMAPE without rows: NaN).
// - Ties are never broken by a sort's whim: equal predictions form one step
//   (AUC, GINI, the threshold sweeps), and where rows must be ordered equal
//   keys keep their input order (stable sorts throughout the module).
// - Scoring is on the search's hot path: one pass over the rows where the
//   definition allows, inputs viewed in place (`WorkingColumn`), and the only
//   buffer of size n is the one an ordering needs (the AUC's single sort).
#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

using ScorerFn = double (*)(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                            const framekit::NdArray* sample_weight, const framekit::NdArray* labels);

}  // namespace vennelcore::metrics
