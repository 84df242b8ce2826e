/*
 * Validates a clip of one numeric column and writes its bounds. Validation accepts an open side
 * and checks that the bounds are in order; the record writer then replaces an open side by a
 * finite extreme, so that the record holds both bounds, in the fields that match the input
 * column's type.
 */
#include "vennelcore/vexo/ops/clip_op.h"

#include <cstdint>
#include <limits>

#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"
#include "vennelcore/vexo/pipeline.pb.h"

namespace vennelcore::vexo {

namespace {

// BOOL is ruled out by name because fill has no pair of fields for it.
bool is_clip_type(VexoType t) {
  return is_numeric(t) && t != VexoType::BOOL;
}

bool is_bound(const Value& v) {
  return v.is_null() || is_plain_number(v);
}

// The bounds into the family of the input column's type; an open side is the
// type's extreme finite value. A bound the integer family cannot hold (a
// fraction, beyond the width) fails here, not as a silent cast.
void fill(vexopb::ClipOp& m, VexoType t, const Value& lo, const Value& hi) {
  switch (t) {
    case VexoType::INT32:
      // For an INT32 column with min None and max 10 the record gets -2147483648 and 10. A max of
      // 3000000000 does not fit the width and fails in int32_field.
      m.set_int32_min(lo.is_null() ? std::numeric_limits<std::int32_t>::min() : int32_field(lo));
      m.set_int32_max(hi.is_null() ? std::numeric_limits<std::int32_t>::max() : int32_field(hi));
      return;
    case VexoType::INT64:
      m.set_int64_min(lo.is_null() ? std::numeric_limits<std::int64_t>::min() : int64_field(lo));
      m.set_int64_max(hi.is_null() ? std::numeric_limits<std::int64_t>::max() : int64_field(hi));
      return;
    case VexoType::FLOAT32:
      // lowest() and not min(): for floating types min() is the smallest positive normal number,
      // which as an open lower side would clip zero and all negative values.
      m.set_float32_min(lo.is_null() ? std::numeric_limits<float>::lowest() : static_cast<float>(float_field(lo)));
      m.set_float32_max(hi.is_null() ? std::numeric_limits<float>::max() : static_cast<float>(float_field(hi)));
      return;
    case VexoType::FLOAT64:
      m.set_float64_min(lo.is_null() ? std::numeric_limits<double>::lowest() : float_field(lo));
      m.set_float64_max(hi.is_null() ? std::numeric_limits<double>::max() : float_field(hi));
      return;
    default: break;
  }
  check(false, kUnknownMinMaxTypes);
}

}  // namespace

void VqT_Clip::validate_parameters(const VexoFrame& iframe, const VexoFrame& oframe, ValueMap& params) const {
  check(oframe.size() == iframe.size() && iframe.size() == 1);
  check(is_clip_type(iframe.get_column(0).type()));
  check(is_clip_type(oframe.get_column(0).type()));
  Value lo = take(params, "min");
  check(is_bound(lo));
  Value hi = take(params, "max");
  check(is_bound(hi));
  // Only two given bounds can be compared, so an open side skips this test. Equal bounds pass and
  // pin the column to one value: 5 and 5 are accepted, 5 and 3 are not.
  if (!lo.is_null() && !hi.is_null()) check(py_less(lo, hi) || py_equal(lo, hi));
  VexoTransformer::validate_parameters(iframe, oframe, params);
}

void VqT_Clip::toprotobuf(vexopb::Transform& pb_tran, PipelineArchive&, std::string_view) const {
  pb_tran.add_inputs(iframe().get_column(0).name());
  pb_tran.add_outputs(oframe().get_column(0).name());
  VexoType t = iframe().get_column(0).type();
  // Tested before mutable_clip_op is called, so that a refused type does not leave an empty clip
  // op in the record.
  check(is_clip_type(t), kUnknownMinMaxTypes);
  fill(*pb_tran.mutable_clip_op(), t, param(params(), "min"), param(params(), "max"));
}

}  // namespace vennelcore::vexo
