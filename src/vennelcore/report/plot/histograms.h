#pragma once
// The histogram pages of the report: per column of the training dataset, a
// count plot (text and boolean columns) or a histogram (integer, real and
// time columns) from the statistics the dataset record carries, four panels
// to a page.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// One histogram of a column's statistics: tick values (numbers or texts) and counts.
struct HistStats {
  std::vector<Value> hist_ticks;
  std::vector<double> hist_counts;
};

// What the pages read of one dataset column.
struct ColumnStats {
  std::string name;
  std::string data_type;
  HistStats numeric;
  HistStats non_numeric;
};

// The columns of a `Dataset` record, in order.
std::vector<ColumnStats> dataset_columns(const records::Record& dataset);

// `col_plot_hist_info` of one column.
struct ColumnHistInfo {
  std::vector<Value> labels;
  std::vector<Value> ticks;
  std::vector<double> bar_height;
  std::string col_name;
  std::string data_type;
  // The numeric statistics' ticks as they stand, for the bins' edges.
  std::vector<double> edges;
};
ColumnHistInfo col_plot_hist_info(const std::vector<ColumnStats>& data, std::size_t col);

// `feature_hist_plots`: the pages of the first `num_features` names (each
// matched whole, else with its last "_" read as ":"), written into
// `images_dir` as "hist_plot_<n>.png" or "target_col_hist.png", trimmed to
// their content; returns file name to path in page order. `drawn`, when
// given, receives each page's display list.
std::vector<std::pair<std::string, std::string>> feature_hist_plots(
    const std::vector<ColumnStats>& data, const std::vector<std::string>& sorted_features_list,
    const std::string& images_dir, std::int64_t num_features, bool is_target = false,
    std::vector<DisplayList>* drawn = nullptr);

}  // namespace vennelcore::report
