#pragma once
// The two small JSON files through which the host shows a time-series
// interpretation's groups: "top_bottom_grouped_r2s.json" (the best and worst
// groups by the experiment's scorer) and "unique_groups.json" (every group).

#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/interpretation/timeseries/messages.h"

namespace vennelcore::interpretation {

// The group a single series forms, and the column that holds it.
inline constexpr std::string_view SINGLE_TIMESERIES_GROUP_NAME = tsmsg::kSingleGroupName;
inline constexpr std::string_view SINGLE_TIMESERIES_GROUP_COL_NAME = tsmsg::kSingleGroupColName;

// Writes the table's rows (all of them up to 10, else the first and last 5)
// in the records form with three decimals, "count" named "Count", a lone
// single-series row without its "index". ValueError when no group has a
// score; nothing is written then.
void top_bottom_group_scorer(const framekit::Frame& grouped_scorer, const std::string& tmp_dir,
                             const std::string& scorer);

// Writes the distinct key combinations of `time_groups_columns` (more than
// one name) in ascending order, rows with a missing key left out, in the
// table form. With one name or none, `score_df` gains the column
// "EntireTimeSeries" holding "Entire Time Series (one group)", which is then
// the one group.
void get_unique_groups(framekit::Frame& score_df, const std::vector<std::string>& time_groups_columns,
                       const std::string& tmp_dir);

// `df` with the single-series group column set on every row (added last,
// or replaced in its place).
void set_single_group_column(framekit::Frame& df);

}  // namespace vennelcore::interpretation
