/*
 * Array elements are turned into tagged keys, which are then ordered, compared and gathered into
 * distinct labels. unique_labels sorts row numbers with label_less and finds the end of each run
 * with label_equal, so the two must agree on what counts as equal; for numbers both go through
 * compare_numbers. NaN is an ordinary label to the sorting code, so a caller that does not want it
 * must run check_all_finite itself.
 */
#include "vennelcore/learnkit/splitters/labels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/learnkit/messages.h"

namespace vennelcore::learnkit {

LabelKey LabelKey::integer(std::int64_t v) {
  LabelKey k;
  k.kind_ = Kind::integer;
  k.i_ = v;
  return k;
}
LabelKey LabelKey::real(double v) {
  LabelKey k;
  k.kind_ = Kind::real;
  k.d_ = v;
  return k;
}
LabelKey LabelKey::text(std::string s) {
  LabelKey k;
  k.kind_ = Kind::text;
  k.s_ = std::move(s);
  return k;
}
// A default-made key already has the absent kind.
LabelKey LabelKey::absent() {
  return LabelKey();
}

// Only a real key can be NaN; a text that spells "nan" is still a text.
bool LabelKey::is_nan() const {
  return kind_ == Kind::real && std::isnan(d_);
}

bool LabelKey::is_inf() const {
  return kind_ == Kind::real && std::isinf(d_);
}

std::string LabelKey::repr() const {
  switch (kind_) {
    case Kind::integer:
      return core::py_int_repr(i_);
    case Kind::real:
      return core::py_float_repr(d_);
    case Kind::text:
      return core::py_repr_string(s_);
    case Kind::absent:
      break;
  }
  return "None";
}

namespace {

std::string kind_name(const LabelKey& k) {
  if (k.is_text()) return "str";
  if (k.is_absent()) return "NoneType";
  return "float";
}

void require_comparable(const LabelKey& a, const LabelKey& b) {
  // An integer and a real pass, since neither is text or absent. The error can come from inside a
  // sort: a text column with a missing entry fails once the two are compared.
  if (a.is_text() != b.is_text() || a.is_absent() != b.is_absent()) {
    if (a.is_absent() && b.is_absent()) return;
    throw TypeError("'<' not supported between instances of '" + kind_name(a) + "' and '" + kind_name(b) +
                    "'");
  }
}

// Exact comparison of an integer with a double: long double holds every
// int64 on the platforms we build for.
int compare_numbers(bool a_int, std::int64_t ai, double ad, bool b_int, std::int64_t bi, double bd) {
  // Two integers never pass through floating point. For a mixed pair, 9007199254740993 against
  // 9007199254740992.0 compares as greater, while converting the integer to double would make them
  // equal.
  if (a_int && b_int) return ai < bi ? -1 : (ai > bi ? 1 : 0);
  const long double x = a_int ? static_cast<long double>(ai) : static_cast<long double>(ad);
  const long double y = b_int ? static_cast<long double>(bi) : static_cast<long double>(bd);
  const bool xn = std::isnan(x), yn = std::isnan(y);
  // With a plain < a NaN would seem equivalent to every number, which breaks the ordering that
  // std::stable_sort requires. Ranking it last and equal to itself keeps the order consistent.
  if (xn || yn) return xn && yn ? 0 : (xn ? 1 : -1);
  return x < y ? -1 : (x > y ? 1 : 0);
}

}  // namespace

bool label_less(const LabelKey& a, const LabelKey& b) {
  require_comparable(a, b);
  // After the check above, an absent a means that b is absent too, and equal keys are not less.
  if (a.is_absent()) return false;
  // std::string compares bytes as unsigned values, which for UTF-8 text is the same as code point
  // order.
  if (a.is_text()) return a.s_ < b.s_;
  return compare_numbers(a.kind_ == LabelKey::Kind::integer, a.i_, a.d_, b.kind_ == LabelKey::Kind::integer,
                         b.i_, b.d_) < 0;
}

// Unlike label_less this never throws for mixed kinds: text "1" and integer 1 are simply unequal,
// while integer 1 and real 1.0 are equal.
bool label_equal(const LabelKey& a, const LabelKey& b) {
  if (a.is_absent() || b.is_absent()) return a.is_absent() && b.is_absent();
  if (a.is_text() || b.is_text()) return a.is_text() && b.is_text() && a.s_ == b.s_;
  return compare_numbers(a.kind_ == LabelKey::Kind::integer, a.i_, a.d_, b.kind_ == LabelKey::Kind::integer,
                         b.i_, b.d_) == 0;
}

std::vector<LabelKey> label_keys(const framekit::NdArray& y) {
  // A flat array and an n x 1 matrix pass; a matrix with no columns is refused as well.
  if (y.ndim() == 2 && y.cols() != 1) {
    throw ValueError("y should be a 1d array, got an array of shape " + y.shape_str() + " instead.");
  }
  std::vector<LabelKey> keys;
  keys.reserve(y.size());
  const framekit::DType dt = y.dtype();
  for (std::size_t i = 0; i < y.size(); ++i) {
    if (dt == framekit::DType::str) {
      const auto s = y.str_at(i);
      keys.push_back(s ? LabelKey::text(std::string(*s)) : LabelKey::absent());
    } else if (dt == framekit::DType::int64) {
      // The typed read keeps the digits of integers beyond 2^53, which a double would round.
      keys.push_back(LabelKey::integer(y.at<std::int64_t>(i)));
    } else if (framekit::dtype_is_float(dt)) {
      keys.push_back(LabelKey::real(y.get(i)));
    } else {
      keys.push_back(LabelKey::integer(static_cast<std::int64_t>(y.get(i))));
    }
  }
  return keys;
}

void check_all_finite(const framekit::NdArray& y, std::string_view input_name) {
  if (!framekit::dtype_is_float(y.dtype())) return;
  bool has_inf = false;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const double v = y.get(i);
    // NaN throws at once but infinity is only noted, so an infinity followed by a NaN is reported
    // as NaN.
    if (std::isnan(v)) throw ValueError(fmt::format(fmt::runtime(messages::kInputNan), input_name));
    has_inf = has_inf || std::isinf(v);
  }
  if (has_inf) {
    throw ValueError(
        fmt::format(fmt::runtime(messages::kInputInfinity), input_name, framekit::dtype_name(y.dtype())));
  }
}

void check_all_finite(const std::vector<LabelKey>& keys, std::string_view input_name,
                      std::string_view dtype_name) {
  // Two passes give NaN the same precedence over infinity as in the array form. The keys do not
  // carry their element type, so the caller names it for the message.
  if (std::any_of(keys.begin(), keys.end(), [](const LabelKey& k) { return k.is_nan(); })) {
    throw ValueError(fmt::format(fmt::runtime(messages::kInputNan), input_name));
  }
  if (std::any_of(keys.begin(), keys.end(), [](const LabelKey& k) { return k.is_inf(); })) {
    throw ValueError(fmt::format(fmt::runtime(messages::kInputInfinity), input_name, dtype_name));
  }
}

UniqueLabels unique_labels(const std::vector<LabelKey>& keys) {
  UniqueLabels u;
  std::vector<std::size_t> order(keys.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  // Stable, so that the first row of each label comes first in its run.
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return label_less(keys[a], keys[b]); });
  u.inverse.assign(keys.size(), 0);
  for (std::size_t r = 0; r < order.size(); ++r) {
    const std::size_t row = order[r];
    // For b, a, b the sorted rows are 1, 0, 2. That gives classes a, b, first_index 1, 0, counts
    // 1, 2 and inverse 1, 0, 1. Where an integer and a real are equal, the key of the earlier row
    // stands for both. Empty input leaves every list empty.
    if (r == 0 || !label_equal(keys[row], u.classes.back())) {
      u.classes.push_back(keys[row]);
      u.first_index.push_back(row);
      u.counts.push_back(0);
    }
    u.inverse[row] = static_cast<std::int64_t>(u.classes.size() - 1);
    ++u.counts.back();
  }
  return u;
}

}  // namespace vennelcore::learnkit
