#pragma once
// The gate between reading an interpretation's data and any work on them:
// the column roles the request names are checked against the rows, and the
// dropped-column list loses the weight and target names.
//
//   input_check({.logger = log, .weight_col = "w", .standalone = false, .target = "y",
//                .actual_col = std::nullopt, .use_raw_features = true}, df, ids_cols);
//
// A failed check raises InvalidDataError with a text that names no column;
// the checks run in a fixed order and the first failure ends them. A weight,
// prediction or actual column the rows lack fails the frame's own column
// lookup (its KeyError names the column). Names of
// the user's columns are logged at DATA only.

#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::interpretation {

struct InputCheckArgs {
  logging::LoggerArg logger;
  // None when the request names no weight column. An empty name weighs
  // nothing either, but is a name: a column or dropped name "" is its.
  std::optional<std::string> weight_col;
  // Without the experiment's fitted model the column `target` holds the
  // model's prediction scores (and `actual_col` the actual responses).
  bool standalone = false;
  std::string target;
  std::optional<std::string> actual_col;  // none (or empty) when not given
  // Interpreting the raw columns: refused when every predictor is a text
  // column of more levels than `lumex_max_numeric_enum_cardinality`.
  bool use_raw_features = true;
};

// `ids_cols` loses the first occurrence of the weight name and of the
// target name, even when a later check then fails.
void input_check(const InputCheckArgs& a, const framekit::Frame& df, std::vector<std::string>& ids_cols);

}  // namespace vennelcore::interpretation
