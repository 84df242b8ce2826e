#include "vennelcore/report/plot/run_figures.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/messages.h"

namespace vennelcore::report {
namespace {

LegendEntry patch(const std::string& label, Color c) {
  LegendEntry e;
  e.label = label;
  e.patch = true;
  e.patch_color = c;
  return e;
}

}  // namespace

void plot_validation_schema(double num_folds, std::int64_t fold_reps, const std::string& path,
                            DisplayList* drawn) {
  if (num_folds == 0) throw ZeroDivisionError(std::string(msg::kFoldsZero));
  const double t = (num_folds - 1) / num_folds;
  // The draws continue the process-wide generator: no seed is set.
  core::RandomState& rng = core::process_rng().numpy();
  struct Bar {
    double p, r;
    bool validation;
  };
  std::vector<Bar> bars;
  for (std::int64_t r = 0; r < fold_reps; ++r)
    for (int p = 0; p < 100; ++p)
      bars.push_back({static_cast<double>(p), static_cast<double>(r), rng.random_sample() > t});
  Figure fig(5, 5, 100);
  Axes& ax = fig.axes();
  ax.spine_right = ax.spine_top = false;
  for (const Bar& b : bars) {
    LineSpec s;
    s.color = b.validation ? colors::firebrick : colors::navy;
    s.width = 2;
    ax.plot({b.p, b.p}, {b.r + 1, b.r + 1.2}, s);
  }
  ax.xaxis.label = "records";
  ax.yaxis.label = "split";
  LegendSpec lg;
  lg.entries = {patch("training", colors::navy), patch("validation", colors::firebrick)};
  ax.legend(lg);
  std::vector<double> yt;
  for (std::int64_t r = 0; r < fold_reps; ++r) yt.push_back(static_cast<double>(r + 1));
  ax.yaxis.ticks = yt;
  DisplayList list = fig.save_png(path, true);
  if (drawn) *drawn = std::move(list);
}

void plot_iteration_scores(const std::vector<IterationScore>& iteration_data, const std::string& scorer,
                           const std::string& path, DisplayList* drawn) {
  std::vector<double> iterations, scores;
  for (const IterationScore& s : iteration_data) {
    iterations.push_back(s.iteration);
    scores.push_back(s.score_mean.value_or(std::nan("")));
  }
  Figure fig(5, 5, 100);
  Axes& ax = fig.axes();
  for (const IterationScore& s : iteration_data) {
    if (!s.score_mean || !s.score_sd)
      throw TypeError("unsupported operand type(s) for -: 'float' and 'NoneType'");
    ax.scatter({s.iteration}, {*s.score_mean},
               ScatterSpec{.marker = MarkerShape::circle, .color = colors::firebrick});
    LineSpec bar;
    bar.color = colors::firebrick;
    bar.alpha = 0.5;
    bar.width = 4;
    ax.plot({s.iteration, s.iteration}, {*s.score_mean - *s.score_sd, *s.score_mean + *s.score_sd}, bar);
  }
  LineSpec joined;
  joined.color = colors::firebrick;
  joined.alpha = 0.5;
  ax.plot(iterations, scores, joined);
  ax.xaxis.label = "Iteration";
  ax.yaxis.label = scorer;
  DisplayList list = fig.save_png(path, true);
  if (drawn) *drawn = std::move(list);
}

void plot_shift_distributions(const HistStats& train_hist, const HistStats& compare_hist,
                              const std::string& col, const std::string& shift_data, const std::string& path,
                              DisplayList* drawn) {
  Figure fig(5, 5, 100);
  Axes& ax = fig.axes();
  // Each histogram scaled by its own largest count; a largest count of zero
  // has nothing to scale by and fails the figure.
  auto heights_of = [](const HistStats& h) {
    std::vector<double> heights;
    if (h.hist_counts.empty()) return heights;
    const double top = *std::max_element(h.hist_counts.begin(), h.hist_counts.end());
    if (top == 0) throw ZeroDivisionError(std::string(msg::kZeroCounts));
    for (double v : h.hist_counts) heights.push_back(v / top);
    return heights;
  };
  const std::vector<double> train_heights = heights_of(train_hist);
  const std::vector<double> compare_heights = heights_of(compare_hist);
  auto draw = [&](const HistStats& h, const std::vector<double>& scaled, Color c) {
    std::vector<double> lefts, widths, heights;
    for (size_t i = 0; i < scaled.size() && i + 1 < h.hist_ticks.size(); ++i) {
      const double a = h.hist_ticks[i].as_double(), b = h.hist_ticks[i + 1].as_double();
      lefts.push_back(a);
      widths.push_back(b - a);
      heights.push_back(scaled[i]);
    }
    ax.bar(lefts, heights, widths,
           BarSpec{.color = c, .edge = colors::white, .alpha = 0.5, .align_edge = true});
  };
  draw(train_hist, train_heights, colors::blue);
  draw(compare_hist, compare_heights, colors::green);
  ax.xaxis.label = col;
  ax.yaxis.label = "Normalized Frequency";
  LegendSpec lg;
  lg.entries = {patch("training", colors::blue), patch(shift_data, colors::green)};
  ax.legend(lg);
  DisplayList list = fig.save_png(path, true);
  if (drawn) *drawn = std::move(list);
}

}  // namespace vennelcore::report
