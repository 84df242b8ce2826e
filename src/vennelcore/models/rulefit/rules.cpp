/*
 * A split condition tests one column's value against a float32 threshold, and a rule holds for a
 * row when all its conditions do. Both produce a readable text, an equality and a hash that agree
 * with each other, so equal rules can be found in hash containers. Column indexes and operators
 * are checked before any row is read, so a bad condition throws even when the matrix has no rows.
 */
#include "vennelcore/models/rulefit/rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/rulefit/messages.h"

namespace vennelcore::models {

namespace {

// Folds `v` into the seed. The result depends on the order of the calls, which suits the fixed
// field order of a condition; `Rule::hash` adds instead.
void mix(std::size_t& seed, std::size_t v) {
  seed ^= v + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

// An empty name is treated like a missing one, so column 3 without a label prints as "3".
std::string label_of(const RuleCondition& c) {
  if (c.feature_name && !c.feature_name->empty()) return *c.feature_name;
  return std::to_string(c.feature_index);
}

}  // namespace

std::string float32_text(float v) {
  if (!std::isfinite(v)) return py_float_repr(static_cast<double>(v));
  char buf[64];
  // Without a precision argument `to_chars` gives the fewest digits that identify the float.
  // Widening 0.1f directly would print 0.10000000149011612; going through its digits prints 0.1.
  // The copy into a string supplies the terminating null that `strtod` needs.
  const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  // The double nearest the float's shortest digits prints as those digits.
  return py_float_repr(std::strtod(std::string(buf, res.ptr).c_str(), nullptr));
}

std::string RuleCondition::text() const {
  const std::string label = label_of(*this);
  const std::string t = float32_text(threshold);
  // The parentheses keep the "or" together when `Rule::text` joins conditions, as in "(age <= 0.5
  // or age is NaN) & height > 2.0".
  if (include_nans) return "(" + label + " " + op + " " + t + " or " + label + " is NaN)";
  return label + " " + op + " " + t;
}

bool RuleCondition::passes(float v) const {
  // A comparison with NaN on either side is false except "!="; a missing
  // value then passes too when the condition includes them. The operator is
  // checked for every value, NaN ones and NaN thresholds included.
  bool hit = false;
  if (op == "<=")
    hit = v <= threshold;
  else if (op == ">")
    hit = v > threshold;
  else if (op == "==")
    hit = v == threshold;
  else if (op == "!=")
    hit = v != threshold;
  else if (op == "<")
    hit = v < threshold;
  else if (op == ">=")
    hit = v >= threshold;
  else
    throw ValueError(pyformat(rulefit_messages::kUnknownOperator, Value(op)));
  return hit || (include_nans && std::isnan(v));
}

std::vector<bool> RuleCondition::transform(const FloatMatrixView& X) const {
  if (feature_index < 0 || static_cast<std::size_t>(feature_index) >= X.cols)
    throw IndexError(pyformat(rulefit_messages::kColumnOutOfRange, Value(feature_index),
                              Value(static_cast<std::int64_t>(X.cols))));
  std::vector<bool> out(X.rows);
  // An unknown operator fails even on an empty matrix.
  (void)passes(threshold);
  for (std::size_t r = 0; r < X.rows; ++r) out[r] = passes(X.at(r, static_cast<std::size_t>(feature_index)));
  return out;
}

std::size_t RuleCondition::hash() const {
  std::size_t h = std::hash<std::int64_t>{}(feature_index);
  // 0.0 and -0.0 hash alike although they compare unequal below. That costs a shared bucket at
  // most, since equality decides.
  mix(h, std::hash<float>{}(threshold));
  mix(h, std::hash<std::string>{}(op));
  mix(h, feature_name ? std::hash<std::string>{}(*feature_name) : 0x51ed);
  // `support` is left out because `operator==` ignores it: equal conditions must have equal
  // hashes.
  mix(h, include_nans ? 1 : 2);
  return h;
}

bool RuleCondition::operator==(const RuleCondition& o) const {
  // Thresholds compare as bits: NaN equals NaN, 0.0 and -0.0 differ, as
  // their texts do.
  return feature_index == o.feature_index && std::memcmp(&threshold, &o.threshold, sizeof threshold) == 0 &&
         op == o.op && feature_name == o.feature_name && include_nans == o.include_nans;
}

Rule::Rule(const std::vector<RuleCondition>& given, std::optional<double> value) : prediction_value(value) {
  // Must come before `front()`, which is undefined on an empty vector.
  if (given.empty()) throw ValueError(std::string(rulefit_messages::kRuleWithoutConditions));
  support = given.front().support;
  for (const RuleCondition& c : given) {
    // The minimum is taken before the duplicate test, so a repeated condition is dropped but its
    // support still counts: 0.9, 0.4 and 0.7 give 0.4.
    support = std::min(support, c.support);
    if (std::find(conditions.begin(), conditions.end(), c) == conditions.end()) conditions.push_back(c);
  }
}

std::string Rule::text() const {
  std::string out;
  for (std::size_t i = 0; i < conditions.size(); ++i) {
    if (i) out += " & ";
    out += conditions[i].text();
  }
  return out;
}

std::vector<std::int32_t> Rule::rows_where(const FloatMatrixView& X) const {
  // Checked up front because the row loop stops at the first failing condition and might never
  // reach a bad one further on. A default-built rule has no conditions and matches every row.
  for (const RuleCondition& c : conditions) {
    if (c.feature_index < 0 || static_cast<std::size_t>(c.feature_index) >= X.cols)
      throw IndexError(pyformat(rulefit_messages::kColumnOutOfRange, Value(c.feature_index),
                                Value(static_cast<std::int64_t>(X.cols))));
    (void)c.passes(c.threshold);
  }
  std::vector<std::int32_t> out;
  for (std::size_t r = 0; r < X.rows; ++r) {
    bool all = true;
    for (const RuleCondition& c : conditions)
      if (!c.passes(X.at(r, static_cast<std::size_t>(c.feature_index)))) {
        all = false;
        break;
      }
    if (all) out.push_back(static_cast<std::int32_t>(r));
  }
  return out;
}

std::size_t Rule::hash() const {
  std::size_t h = 0;
  // Addition gives the same total in any order, as equality requires, and unsigned overflow simply
  // wraps.
  for (const RuleCondition& c : conditions) h += c.hash();
  return h;
}

bool Rule::operator==(const Rule& o) const {
  if (conditions.size() != o.conditions.size()) return false;
  // Both hold each condition once, so containment one way is equality.
  return std::all_of(conditions.begin(), conditions.end(), [&](const RuleCondition& c) {
    return std::find(o.conditions.begin(), o.conditions.end(), c) != o.conditions.end();
  });
}

}  // namespace vennelcore::models
