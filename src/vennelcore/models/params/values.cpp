/*
 * Gives the parameter code Python's behaviour for missing knobs, comparisons, integer conversion
 * and powers, and reads settings from the configuration. Settings are looked up on each call, so a
 * changed configuration takes effect at the next read. Failures are raised as the exception kinds
 * Python would use.
 */
#include "vennelcore/models/params/values.h"

#include <cmath>
#include <limits>
#include <string>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/literal.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/models/messages.h"

namespace vennelcore::models {

std::int64_t knob(const Knob& k, std::string_view op) {
  if (!k) throw TypeError(pyformat(messages::kNoneCompare, Value(std::string(op))));
  return *k;
}

std::int64_t cells(const utils::DataShape& shape) {
  std::int64_t out = 0;
  // On overflow the signs of the two factors decide which end of the range is returned.
  if (__builtin_mul_overflow(shape.first, shape.second, &out)) {
    const bool negative = (shape.first < 0) != (shape.second < 0);
    return negative ? std::numeric_limits<std::int64_t>::min() : std::numeric_limits<std::int64_t>::max();
  }
  return out;
}

Value py_min(const Value& a, const Value& b) {
  return py_less(b, a) ? b : a;
}

Value py_max(const Value& a, const Value& b) {
  return py_less(a, b) ? b : a;
}

Value setting(std::string_view key) {
  return config::config().get(key);
}

Value max_depth_bound(const Value& params) {
  const Value bound = setting("max_max_depth");
  const Value* classes = params.is_dict() ? params.find("num_classes") : nullptr;
  // A class count that is missing, not a number or at most 2 leaves the general bound; 3 classes
  // bring in the multiclass one.
  if (classes == nullptr || !classes->is_number() || !(classes->as_double() > 2)) return bound;
  return py_min(bound, setting("max_max_depth_multiclass"));
}

Value dict_setting(std::string_view key) {
  Value v = setting(key);
  if (v.is_string()) v = core::parse_py_literal(v.as_string());
  if (!v.is_dict()) throw AssertionError(pyformat(messages::kSettingNotMap, Value(std::string(key))));
  return v;
}

// Depths 0 to 62 use an exact shift. Others go through floating point and are truncated: 2.5 gives
// 5 and -1 gives 0, while 63 exceeds the limit and throws.
std::int64_t pow2(const Value& depth) {
  if (depth.is_integral()) {
    const std::int64_t d = depth.as_int();
    if (d >= 0 && d < 63) return std::int64_t{1} << d;
  }
  const double p = std::pow(2.0, depth.as_double());
  if (!(p < 9.2e18)) throw OverflowError("cannot convert float infinity to integer");
  return static_cast<std::int64_t>(p);
}

Value py_int(const Value& v) {
  if (v.is_integral()) return Value(v.as_int());
  const double d = std::trunc(v.as_double());
  if (!std::isfinite(d)) throw OverflowError("cannot convert float infinity to integer");
  return Value(static_cast<std::int64_t>(d));
}

Value py_pow2(const Value& v) {
  // Outside the shift range the result is a float, so -1 gives 0.5 where pow2 gives 0.
  if (v.is_integral() && v.as_int() >= 0 && v.as_int() < 63) return Value(std::int64_t{1} << v.as_int());
  return Value(std::pow(2.0, v.as_double()));
}

}  // namespace vennelcore::models
