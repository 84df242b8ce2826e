#pragma once
// Rules of the RuleFit model: a `RuleCondition` is one split test of a tree
// (a column, an operator, a threshold, and whether a missing value passes
// too); a `Rule` is the conjunction of the conditions on one root-to-leaf
// path.
//
// Identity is by fields: two conditions are equal when every field but
// `support` is equal, and two rules when they hold the same set of
// conditions, in any order. The hashes serve only to find buckets, so two
// different rules never merge because their hashes meet.
//
// Thresholds are float32 and every comparison is made in float32, as the
// booster that grew the trees routes its rows; a threshold prints as the
// shortest text that reads back as the same float32 ("0.1").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

namespace vennelcore::models {

// A dense row-major float32 matrix, NaN for a missing value.
struct FloatMatrixView {
  const float* data = nullptr;
  std::size_t rows = 0;
  std::size_t cols = 0;
  float at(std::size_t r, std::size_t c) const { return data[r * cols + c]; }
};

// The shortest text that reads back as `v` in float32, in Python's float form.
std::string float32_text(float v);

struct RuleCondition {
  std::int64_t feature_index = 0;
  float threshold = 0;
  // "<=", ">", "==", "!=", or the booster's "<" and ">=".
  std::string op;
  double support = 0;
  // The feature's label; none shows the column index.
  std::optional<std::string> feature_name;
  bool include_nans = true;

  std::string text() const;
  // For every row of X, whether it passes. An unknown operator is a
  // ValueError, a column outside X an IndexError.
  std::vector<bool> transform(const FloatMatrixView& X) const;
  // Whether one value passes.
  bool passes(float v) const;
  std::size_t hash() const;
  bool operator==(const RuleCondition& o) const;

  template <class Archive>
  void serialize(Archive& ar) {
    ar(feature_index, threshold, op, support, feature_name, include_nans);
  }
};

struct Rule {
  Rule() = default;
  // `conditions` must not be empty (ValueError); repeated conditions keep
  // their first place.
  Rule(const std::vector<RuleCondition>& conditions, std::optional<double> prediction_value);

  std::vector<RuleCondition> conditions;
  double support = 0;
  // The value of the leaf the rule leads to, where the tree kind gives one
  // (none for booster dumps). Kept with the rule; nothing reads it, and it
  // takes no part in the rule's identity.
  std::optional<double> prediction_value;
  // Always none; kept with the rule like `prediction_value`.
  std::optional<double> rule_direction;

  // The conditions' texts joined by " & ", in their order.
  std::string text() const;
  // The rows of X where every condition holds, ascending.
  std::vector<std::int32_t> rows_where(const FloatMatrixView& X) const;
  // Order-free: the sum of the conditions' hashes.
  std::size_t hash() const;
  bool operator==(const Rule& o) const;

  // The conditions and support; the record that stores a rule keeps the
  // two values beside it (see RuleFitRecord).
  template <class Archive>
  void serialize(Archive& ar) {
    ar(conditions, support);
  }
};

struct RuleHash {
  std::size_t operator()(const Rule& r) const { return r.hash(); }
};

}  // namespace vennelcore::models
