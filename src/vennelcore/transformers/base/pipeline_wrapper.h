#pragma once
// The feature pipeline of one individual: an optional preprocessing step
// (the time-series date-time label encoder), the feature union over the
// individual's gene transformers and the target step. Models fit their
// features through fit_transform and apply them with transform; regression
// predictions go back to the target's scale through
// target_inverse_transform.
//
// No call changes the caller's frame or target: rows are filtered into new
// frames, and the preprocessing step writes into the wrapper's own copy. The
// target step is shared with the individual that built the wrapper; the
// wrapper fits a regression transform but never changes a label encoder.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/feature_union.h"
#include "vennelcore/transformers/base/target.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

// Features with the encoded target when there is one.
struct Transformed {
  framekit::Frame X;
  std::optional<framekit::Column> y;
};

class PipelineWrapper : public Transformer {
 public:
  static constexpr std::string_view kClassName = "PipelineWrapper";
  PipelineWrapper() = default;
  // AssertionError "label encoder must know all classes" when num_classes
  // is above 1 and the target step's classes are not exactly that many.
  PipelineWrapper(std::shared_ptr<FrameTransformer> preprocessing, std::shared_ptr<FeatureUnion> pipe,
                  std::string target, std::shared_ptr<TargetStep> target_transformer, int64_t num_classes,
                  std::vector<std::string> output_features_to_drop_more = {},
                  std::vector<std::string> original_features = {}, int64_t seed = 1234);

  const TransformerClassInfo& class_info() const override;

  // original_features.
  std::vector<std::string> input_feature_names() const override { return original_features_; }
  // The union's current output names.
  std::vector<std::string> output_feature_names() const override { return pipe_->output_feature_names(); }
  // The union's description map (not a recomputation).
  const DescMap& feature_desc_map() const { return pipe_->feature_desc_map(); }
  std::optional<int64_t> drop_type() const { return pipe_->drop_type(); }

  // The preprocessing step applied to a copy of X (each of its output
  // columns, not only the first, replaces or joins X's), with the
  // generators reseeded first; (X, false) without a step.
  std::pair<framekit::Frame, bool> preprocess(const framekit::Frame& X, const FitParams& fit_params = {});

  // Applies the fitted pipeline. A regression target column inside X that is
  // present in some rows and missing in others is read from X, handed to the
  // union and not returned. A returned target whose length differs from the
  // feature rows fails an assertion without a message.
  Transformed transform(const framekit::Frame& X, std::optional<framekit::Column> y = std::nullopt,
                        FitParams fit_params = {});
  // The frame file at `path`, opened once.
  Transformed transform(const std::filesystem::path& path, std::optional<framekit::Column> y = std::nullopt,
                        FitParams fit_params = {});

  // Fits on the rows whose target is usable; returns the features and the
  // encoded or transformed target of those rows.
  std::pair<framekit::Frame, framekit::Column> fit_transform(const framekit::Frame& X,
                                                             const std::optional<framekit::Column>& y,
                                                             FitParams fit_params = {});
  // The same filtering and encoding, then the union's fit. The
  // preprocessing step runs here too: a union fitted on the step's raw input
  // columns would later be applied, by transform, to the step's output.
  PipelineWrapper& fit(const framekit::Frame& X, const framekit::Column& y, const FitParams& fit_params = {});

  // Regression: the target step's inverse; otherwise y itself.
  framekit::Column target_inverse_transform(const framekit::Column& y) const;

  bool contains_text_transformers() const { return pipe_->contains_text_transformers(); }
  bool contains_cnn_transformers() const { return pipe_->contains_cnn_transformers(); }
  bool contains_gpu_transformers() const { return pipe_->contains_gpu_transformers(); }
  bool contains_tf_transformers() const { return pipe_->contains_tf_transformers(); }
  bool can_make_vexo() const { return pipe_->can_make_vexo(); }
  // The preprocessing step (its columns take the place of the input columns
  // of their names, in a copy of `iframe`), then the union; the target step
  // is the model's to write. The generators are reseeded first.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::shared_ptr<FrameTransformer>& preprocessing() const { return preprocessing_; }
  const std::shared_ptr<FeatureUnion>& pipe() const { return pipe_; }
  const std::string& target() const { return target_; }
  const std::shared_ptr<TargetStep>& target_transformer() const { return target_transformer_; }
  int64_t num_classes() const { return num_classes_; }
  // Input positions of the rows the last fit kept; none before.
  const std::optional<std::vector<int64_t>>& orig_row_indices() const { return orig_row_indices_; }
  const std::vector<std::string>& output_features_to_drop_more() const {
    return output_features_to_drop_more_;
  }
  int64_t seed() const { return seed_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<Transformer>(this), preprocessing_, pipe_, target_, target_transformer_,
       num_classes_, orig_row_indices_, output_features_to_drop_more_, original_features_, seed_);
  }

 private:
  void reseed() const;
  void check_classes() const;
  // Filters rows by the target and encodes it.
  std::pair<framekit::Frame, framekit::Column> filter_and_encode(const framekit::Frame& X,
                                                                 const framekit::Column& y, bool checks);

  std::shared_ptr<FrameTransformer> preprocessing_;
  std::shared_ptr<FeatureUnion> pipe_;
  std::string target_;
  std::shared_ptr<TargetStep> target_transformer_;
  int64_t num_classes_ = 1;
  std::optional<std::vector<int64_t>> orig_row_indices_;
  std::vector<std::string> output_features_to_drop_more_;
  std::vector<std::string> original_features_;
  int64_t seed_ = 1234;
};

}  // namespace vennelcore::transformers
