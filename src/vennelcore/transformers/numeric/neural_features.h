#pragma once
// The neural-network feature transformer: a small network fitted on the
// target over the numeric columns (imputed with their means, standardised)
// and one embedding per categorical column (codes 1.. in order of first
// appearance, 0 for a value not seen at fit); its bottleneck's activations
// are the `n_features` new columns "NNfeat:<numeric cols><categorical
// cols>.<i>". Training holds out a fifth of the rows (split seed 42) for
// the best-epoch weights.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/learnkit/estimators/mean_imputer.h"
#include "vennelcore/learnkit/estimators/standard_scaler.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/categorical/label_encoder_f.h"
#include "vennelcore/transformers/numeric/neural_features_network.h"

namespace vennelcore::transformers {

class NeuralNetFeaturesTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "NeuralNetFeaturesTransformer";
  NeuralNetFeaturesTransformer() = default;
  // AssertionError for an activation other than "BatchNorm_ELU"; `make`
  // also refuses column lists that are not lists of texts and `layers`
  // that is not a list of floating-point numbers. `n_features` of 0 or less
  // gives no output names (the network refuses it at fit).
  NeuralNetFeaturesTransformer(std::int64_t n_features, std::vector<double> layers, std::string activation,
                               bool classification, std::vector<std::string> num_cols,
                               std::vector<std::string> cat_cols, std::int64_t min_neurons, std::int64_t random_state);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  std::vector<std::string> input_feature_names() const override;
  // The input columns again, as `input_feature_names` gives them (the
  // output names are `feature_names`).
  std::vector<std::string> get_feature_names() const { return input_feature_names(); }
  std::vector<std::string> feature_desc(const FitParams& /*fit_params*/ = {}) override { return *f_desc_; }
  const std::vector<std::string>& feature_names() const { return feature_names_; }
  // "NNFeat_" and five random lowercase hexadecimal digits, drawn at
  // construction (not unique: two instances may draw the same).
  const std::string& id() const { return id_; }
  // Fixed at construction from the settings: a reproducible run whose
  // networks may not use every core ("reproducible" on,
  // "tensorflow_use_all_cores_even_if_reproducible_true" off) trains and
  // runs the network on one thread.
  bool single_thread() const { return single_thread_; }

  // KeyError for an input column X lacks; ValueError without a target, or
  // for too few rows to hold out a validation part.
  NeuralNetFeaturesTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                                    const FitParams& fit_params = {}) override;
  // AttributeError before fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // The network inputs of a frame: numeric block and category codes.
  NeuralFeatureInputs preprocessing(const framekit::Frame& X) const;
  // Hidden layer widths: int(m x min_neurons) per multiplier, none when
  // min_neurons is 0 or less.
  std::vector<std::int64_t> hidden_widths() const;
  std::int64_t classes() const { return classes_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/);

 private:
  std::int64_t n_features_ = 1;
  std::vector<double> layers_;
  std::string activation_ = "BatchNorm_ELU";
  bool classification_ = false;
  std::vector<std::string> num_cols_, cat_cols_;
  std::int64_t min_neurons_ = 64;
  std::int64_t seed_ = 42;
  std::vector<std::string> feature_names_;
  std::string id_;
  bool single_thread_ = false;
  // Fitted, in the order of cat_cols.
  std::vector<MyLabelEncoderF> cat_encoders_;
  learnkit::MeanImputer imputer_;
  learnkit::StandardScaler scaler_;
  std::int64_t classes_ = 1;
  // A classification target's classes, ascending (numbers or texts).
  std::vector<double> class_values_;
  std::vector<std::string> class_texts_;
  std::shared_ptr<NeuralFeatureNetwork> network_;
};

// The stored network, run on one thread when `single_thread`.
std::shared_ptr<NeuralFeatureNetwork> load_neural_feature_network(const std::string& stored, bool single_thread);

template <class A>
void NeuralNetFeaturesTransformer::serialize(A& ar, std::uint32_t version) {
  std::string stored;
  if constexpr (!A::is_loading::value) stored = network_ ? network_->save() : std::string();
  ar(cereal::base_class<FrameTransformer>(this), n_features_, layers_, activation_, classification_, num_cols_,
     cat_cols_, min_neurons_, seed_, feature_names_, cat_encoders_, imputer_, scaler_, classes_, class_values_,
     class_texts_, stored);
  if (version >= 2) ar(id_, single_thread_);
  if constexpr (A::is_loading::value)
    network_ = stored.empty() ? nullptr : load_neural_feature_network(stored, single_thread_);
}

}  // namespace vennelcore::transformers
