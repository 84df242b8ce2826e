#include "vennelcore/report/plot/pdp.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/report/plot/canvas.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/pchip.h"

namespace vennelcore::report {
namespace {

enum class Range { in, out, neither };

// The share of the figure's width the category names of the x axis have.
constexpr double kCategoryRoom = 0.85;

Range range_of(const Value& flag) {
  if (flag.is_number() && flag.as_double() == 1) return Range::out;
  if (flag.is_number() && flag.as_double() == 0) return Range::in;
  return Range::neither;
}

template <class T>
std::vector<T> pick(const std::vector<T>& v, const std::vector<Range>& r, Range want) {
  std::vector<T> out;
  for (size_t i = 0; i < v.size() && i < r.size(); ++i)
    if (r[i] == want) out.push_back(v[i]);
  return out;
}

}  // namespace

std::string pdp_plot(const PdpInput& input, const std::string& path, std::optional<bool> is_numeric,
                     bool plot_out_of_range, DisplayList* drawn) {
  PdpInput in = input;
  std::vector<Range> ranges;
  const bool split = in.out_of_range.has_value();
  if (split) {
    for (const Value& f : *in.out_of_range) ranges.push_back(range_of(f));
    if (!plot_out_of_range) {
      in.x = pick(in.x, ranges, Range::in);
      if (in.pdp_mean) in.pdp_mean = pick(*in.pdp_mean, ranges, Range::in);
      if (in.pdp_stddev) in.pdp_stddev = pick(*in.pdp_stddev, ranges, Range::in);
      if (in.ice_y) in.ice_y = pick(*in.ice_y, ranges, Range::in);
      ranges.assign(in.x.size(), Range::in);
    }
  }
  Figure fig(8, 6, 300);
  Axes& ax = fig.axes();
  ax.spine_left = ax.spine_right = ax.spine_bottom = ax.spine_top = false;
  const bool numeric = is_numeric.value_or(
      std::all_of(in.x.begin(), in.x.end(),
                  [](const Value& v) { return (v.is_int() || v.is_double() || v.is_null()); }) &&
      !in.x.empty());
  // Positions of the grid values: numbers as they are, texts as categories
  // in the order they are first drawn.
  auto positions = [&](const std::vector<Value>& xs) {
    std::vector<double> p;
    for (const Value& v : xs) {
      if (v.is_string())
        p.push_back(ax.x_category(v.as_string()));
      else if (v.is_null())
        p.push_back(std::nan(""));
      else
        p.push_back(v.as_double());
    }
    return p;
  };
  auto points = [&](const std::vector<double>& ys, const LineSpec& in_spec, const LineSpec& out_spec) {
    if (split) {
      ax.plot(positions(pick(in.x, ranges, Range::in)), pick(ys, ranges, Range::in), in_spec);
      ax.plot(positions(pick(in.x, ranges, Range::out)), pick(ys, ranges, Range::out), out_spec);
    } else {
      ax.plot(positions(in.x), ys, in_spec);
    }
  };
  auto marker_spec = [](MarkerShape m, Color c, Color face, const char* label) {
    LineSpec s;
    s.line = false;
    s.marker = m;
    s.color = c;
    s.face = face;
    s.label = label;
    return s;
  };
  if (in.pdp_mean)
    points(*in.pdp_mean, marker_spec(MarkerShape::circle, kBlue, kBlue, "PDP"),
           marker_spec(MarkerShape::diamond, kBlue, kBlue, "Out of range PDP"));
  if (in.ice_y)
    points(*in.ice_y, marker_spec(MarkerShape::circle, colors::black, colors::white, "ICE"),
           marker_spec(MarkerShape::diamond, colors::black, colors::white, "Out of range ICE"));
  if (numeric) {
    std::vector<double> x = positions(in.x);
    if (in.ice_y || in.pdp_mean) {
      const auto [mn, mx] = std::minmax_element(x.begin(), x.end());
      const std::vector<double> x_new = x.empty() ? std::vector<double>{} : linspace(*mn, *mx, 300);
      if (in.ice_y) {
        LineSpec s;
        s.color = colors::black;
        s.zorder = 1;
        ax.plot(x_new, pchip_interpolate(x, *in.ice_y, x_new), s);
      }
      if (in.pdp_mean) {
        const std::vector<double> mean_smooth = pchip_interpolate(x, *in.pdp_mean, x_new);
        LineSpec s;
        s.color = kBlue;
        ax.plot(x_new, mean_smooth, s);
        if (in.pdp_stddev) {
          const std::vector<double> sd = pchip_interpolate(x, *in.pdp_stddev, x_new);
          std::vector<std::vector<double>> ys;
          for (double coeff : {-1.0, 1.0}) {
            std::vector<double> b(x_new.size());
            for (size_t i = 0; i < b.size(); ++i) b[i] = mean_smooth[i] + coeff * sd[i];
            ys.push_back(std::move(b));
          }
          LineSpec edge;
          edge.color = colors::black;
          edge.alpha = kPdpAlpha;
          for (const auto& b : ys) ax.plot(x_new, b, edge);
          ax.fill_between(x_new, ys[0], ys[1], colors::black, kPdpAlpha);
        }
      }
    }
  } else {
    if (in.pdp_mean) {
      std::vector<double> err = in.pdp_stddev ? *in.pdp_stddev : std::vector<double>{};
      ax.errorbar(positions(in.x), *in.pdp_mean, err, kBlue);
    }
    ax.xaxis.tick_marks = false;
    // Category names that would run into each other stand upright.
    const double size_px = fig.style().font_size * fig.dpi() / 72;
    double widest = 0;
    for (const std::string& c : ax.xaxis.categories) widest = std::max(widest, measure_text(c, size_px).width);
    if (widest * 1.2 * static_cast<double>(ax.xaxis.categories.size()) > kCategoryRoom * fig.width_px())
      ax.xaxis.label_rotation = 90;
  }
  if (in.ice_y && in.pdp_mean) ax.legend(LegendSpec{});
  ax.yaxis.tick_marks = false;
  ax.xaxis.label = in.x_name;
  ax.yaxis.grid = true;
  fig.tight_layout();
  DisplayList list = fig.save_png(path, false);
  if (drawn) *drawn = std::move(list);
  return path;
}

}  // namespace vennelcore::report
