/*
 * Backs the argument checks of the ops: assertions, access to parameters by key, and conversion of
 * loosely typed values to record fields. The take functions consume a key from the map, whereas
 * param only looks at it. The field functions raise an error and do not truncate or wrap.
 */
#include "vennelcore/vexo/base/checks.h"

#include <cmath>
#include <limits>
#include <string>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/vexo/messages.h"

namespace vennelcore::vexo {

void check(bool ok) {
  if (!ok) throw AssertionError("");
}

void check(bool ok, std::string_view message) {
  if (!ok) throw AssertionError(std::string(message));
}

void check(bool ok, std::string_view format, std::initializer_list<Value> args) {
  if (!ok) throw AssertionError(pyformat(format, std::vector<Value>(args)));
}

Value take(ValueMap& params, std::string_view key) {
  Value k{std::string(key)};
  const Value* v = params.find(k);
  if (!v) throw KeyError(std::string(key));
  // Copied before the erase, because v points into the map and would dangle afterwards.
  Value out = *v;
  params.erase(k);
  return out;
}

Value take_or_none(ValueMap& params, std::string_view key) {
  Value k{std::string(key)};
  const Value* v = params.find(k);
  if (!v) return Value();
  Value out = *v;
  params.erase(k);
  return out;
}

const Value& param(const ValueMap& params, std::string_view key) {
  // Static, so that the reference returned for an absent key outlives the call.
  static const Value kNone;
  const Value* v = params.find(Value(std::string(key)));
  return v ? *v : kNone;
}

namespace {

std::int64_t integral_or_throw(const Value& v, double lo, double hi) {
  if (v.is_integral()) return v.as_int();
  if (v.is_double()) {
    double d = v.as_double();
    // 3.0 goes on to the range test; 2.5, NaN and the infinities fall through to the TypeError.
    if (std::isfinite(d) && std::trunc(d) == d) {
      if (d < lo || d > hi) throw ValueError(pyformat(kTableOutOfRange, v));
      return static_cast<std::int64_t>(d);
    }
  }
  throw TypeError(pyformat(kTableIntType, v, v.type_name()));
}

}  // namespace

std::int32_t int32_field(const Value& v) {
  std::int64_t i = integral_or_throw(v, -2147483648.0, 2147483647.0);
  // Needed although the bounds were passed above, as those apply to reals only: the integer
  // 3000000000 comes back unchecked and is refused here.
  if (i < std::numeric_limits<std::int32_t>::min() || i > std::numeric_limits<std::int32_t>::max())
    throw ValueError(pyformat(kTableOutOfRange, v));
  return static_cast<std::int32_t>(i);
}

std::int64_t int64_field(const Value& v) {
  // 2^63 is the first double past the range.
  return integral_or_throw(v, -9223372036854775808.0, 9223372036854774784.0);
}

double float_field(const Value& v) {
  if (v.is_number()) return v.as_double();
  throw TypeError(pyformat(kTableFloatType, v, v.type_name()));
}

}  // namespace vennelcore::vexo
