#pragma once
// The correlation heatmap of a dataset's numeric columns, drawn as a PDF of
// 7 x 5 inches for the experiment's temporary directory.
#include <string>
#include <vector>

#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// `matrix` is row-major, n x n, NaN where a coefficient is undefined: cells
// from blue (-1) through white to red (+1), grey when undefined, annotated
// with two decimals up to 20 columns.
void plot_corr_heatmap(const std::vector<std::string>& names, const std::vector<double>& matrix,
                       const std::string& path, DisplayList* drawn = nullptr);

// Makes the correlation report draw its heatmap here.
void install_corr_heatmap();

}  // namespace vennelcore::report
