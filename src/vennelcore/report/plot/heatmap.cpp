#include "vennelcore/report/plot/heatmap.h"

#include <cmath>
#include <cstdio>

#include "vennelcore/experiment/prep/correlation.h"
#include "vennelcore/report/plot/figure.h"

namespace vennelcore::report {
namespace {

Color diverging(double r) {
  if (std::isnan(r)) return colors::gray80;
  const double t = std::fmax(-1.0, std::fmin(1.0, r));
  const Color lo{0.230, 0.299, 0.754, 1}, mid{0.865, 0.865, 0.865, 1}, hi{0.706, 0.016, 0.150, 1};
  const Color& end = t < 0 ? lo : hi;
  const double f = std::fabs(t);
  return {mid.r + (end.r - mid.r) * f, mid.g + (end.g - mid.g) * f, mid.b + (end.b - mid.b) * f, 1};
}

}  // namespace

void plot_corr_heatmap(const std::vector<std::string>& names, const std::vector<double>& matrix,
                       const std::string& path, DisplayList* drawn) {
  const size_t n = names.size();
  Figure fig(7, 5, 100);
  Axes& ax = fig.axes();
  ax.spine_left = ax.spine_right = ax.spine_bottom = ax.spine_top = false;
  std::vector<double> pos;
  for (size_t i = 0; i < n; ++i) {
    pos.push_back(static_cast<double>(i) + 0.5);
    for (size_t j = 0; j < n; ++j) {
      const double r = matrix.at(i * n + j);
      // Row 0 at the top, as a table reads.
      const double y = static_cast<double>(n - 1 - i);
      ax.rect(static_cast<double>(j), y, static_cast<double>(j + 1), y + 1, diverging(r));
      if (n <= 20 && !std::isnan(r)) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.2f", r);
        ax.text(
            static_cast<double>(j) + 0.5, y + 0.5, buf,
            TextSpec{.coords = Coords::data, .halign = HAlign::center, .valign = VAlign::center, .size = 8});
      }
    }
  }
  std::vector<double> ypos;
  std::vector<std::string> ynames;
  for (size_t i = n; i-- > 0;) {
    ypos.push_back(static_cast<double>(n - 1 - i) + 0.5);
    ynames.push_back(names[i]);
  }
  ax.xaxis.limits = std::make_pair(0.0, static_cast<double>(n));
  ax.yaxis.limits = std::make_pair(0.0, static_cast<double>(n));
  ax.xaxis.ticks = pos;
  ax.xaxis.labels = names;
  ax.xaxis.label_rotation = 90;
  ax.yaxis.ticks = ypos;
  ax.yaxis.labels = ynames;
  ax.xaxis.tick_marks = ax.yaxis.tick_marks = false;
  fig.tight_layout();
  DisplayList list = fig.save_pdf(path);
  if (drawn) *drawn = std::move(list);
}

void install_corr_heatmap() {
  experiment::set_corr_heatmap_drawer(
      [](const std::vector<std::string>& names, const std::vector<double>& matrix, const std::string& path) {
        plot_corr_heatmap(names, matrix, path);
      });
}

}  // namespace vennelcore::report
