#include "vennelcore/report/plot/axes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {

namespace {

void check_same_length(const std::vector<double>& x, const std::vector<double>& y) {
  if (x.size() != y.size())
    throw ValueError(core::pyformat(msg::kColumnLengths, static_cast<std::int64_t>(x.size()),
                                    static_cast<std::int64_t>(y.size())));
}

}  // namespace

void Axes::add(Artist a) {
  a.order = static_cast<int>(artists_.size());
  artists_.push_back(std::move(a));
}

void Axes::plot(const std::vector<double>& x, const std::vector<double>& y, const LineSpec& spec) {
  check_same_length(x, y);
  Artist a;
  a.kind = Artist::Kind::line;
  a.x = x;
  a.y = y;
  a.line = spec;
  a.zorder = spec.zorder;
  add(std::move(a));
}

void Axes::scatter(const std::vector<double>& x, const std::vector<double>& y, const ScatterSpec& spec) {
  check_same_length(x, y);
  Artist a;
  a.kind = Artist::Kind::scatter;
  a.x = x;
  a.y = y;
  a.scatter = spec;
  a.zorder = spec.zorder;
  add(std::move(a));
}

void Axes::bar(const std::vector<double>& x, const std::vector<double>& heights,
               const std::vector<double>& widths, const BarSpec& spec) {
  Artist a;
  a.kind = Artist::Kind::rects;
  const size_t n = std::min(x.size(), heights.size());
  for (size_t i = 0; i < n; ++i) {
    const double w = widths.size() == 1 ? widths[0] : widths.at(i);
    const double x0 = spec.align_edge ? x[i] : x[i] - w / 2;
    a.x.push_back(x0);
    a.y.push_back(std::min(0.0, heights[i]));
    a.y2.push_back(std::max(0.0, heights[i]));
    a.w.push_back(x0 + w);
  }
  a.bar = spec;
  a.zorder = spec.zorder;
  a.text = "v";
  add(std::move(a));
}

void Axes::barh(const std::vector<double>& y, const std::vector<double>& lengths, double height,
                const BarSpec& spec) {
  Artist a;
  a.kind = Artist::Kind::rects;
  const size_t n = std::min(y.size(), lengths.size());
  for (size_t i = 0; i < n; ++i) {
    if (std::isnan(lengths[i])) continue;  // a missing value draws no bar
    a.x.push_back(std::min(0.0, lengths[i]));
    a.y.push_back(y[i] - height / 2);
    a.w.push_back(std::max(0.0, lengths[i]));
    a.y2.push_back(y[i] + height / 2);
  }
  a.bar = spec;
  a.zorder = spec.zorder;
  a.text = "h";
  add(std::move(a));
}

void Axes::rect(double x0, double y0, double x1, double y1, Color color) {
  Artist a;
  a.kind = Artist::Kind::rects;
  a.x = {std::min(x0, x1)};
  a.w = {std::max(x0, x1)};
  a.y = {std::min(y0, y1)};
  a.y2 = {std::max(y0, y1)};
  a.bar.color = color;
  a.zorder = 1;
  a.text = "cell";
  add(std::move(a));
}

void Axes::fill_between(const std::vector<double>& x, const std::vector<double>& y1,
                        const std::vector<double>& y2, Color color, double alpha) {
  Artist a;
  a.kind = Artist::Kind::band;
  a.x = x;
  a.y = y1;
  a.y2 = y2;
  a.bar.color = color;
  a.bar.alpha = alpha;
  a.zorder = 1;
  add(std::move(a));
}

void Axes::errorbar(const std::vector<double>& x, const std::vector<double>& y,
                    const std::vector<double>& yerr, Color color) {
  Artist a;
  a.kind = Artist::Kind::errorbars;
  a.x = x;
  a.y = y;
  a.y2 = yerr;
  a.line.color = color;
  a.line.line = false;
  a.zorder = 2;
  add(std::move(a));
}

void Axes::text(double x, double y, const std::string& s, const TextSpec& spec) {
  Artist a;
  a.kind = Artist::Kind::text;
  a.x = {x};
  a.y = {y};
  a.text = s;
  a.text_spec = spec;
  a.zorder = spec.zorder;
  add(std::move(a));
}

void Axes::legend(const LegendSpec& spec) {
  legend_ = spec;
}

double Axes::x_category(const std::string& value) {
  auto it = std::find(xaxis.categories.begin(), xaxis.categories.end(), value);
  if (it == xaxis.categories.end()) {
    xaxis.categories.push_back(value);
    return static_cast<double>(xaxis.categories.size() - 1);
  }
  return static_cast<double>(it - xaxis.categories.begin());
}

void Axes::data_limits(bool x_axis, double& lo, double& hi, std::vector<double>& sticky) const {
  lo = std::numeric_limits<double>::infinity();
  hi = -lo;
  auto take = [&](double v) {
    if (!std::isfinite(v)) return;
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  };
  for (const Artist& a : artists_) {
    switch (a.kind) {
      case Artist::Kind::line:
      case Artist::Kind::scatter:
        for (size_t i = 0; i < a.x.size(); ++i) {
          if (!std::isfinite(a.x[i]) || !std::isfinite(a.y[i])) continue;
          take(x_axis ? a.x[i] : a.y[i]);
        }
        break;
      case Artist::Kind::rects:
        for (size_t i = 0; i < a.x.size(); ++i) {
          take(x_axis ? a.x[i] : a.y[i]);
          take(x_axis ? a.w[i] : a.y2[i]);
        }
        // Bars grow from zero: the view does not pass below their base.
        if ((a.text == "v") != x_axis) sticky.push_back(0.0);
        break;
      case Artist::Kind::band:
        for (size_t i = 0; i < a.x.size(); ++i) {
          if (x_axis) {
            take(a.x[i]);
          } else {
            take(a.y[i]);
            take(a.y2[i]);
          }
        }
        break;
      case Artist::Kind::errorbars:
        for (size_t i = 0; i < a.x.size(); ++i) {
          if (x_axis) {
            take(a.x[i]);
          } else {
            const double e = a.y2.empty() ? 0 : std::fabs(a.y2[i]);
            take(a.y[i] - e);
            take(a.y[i] + e);
          }
        }
        break;
      case Artist::Kind::text:
        break;
    }
  }
}

}  // namespace vennelcore::report
