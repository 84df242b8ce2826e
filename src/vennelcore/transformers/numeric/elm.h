#pragma once
// Random-projection features in the manner of an extreme learning machine:
// the n input columns are mean-imputed and standardised, n missing-value
// indicators (1 where the value was missing) follow them, and the 2n values
// of each row are multiplied by a (2n x out_features) matrix of standard
// normal weights drawn once at fit from the process-wide NumPy generator
// reseeded with random_state, then optionally passed through the logistic
// function. Outputs are named "ELM:<columns joined by ':'>.<j>".
//
// Fitting leaves that generator where its draws ended, as every other user
// of it in the process sees. A column that had no value at fit
// keeps its place (imputed 0, so only its indicator weighs), so the width
// always matches the weights.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/learnkit/estimators/mini_batch_kmeans.h"
#include "vennelcore/learnkit/estimators/standard_scaler.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

class ELMTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "ELMTransformer";
  static constexpr double kSigma = 1.0;
  static constexpr double kMu = 0.0;

  ELMTransformer() = default;
  // `num_cols`: a name or a list of names (nested lists spread one level).
  explicit ELMTransformer(const core::Value& num_cols, int out_features = 3, bool non_linear = true,
                          std::optional<std::int64_t> random_state = 42,
                          std::vector<std::string> output_features_to_drop = {}, bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // 1 / (1 + e^-x); 0 and 1 where the exponential saturates.
  static double sigmoid(double x);
  // "ELM:<cols joined by ':'>.<j>" for j below `out_features`.
  static std::vector<std::string> get_names(int out_features, const std::vector<std::string>& cols);

  // Draws the weights and fits the imputation and scaling; y and fit_params
  // are ignored. KeyError for a missing column, TypeError for one that is
  // not numeric.
  ELMTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                      const FitParams& fit_params = {}) override;
  // The kept outputs as the engine's precision, rows numbered afresh.
  // ValueError before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // Per input column its IsNa and a cast to float64 (the indicators); the
  // imputation and scaling of the columns; one MatrixProduct of the 2n
  // float64 columns by the weights; one Sigmoid per output when non-linear.
  // The kept outputs under transform's names, float64 throughout.
  // ValueError before a fit; the product refuses no outputs or no inputs.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  int out_features() const { return out_features_; }
  bool non_linear() const { return non_linear_; }
  const std::optional<std::int64_t>& random_state() const { return random_state_; }
  bool copy() const { return copy_; }
  // The weights, (2n x out_features); empty before a fit.
  const learnkit::RowMatrix& m() const { return m_; }
  // The fitted fill value of each input column (0 for one without values).
  const std::vector<double>& fill_values() const { return fill_; }
  const learnkit::StandardScaler& scaler() const { return scaler_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), out_features_, non_linear_, random_state_, copy_, fitted_,
       fill_, scaler_);
    if constexpr (A::is_loading::value) {
      Eigen::Index rows = 0, cols = 0;
      std::vector<double> flat;
      ar(rows, cols, flat);
      m_ = Eigen::Map<const learnkit::RowMatrix>(flat.data(), rows, cols);
    } else {
      std::vector<double> flat(m_.data(), m_.data() + m_.size());
      ar(m_.rows(), m_.cols(), flat);
    }
  }

 private:
  // The imputed, standardised block followed by the indicator block.
  learnkit::RowMatrix joined(const framekit::Frame& X) const;

  int out_features_ = 3;
  bool non_linear_ = true;
  std::optional<std::int64_t> random_state_ = 42;
  bool copy_ = true;
  bool fitted_ = false;
  std::vector<double> fill_;
  learnkit::StandardScaler scaler_;
  learnkit::RowMatrix m_;
};

}  // namespace vennelcore::transformers
