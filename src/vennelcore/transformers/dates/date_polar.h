#pragma once
// Cyclic date features: for every input date column C and every cyclic part
// F (hour in day, minute in hour, ..., weekday in week), the two columns
// "C~F.x" and "C~F.y", the cosine and sine of the part's angle on its cycle
// (NaN for a missing stamp), so that hour 23 lies next to hour 0.
//
// Each column's date format is fixed at fit ("%Y%m%d" or "%Y%m%d%H%M" when
// one reads it, else the format the detector finds in the training values)
// and used by every transform, so that later frames never read day and
// month in another order than the training frame.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

class DatePolarTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "DatePolarTransformer";
  DatePolarTransformer() = default;
  // `dt_cols`: a name or a list of names (nested lists spread one level).
  // `funcs`: one cyclic-part function, a list of them (callables or their
  // names), or None for all eight. ValueError for an unknown function.
  explicit DatePolarTransformer(const core::Value& dt_cols, const core::Value& funcs = core::Value::none(),
                                std::vector<std::string> output_features_to_drop = {}, bool copy = true);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  // Records the output names and descriptions and fixes each column's format
  // from X; y and fit_params are ignored.
  DatePolarTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // The kept outputs in output order, as the engine's precision. ValueError
  // before a fit, or for a date neither the fitted format nor inference reads.
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;

  // Per input column: a cast to datetime64 with the column's fitted format
  // (integer columns through their text, as transform reads them), then one
  // DatePolar op of two float32 columns per part; the kept outputs under
  // transform's names. The pipeline archive has no form for the DatePolar
  // op, so the class does not claim an export. ValueError before a fit.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const;

  const std::vector<std::string>& funcs() const { return funcs_; }
  bool copy() const { return copy_; }
  // The format a column is read with (none: inference), fixed at fit.
  std::optional<std::string> column_format(const std::string& col) const;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, funcs_, column_formats_);
  }

 private:
  bool copy_ = true;
  std::vector<std::string> funcs_;  // cyclic-part function names
  std::map<std::string, std::optional<std::string>> column_formats_;
};

}  // namespace vennelcore::transformers
