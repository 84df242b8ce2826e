// The scoring-pipeline forms of the datetime label encoder. The pipeline
// reads a datetime64 value cast to int64 (and back) as milliseconds, while
// the edges count nanoseconds: the forward form scales a cast time by one
// million, the inverse divides its nanoseconds by one million before the
// cast, so decoded times keep whole milliseconds.
//
// Forward: an interval map over the edges, then + 1. At or below the first
// edge and for a missing time the map gives -1, so the label is 0 there, as
// in process.
//
// Inverse: start + (label + weekend offset - 1) x period, the weekend offset
// from an interval map on the negated label (a label equal to a step's label
// takes that step's offset); for calendar units an interval map from the
// nearest whole label to its time in milliseconds.
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "vennelcore/core/errors.h"
#include "vennelcore/transformers/base/vexo_steps.h"
#include "vennelcore/transformers/dates/dt_label_encoder.h"
#include "vennelcore/transformers/messages.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vennelcore/vexo/ops/arithmetic_ops.h"
#include "vennelcore/vexo/ops/const_ops.h"
#include "vennelcore/vexo/ops/table_model_ops.h"

namespace vennelcore::transformers {

using core::Value;
using vexo::VexoColumn;
using vexo::VexoFrame;
using vexo::VexoType;

namespace {

void append_constant_op(vexo::VexoWriter& vexo, const VexoFrame& in, const VexoFrame& out, const char* op,
                        Value c, const char* pos) {
  vexo += vexo::make<vexo::VqT_ConstBinaryOp>(
      in, out, {{Value("op"), Value(op)}, {Value("const"), std::move(c)}, {Value("pos"), Value(pos)}});
}

Value row_of(Value v) { return Value::list({std::move(v)}); }

constexpr std::int64_t kPipelineNsPerMs = 1'000'000;

// A number in the kind of the column it meets: integers for integer columns.
Value typed(double v, VexoType t) {
  return vexo::is_integer_type(t) ? Value(static_cast<std::int64_t>(v)) : Value(v);
}

}  // namespace

VexoFrame DateTimeLabelEncoder::write_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  VexoFrame cur = iframe.select(feature_name());
  VZ_ASSERT(cur.size() == 1, "");
  if (cur.types(0) == VexoType::STR) {
    // The encoder's own format, else the one the pipeline holds for the column.
    std::optional<std::string> format = datetime_format_;
    if (!format) format = vexo.get_datetime_format_str(cur.get_column(0));
    cur = vexo_as_datetime(vexo, cur, format);
  }
  const bool stamps = cur.get_column(0).type() == VexoType::DATETIME64;
  VexoFrame intframe = vexo_cast(vexo, cur, VexoType::INT64);
  intframe.set_names({feature_name()});
  if (stamps) {
    // The cast gives milliseconds; the edges count nanoseconds.
    const VexoFrame millis = intframe;
    intframe = millis.duplicate();
    append_constant_op(vexo, millis, intframe, "multiply", Value(kPipelineNsPerMs), "right");
  }
  VZ_ASSERT(intframe.size() == 1, "");
  const VexoFrame floatframe = vexo_cast(vexo, intframe, VexoType::FLOAT64);
  const VexoFrame binframe{VexoColumn(feature_name(), VexoType::INT64)};
  // An unfitted encoder fails here, the casts before it already written.
  if (!time_bins_) throw AttributeError(std::string(kDtEncoderNotFitted));
  const std::vector<double>& e = *time_bins_;
  const std::int64_t n = static_cast<std::int64_t>(e.size()) - 1;
  Value::List breakpoints, values;
  for (const double b : e) breakpoints.push_back(Value(b));
  values.push_back(row_of(Value(std::int64_t{-1})));
  for (std::int64_t t = 0; t <= n; ++t) values.push_back(row_of(Value(t)));
  values.push_back(row_of(Value(std::int64_t{-1})));
  vexo += vexo::make<vexo::VqT_IntervalMap>(
      floatframe, binframe,
      {{Value("breakpoints"), Value::list(std::move(breakpoints))}, {Value("values"), Value::list(std::move(values))}});
  const VexoFrame out = binframe.duplicate();
  append_constant_op(vexo, binframe, out, "add", Value(std::int64_t{1}), "right");
  return out;
}

VexoFrame DateTimeLabelEncoder::write_inverse_to_vexo(vexo::VexoWriter& vexo, const VexoFrame& iframe) const {
  VexoFrame label = iframe.select(feature_name());
  VZ_ASSERT(label.size() == 1, "");
  if (label.types(0) == VexoType::DATETIME64) return label;
  const VexoType ltype = label.types(0);
  if (calendar_months() > 0) {
    // Calendar units have no fixed length: an interval map from the nearest
    // whole label to its time, over every label the edges give.
    const VexoFrame flabel = vexo_cast(vexo, label, VexoType::FLOAT64);
    const auto n = static_cast<std::int64_t>(time_bins_ ? time_bins_->size() : 0);
    Value::List breakpoints, values;
    for (std::int64_t j = 0; j <= n; ++j) breakpoints.push_back(Value(static_cast<double>(j) + 0.5));
    for (std::int64_t j = 0; j <= n + 1; ++j)
      values.push_back(row_of(Value(decode_calendar(static_cast<double>(j)) / kPipelineNsPerMs)));
    values.push_back(row_of(Value::none()));
    const VexoFrame ms{VexoColumn(feature_name(), VexoType::INT64)};
    vexo += vexo::make<vexo::VqT_IntervalMap>(flabel, ms,
                                              {{Value("breakpoints"), Value::list(std::move(breakpoints))},
                                               {Value("values"), Value::list(std::move(values))}});
    return vexo_cast(vexo, ms, VexoType::DATETIME64);
  }
  if (weekdays_only_) {
    const std::vector<OffsetStep> steps = offset_steps();
    Value::List breakpoints, values;
    for (auto it = steps.rbegin(); it != steps.rend(); ++it) {
      breakpoints.push_back(typed(-it->label, ltype));
      values.push_back(row_of(typed(static_cast<double>(it->offset), ltype)));
    }
    values.push_back(row_of(typed(0.0, ltype)));
    values.push_back(row_of(Value::none()));
    const VexoFrame inv = label.duplicate();
    append_constant_op(vexo, label, inv, "multiply", typed(-1.0, ltype), "right");
    VexoFrame offset = inv.duplicate();
    vexo += vexo::make<vexo::VqT_IntervalMap>(
        inv, offset,
        {{Value("breakpoints"), Value::list(std::move(breakpoints))}, {Value("values"), Value::list(std::move(values))}});
    offset.set_names({feature_name() + "_1"});
    offset.cbind(label);
    const VexoFrame shifted = label.duplicate();
    vexo += vexo::make<vexo::VqT_BinaryOp>(offset, shifted, {{Value("op"), Value("add")}});
    label = shifted;
  }
  VexoFrame cframe = label.duplicate();
  append_constant_op(vexo, label, cframe, "subtract", typed(1.0, ltype), "right");
  cframe = vexo_cast(vexo, cframe, VexoType::FLOAT64);
  const VexoFrame mulframe = cframe.duplicate();
  append_constant_op(vexo, cframe, mulframe, "multiply", Value(period_), "right");
  // An unfitted encoder has no start: it fails here, after the steps before.
  if (!ts_) throw AttributeError(std::string(kDtEncoderNotFitted));
  VexoFrame addframe = mulframe.duplicate();
  append_constant_op(vexo, mulframe, addframe, "add", Value(static_cast<double>(*ts_)), "left");
  addframe = vexo_cast(vexo, addframe, VexoType::INT64);
  // Whole milliseconds, the unit in which the cast reads an integer.
  const VexoFrame milliframe = addframe.duplicate();
  append_constant_op(vexo, addframe, milliframe, "divide", Value(kPipelineNsPerMs), "right");
  return vexo_cast(vexo, milliframe, VexoType::DATETIME64);
}

}  // namespace vennelcore::transformers
