#pragma once
// The global K-LIME figure: for every row of the aggregated frame, the
// surrogate's prediction, the model's prediction and the actual value above
// the row's position (rows come sorted by the model's prediction).
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// `plot_klime_global`: reads the columns "predict_klime", "model_pred" and
// "pred_actual" of `klime_df`; `row_labels` are the rows' x positions (0, 1,
// ... when unset). `style` is "seaborn-dark" or "default".
void plot_klime_global(const framekit::Frame& klime_df, const std::string& path,
                       const std::string& style = "seaborn-dark", double markersize = 6,
                       std::pair<double, double> figsize = {20, 10},
                       const std::optional<std::vector<double>>& row_labels = std::nullopt,
                       DisplayList* drawn = nullptr);

}  // namespace vennelcore::report
