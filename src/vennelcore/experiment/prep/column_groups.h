#pragma once
// The column groups of an experiment (`col_dict`): the usable training
// columns by kind, in the order the search and the experiment report read
// them, with time-group columns left out unless the settings allow them and
// numeric columns kept out of the categorical groups when there are few
// enough of them to also serve as categories.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// Column names by detected kind.
struct DetectedColumns {
  std::vector<std::string> datetime_cols = {};
  std::vector<std::string> date_cols = {};
  std::vector<std::string> categorical_cols = {};
  std::vector<std::string> ohe_categorical_cols = {};
  std::vector<std::string> numeric_cols = {};
  std::vector<std::string> text_cols = {};
  std::optional<std::string> time_column = {};
  // The time-group columns; none when the experiment has none.
  std::optional<std::vector<std::string>> tgc = {};
};

struct ColumnGroups {
  // Ordered map: group name -> list of column names.
  Value col_dict;
  std::int64_t ncol_nonnum_effective = 0;
  std::int64_t ncol_num_effective = 0;
  bool num_as_cat_allowed = false;
};

// InvalidDataError when no group holds a column. Logs the groups at DATA
// level; `tmp_dir`, when given, receives "experiment_column_types.json".
ColumnGroups make_column_groups(const DetectedColumns& in, const logging::LoggerArg& logger,
                                const std::optional<std::string>& tmp_dir);

}  // namespace vennelcore::experiment
