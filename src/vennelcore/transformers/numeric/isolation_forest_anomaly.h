#pragma once
// The isolation-forest score of every row over a group of numeric and
// categorical columns, one float column "IFAS:<all columns, sorted>": lower
// is more anomalous. Numeric columns enter with each missing value replaced
// by the column's training maximum + 100 (100 for a column with no value),
// categorical ones as their level's share of the training rows (0 for a
// level training never saw). No target is used.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/isolation_forest.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/frequent.h"

namespace vennelcore::transformers {

struct IsolationForestAnomalyParams {
  std::vector<std::string> num_cols = {};
  std::vector<std::string> cat_cols = {};
  int n_estimators = 20;
  std::optional<std::int64_t> random_state = 42;
  std::vector<std::string> output_features_to_drop = {};
  bool copy = true;
};

class IsolationForestAnomalyTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "IsolationForestAnomalyTransformer";
  static constexpr std::int64_t kMinSamples = 256;
  static constexpr std::int64_t kMaxSamples = 8192;
  static constexpr double kOutOfRangeMargin = 100.0;

  IsolationForestAnomalyTransformer() = default;
  explicit IsolationForestAnomalyTransformer(IsolationForestAnomalyParams params);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // y and fit_params are ignored. ValueError without input columns.
  IsolationForestAnomalyTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                         const FitParams& fit_params = {}) override;
  // ValueError before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // A tenth of the rows, within [256, 8192].
  static std::int64_t max_samples_for(std::int64_t rows);

  const std::vector<std::string>& num_cols() const { return num_cols_; }
  const std::vector<std::string>& cat_cols() const { return cat_cols_; }
  const learnkit::IsolationForest& forest() const { return forest_; }
  // The fitted fill of each numeric column, in num_cols order.
  const std::vector<double>& num_fills() const { return num_fills_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, num_cols_, cat_cols_, forest_, num_fills_, cat_freq_);
  }

 private:
  // The forest's matrix: numeric columns filled, then one share column per
  // categorical column, each as float32.
  learnkit::RowMatrix input_matrix(const framekit::Frame& X, bool fitting);

  bool copy_ = true;
  std::vector<std::string> num_cols_;
  std::vector<std::string> cat_cols_;
  learnkit::IsolationForest forest_;
  std::vector<double> num_fills_;
  std::vector<FrequentTransformer> cat_freq_;
};

}  // namespace vennelcore::transformers
