#include "vennelcore/report/plot/klime.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

std::vector<double> numbers(const framekit::Frame& df, const std::string& name) {
  if (!df.has_column(name)) throw KeyError(core::py_repr_string(name));
  const framekit::Column& c = df.column(name);
  std::vector<double> v(c.nrows());
  for (size_t i = 0; i < c.nrows(); ++i) {
    const framekit::Scalar s = c.get(i);
    v[i] = s.is_na() ? std::nan("") : s.as_double();
  }
  return v;
}

}  // namespace

void plot_klime_global(const framekit::Frame& klime_df, const std::string& path, const std::string& style,
                       double markersize, std::pair<double, double> figsize,
                       const std::optional<std::vector<double>>& row_labels, DisplayList* drawn) {
  Style st;
  if (style == "seaborn-dark")
    st = seaborn_dark_style();
  else if (style == "default")
    st = default_style();
  else
    throw OSError(core::pyformat(msg::kUnknownStyle, style));
  Figure fig(figsize.first, figsize.second, 300, 1, 1, st);
  Axes& ax = fig.axes();
  std::vector<double> x;
  if (row_labels) {
    x = *row_labels;
  } else {
    for (size_t i = 0; i < klime_df.nrows(); ++i) x.push_back(static_cast<double>(i));
  }
  struct Series {
    const char* column;
    MarkerShape marker;
    Color color;
    const char* label;
  };
  static const Series kSeries[] = {
      {.column = "predict_klime",
       .marker = MarkerShape::circle,
       .color = colors::black,
       .label = "KLIME Predictions"},
      {.column = "model_pred",
       .marker = MarkerShape::cross,
       .color = colors::white,
       .label = "Model Predictions"},
      {.column = "pred_actual",
       .marker = MarkerShape::star,
       .color = colors::yellow,
       .label = "Actual predictions"},
  };
  std::vector<double> actual;
  for (const Series& s : kSeries) {
    std::vector<double> y = numbers(klime_df, s.column);
    if (std::string(s.column) == "pred_actual") actual = y;
    ax.scatter(x, y, ScatterSpec{.marker = s.marker, .area = markersize, .color = s.color, .label = s.label});
  }
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (double v : actual)
    if (!std::isnan(v)) {
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  ax.yaxis.limits = std::make_pair(lo - 0.1, hi + 0.1);
  double xmax = -std::numeric_limits<double>::infinity();
  for (double v : x) xmax = std::max(xmax, v);
  ax.xaxis.limits = std::make_pair(0.0, xmax + 1);
  ax.yaxis.label = "Target Values";
  ax.yaxis.label_size = 15;
  ax.xaxis.label = "Sorted Index of VAZ Model Predictions";
  ax.xaxis.label_size = 15;
  ax.title = "KLIME: Global";
  ax.title_size = 20;
  ax.xaxis.grid = ax.yaxis.grid = true;
  ax.xaxis.grid_color = ax.yaxis.grid_color = colors::white;
  LegendSpec lg;
  lg.loc = LegendLoc::center_left;
  lg.font_size = 1.728 * st.font_size;  // "xx-large"
  lg.marker_scale = 4;
  ax.legend(lg);
  DisplayList list = fig.save_png(path, true);
  if (drawn) *drawn = std::move(list);
}

}  // namespace vennelcore::report
