/*
 * Implements the label encoder: fit stores the sorted distinct labels, and a label's code is its
 * position in that column. Encoding finds positions by binary search, and decoding takes rows of
 * the same column by code. Both directions need a prior fit and raise an error rather than return
 * a partial result.
 */
#include "vennelcore/transformers/base/target.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "framekit/ops/groupby.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/transformers/messages.h"

namespace vennelcore::transformers {
namespace {

// Converts a scalar for use in error messages; a time value appears as its underlying integer.
core::Value value_of(const framekit::Scalar& s) {
  switch (s.kind()) {
    case framekit::Scalar::Kind::na:
      return core::Value();
    case framekit::Scalar::Kind::bool_:
      return core::Value(s.as_bool());
    case framekit::Scalar::Kind::int_:
    case framekit::Scalar::Kind::time:
      return core::Value(s.as_int());
    case framekit::Scalar::Kind::real:
      return core::Value(s.as_double());
    case framekit::Scalar::Kind::str:
      return core::Value(s.as_string());
  }
  return core::Value();
}

bool is_text(const framekit::Column& c) {
  return c.ltype() == framekit::LType::str;
}

}  // namespace

LabelEncoder& LabelEncoder::fit(const framekit::Column& y) {
  framekit::Frame u = framekit::unique(framekit::Frame({y}, {"y"}));
  const framekit::Column& col = u.column(0);
  const size_t n = col.nrows();
  // unique sorts NA last: keep the labels before it.
  size_t keep = n;
  while (keep > 0 && col.is_na(keep - 1)) --keep;
  // The order left by unique is what the binary searches in positions rely on. Labels b, NA, a, b
  // are stored as a, b, giving codes 0 and 1.
  classes_ = col.slice(0, keep);
  return *this;
}

const framekit::Column& LabelEncoder::fitted() const {
  if (!classes_) throw AttributeError(std::string(kNotFitted));
  return *classes_;
}

std::vector<int64_t> LabelEncoder::positions(const framekit::Column& y) const {
  const framekit::Column& cls = fitted();
  std::vector<int64_t> pos(y.nrows(), -1);
  // Text and numbers never match, so a target of the other kind gets -1 throughout and transform
  // then reports its values as unseen.
  if (is_text(cls) != is_text(y)) return pos;
  if (is_text(cls)) {
    // The views point into the strings of classes_, which outlive this search.
    std::vector<std::string_view> keys(cls.nrows());
    for (size_t i = 0; i < cls.nrows(); ++i) keys[i] = cls.str(i);
    for (size_t i = 0; i < y.nrows(); ++i) {
      if (y.is_na(i)) continue;
      auto it = std::lower_bound(keys.begin(), keys.end(), y.str(i));
      if (it != keys.end() && *it == y.str(i)) pos[i] = it - keys.begin();
    }
    return pos;
  }
  std::vector<double> keys(cls.nrows());
  for (size_t i = 0; i < cls.nrows(); ++i) keys[i] = cls.get(i).as_double();
  for (size_t i = 0; i < y.nrows(); ++i) {
    if (y.is_na(i)) continue;
    const double v = y.get(i).as_double();
    // The search gives the first class not below v, so equality must still be tested. With classes
    // 1, 3, 7, the value 3 gets position 1, while 4 lands on 7 and stays -1.
    auto it = std::lower_bound(keys.begin(), keys.end(), v);
    if (it != keys.end() && *it == v) pos[i] = it - keys.begin();
  }
  return pos;
}

framekit::Column LabelEncoder::transform(const framekit::Column& y) const {
  const std::vector<int64_t> pos = positions(y);
  std::vector<core::Value> unseen;
  for (size_t i = 0; i < pos.size(); ++i) {
    if (pos[i] >= 0) continue;
    core::Value v = value_of(y.get(i));
    // Comparing printed forms lists each unseen value once, in order of first appearance, and lets
    // missing values be compared like the others.
    if (std::none_of(unseen.begin(), unseen.end(),
                     [&](const core::Value& u) { return py_repr(u) == py_repr(v); })) {
      unseen.push_back(std::move(v));
    }
  }
  if (!unseen.empty()) throw ValueError(pyformat(kUnseenLabels, py_repr(core::Value::list(unseen))));
  return framekit::Column::from_vector(pos);
}

framekit::Column LabelEncoder::fit_transform(const framekit::Column& y) {
  fit(y);
  return transform(y);
}

framekit::Column LabelEncoder::inverse_transform(const framekit::Column& y) const {
  const framekit::Column& cls = fitted();
  std::vector<int64_t> rows(y.nrows());
  for (size_t i = 0; i < y.nrows(); ++i) {
    const framekit::Scalar s = y.get(i);
    // A missing code becomes -1 so that the range check below rejects it together with negative
    // codes and codes past the last class.
    const int64_t code = s.is_na() ? -1 : s.as_int();
    if (code < 0 || code >= static_cast<int64_t>(cls.nrows())) {
      throw ValueError(pyformat(kUnseenLabels, py_repr(core::Value::list({value_of(s)}))));
    }
    rows[i] = code;
  }
  return cls.take(rows);
}

}  // namespace vennelcore::transformers
