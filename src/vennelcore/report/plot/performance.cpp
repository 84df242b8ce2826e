#include "vennelcore/report/plot/performance.h"

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/format_code.h"

namespace vennelcore::report {
namespace {

const std::vector<double>& column(const ColumnTable& df, const std::string& name) {
  for (const auto& [n, values] : df)
    if (n == name) return values;
  throw KeyError(core::py_repr_string(name));
}

}  // namespace

std::string plot_performance(const ColumnTable& df, const std::string& x_axis, const std::string& y_axis,
                             const std::string& title, const std::string& line_type, const std::string& path,
                             const std::optional<LabelPlacement>& label, DisplayList* drawn) {
  Figure fig(4, 4, 100);
  Axes& ax = fig.axes();
  const std::vector<double>& x = column(df, x_axis);
  const std::vector<double>& y = column(df, y_axis);
  LineSpec spec = parse_format(line_type);
  spec.color = kBlue;  // the explicit colour wins over a colour letter
  ax.plot(x, y, spec);
  ax.xaxis.label = x_axis;
  ax.yaxis.label = y_axis;
  ax.title = title;
  if (label)
    ax.text(label->x, label->y, label->label,
            TextSpec{.coords = Coords::axes, .halign = HAlign::center, .valign = VAlign::center});
  fig.tight_layout();
  DisplayList list = fig.save_png(path, false);
  if (drawn) *drawn = std::move(list);
  return path;
}

std::string plot_roc_curve(const ColumnTable& df, const std::string& fpr_col, const std::string& tpr_col,
                           const std::string& holdout, const std::string& path,
                           const std::optional<std::string>& label, DisplayList* drawn) {
  std::optional<LabelPlacement> place;
  if (label) place = LabelPlacement{*label, 0.65, 0.35};
  return plot_performance(df, fpr_col, tpr_col, holdout, "-o", path, place, drawn);
}

std::string plot_aucpr_curve(const ColumnTable& df, const std::string& recall_col,
                             const std::string& precision_col, const std::string& holdout,
                             const std::string& path, const std::optional<std::string>& label,
                             DisplayList* drawn) {
  std::optional<LabelPlacement> place;
  if (label) place = LabelPlacement{*label, 0.25, 0.15};
  return plot_performance(df, recall_col, precision_col, holdout, "-o", path, place, drawn);
}

std::string plot_lift(const ColumnTable& df, const std::string& quantile_col, const std::string& lift_col,
                      const std::string& holdout, const std::string& path, DisplayList* drawn) {
  return plot_performance(df, quantile_col, lift_col, holdout, "-o", path, std::nullopt, drawn);
}

std::string plot_gains(const ColumnTable& df, const std::string& quantile_col, const std::string& gains_col,
                       const std::string& holdout, const std::string& path, DisplayList* drawn) {
  return plot_performance(df, quantile_col, gains_col, holdout, "-o", path, std::nullopt, drawn);
}

std::string plot_act_vs_pred(const ColumnTable& df, const std::string& actual_col,
                             const std::string& predicted_col, const std::string& holdout,
                             const std::string& path, DisplayList* drawn) {
  return plot_performance(df, actual_col, predicted_col, holdout, "bo", path, std::nullopt, drawn);
}

}  // namespace vennelcore::report
