// The report's figure catalogue at its real sizes, timed: ROC at 400 x 400,
// importance bars of 20 and 1,000 rows, a 4-panel histogram page, a PDP with
// 10 ICE curves, a depth-5 tree and the K-LIME global plot of 50,000 points.
// Prints one line per figure, "<name> <seconds>" (best of REPS runs), for
// report_plots.sh to set beside matplotlib's.
//
//   report_plots_bench OUTDIR [REPS]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/report/plot/figure.h"
#include "vennelcore/report/plot/histograms.h"
#include "vennelcore/report/plot/importance.h"
#include "vennelcore/report/plot/klime.h"
#include "vennelcore/report/plot/pchip.h"
#include "vennelcore/report/plot/performance.h"
#include "vennelcore/report/plot/tree.h"

using namespace vennelcore;
using namespace vennelcore::report;
using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

namespace {

// Builds synthetic inputs for each kind of report figure, then times the drawing of each one and
// keeps its fastest run. The inputs are made once, ahead of the timing loop, and the drawing
// callbacks refer to them; the PDP figure is the exception, as it computes its curves inside the
// timed call. Each callback writes its picture under OUTDIR, so the times include encoding and
// saving.
Frame importance(int n) {
  std::vector<Scalar> names, values;
  for (int i = 0; i < n; ++i) {
    names.emplace_back("feature number " + std::to_string(i));
    values.emplace_back(1.0 / (i + 1));
  }
  return Frame(
      {{"Description", Column::from_scalars(names)}, {"Relative Importance", Column::from_scalars(values)}});
}

// Builds a full binary tree recursively, numbering nodes in preorder through the shared counter.
// Depth 5 gives 31 nodes, 16 of them leaves. Depth 0 returns a null Value, so a leaf still has a
// two-entry children list, both null.
Value tree(int depth, int& next) {
  if (depth == 0) return Value();
  ValueMap m;
  const int id = next++;
  // Leaves carry a number under "name" and inner nodes a label under "value": the root is "x0",
  // and the first leaf of a depth-5 tree has id 4 and so 0.4.
  if (depth == 1)
    m.set(Value("name"), Value(static_cast<double>(id) / 10));
  else
    m.set(Value("value"), Value("x" + std::to_string(id)));
  m.set(Value("edgeweight"), Value(0.5));
  m.set(Value("edgein"), Value("< " + std::to_string(id)));
  // A braced list is evaluated left to right, so the left subtree takes its ids before the right
  // one; the numbering depends on this.
  Value::List children = {tree(depth - 1, next), tree(depth - 1, next)};
  m.set(Value("children"), Value(children));
  return Value(m);
}

void pdp_with_ice(const std::string& path) {
  // Ten ICE curves, the PDP and its band over 20 grid values, as the
  // interpretation's PDP figures draw them.
  std::vector<double> x;
  for (int i = 0; i < 20; ++i) x.push_back(i);
  // The 20 grid values are smoothed to 300 points for drawing. The band's arrays and loop below
  // use the same 300, so the numbers must change together.
  const std::vector<double> x_new = linspace(0, 19, 300);
  Figure fig(8, 6, 300);
  Axes& ax = fig.axes();
  ax.spine_left = ax.spine_right = ax.spine_bottom = ax.spine_top = false;
  std::vector<double> mean(20, 0), sd(20, 0.1);
  for (int k = 0; k < 10; ++k) {
    std::vector<double> y;
    for (int i = 0; i < 20; ++i) y.push_back(std::sin(i * 0.3 + k) + k * 0.1);
    // Adding a tenth of each of the ten curves leaves their mean once the outer loop ends, so the
    // mean can only be plotted after it. The divisor has to follow the number of curves.
    for (int i = 0; i < 20; ++i) mean[static_cast<size_t>(i)] += y[static_cast<size_t>(i)] / 10;
    LineSpec pts;
    pts.line = false;
    pts.marker = MarkerShape::circle;
    pts.color = colors::black;
    pts.face = colors::white;
    ax.plot(x, y, pts);
    LineSpec curve;
    curve.color = colors::black;
    curve.zorder = 1;
    ax.plot(x_new, pchip_interpolate(x, y, x_new), curve);
  }
  LineSpec pts;
  pts.line = false;
  pts.marker = MarkerShape::circle;
  ax.plot(x, mean, pts);
  // Mean and deviation are interpolated separately and combined point by point into the band. The
  // deviation is 0.1 throughout, so the band is 0.2 wide everywhere.
  const std::vector<double> ms = pchip_interpolate(x, mean, x_new), ss = pchip_interpolate(x, sd, x_new);
  LineSpec m;
  ax.plot(x_new, ms, m);
  std::vector<double> lo(300), hi(300);
  for (size_t i = 0; i < 300; ++i) {
    lo[i] = ms[i] - ss[i];
    hi[i] = ms[i] + ss[i];
  }
  ax.fill_between(x_new, lo, hi, colors::black, 0.1);
  ax.yaxis.grid = true;
  ax.xaxis.label = "feature";
  // The layout is fitted once the curves and the axis label are in place, and before saving, so
  // that it can make room for them.
  fig.tight_layout();
  fig.save_png(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: report_plots_bench OUTDIR [REPS]\n");
    return 2;
  }
  const std::string out = argv[1];
  const int reps = argc > 2 ? std::atoi(argv[2]) : 3;
  ColumnTable roc = {{"False Positive Rate", {}}, {"True Positive Rate", {}}};
  // Gives 201 points on the curve y = sqrt(x), which rises from (0, 0) to (1, 1) above the
  // diagonal; i = 50 gives (0.25, 0.5).
  for (int i = 0; i <= 200; ++i) {
    roc[0].second.push_back(i / 200.0);
    roc[1].second.push_back(std::sqrt(i / 200.0));
  }
  Frame imp20 = importance(20), imp1000 = importance(1000);
  std::vector<ColumnStats> cols;
  for (int c = 0; c < 4; ++c) {
    ColumnStats s;
    s.name = "col" + std::to_string(c);
    s.data_type = c == 3 ? "str" : "real";
    HistStats h;
    // Ticks are bin edges, so there is one more of them than counts: 21 edges from 0 to 250 around
    // 20 bins.
    for (int i = 0; i <= 20; ++i) h.hist_ticks.emplace_back(i * 12.5);
    for (int i = 0; i < 20; ++i) h.hist_counts.push_back(100 + 50 * std::sin(i));
    // The fourth column is categorical: each tick is a category with its own count, four of each,
    // and the numeric histogram is left out.
    if (c == 3) {
      s.non_numeric.hist_ticks = {Value("alpha"), Value("beta"), Value("gamma"), Value("delta")};
      s.non_numeric.hist_counts = {10, 20, 30, 40};
    } else {
      s.numeric = h;
    }
    cols.push_back(s);
  }
  int next = 0;
  const Value t = tree(5, next);
  std::vector<Scalar> k, mp, act;
  for (int i = 0; i < 50000; ++i) {
    const double p = i / 50000.0;
    mp.emplace_back(p);
    k.emplace_back(p + 0.05 * std::sin(i));
    // The noise is at most 0.3, so rounding gives 0 or 1. Below p = 0.2 the result is 0 and above
    // 0.8 it is 1; in between, either can occur, as for a model that is unsure there.
    act.emplace_back(std::round(p + 0.3 * std::sin(i * 7.0)));
  }
  const Frame klime({{"predict_klime", Column::from_scalars(k)},
                     {"model_pred", Column::from_scalars(mp)},
                     {"pred_actual", Column::from_scalars(act)}});
  // The callbacks capture by reference, so the tables above must stay alive and unchanged until
  // the loop below has finished.
  const std::vector<std::pair<std::string, std::function<void()>>> figures = {
      {"roc",
       [&] {
         plot_roc_curve(roc, "False Positive Rate", "True Positive Rate", "Validation", out + "/roc.png",
                        std::string("AUC: 0.9"));
       }},
      {"importance_20",
       [&] {
         feature_importance_plot(imp20, "Relative Importance", "Description", "Relative Feature Importance",
                                 20, out + "/imp20_{suffix}.png");
       }},
      {"importance_1000",
       [&] {
         // Passing nullopt instead of a row limit is what sets this case apart from the 20-row
         // one.
         feature_importance_plot(imp1000, "Relative Importance", "Description", "Relative Feature Importance",
                                 std::nullopt, out + "/imp1000_{suffix}.png");
       }},
      {"histograms_4",
       [&] {
         feature_hist_plots(cols, {"col0", "col1", "col2", "col3"}, out, 4);
       }},
      {"pdp_ice_10", [&] { pdp_with_ice(out + "/pdp.png"); }},
      {"tree_depth5", [&] { plot_tree(t, out + "/tree.png"); }},
      {"klime_50000", [&] { plot_klime_global(klime, out + "/klime.png"); }},
  };
  for (const auto& [name, draw] : figures) {
    double best = 1e300;
    // Repeated runs write to the same paths, and the minimum drops runs slowed by first use or
    // other load.
    for (int r = 0; r < reps; ++r) {
      const auto t0 = std::chrono::steady_clock::now();
      draw();
      best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::printf("%s %.4f\n", name.c_str(), best);
    // Flushing after each figure lets a script reading through a pipe see the line at once, and
    // keeps finished results if a later figure fails.
    std::fflush(stdout);
  }
  return 0;
}
