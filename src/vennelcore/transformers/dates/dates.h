#pragma once
// Date-part features: for every input date or date-time column C and every
// date-part function F, the column "C~F" holding that calendar part (NaN for
// a missing stamp), described as "Year extracted from 'C'".
//
// Each column's date format is fixed at fit and used by every transform, so
// training and later frames never read day and month in different orders:
// the constructor's format, else (one input column) the first of "%Y%m%d"
// and "%Y%m%d%H%M" that reads the column, else the format the detector finds
// in the training values. Text and numeric columns (20180101) alike are read
// through their text form with that format; a value it does not read is tried
// by inference, and a value neither reads fails naming the column. A text
// column under the constructor's or the probed format is read with it alone:
// a value it does not read fails with the parser's error.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/transformers/base/transformer.h"
#include "vennelcore/transformers/dates/date_parts.h"

namespace vennelcore::transformers {

// What date-part features need of a datetime-to-period label encoder: the
// column it encodes and the decoding of its integer period labels.
class DatetimeLabelDecoder : public core::ValueObject {
 public:
  virtual std::string time_column() const = 0;
  // A frame holding the time column with its labels turned back into
  // date-times (a text column comes back unchanged); other columns of X may
  // or may not be in it.
  virtual framekit::Frame inverse_transform(const framekit::Frame& X) const = 0;
  // The same decoding in the scoring pipeline: the ops that turn the time
  // column of `iframe` into date-times, and the frame of that one column.
  virtual vexo::VexoFrame write_inverse_to_vexo(vexo::VexoWriter& vexo,
                                                const vexo::VexoFrame& iframe) const = 0;
};

class DatesTransformer : public FrameTransformer {
 public:
  static constexpr std::string_view kClassName = "DatesTransformer";
  DatesTransformer() = default;
  // `dt_cols`: a name or a list of names. `funcs`: one date-part function, a
  // list of them (callables or their names), or None for all ten. `encoder`:
  // None or a DatetimeLabelDecoder. ValueError for an unknown function.
  explicit DatesTransformer(const core::Value& dt_cols, const core::Value& funcs = core::Value::none(),
                            std::vector<std::string> output_features_to_drop = {},
                            const core::Value& encoder = core::Value::none(), bool copy = true,
                            std::optional<std::string> datetime_format = std::nullopt);
  static std::shared_ptr<Transformer> make(const core::ValueMap& bound);
  const TransformerClassInfo& class_info() const override;

  DatesTransformer& fit(const framekit::Frame& X, const Target& y = std::nullopt,
                        const FitParams& fit_params = {}) override;
  framekit::Frame transform(const framekit::Frame& X, const Target& y = std::nullopt,
                            const FitParams& fit_params = {}) override;
  // One Datepart op per column and part, after the column is read as
  // date-times with its fitted format; the parts as dtype_global columns.
  vexo::VexoFrame write_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  const std::vector<std::string>& cols() const { return cols_; }
  std::vector<std::string_view> func_names() const;
  bool copy() const { return copy_; }
  const std::optional<std::string>& datetime_format() const { return datetime_format_; }
  // The format each column is read with (none: inference), fixed at fit.
  std::optional<std::string> column_format(const std::string& col) const;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(cereal::base_class<FrameTransformer>(this), copy_, datetime_format_, cols_, funcs_, dtlabel_encoder_,
       column_formats_);
  }

 private:
  bool copy_ = true;
  std::optional<std::string> datetime_format_;
  std::vector<std::string> cols_;
  std::vector<std::string> funcs_;  // date-part function names
  core::Value dtlabel_encoder_;
  std::map<std::string, std::optional<std::string>> column_formats_;
};

}  // namespace vennelcore::transformers
