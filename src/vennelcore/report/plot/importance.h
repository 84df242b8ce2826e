#pragma once
// The feature importance chart: horizontal bars of the top features (or of
// all), largest at the top, names wrapped at 40 characters to at most two
// lines that tell the bars apart, 8 inches wide and 0.4 in per row plus 1 in high; with a second
// importance column (a LOCO row), a pale second bar under each main bar, a
// legend, and x tick labels shifted by the row's bias.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// The bars' labels: each feature's name wrapped whole at `kBarLabelWidth`
// code points (wrap_text). A row is 0.4 in high for each started group of
// three label lines of the longest label.
inline constexpr std::size_t kBarLabelWidth = 40;
std::vector<std::string> bar_labels(const std::vector<std::string>& names);

// The dpi at which a chart of `height_in` inches fits cairo's canvas: 300,
// or less for very tall charts.
double fitting_dpi(double height_in, double dpi = 300);

// `feature_importance_plot`: draws the chart of `df` to `path` with its
// "{suffix}" filled by "top_<N>" or "all", and returns that path. The
// importance columns of `df` are adjusted in place before drawing (every bar
// at least 1/265 of the longest, a zero made a short negative bar) and keep
// the adjusted values; its rows, their order and its other columns stay. A
// caller whose table is read again afterwards hands in a copy.
std::string feature_importance_plot(framekit::Frame& df, const std::string& importance_col,
                                    const std::string& feature_name_col, const std::string& x_label,
                                    std::optional<std::int64_t> num_features, const std::string& path,
                                    const std::optional<std::string>& feature_name_local = std::nullopt,
                                    std::optional<double> offset = std::nullopt,
                                    DisplayList* drawn = nullptr);

// The x tick labels of a chart with an offset: each label read as a number
// (U+2212 as "-"), the offset added, rounded to 7 places, written shortest.
std::string offset_tick_label(const std::string& label, double offset);

}  // namespace vennelcore::report
