#pragma once
// Confusion counts per threshold and the threshold-optimised scorers
// (MCC, F0.5, F1, F2, ACCURACY).
//
// Counting rules, shared by the scorers and the ROC table:
// - candidate thresholds: the distinct prediction values plus any extra
//   thresholds asked for, in ascending order; an entry is positive when its
//   prediction is >= the threshold; a NaN prediction is never positive;
// - actual values must be 0 or 1 and every input of equal length
//   (AssertionError otherwise: a class code 2 must not pass as a positive);
// - undefined ratios: f1, mcc and fpr are 0; tpr is NaN when there is no
//   actual positive;
// - empty input gives an empty table, and an optimiser returns NaN.
#include <span>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

using framekit::NdArray;

// Columns in this order: p, tp, fp, tn, fn, tpr, fpr, f1, mcc.
struct CountingTable {
  std::vector<double> p, tp, fp, tn, fn, tpr, fpr, f1, mcc;
  size_t size() const { return p.size(); }
};

CountingTable confusion_matrices(std::span<const double> actual, std::span<const double> predicted,
                                 const std::vector<double>* sample_weight = nullptr,
                                 std::span<const double> extra_thresholds = {});

enum class CmMetric { mcc, f05, f1, f2, accuracy };

// The metric of one confusion matrix; 0 where it is undefined.
double cm_metric_value(CmMetric metric, double tp, double fp, double tn, double fn);

// The best value of `metric` over every cut, the all-negative one included.
double optimise_threshold(CmMetric metric, std::span<const double> actual, std::span<const double> predicted,
                          const std::vector<double>* sample_weight = nullptr);
double mcc_opt(std::span<const double> actual, std::span<const double> predicted,
               const std::vector<double>* w = nullptr);
double f05_opt(std::span<const double> actual, std::span<const double> predicted,
               const std::vector<double>* w = nullptr);
double f1_opt(std::span<const double> actual, std::span<const double> predicted,
              const std::vector<double>* w = nullptr);
double f2_opt(std::span<const double> actual, std::span<const double> predicted,
              const std::vector<double>* w = nullptr);
double acc_opt(std::span<const double> actual, std::span<const double> predicted,
               const std::vector<double>* w = nullptr);

// The shared core of the five scorers. One row scores 1.0; zero rows are a
// ValueError. One prediction column: the second class in ascending order is
// the positive one and every cut is searched. Several columns: every
// (row, class) cell is one two-class observation carrying its row's weight.
// By default each row's prediction is its arg-max class, and only the cut
// between the hard 0 and 1 is evaluated: searching other cuts of 0/1 values
// would score the all-positive or all-negative decision instead of the
// model's. Every metric, ACCURACY included, is that of the pooled cells:
// with K classes and a share a of rows right, ACCURACY is (K - 2 + 2a) / K.
// With `mclass_threshold_opt` the raw per-class values are searched.
double tvncx_metric(CmMetric metric, const NdArray& actual, const NdArray& predicted,
                    const NdArray* sample_weight = nullptr, const NdArray* labels = nullptr,
                    bool mclass_threshold_opt = false);

double def_mcc(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
               const NdArray* labels = nullptr);
double def_f05(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
               const NdArray* labels = nullptr);
double def_f1(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
              const NdArray* labels = nullptr);
double def_f2(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
              const NdArray* labels = nullptr);
double def_accuracy(const NdArray& actual, const NdArray& predicted, const NdArray* sample_weight = nullptr,
                    const NdArray* labels = nullptr);

}  // namespace vennelcore::metrics
