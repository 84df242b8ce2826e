#pragma once
// Extremely randomised trees (classification and regression): every tree is
// grown on all rows; at each node a random subset of the features is tried,
// each at one cut point drawn uniformly between the node's smallest and
// largest value of that feature, and the cut with the largest impurity
// decrease is kept (Gini for classes, variance for regression). Importances
// are the weighted impurity decreases per feature, normalised per tree,
// averaged over the trees and normalised again.
//
// Values must be finite; callers fill missing and clamp infinite values
// first. A feature that is constant in a node is never cut there, so a
// constant or empty column always has importance 0.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vennelcore::learnkit {

struct ExtraTreesParams {
  int n_estimators = 100;
  std::optional<int> max_depth = std::nullopt;
  int min_samples_split = 2;
  // Features tried per node; none: sqrt(p) for classes, p for regression.
  std::optional<int> max_features = std::nullopt;
  // Classes weighted by n / (k * count), as class_weight "balanced" does.
  bool balanced = false;
  std::int64_t random_state = 0;
  int n_jobs = 1;  // below 1: every hardware thread
};

class ExtraTrees {
 public:
  explicit ExtraTrees(ExtraTreesParams params = {}) : params_(params) {}

  // X is row-major, n rows by p columns. For classification y holds class
  // codes 0..n_classes-1 (n_classes >= 2); n_classes 0 means regression.
  // ValueError for no rows, no columns or a code out of range.
  ExtraTrees& fit(std::span<const double> X, std::size_t n, std::size_t p, std::span<const double> y,
                  int n_classes);

  const std::vector<double>& feature_importances() const { return importances_; }
  const ExtraTreesParams& params() const { return params_; }

 private:
  ExtraTreesParams params_;
  std::vector<double> importances_;
};

}  // namespace vennelcore::learnkit
