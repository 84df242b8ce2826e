#pragma once
// The feature union of one individual: it runs the transformers of the
// individual's genes and binds their outputs, each column named by the
// gene's id, "_" and the transformer's own column name.
//
// FeatureUnion is what the pipeline wrapper relies on. SequentialFeatureUnion
// runs the genes one after another in this process; the parallel union of
// the evolution layer implements the same interface.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class FeatureUnion : public FrameTransformer {
 public:
  // Output column names: empty before fitting.
  std::vector<std::string> output_feature_names() const override = 0;
  // Output name to description, updated in place by fitting.
  virtual const DescMap& feature_desc_map() const = 0;
  // None while the union runs normally; 0 after it had to refit without the
  // extra drop list because its first run produced no columns.
  virtual std::optional<int64_t> drop_type() const = 0;
  virtual bool contains_text_transformers() const = 0;
  virtual bool contains_cnn_transformers() const = 0;
  virtual bool contains_gpu_transformers() const = 0;
  virtual bool contains_tf_transformers() const = 0;
  virtual bool can_make_vexo() const = 0;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this));
  }
};

// One gene of the union: its id and its transformer.
struct UnionEntry {
  std::string gene_id;
  std::shared_ptr<FrameTransformer> transformer;
  bool is_text = false;
  bool is_cnn = false;

  template <class A>
  void serialize(A& ar) {
    ar(gene_id, transformer, is_text, is_cnn);
  }
};

class SequentialFeatureUnion : public FeatureUnion {
 public:
  static constexpr std::string_view kClassName = "SequentialFeatureUnion";
  SequentialFeatureUnion() = default;
  SequentialFeatureUnion(std::vector<UnionEntry> transformer_list, std::string target,
                         std::vector<std::string> output_features_to_drop_more = {}, int64_t seed = 1234);

  const TransformerClassInfo& class_info() const override;

  // Seeds the process generators with `seed`, fits every transformer on X
  // and y in order and binds their outputs. AssertionError "No transformers
  // to fit" for an empty list.
  SequentialFeatureUnion& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) override;
  framekit::Frame fit_transform(const framekit::Frame& X, const Target& y = std::nullopt,
                                const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  std::vector<std::string> output_feature_names() const override { return transformed_features_; }
  const DescMap& feature_desc_map() const override { return full_feature_desc_; }
  std::optional<int64_t> drop_type() const override { return drop_type_; }
  bool contains_text_transformers() const override;
  bool contains_cnn_transformers() const override;
  bool contains_gpu_transformers() const override;
  bool contains_tf_transformers() const override;
  bool can_make_vexo() const override;
  // Every gene's export in order, each column named "<gene id>_<name>".
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::vector<UnionEntry>& transformer_list() const { return transformer_list_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FeatureUnion>(this), transformer_list_, target_, output_features_to_drop_more_,
       seed_, transformed_features_, full_feature_desc_, drop_type_);
  }

 private:
  framekit::Frame bind(const framekit::Frame& X, const Target& y, const FitParams& fit_params, bool fitting);

  std::vector<UnionEntry> transformer_list_;
  std::string target_;
  std::vector<std::string> output_features_to_drop_more_;
  int64_t seed_ = 1234;
  std::vector<std::string> transformed_features_;
  DescMap full_feature_desc_;
  std::optional<int64_t> drop_type_;
};

// Rows to keep for fitting: true where y is present and, when `classes`
// holds more than one label, where y is one of them.
std::vector<bool> good_rows(const framekit::Column& y, const framekit::Column* classes);

}  // namespace vennelcore::transformers
