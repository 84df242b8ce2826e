// The performance curves and the importance chart.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framekit/frame/frame.h"
#include "plot_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/report/plot/canvas.h"
#include "vennelcore/report/plot/importance.h"
#include "vennelcore/report/plot/labels.h"
#include "vennelcore/report/plot/performance.h"

namespace vennelcore::report {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;
using testing::png_size;

// Draws the performance curves and the importance chart into a scratch directory and checks each
// result from two sides. The PNG gives the pixel size, and the display list handed back through
// the last argument gives the shapes, looked up by role, with their texts and pixel positions.
// Some lists are also compared with golden dumps. The importance tests follow a frame through
// value adjustment, sorting, label wrapping and the choice of resolution, and depend on the chart
// writing its adjusted values back into the caller's frame.
class Performance : public testing::PlotDir {};

// One table serves both the ROC and the precision-recall plots, since columns are picked by name.
// It has no "quantile" or "gain" column, which the failure test relies on.
const ColumnTable kRoc = {{"False Positive Rate", {0, 0.1, 0.4, 1}},
                          {"True Positive Rate", {0, 0.5, 0.8, 1}},
                          {"Recall", {1, 0.8, 0.5, 0}},
                          {"Precision", {0.5, 0.6, 0.9, 1}}};

// Bounds the first axes frame in pixels, so that positions inside it can be checked as fractions
// of its width and height.
Box axes_box(const DisplayList& l) {
  const Primitive* a = l.with_role("axes").at(0);
  Box b = Box::none();
  for (const Point& p : a->points) b.add(p);
  return b;
}

TEST_F(Performance, RocDrawsCurveLabelsAndScoreText) {
  DisplayList l;
  EXPECT_EQ(plot_roc_curve(kRoc, "False Positive Rate", "True Positive Rate", "Validation",
                           path("roc_validation.png"), std::string("AUC: 0.91"), &l),
            path("roc_validation.png"));
  EXPECT_EQ(png_size(path("roc_validation.png")), std::make_pair(400, 400));
  ASSERT_EQ(l.with_role("line").size(), 1u);
  EXPECT_EQ(l.with_role("line")[0]->stroke, kBlue);
  // One marker for each of the four rows, on top of the single joining line.
  EXPECT_EQ(l.with_role("marker").size(), 4u);
  EXPECT_EQ(l.with_role("xlabel").at(0)->text, "False Positive Rate");
  EXPECT_EQ(l.with_role("ylabel").at(0)->text, "True Positive Rate");
  EXPECT_EQ(l.with_role("title").at(0)->text, "Validation");
  const Primitive* t = l.with_role("text").at(0);
  EXPECT_EQ(t->text, "AUC: 0.91");
  const Box b = axes_box(l);
  // The score sits at 0.65 of the width and 0.35 of the height. The height fraction counts from
  // the bottom while pixel y grows downwards, hence the subtraction from y1.
  EXPECT_NEAR(t->points[0].x, b.x0 + 0.65 * b.width(), 1e-9);
  EXPECT_NEAR(t->points[0].y, b.y1 - 0.35 * b.height(), 1e-9);
  EXPECT_EQ(t->halign, HAlign::center);
  EXPECT_EQ(t->valign, VAlign::center);
  testing::expect_golden("roc.txt", l.dump());
}

TEST_F(Performance, LabelPlacementAndLineFormats) {
  DisplayList l;
  plot_aucpr_curve(kRoc, "Recall", "Precision", "Test", path("pr.png"), std::string(""), &l);
  // An empty text still gets its place.
  ASSERT_EQ(l.with_role("text").size(), 1u);
  const Box b = axes_box(l);
  // The precision-recall plot puts its score at 0.25 of the width, not at the ROC plot's 0.65.
  EXPECT_NEAR(l.with_role("text")[0]->points[0].x, b.x0 + 0.25 * b.width(), 1e-9);
  // Leaving the score out differs from passing an empty one: no text is drawn at all. The check
  // also shows that a reused list is refilled by each call, as the previous plot's text is gone.
  plot_roc_curve(kRoc, "False Positive Rate", "True Positive Rate", "Test", path("roc.png"), std::nullopt,
                 &l);
  EXPECT_TRUE(l.with_role("text").empty());
  // "bo": circles in the report's blue, no joining line; the first column on x.
  const ColumnTable avp = {{"predicted", {3, 1, 2}}, {"actual", {2.5, 1.5, 2}}};
  plot_act_vs_pred(avp, "predicted", "actual", "Test", path("avp.png"), &l);
  EXPECT_TRUE(l.with_role("line").empty());
  ASSERT_EQ(l.with_role("marker").size(), 3u);
  EXPECT_EQ(l.with_role("marker")[0]->fill, kBlue);
  EXPECT_EQ(l.with_role("xlabel").at(0)->text, "predicted");
  // Stored order, not sorted: the line turns back.
  const ColumnTable zig = {{"quantile", {0.1, 0.3, 0.2}}, {"lift", {3, 2, 1}}};
  plot_lift(zig, "quantile", "lift", "Test", path("lift.png"), &l);
  const auto& pts = l.with_role("line").at(0)->points;
  EXPECT_LT(pts[1].x, pts[2].x + 1e9);
  EXPECT_GT(pts[1].x, pts[2].x);
}

TEST_F(Performance, MissingColumnFailsAndKeepsTheOldFile) {
  // Stands in for the chart of an earlier run: a failing plot must throw before it touches the
  // target.
  write_file_atomically(path("gains.png"), "old");
  EXPECT_THROW(plot_gains(kRoc, "quantile", "gain", "Test", path("gains.png")), KeyError);
  EXPECT_EQ(testing::read_bytes(path("gains.png")), "old");
  // Empty columns still give the figure.
  const ColumnTable empty = {{"quantile", {}}, {"gain", {}}};
  // Goes to the same path, so the size check also proves that the old content was replaced.
  plot_gains(empty, "quantile", "gain", "Test", path("gains.png"));
  EXPECT_EQ(png_size(path("gains.png")), std::make_pair(400, 400));
}

// Pairs names[i] with values[i] as one row, so both lists need the same length.
Frame importance_frame(const std::vector<std::string>& names, const std::vector<double>& values) {
  std::vector<Scalar> n, v;
  for (const auto& s : names) n.emplace_back(s);
  for (double d : values) v.emplace_back(d);
  return Frame({{"Description", Column::from_scalars(n)}, {"Relative Importance", Column::from_scalars(v)}});
}

// Returns signed lengths. Bars are stored left edge first whichever way they point, so the end
// farther from zero_x is the tip: with zero at 100, a bar from 100 to 150 gives 50 and one from 80
// to 100 gives -20.
std::vector<double> bar_lengths(const DisplayList& l, double zero_x) {
  std::vector<double> out;
  for (const Primitive* p : l.with_role("bar")) {
    const double x0 = p->points[0].x, x1 = p->points[1].x;
    out.push_back(std::fabs(x1 - zero_x) > std::fabs(x0 - zero_x) ? x1 - zero_x : x0 - zero_x);
  }
  return out;
}

TEST_F(Performance, ImportanceAdjustsTheCallersColumnAndNamesTheFile) {
  // One value for each treatment: two ordinary ones, a zero, one too small to be seen, and a
  // negative one.
  Frame df = importance_frame({"a", "b", "c", "d", "e"}, {0.5, 1, 0, 0.001, -0.2});
  DisplayList l;
  const std::string out =
      feature_importance_plot(df, "Relative Importance", "Description", "Relative Feature Importance", 5,
                              path("final_feature_importance_{suffix}.png"), std::nullopt, std::nullopt, &l);
  // Asking for as many rows as the table has counts as all of them, so the placeholder becomes
  // "all" and not "top_5".
  EXPECT_EQ(out, path("final_feature_importance_all.png"));
  // 0.4 in per row plus 1 in, at 300 dpi.
  EXPECT_EQ(png_size(out), std::make_pair(2400, 900));
  // The caller's column holds the drawn values, in its own row order; the
  // names are untouched, and drawing again from it draws the same chart.
  const std::vector<double> adjusted{0.5, 1, -1.0 / 265, 1.0 / 265, -0.2};
  for (std::size_t i = 0; i < adjusted.size(); ++i)
    EXPECT_NEAR(df.column("Relative Importance").get(i).as_double(), adjusted[i], 1e-12) << i;
  EXPECT_EQ(df.column("Description").get(0).as_string(), "a");
  // The second run starts from the adjusted column, so equal dumps mean that adjusting twice
  // changes nothing more.
  DisplayList again;
  feature_importance_plot(df, "Relative Importance", "Description", "Relative Feature Importance", 5,
                          path("final_feature_importance_{suffix}.png"), std::nullopt, std::nullopt, &again);
  EXPECT_EQ(again.dump(), l.dump());
  // Sorted descending from the top: b, a, the tiny value lifted to 1/265,
  // the zero drawn 1/265 to the left, then the negative bar.
  std::vector<std::string> labels;
  for (const Primitive* p : l.with_role("yticklabel")) labels.push_back(p->text);
  EXPECT_EQ(labels, (std::vector<std::string>{"b", "a", "d", "c", "e"}));
  const auto bars = l.with_role("bar");
  ASSERT_EQ(bars.size(), 5u);
  // Pixel lengths are divided by this one, which turns them back into data values whatever the
  // axis scale.
  const double unit = bars[0]->points[1].x - bars[0]->points[0].x;  // the bar of 1
  // A positive bar starts at the zero line, so its left edge gives that line's position.
  const double zero = bars[0]->points[0].x;
  const std::vector<double> len = bar_lengths(l, zero);
  EXPECT_NEAR(len[2] / unit, 1.0 / 265, 1e-9);
  EXPECT_NEAR(len[3] / unit, -1.0 / 265, 1e-9);
  EXPECT_NEAR(len[4] / unit, -0.2, 1e-9);
  // The legend appears only with a second value column, as in the two-column chart below.
  EXPECT_TRUE(l.with_role("legend").empty());
  testing::expect_golden("importance.txt", l.dump());
  // One row fewer than the table: top_N.
  EXPECT_EQ(feature_importance_plot(df, "Relative Importance", "Description", "x", 4, path("f_{suffix}.png")),
            path("f_top_4.png"));
  // A count of 0 means no limit, as leaving it out does in the larger charts below.
  EXPECT_EQ(feature_importance_plot(df, "Relative Importance", "Description", "x", 0, path("f_{suffix}.png")),
            path("f_all.png"));
  EXPECT_THROW(feature_importance_plot(df, "Nope", "Description", "x", 0, path("g_{suffix}.png")), KeyError);
  // With 0 rows asked for, the suffix would have been "all", so this is the name a half-finished
  // chart would have left.
  EXPECT_FALSE(std::filesystem::exists(path("g_all.png")));
  // A missing name has no words to wrap: the chart fails before it is drawn.
  Frame unnamed({{"Description", Column::from_scalars({Scalar("a"), Scalar()})},
                       {"Relative Importance", Column::from_scalars({Scalar(1.0), Scalar(0.5)})}});
  EXPECT_THROW(
      feature_importance_plot(unnamed, "Relative Importance", "Description", "x", 0, path("h_{suffix}.png")),
      AttributeError);
  EXPECT_FALSE(std::filesystem::exists(path("h_all.png")));
}

TEST_F(Performance, LocoChartHasSecondBarsLegendAndShiftedTicks) {
  Frame df({{"Name", Column::from_scalars({Scalar("x1"), Scalar("x2")})},
                  {"Global", Column::from_scalars({Scalar(0.1), Scalar(-0.05)})},
                  {"Local", Column::from_scalars({Scalar(0.02), Scalar(0.08)})}});
  DisplayList l;
  // The file name has no placeholder and is used as it stands. "Local" supplies the second bars,
  // 0.25 is the bias added to the tick labels, and the empty fourth argument leaves out the x
  // label.
  EXPECT_EQ(feature_importance_plot(df, "Global", "Name", "", std::nullopt, path("loco_3.png"),
                                    std::string("Local"), 0.25, &l),
            path("loco_3.png"));
  const auto bars = l.with_role("bar");
  // The list holds the main bars first and then the second ones, so bars[0] and bars[2] belong to
  // the same row.
  ASSERT_EQ(bars.size(), 4u);
  // Main bars at 2N .. 2 (here 4 and 2), second bars 0.8 lower: in pixels
  // the second bar's top meets the main bar's bottom.
  EXPECT_NEAR(bars[2]->points[0].y, bars[0]->points[2].y, 1e-9);
  // The second bars are told apart by being mostly transparent.
  EXPECT_NEAR(bars[2]->fill.a, 0.2, 1e-12);
  std::vector<std::string> legend;
  for (const Primitive* p : l.with_role("legendtext")) legend.push_back(p->text);
  EXPECT_EQ(legend, (std::vector<std::string>{"Global", "Local"}));
  EXPECT_TRUE(l.with_role("xlabel").empty());
  testing::expect_golden("loco.txt", l.dump());
  for (const Primitive* p : l.with_role("xticklabel")) {
    // strtod stops at once on a U+2212 minus and returns 0, so a label left negative would fail
    // here too.
    const double v = std::strtod(p->text.c_str(), nullptr);
    EXPECT_GT(v, 0.1) << p->text;  // every tick shifted by the bias
  }
  // The input is a finished label and may carry the U+2212 minus: -0.1 plus 0.25 gives 0.15.
  // Results are written as Python writes floats, so a whole number keeps ".0" and a tiny one takes
  // an exponent.
  EXPECT_EQ(offset_tick_label("\u22120.1", 0.25), "0.15");
  EXPECT_EQ(offset_tick_label("0.1", 0.25), "0.35");
  EXPECT_EQ(offset_tick_label("0", 2), "2.0");
  EXPECT_EQ(offset_tick_label("0", 0.00001), "1e-05");
}

TEST_F(Performance, AChartTallerThanTheCanvasIsDrawnAtALowerResolution) {
  // 400 rows: 161 in, past the canvas's 32,767 pixels at 300 dpi.
  std::vector<std::string> names;
  std::vector<double> values;
  for (int i = 0; i < 400; ++i) {
    names.push_back("f" + std::to_string(i));
    values.push_back(1.0 / (i + 1));
  }
  Frame df = importance_frame(names, values);
  const std::string out = feature_importance_plot(df, "Relative Importance", "Description", "x", std::nullopt,
                                                  path("tall_{suffix}.png"));
  const auto [width, height] = png_size(out);
  EXPECT_LE(height, 32767);
  // The resolution drops only as far as needed: 32767 / 161 gives 203 whole dpi, about 32,683
  // pixels high. The width shrinks with it, to 8 x 203.
  EXPECT_GT(height, 30000);
  EXPECT_LT(width, 2400);
}

// Each name is wrapped whole at forty code points, words never broken; a row
// is 0.4 in high for each started group of three lines of the longest label.
TEST_F(Performance, NamesWrapWholeAndRowsGrowWithTheirLines) {
  // n words make 5n - 1 characters: 39 for 8, 44 for 9 and 124 for 25.
  const auto words = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += (i ? " " : "") + std::string("abcd");
    return s;
  };
  const std::string unbroken = "a_single_unbroken_feature_name_longer_than_any_line_of_the_chart";
  struct Case {
    std::vector<std::string> names;
    int height;  // pixels at 300 dpi
  };
  // The first case is 3 rows of 0.4 in plus 1 in, or 660 pixels. In the second, 25 words at eight
  // to a line need four lines, so two groups of three: 2 rows of 0.8 in plus 1 in, or 780 pixels.
  const Case cases[] = {
      // 39 characters stay on one line, 44 take two: 0.4 in a row.
      {.names = {words(8), words(9), unbroken}, .height = static_cast<int>((0.4 * 3 + 1) * 300)},
      // A label of four lines doubles every row.
      {.names = {words(8), words(25)}, .height = static_cast<int>((0.4 * 2 * 2 + 1) * 300)},
  };
  for (const Case& c : cases) {
    std::vector<double> values;
    // Falling values keep the sorted chart in the order of the names, which lets labels[i] be
    // compared with names[i] below.
    for (std::size_t i = 0; i < c.names.size(); ++i) values.push_back(1.0 / static_cast<double>(i + 1));
    DisplayList l;
    Frame df = importance_frame(c.names, values);
    const std::string out = feature_importance_plot(df, "Relative Importance", "Description", "x", std::nullopt,
                                                    path("w_{suffix}.png"), std::nullopt, std::nullopt, &l);
    EXPECT_EQ(png_size(out), std::make_pair(2400, c.height)) << c.names.size();
    const auto labels = l.with_role("yticklabel");
    ASSERT_EQ(labels.size(), c.names.size());
    for (std::size_t i = 0; i < labels.size(); ++i) EXPECT_EQ(labels[i]->text, wrap_text(c.names[i], 40));
  }
  EXPECT_EQ(wrap_text(words(9), 40), words(8) + "\nabcd");
  // A single word over forty characters stays whole and does not add a line to its row.
  EXPECT_EQ(bar_labels({unbroken}), std::vector<std::string>{unbroken});
}

TEST_F(Performance, ThousandFeatureChartFitsTheCanvas) {
  std::vector<std::string> names;
  std::vector<double> values;
  for (int i = 0; i < 1000; ++i) {
    names.push_back("feature_" + std::to_string(i));
    values.push_back(1.0 / (i + 1));
  }
  Frame df = importance_frame(names, values);
  const std::string out = feature_importance_plot(df, "Relative Importance", "Description", "x", std::nullopt,
                                                  path("loco_{suffix}.png"));
  const auto [w, h] = png_size(out);
  // 82 dpi would need 32,882 pixels for 401 in, so 81 is the highest whole resolution that fits.
  EXPECT_LE(h, kMaxCanvas);
  EXPECT_GT(h, 32000);
  EXPECT_EQ(w, 8 * 81);  // 401 in at 81 dpi
  // The argument is the height in inches. A short chart could fit far more, but 300 is the
  // ceiling.
  EXPECT_EQ(fitting_dpi(5), 300);
}

}  // namespace
}  // namespace vennelcore::report
