#pragma once
// The performance figures of the final model: one curve of two columns of a
// performance table on a 4 x 4 inch, 100 dpi figure (400 x 400 pixels), and
// the five report curves drawn through it.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/report/plot/display_list.h"

namespace vennelcore::report {

// A performance table, column by column, each column's values in its order.
using ColumnTable = std::vector<std::pair<std::string, std::vector<double>>>;

// A text centred at a point given in fractions of the plot area.
struct LabelPlacement {
  std::string label;
  double x = 0.5, y = 0.5;
};

// `plot_performance`: `y_axis` against `x_axis` in `line_type` ("-o" line
// with circles, "bo" circles only) in the report's blue, the columns' names
// as axis labels, `title` above; writes `path` and returns it. A missing
// column fails before anything is written. `drawn`, when given, receives the
// display list.
std::string plot_performance(const ColumnTable& df, const std::string& x_axis, const std::string& y_axis,
                             const std::string& title, const std::string& line_type, const std::string& path,
                             const std::optional<LabelPlacement>& label = std::nullopt,
                             DisplayList* drawn = nullptr);

std::string plot_roc_curve(const ColumnTable& df, const std::string& fpr_col, const std::string& tpr_col,
                           const std::string& holdout, const std::string& path,
                           const std::optional<std::string>& label, DisplayList* drawn = nullptr);
std::string plot_aucpr_curve(const ColumnTable& df, const std::string& recall_col,
                             const std::string& precision_col, const std::string& holdout,
                             const std::string& path, const std::optional<std::string>& label,
                             DisplayList* drawn = nullptr);
std::string plot_lift(const ColumnTable& df, const std::string& quantile_col, const std::string& lift_col,
                      const std::string& holdout, const std::string& path, DisplayList* drawn = nullptr);
std::string plot_gains(const ColumnTable& df, const std::string& quantile_col, const std::string& gains_col,
                       const std::string& holdout, const std::string& path, DisplayList* drawn = nullptr);
std::string plot_act_vs_pred(const ColumnTable& df, const std::string& actual_col,
                             const std::string& predicted_col, const std::string& holdout,
                             const std::string& path, DisplayList* drawn = nullptr);

}  // namespace vennelcore::report
