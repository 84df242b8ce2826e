#include "vennelcore/report/plot/importance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numeric>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/plot/canvas.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/labels.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

const framekit::Column& column_of(const framekit::Frame& df, const std::string& name) {
  if (!df.has_column(name)) throw KeyError(core::py_repr_string(name));
  return df.column(name);
}

std::vector<double> numbers(const framekit::Column& c) {
  std::vector<double> v(c.nrows());
  for (size_t i = 0; i < c.nrows(); ++i) {
    const framekit::Scalar s = c.get(i);
    v[i] = s.is_na() ? std::nan("") : s.as_double();
  }
  return v;
}

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

}  // namespace

std::vector<std::string> bar_labels(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& n : names) out.push_back(wrap_text(n, static_cast<double>(kBarLabelWidth)));
  return out;
}

double fitting_dpi(double height_in, double dpi) {
  if (height_in * dpi <= kMaxCanvas) return dpi;
  return std::floor(kMaxCanvas / height_in);
}

std::string offset_tick_label(const std::string& label, double offset) {
  const std::string plain = replace_all(label, "\u2212", "-");
  const double v = std::strtod(plain.c_str(), nullptr) + offset;
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.7f", v);
  return core::py_float_repr(std::strtod(buf, nullptr));
}

std::string feature_importance_plot(framekit::Frame& df, const std::string& importance_col,
                                    const std::string& feature_name_col, const std::string& x_label,
                                    std::optional<std::int64_t> num_features, const std::string& path,
                                    const std::optional<std::string>& feature_name_local,
                                    std::optional<double> offset, DisplayList* drawn) {
  const bool local = feature_name_local && !feature_name_local->empty();
  std::vector<std::vector<double>> cols;
  std::vector<std::string> col_names;
  if (!importance_col.empty()) col_names.push_back(importance_col);
  if (local) col_names.push_back(*feature_name_local);
  for (const std::string& c : col_names) cols.push_back(numbers(column_of(df, c)));
  const framekit::Column& name_col = column_of(df, feature_name_col);
  if (df.nrows() == 0) throw ValueError(std::string(msg::kEmptyImportance));
  // The longest bar over every importance column; missing when a cell is.
  double max_val = 0;
  for (const auto& c : cols)
    for (double v : c)
      max_val = std::isnan(v) || std::isnan(max_val) ? std::nan("") : std::max(max_val, std::fabs(v));
  for (auto& c : cols)
    for (double& v : c) {
      if (std::isnan(v)) continue;
      const double sign = v > 0 ? 1.0 : -1.0;  // a zero is drawn as a short negative bar
      const double floor_len = max_val / 265;
      v = sign * (std::fabs(v) < floor_len ? floor_len : std::fabs(v));
    }
  // The caller's table keeps the adjusted values (missing cells stay missing).
  for (size_t k = 0; k < cols.size(); ++k) df.set_column(col_names[k], framekit::Column::from_vector(cols[k]));
  // Rows by the main column, descending, missing last.
  std::vector<size_t> order(df.nrows());
  std::iota(order.begin(), order.end(), 0);
  const std::vector<double>& key = cols[0];
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (std::isnan(key[a])) return false;
    if (std::isnan(key[b])) return true;
    return key[a] > key[b];
  });
  std::int64_t n = static_cast<std::int64_t>(order.size());
  std::string suffix = "all";
  if (num_features && n > *num_features && *num_features > 0) {
    n = *num_features;
    suffix = "top_" + std::to_string(n);
  }
  const std::string out_path = replace_all(path, "{suffix}", suffix);
  const double unit_size = 0.4, offset_size = 1, coeff = local ? 2 : 1;
  std::vector<double> y, main_len, local_len, y_local;
  std::vector<std::string> names;
  for (std::int64_t i = 0; i < n; ++i) {
    const size_t r = order[static_cast<size_t>(i)];
    y.push_back(static_cast<double>(n - i) * coeff);
    y_local.push_back(static_cast<double>(n - i) * coeff - unit_size * coeff);
    main_len.push_back(cols[0][r]);
    if (local) local_len.push_back(cols[1][r]);
    const framekit::Scalar s = name_col.get(r);
    // A missing name has no words to wrap.
    if (s.is_na()) throw AttributeError(std::string(msg::kMissingName));
    names.push_back(s.as_string());
  }
  names = bar_labels(names);
  std::size_t max_row_num = 1;
  for (const std::string& l : names)
    max_row_num = std::max<std::size_t>(max_row_num,
                                        1 + static_cast<std::size_t>(std::count(l.begin(), l.end(), '\n')));
  const double row_groups = std::ceil(static_cast<double>(max_row_num) / 3.0);
  const double fig_y_size = unit_size * static_cast<double>(n) * row_groups + offset_size;
  Figure fig(8, fig_y_size, fitting_dpi(fig_y_size));
  Axes& ax = fig.axes();
  ax.spine_left = ax.spine_right = ax.spine_bottom = ax.spine_top = false;
  ax.barh(y, main_len, 0.8, BarSpec{.color = kBlue, .alpha = 1, .zorder = 3, .label = importance_col});
  if (local) {
    ax.barh(y_local, local_len, 0.8,
            BarSpec{.color = kBlue, .alpha = 0.2, .zorder = 3, .label = *feature_name_local});
    ax.legend(LegendSpec{});
  }
  ax.yaxis.ticks = y;
  ax.yaxis.labels = names;
  ax.xaxis.label = x_label;
  ax.xaxis.grid = true;
  ax.yaxis.margin = 0.005;
  ax.xaxis.tick_marks = false;
  ax.yaxis.tick_marks = false;
  fig.tight_layout();
  if (offset && *offset != 0) {
    const AxisView xv = fig.axis_view(0, true);
    std::vector<std::string> labels;
    for (const std::string& l : xv.labels) labels.push_back(offset_tick_label(l, *offset));
    ax.xaxis.ticks = xv.ticks;
    ax.xaxis.labels = labels;
    ax.xaxis.limits = std::make_pair(xv.lo, xv.hi);
  }
  DisplayList list = fig.save_png(out_path, false);
  if (drawn) *drawn = std::move(list);
  return out_path;
}

}  // namespace vennelcore::report
