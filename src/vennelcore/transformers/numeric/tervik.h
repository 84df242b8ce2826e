#pragma once
// Percentile buckets: fit takes cut points at `points` percent of each
// column's present training values; transform splits each column c into
// c.0 .. c.k (the value, or 1.0 in binary mode, in the bucket it falls in,
// 0 elsewhere; missing on a missing row) and c.(k+1), the missing indicator.
// A value equal to a cut point belongs to the bucket above it. A column with
// no present training value gets missing cut points: with two or more points
// transform refuses them (ValueError "bins must be monotonically increasing
// or decreasing"); with one point every present value falls in bucket 0.
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::transformers {

class TervikTransform : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "TervikTransform";
  TervikTransform() = default;
  // `points` none means 40 and 60.
  explicit TervikTransform(std::optional<std::vector<double>> points, bool binary = false,
                           std::vector<std::string> output_features_to_drop = {});
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Every column of X, in frame order. ValueError for a percentage outside
  // 0..100, TypeError for a text column.
  TervikTransform& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                       const FitParams& fit_params = {}) override;
  // ValueError when nothing was fitted; KeyError for a fitted column X lacks.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // The same columns in the scoring pipeline (nothing before a fit).
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::vector<double>& points() const { return points_; }
  bool binary() const { return binary_; }
  const std::vector<std::pair<std::string, std::vector<double>>>& columns_transforms() const {
    return columns_transforms_;
  }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), points_, binary_, columns_transforms_);
  }

 private:
  std::vector<double> points_{40, 60};
  bool binary_ = false;
  std::vector<std::pair<std::string, std::vector<double>>> columns_transforms_;
};

// NumPy's nanpercentile with linear interpolation over the present values;
// NaN when none is present.
double nanpercentile(std::vector<double> values, double percent);

}  // namespace vennelcore::transformers
