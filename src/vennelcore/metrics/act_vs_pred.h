#pragma once
// The actual-versus-predicted sample of a regression: at most
// `num_actuals_vs_predicted` rows drawn without replacement, in draw order.
#include <cstdint>
#include <vector>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/metrics/curve_table.h"

namespace vennelcore::metrics {

// Draws as NumPy's legacy RandomState(seed).choice(n, m, replace=False), from
// a generator of its own: the process-wide one is neither read nor changed,
// so concurrent callers cannot disturb each other.
CurveTable get_act_vs_pred_curve(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                                 std::int64_t seed);

// Whole-number columns (from integer arrays) travel as integers.
struct ActVsPredData {
  std::vector<double> actual, predicted;
  bool actual_integral = false;
  bool predicted_integral = false;
};
ActVsPredData make_act_vs_pred(const CurveTable& df_act_vs_pred);

}  // namespace vennelcore::metrics
