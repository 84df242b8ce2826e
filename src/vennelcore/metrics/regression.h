#pragma once
// Regression scorers: squared and absolute errors, R2, logarithmic and
// percentage errors, and the median error rate.
//
// NaN or infinite values give a NaN score (never an exception), except
// RMSLE, which scores NaN or negative input as large_float, and the
// percentage errors, where a row with actual 0 scores 0 (but a NaN
// prediction there still scores NaN). The caller ranks a NaN score as the worst value of the
// scorer's direction (`score_or_worst`, registry.h). Finite values whose
// errors overflow the sum score inf (MSE, RMSE, MAE). Empty input is a
// ValueError("empty input") except where a value is fixed (RMSPE, MAPE,
// SMAPE without rows: NaN). Weights that sum to zero are a
// ZeroDivisionError where they divide (not RMSPE).
#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

using framekit::NdArray;

// Square of the weighted Pearson correlation (its sign is lost: exactly
// reversed predictions score just below 1).
double def_r2(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
              const NdArray* labels = nullptr);
// Coefficient of determination 1 - SSres/SStot. One row: NaN; constant
// actual values: 1.0 when the predictions are exact, else 0.0.
double def_r2_legacy(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                     const NdArray* labels = nullptr);
double def_mse(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
               const NdArray* labels = nullptr);
// Square root of MSE; a two-dimensional prediction is scored by its last column.
double def_rmse(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                const NdArray* labels = nullptr);
double def_mae(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
               const NdArray* labels = nullptr);
// Negative or NaN values: large_float (1e36), outside the domain of the
// logarithm; positive infinity: NaN.
double def_rmsle(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                 const NdArray* labels = nullptr);
// sqrt(sum_i w_i (a_i - p_i)^2 / (a_i^2 + 1e-300) / n): rows with actual 0
// weigh 0 but count in n, and the weights scale the score (no rows: NaN).
double def_rmspe(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                 const NdArray* labels = nullptr);
// Weighted mean of 100 |(a - p) / (a + 1e-15)|; rows with actual 0 score 0
// and count in the mean.
double def_mape(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                const NdArray* labels = nullptr);
// Rows where actual and prediction are both 0 score 0 and count in the mean.
double def_smape(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                 const NdArray* labels = nullptr);
// (Weighted) median of the absolute percentage errors of MAPE, rows with
// actual 0 scoring 0.
double def_mer(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
               const NdArray* labels = nullptr);

// Plain median without weights (NaN when empty or when a value is NaN);
// weighted median otherwise (0 when no weight is positive). A NaN or
// infinite weight is a ValueError: it leaves no value at half the total.
double weighted_median(const NdArray& data, const NdArray* weights = nullptr);

}  // namespace vennelcore::metrics
