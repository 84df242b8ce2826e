#pragma once
// An isolation forest: each tree is grown on its own sub-sample of the rows,
// drawn without replacement, by splitting on a feature drawn at random among
// those not constant in the node, at a threshold drawn uniformly between the
// node's smallest and largest value of that feature, down to nodes of one
// row or to the depth ceil(log2(max_samples)).
//
// decision_function(x) = 0.5 - 2^(-E(h(x)) / c(psi)), E(h(x)) the mean over
// the trees of the depth at which x lands plus c(rows of that leaf), c(n)
// the mean path length of an unsuccessful search in a binary search tree of
// n keys: lower values are more anomalous, between -0.5 and 0.5.
#include <cstdint>
#include <optional>
#include <vector>

#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"

namespace vennelcore::learnkit {

struct IsolationForestParams {
  int n_estimators = 100;
  // Rows per tree; at most the training rows.
  std::int64_t max_samples = 256;
  std::optional<std::int64_t> random_state = std::nullopt;
};

class IsolationForest {
 public:
  IsolationForest() = default;
  explicit IsolationForest(IsolationForestParams params) : params_(params) {}

  IsolationForestParams& params() { return params_; }
  const IsolationForestParams& params() const { return params_; }

  // ValueError for no rows, no columns, or a parameter out of range.
  IsolationForest& fit(const RowMatrix& X);
  // One value per row; ValueError before a fit or for another column count.
  std::vector<double> decision_function(const RowMatrix& X) const;

  bool fitted() const { return !trees_.empty(); }
  // The sub-sample size of the last fit.
  std::int64_t max_samples_used() const { return psi_; }

  struct Node {
    std::int32_t feature = -1;  // -1: a leaf
    double threshold = 0;
    std::int32_t left = 0, right = 0;
    std::int64_t size = 0;  // training rows that reached it
    template <class A>
    void serialize(A& ar) {
      ar(feature, threshold, left, right, size);
    }
  };
  using Tree = std::vector<Node>;
  const std::vector<Tree>& trees() const { return trees_; }

  template <class A>
  void serialize(A& ar) {
    ar(params_.n_estimators, params_.max_samples, params_.random_state, psi_, n_features_, trees_);
  }

 private:
  IsolationForestParams params_;
  std::int64_t psi_ = 0;
  std::int64_t n_features_ = 0;
  std::vector<Tree> trees_;
};

// c(n): 0 for n <= 1, 1 for n = 2, else 2 H(n - 1) - 2 (n - 1) / n.
double average_path_length(std::int64_t n);

}  // namespace vennelcore::learnkit
