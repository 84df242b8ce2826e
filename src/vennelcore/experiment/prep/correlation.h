#pragma once
// The correlation report of a dataset's numeric columns: Spearman's rank
// correlation of every pair, the highly correlated pairs as sentences, the
// matrix in the log (DATA level) and as "<name>_corr.json" in `tmp_dir`.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// The coefficient matrix of the columns (row-major, n x n); NaN where a
// coefficient is undefined (a constant column, a missing value in the pair).
std::vector<double> spearman_matrix(const std::vector<std::vector<double>>& columns);

// `dump_corr`: the sentences of the pairs whose |coefficient| exceeds
// `high_correlation_value_to_report`; none with fewer than two numeric
// columns or no finite coefficient. With `produce_correlation_heatmap` on,
// the heatmap is drawn to "<name>_corrheatmap.pdf" in `tmp_dir` through the
// installed drawer; any failure there (no drawer included) is logged as
// not computed and the report goes on.
std::optional<std::vector<std::string>> dump_corr(const logging::LoggerArg& logger,
                                                  const std::string& tmp_dir, const framekit::Frame& data_dt,
                                                  const std::string& dataname);

// Draws the heatmap of the coefficient matrix (row-major, n x n) of the
// named columns to a PDF file at the path. The report layer, which draws the
// figures, installs it at start-up.
using CorrHeatmapDrawer = std::function<void(const std::vector<std::string>& names,
                                             const std::vector<double>& matrix, const std::string& path)>;
void set_corr_heatmap_drawer(CorrHeatmapDrawer drawer);

// The matrix as a bordered text table (header row of names, each row led by its name).
std::string corr_table(const std::vector<std::string>& names, const std::vector<double>& matrix);

}  // namespace vennelcore::experiment
