#pragma once
// The leading truncated-SVD components of a group of numeric columns, one
// float column per component named "TruncSVD:<sorted columns>.<j>".
//
// Before the decomposition, columns that were entirely missing at fit are
// zeros, positive and negative infinities count as missing, and every other
// missing value is the column's training mean (in fit and transform alike).
// The component count is capped at one less than the column count; a fit on
// no more rows than components learns no decomposition and its outputs are
// zeros under the same names, so the names and descriptions always hold.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

struct TruncSVDNumParams {
  std::vector<std::string> num_cols = {};
  int n_components = 1;
  std::optional<std::int64_t> random_state = 42;
  std::string algorithm = "arpack";
  std::vector<std::string> output_features_to_drop = {};
  bool copy = false;
};

class TruncSVDNumTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TruncSVDNumTransformer";

  TruncSVDNumTransformer() = default;
  explicit TruncSVDNumTransformer(TruncSVDNumParams params);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // y and fit_params are ignored. KeyError for a missing input column.
  TruncSVDNumTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                              const FitParams& fit_params = {}) override;
  // One column per kept component, in the engine's precision.
  // ValueError before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // The same values in the scoring pipeline. ValueError before a fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  int n_components() const { return n_components_; }
  const std::string& algotype() const { return algotype_; }
  const std::vector<std::string>& names() const { return names_; }
  const std::vector<std::string>& nas_columns() const { return nas_columns_; }
  // Per input column, the value a missing entry takes (a training mean, or 0).
  const std::vector<double>& fills() const { return fills_; }
  // Components by input columns, row-major; empty when the last fit was too small.
  const std::vector<double>& components() const { return components_; }
  bool decomposed() const { return !components_.empty(); }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, algorithm_, random_state_, n_components_, algotype_,
       names_, nas_columns_, fills_, components_, fitted_);
  }

 private:
  // The input columns as a float64 matrix, filled as the fit decided.
  std::vector<double> prepared(const framekit::Frame& X) const;

  bool copy_ = false;
  std::string algorithm_ = "arpack";
  std::optional<std::int64_t> random_state_ = 42;
  int n_components_ = 1;
  std::string algotype_ = "cpu";
  std::vector<std::string> names_;
  std::vector<std::string> nas_columns_;
  std::vector<double> fills_;
  std::vector<double> components_;
  bool fitted_ = false;
};

}  // namespace vennelcore::transformers
