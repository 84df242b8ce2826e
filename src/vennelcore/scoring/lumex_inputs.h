#pragma once
// The cells a K-LIME scorer of an interpretation package hands its pipeline,
// read as the interpretation read its rows: a missing-value marker of the
// package's schema, or a number equal to one ("inf", "1e309"), is a missing
// value; a text that reads as no number in a numeric column, and a number
// beyond float32's range in a column the interpreted model reads as float32,
// are refused as the experiment's scorer refuses them (check_numeric_inputs).
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/scoring/schema.h"

namespace vennelcore::scoring {

class LumexInputCheck {
 public:
  using Rows = std::vector<std::vector<std::optional<std::string>>>;

  // The schema file of the package and the pipeline's input columns, in
  // order; a column the schema lacks (the LIME-SUP tree path) is text.
  LumexInputCheck(const std::string& schema_path, const std::vector<std::string>& columns);

  // `rows` hold one text per column (none: missing). The same rows with
  // every marker none; ValueError naming the column, the value and the row
  // (from 0) for a value refused.
  Rows cells(const Rows& rows) const;

 private:
  std::vector<std::string> columns_;
  std::vector<SchemaColumn> numeric_;
  std::vector<std::string> markers_;
  std::vector<double> number_markers_;
};

}  // namespace vennelcore::scoring
