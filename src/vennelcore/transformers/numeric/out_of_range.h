#pragma once
// Missing values of numeric columns replaced by a value beyond the training
// range: the column's largest training value plus 100 (0 plus 100 for a
// column that had no value), so that a model without missing-value handling
// sees them as one extreme value of their own. Values that are present are
// never changed, however large.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

// The largest training value of one column, in the column's kind of number:
// an integer for integer and bool columns and for a column without values,
// a real for float columns (infinities included).
struct ColumnMax {
  bool integer = true;
  std::int64_t i = 0;
  double d = 0;

  // max + 100 in the same kind; an integer that would overflow becomes real.
  core::Value fill_value() const;
  template <class A>
  void serialize(A& ar) {
    ar(integer, i, d);
  }
};

class OutOfRangeImputer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "OutOfRangeImputer";
  static constexpr std::int64_t kOffset = 100;

  OutOfRangeImputer() = default;
  explicit OutOfRangeImputer(std::vector<std::string> num_cols, bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Replaces the maxima of an earlier fit. ValueError for a frame without
  // rows, TypeError naming a column that is not numeric; a failed fit keeps
  // no maxima.
  OutOfRangeImputer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                         const FitParams& fit_params = {}) override;
  // The input columns in their configured order under X's rows, missing
  // values filled; each keeps its type unless the fill value needs a wider
  // one. ValueError before a fit.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // One FillNa per input column, in input order, each into a new column of
  // the input's name and type; the fill value is converted to the column's
  // kind of number (a column without training values fills 100 or 100.0).
  // ValueError before a fit; KeyError for a column `iframe` lacks.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  bool copy() const { return copy_; }
  bool fitted() const { return fitted_; }
  // The maxima in input column order.
  const std::vector<ColumnMax>& maxes() const { return maxes_; }

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, fitted_, maxes_);
  }

 private:
  bool copy_ = true;
  bool fitted_ = false;
  std::vector<ColumnMax> maxes_;
};

}  // namespace vennelcore::transformers
