#pragma once
// Area-under-curve scorers: AUC (micro-averaged over classes), MACROAUC and
// AUCPR (average precision), on one shared routine that answers `default`
// wherever the area cannot be formed.
//
// The areas are computed by one sort of the scores: tied scores form one
// step of the curve (the trapezoid across a tie for the ROC area, one
// precision point per distinct score for average precision).
#include <span>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

using framekit::NdArray;

enum class AreaKind { roc, average_precision };

// The areas of one two-class problem (`actual` 0/1). The ROC area needs both
// classes (ValueError otherwise); NaN scores give NaN.
double binary_roc_auc(std::span<const double> actual, std::span<const double> score,
                      const std::vector<double>* sample_weight = nullptr);
double binary_average_precision(std::span<const double> actual, std::span<const double> score,
                                const std::vector<double>* sample_weight = nullptr);

double area_under_curve_score(AreaKind kind, const NdArray& actual, const NdArray& predicted,
                              const NdArray* sample_weight = nullptr, const NdArray* labels = nullptr,
                              bool macro = false, double default_value = 0.5);

double def_auc(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
               const NdArray* labels = nullptr);
double def_macroauc(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                    const NdArray* labels = nullptr);
double def_aucpr(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                 const NdArray* labels = nullptr);

}  // namespace vennelcore::metrics
