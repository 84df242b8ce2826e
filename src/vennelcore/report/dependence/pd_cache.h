#pragma once
// The stored form of one feature's partial-dependence frame, kept in the
// experiment folder ("pdp_vaz_<feature>.json") so that later reports of the
// experiment draw its figures without the model: a data frame's
// column-oriented JSON (the grid first, as "feature_<name>", then the
// statistics, the out-of-range flags and one ICE column per row, each
// column a map from the row position's text to the cell), plus the member
// "vennel_cache_key": what the frame was computed for (its ICE rows, the
// out-of-range setting, the sample size). A file made for other settings,
// for another feature, cut short or missing a column is no frame.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {

inline constexpr std::string_view kPdCacheKey = "vennel_cache_key";

// `frame`: its first column is the grid, named after the feature.
std::string pd_frame_json(const ReportTable& frame, const Value& key);

// The frame of `text` with the grid renamed back to `feature` and the rows
// in ascending grid order; none, with the reason in `why`, when the text is
// no such frame, was made for another key or feature, or lacks a column of
// `required`.
std::optional<ReportTable> read_pd_frame(std::string_view text, const std::string& feature, const Value& key,
                                         const std::vector<std::string>& required, std::string* why);

// The rows of `frame` in ascending order of its first column (missing
// values last, ties in their order).
ReportTable sort_by_grid(const ReportTable& frame);

}  // namespace vennelcore::report
