#pragma once
// Text-network features: a text network (text_network.h) trained on the
// target predicts one text column. On the training rows the features are
// out-of-fold predictions; the epoch count of the final network, fitted on
// every row, is the best epoch of the last fold. New rows get the final
// network's predictions. Outputs "<pretty name>_TE:<column>.<i>": one for a
// regression or two classes, one per class for three or more.
//
// Missing texts become " VAZEmptyString " and every text is lower-cased, on
// a copy: the caller's frame is never written.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/text/text_network.h"

namespace vennelcore::transformers {

struct TextNetworkTEParams {
  std::vector<std::string> txt_cols;
  std::int64_t filter = 128;
  std::string activation = "relu";
  std::int64_t n_layers = 1;
  std::int64_t batch_size = 32;
  std::int64_t epochs = 2;
  double dropout = 0.3;
  std::optional<std::int64_t> num_classes = 1;
  std::int64_t cv_folds = 3;
  std::int64_t random_state = 42;
  std::string cv_type = "StratifiedKFold";
  std::vector<std::string> output_features_to_drop = {};
  bool copy = false;
  std::string tmp_dir;
  core::ValueMap kwargs;
};

class TextCNNTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TextCNNTransformer";
  static constexpr std::string_view kNetworkClass = "CNN1DTextTransformer";
  static constexpr std::string_view kVazNan = " VAZEmptyString ";
  static constexpr std::string_view kVazIndex = "__VAZ_index__";

  TextCNNTransformer() = default;
  explicit TextCNNTransformer(TextNetworkTEParams params);
  const TransformerClassInfo& class_info() const override;
  virtual std::string_view network_class() const { return kNetworkClass; }
  // The class's switch, the network family, enable_tensorflow_import and
  // no failed load of the network library.
  static bool enabled_by(std::string_view switch_setting);

  std::vector<std::string> get_names(const std::string& col, std::size_t l) const;
  std::vector<std::string> feature_desc(const FitParams& fit_params = {}) override;

  // Does nothing: the work is in fit_transform.
  TextCNNTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                          const FitParams& fit_params = {}) override;
  // InvalidDataError for a count of classes to take from a target of two or
  // fewer values; RuntimeError without the network library.
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  const TextNetworkTEParams& params() const { return params_; }
  bool classification() const { return classification_; }
  const TextNetwork* model() const { return model_.get(); }

  template <class A>
  void serialize(A& ar, std::uint32_t version) {
    std::optional<std::string> stored;
    if constexpr (!A::is_loading::value) {
      if (model_) stored = model_->save();
    }
    ar(cereal::base_class<FrameTransformer>(this), params_.txt_cols, params_.filter, params_.activation,
       params_.n_layers, params_.batch_size, params_.epochs, params_.dropout, params_.num_classes, params_.cv_folds,
       params_.random_state, params_.cv_type, params_.copy, params_.tmp_dir, classification_, stored);
    if constexpr (A::is_loading::value) model_ = stored ? load_network(*stored) : nullptr;
    // 2: the further network keywords.
    if (version >= 2) {
      core::Value extra = core::Value::dict(params_.kwargs);
      ar(extra);
      if constexpr (A::is_loading::value) params_.kwargs = extra.as_dict();
    }
  }

 private:
  static std::shared_ptr<TextNetwork> load_network(const std::string& stored);
  framekit::Frame prepared_text(const framekit::Frame& X) const;
  framekit::Frame prediction_frame(const Eigen::MatrixXd& p, std::string_view op, std::size_t nrows);

  TextNetworkTEParams params_;
  bool classification_ = false;
  std::shared_ptr<TextNetwork> model_;
};

class TextBiGRUTransformer : public TextCNNTransformer {
 public:
  static constexpr std::string_view kClassName = "TextBiGRUTransformer";
  using TextCNNTransformer::TextCNNTransformer;
  const TransformerClassInfo& class_info() const override;
  std::string_view network_class() const override { return "BiGRUTextTransformer"; }
  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TextCNNTransformer>(this));
  }
};

class TextCharCNNTransformer : public TextCNNTransformer {
 public:
  static constexpr std::string_view kClassName = "TextCharCNNTransformer";
  using TextCNNTransformer::TextCNNTransformer;
  const TransformerClassInfo& class_info() const override;
  std::string_view network_class() const override { return "CharCNNTextTransformer"; }
  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<TextCNNTransformer>(this));
  }
};

// The classes' `is_enabled`, read at every use: the class's switch, the
// network family available, its import allowed, and no failed load of the
// network library in this process.
bool text_cnn_enabled();
bool text_bigru_enabled();
bool text_char_cnn_enabled();

// The catalogue's factories of the three classes.
std::shared_ptr<Transformer> make_text_cnn(const core::ValueMap& bound);
std::shared_ptr<Transformer> make_text_bigru(const core::ValueMap& bound);
std::shared_ptr<Transformer> make_text_char_cnn(const core::ValueMap& bound);

}  // namespace vennelcore::transformers
