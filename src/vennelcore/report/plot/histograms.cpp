#include "vennelcore/report/plot/histograms.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/labels.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

HistStats hist_of(const Value& stats) {
  HistStats h;
  records::RecordPtr r = records::as_record(stats);
  auto field = [&](const char* name) -> Value {
    if (r) return r->get(name);
    if (stats.is_dict()) return stats.as_dict().at(Value(name));
    return Value();
  };
  const Value ticks = field("hist_ticks");
  const Value counts = field("hist_counts");
  if (ticks.is_sequence()) h.hist_ticks = ticks.as_sequence();
  if (counts.is_sequence())
    for (const Value& v : counts.as_sequence())
      h.hist_counts.push_back(v.is_null() ? std::nan("") : v.as_double());
  return h;
}

std::string label_text(const Value& v) {
  if (v.is_string()) return v.as_string();
  return core::py_str(v);
}

bool is_numeric_type(const std::string& t) {
  return t == "int" || t == "real" || t.find("time") != std::string::npos;
}

}  // namespace

std::vector<ColumnStats> dataset_columns(const records::Record& dataset) {
  std::vector<ColumnStats> out;
  for (const Value& c : dataset.get("columns").as_sequence()) {
    const records::RecordPtr col = records::read_record(c, "DatasetColumn");
    ColumnStats s;
    s.name = col->get("name").as_string();
    s.data_type = col->get("data_type").as_string();
    const records::RecordPtr stats = records::read_record(col->get("stats"), "DatasetColumnStats");
    s.numeric = hist_of(stats->get("numeric"));
    s.non_numeric = hist_of(stats->get("non_numeric"));
    out.push_back(std::move(s));
  }
  return out;
}

ColumnHistInfo col_plot_hist_info(const std::vector<ColumnStats>& data, std::size_t col) {
  const ColumnStats& c = data.at(col);
  ColumnHistInfo info;
  info.col_name = c.name;
  info.data_type = c.data_type;
  std::vector<Value> labels_list;
  if (c.data_type == "str" || c.data_type == "bool") {
    const HistStats& h = c.data_type == "str" ? c.non_numeric : c.numeric;
    for (size_t i = 0; i < h.hist_ticks.size(); ++i) info.ticks.emplace_back(static_cast<std::int64_t>(i));
    labels_list = h.hist_ticks;
    info.bar_height = h.hist_counts;
  } else if (is_numeric_type(c.data_type)) {
    info.ticks = c.numeric.hist_ticks;
    for (const Value& v : c.numeric.hist_ticks) info.edges.push_back(v.as_double());
    if (info.ticks.size() != c.numeric.hist_counts.size() && !info.ticks.empty()) info.ticks.pop_back();
    labels_list = info.ticks;
    info.bar_height = c.numeric.hist_counts;
  } else {
    throw ValueError(std::string(msg::kNoColumnInfo) + c.name);
  }
  info.labels = label_limit(labels_list, c.data_type);
  return info;
}

namespace {

void draw_panel(Axes& ax, const ColumnHistInfo& info) {
  ax.spine_right = ax.spine_top = false;
  const size_t total = info.bar_height.size();
  const double wideness = total == 0 ? 1.0 : 1.0 / static_cast<double>(total);
  if (total <= 2) ax.yaxis.margin = 0.5;
  std::vector<double> ticks;
  for (const Value& v : info.ticks) ticks.push_back(v.as_double());
  std::vector<std::string> labels;
  for (const Value& v : info.labels) labels.push_back(label_text(v));
  const Color color = kTab10[0];
  if (info.data_type == "str" || info.data_type == "bool") {
    ax.barh(ticks, info.bar_height, wideness, BarSpec{.color = color});
    ax.xaxis.tick_marks = ax.yaxis.tick_marks = false;
    ax.yaxis.ticks = ticks;
    ax.yaxis.labels = labels;
    ax.xaxis.ticks = std::vector<double>{};
    double sum = 0;
    for (double h : info.bar_height) sum += h;
    for (size_t i = 0; i < total; ++i) {
      // A column whose counts add up to nothing shows 0 % rather than failing.
      const std::string pct = sum == 0 ? std::string("0%") : format_percent0(info.bar_height[i] / sum);
      ax.text(1.05 * info.bar_height[i], static_cast<double>(i), pct, TextSpec{});
    }
  } else {
    // With one more tick than counts the ticks are the bins' edges: each bar
    // sits on its bin's middle, 0.8 of the bin wide. Otherwise the ticks are
    // the bars' own values, spaced by their smallest gap.
    const bool edges = info.edges.size() == total + 1;
    std::vector<double> centres, widths;
    double gap = 1;
    for (size_t i = 1; i < ticks.size(); ++i) {
      const double d = ticks[i] - ticks[i - 1];
      if (d > 0 && (i == 1 || d < gap)) gap = d;
    }
    for (size_t i = 0; i < total && i < ticks.size(); ++i) {
      if (edges) {
        const double w = info.edges[i + 1] - info.edges[i];
        centres.push_back(info.edges[i] + w / 2);
        widths.push_back(0.8 * w);
      } else {
        centres.push_back(ticks[i]);
        widths.push_back(0.8 * gap);
      }
    }
    ax.bar(centres, info.bar_height, widths, BarSpec{.color = color});
    ax.xaxis.ticks = ticks;
    bool long_text = false;
    for (const Value& v : info.ticks) {
      const std::string t = v.is_int() ? core::py_int_repr(v.as_int()) : core::py_float_repr(v.as_double());
      if (t.size() > 2) long_text = true;
    }
    if (long_text) {
      ax.xaxis.labels = labels;
      ax.xaxis.label_rotation = 45;
    }
  }
  ax.title = info.col_name;
  ax.title_size = 20;
}

struct Layout {
  int rows, cols;
  double w, h;
};

}  // namespace

std::vector<std::pair<std::string, std::string>> feature_hist_plots(
    const std::vector<ColumnStats>& data, const std::vector<std::string>& sorted_features_list,
    const std::string& images_dir, std::int64_t num_features, bool is_target,
    std::vector<DisplayList>* drawn) {
  std::vector<std::string> names;
  for (const ColumnStats& c : data) names.push_back(c.name);
  std::vector<size_t> index;
  // The front `num_features` names; a negative count leaves that many off the
  // end, as slicing to it does.
  const auto listed = static_cast<std::int64_t>(sorted_features_list.size());
  const std::int64_t end = num_features < 0 ? listed + num_features : num_features;
  const auto take = static_cast<size_t>(std::clamp<std::int64_t>(end, 0, listed));
  for (size_t k = 0; k < take; ++k) {
    const std::string& name = sorted_features_list[k];
    auto it = std::find(names.begin(), names.end(), name);
    if (it == names.end()) {
      std::string alt = name;
      const size_t us = alt.rfind('_');
      if (us != std::string::npos) alt[us] = ':';
      it = std::find(names.begin(), names.end(), alt);
    }
    if (it == names.end()) throw ValueError(name + std::string(msg::kNoMatchingName));
    index.push_back(static_cast<size_t>(it - names.begin()));
  }
  static const Layout kLayouts[] = {{.rows = 1, .cols = 1, .w = 8, .h = 8},
                                    {.rows = 1, .cols = 2, .w = 16, .h = 8},
                                    {.rows = 2, .cols = 2, .w = 16, .h = 16},
                                    {.rows = 2, .cols = 2, .w = 16, .h = 16}};
  std::vector<std::pair<std::string, std::string>> out;
  int counter = 0;
  for (size_t start = 0; start < index.size(); start += 4) {
    const size_t n = std::min<size_t>(4, index.size() - start);
    const Layout& lay = kLayouts[n - 1];
    Figure fig(lay.w, lay.h, 300, lay.rows, lay.cols);
    for (size_t k = 0; k < n; ++k)
      draw_panel(fig.axes(static_cast<int>(k)), col_plot_hist_info(data, index[start + k]));
    if (n == 3) fig.hide_axes(3);
    ++counter;
    const std::string image_name =
        is_target ? std::string("target_col_hist.png") : "hist_plot_" + std::to_string(counter) + ".png";
    const std::string image_path = (std::filesystem::path(images_dir) / image_name).string();
    DisplayList list = fig.save_png(image_path, true);
    if (drawn) drawn->push_back(std::move(list));
    auto it = std::find_if(out.begin(), out.end(), [&](const auto& e) { return e.first == image_name; });
    if (it == out.end())
      out.emplace_back(image_name, image_path);
    else
      it->second = image_path;
  }
  return out;
}

}  // namespace vennelcore::report
