#pragma once
// Regression scorers: squared and absolute errors, R2, logarithmic and
// percentage errors, and the median error rate.
//
// NaN or infinite values give a NaN score (never an exception): the caller
// ranks a NaN score as the worst value of the scorer's direction
// (`score_or_worst`, registry.h). Finite values whose errors overflow the
// sum score inf (MSE, RMSE, MAE). Empty input is a ValueError("empty input")
// except where a value is fixed (RMSPE, MAPE, SMAPE without rows: NaN).
// Weights that sum to zero are a ZeroDivisionError.
#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

using framekit::NdArray;

// Square of the weighted Pearson correlation. A non-positive covariance
// scores 0: a model whose predictions move against the actual values is not
// a perfect one, and squaring the correlation alone would call it perfect.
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
// Negative values: large_float (1e36), outside the domain of the logarithm.
double def_rmsle(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                 const NdArray* labels = nullptr);
// Percentage errors are undefined where the actual value is 0, so such rows
// take no part (numerator and denominator); no row left gives NaN. Weights
// enter as a weighted mean, so the score does not scale with them.
double def_rmspe(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                 const NdArray* labels = nullptr);
double def_mape(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                const NdArray* labels = nullptr);
// Rows where actual and prediction are both 0 score 0 and count in the mean.
double def_smape(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                 const NdArray* labels = nullptr);
// Median of the absolute percentage errors (rows with actual 0 excluded).
double def_mer(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
               const NdArray* labels = nullptr);

// Plain median without weights (NaN when empty or when a value is NaN);
// weighted median otherwise (0 when no weight is positive). A NaN or
// infinite weight is a ValueError: it leaves no value at half the total.
double weighted_median(const NdArray& data, const NdArray* weights = nullptr);

}  // namespace vennelcore::metrics
