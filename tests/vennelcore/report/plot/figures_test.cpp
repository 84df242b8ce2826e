// The partial dependence, tree, run, K-LIME and heatmap figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "framekit/frame/frame.h"
#include "plot_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/report/plot/canvas.h"
#include "vennelcore/report/plot/heatmap.h"
#include "vennelcore/report/plot/klime.h"
#include "vennelcore/report/plot/pdp.h"
#include "vennelcore/report/plot/run_figures.h"
#include "vennelcore/report/plot/tree.h"

namespace vennelcore::report {
namespace {

using testing::png_size;

// An empty fixture that gives each figure test the path() helper of PlotDir, which places the
// files it writes and looks for.
class Figures : public testing::PlotDir {};

// Keeps the texts in the order they were drawn, so comparing the result checks the order of the
// legend entries too. A figure with no legend gives an empty vector.
std::vector<std::string> legend_of(const DisplayList& l) {
  std::vector<std::string> out;
  for (const Primitive* p : l.with_role("legendtext")) out.push_back(p->text);
  return out;
}

// Counts data points by shape: an in-range point is a circle and an out-of-range one a diamond.
// Legend keys do not add to the count, as the totals below equal the number of data points.
size_t markers(const DisplayList& l, MarkerShape s) {
  size_t n = 0;
  for (const Primitive* p : l.with_role("marker"))
    if (p->shape == s) ++n;
  return n;
}

// The shared starting point: four grid values with mean, deviation and ICE all set and no
// out-of-range flags. Tests change their own copy, and the vectors must stay as long as x when
// they do.
PdpInput numeric_pdp() {
  PdpInput in;
  in.x = {Value(1), Value(2), Value(3), Value(4)};
  in.x_name = "age";
  in.pdp_mean = std::vector<double>{0.1, 0.4, 0.3, 0.9};
  in.pdp_stddev = std::vector<double>{0.05, 0.1, 0.1, 0.2};
  in.ice_y = std::vector<double>{0.2, 0.3, 0.5, 0.6};
  return in;
}

TEST_F(Figures, PdpCurvesBandAndLegend) {
  DisplayList l;
  // The nullopt lets the plot judge from the values whether the feature is numeric, and true keeps
  // out-of-range points. The call returns the path it was given and fills l with what was drawn.
  EXPECT_EQ(pdp_plot(numeric_pdp(), path("pdp.jpg"), std::nullopt, true, &l), path("pdp.jpg"));
  EXPECT_EQ(png_size(path("pdp.jpg")), std::make_pair(2400, 1800));
  EXPECT_EQ(legend_of(l), (std::vector<std::string>{"PDP", "ICE"}));
  // Four mean points and four ICE points, 4 + 4 = 8.
  EXPECT_EQ(markers(l, MarkerShape::circle), 8u);
  EXPECT_EQ(l.with_role("band").size(), 1u);
  // ICE curve, mean curve, two band edges; each over 300 grid points.
  const auto lines = l.with_role("line");
  // The checks below index this list by drawing order: 0 is the ICE curve, 1 the mean curve, 2 and
  // 3 the band edges. The count is asserted first so that a missing curve ends the test before a
  // bad index is read.
  ASSERT_EQ(lines.size(), 4u);
  for (const Primitive* p : lines) EXPECT_EQ(p->points.size(), 300u);
  EXPECT_NEAR(lines[2]->stroke.a, kPdpAlpha, 1e-12);
  // The band is symmetric about the mean curve.
  for (size_t i = 0; i < 300; i += 37)
    EXPECT_NEAR(lines[2]->points[i].y + lines[3]->points[i].y, 2 * lines[1]->points[i].y, 1e-6);
  EXPECT_TRUE(l.with_role("spine").empty());
  EXPECT_FALSE(l.with_role("grid").empty());
  EXPECT_EQ(l.with_role("xlabel").at(0)->text, "age");
  testing::expect_golden("pdp.txt", l.dump());
}

TEST_F(Figures, PdpOutOfRange) {
  PdpInput in = numeric_pdp();
  // Only the third grid value, x = 3, is flagged. The flag applies to the grid value, so it marks
  // one mean point and one ICE point, hence two diamonds.
  in.out_of_range = std::vector<Value>{Value(false), Value(false), Value(true), Value(false)};
  DisplayList l;
  pdp_plot(in, path("a.png"), std::nullopt, true, &l);
  EXPECT_EQ(legend_of(l), (std::vector<std::string>{"PDP", "Out of range PDP", "ICE", "Out of range ICE"}));
  EXPECT_EQ(markers(l, MarkerShape::diamond), 2u);
  // Measured here because the next pdp_plot call replaces the contents of l.
  const double span_all = l.with_role("line")[0]->points.back().x - l.with_role("line")[0]->points.front().x;
  // Left out: no diamonds, curves over the in-range values only, the legend as before.
  pdp_plot(in, path("b.png"), std::nullopt, false, &l);
  EXPECT_EQ(legend_of(l), (std::vector<std::string>{"PDP", "Out of range PDP", "ICE", "Out of range ICE"}));
  EXPECT_EQ(markers(l, MarkerShape::diamond), 0u);
  // Three in-range grid values on two curves, 3 * 2 = 6 circles.
  EXPECT_EQ(markers(l, MarkerShape::circle), 6u);
  EXPECT_GT(span_all, 0);
  // No ICE: no legend.
  in.ice_y.reset();
  // The out-of-range flags are still set here, so they alone do not bring a legend.
  pdp_plot(in, path("c.png"), std::nullopt, true, &l);
  EXPECT_TRUE(legend_of(l).empty());
}

TEST_F(Figures, PdpHasNoTitleAndNoYAxisLabel) {
  DisplayList l;
  pdp_plot(numeric_pdp(), path("ice.png"), std::nullopt, true, &l);
  EXPECT_EQ(png_size(path("ice.png")), std::make_pair(2400, 1800));
  EXPECT_TRUE(l.with_role("ylabel").empty());
  EXPECT_TRUE(l.with_role("title").empty());
  // The feature name under the x axis is the one label the figure keeps.
  ASSERT_EQ(l.with_role("xlabel").size(), 1u);
}

TEST_F(Figures, PdpOfCategoriesAndGridChecks) {
  PdpInput in;
  // Text values make the grid categorical when the caller passes nullopt, and the levels keep the
  // order given here, not a sorted one.
  in.x = {Value("red"), Value("green"), Value("blue")};
  in.x_name = "colour";
  in.pdp_mean = std::vector<double>{1, 2, 3};
  in.pdp_stddev = std::vector<double>{0.5, 0.5, 0.5};
  DisplayList l;
  pdp_plot(in, path("cat.png"), std::nullopt, true, &l);
  // Each level gets its own error bar from pdp_stddev, and no curve joins the levels.
  EXPECT_EQ(l.with_role("errorbar").size(), 3u);
  EXPECT_TRUE(l.with_role("line").empty());
  EXPECT_TRUE(l.with_role("tick").empty());  // neither axis has tick marks
  std::vector<std::string> ticks;
  for (const Primitive* p : l.with_role("xticklabel")) ticks.push_back(p->text);
  EXPECT_EQ(ticks, (std::vector<std::string>{"red", "green", "blue"}));
  // Three labels fit side by side, so they stay horizontal.
  EXPECT_EQ(l.with_role("xticklabel")[0]->rotation, 0);
  // Forty levels side by side would run into each other: they stand upright.
  PdpInput many;
  many.x_name = "Seniority";
  // The levels look like numbers but are stored as text, so this grid is still categorical and all
  // forty get a label.
  for (int i = 0; i < 40; ++i) many.x.emplace_back(std::to_string(i));
  many.pdp_mean = std::vector<double>(40, 0.5);
  many.pdp_stddev = std::vector<double>(40, 0.1);
  pdp_plot(many, path("many.png"), std::nullopt, true, &l);
  ASSERT_EQ(l.with_role("xticklabel").size(), 40u);
  for (const Primitive* p : l.with_role("xticklabel")) EXPECT_EQ(p->rotation, 90) << p->text;
  // Numbers told not to be numeric: points with error bars, no curves.
  PdpInput n = numeric_pdp();
  // Passing false overrides what the values suggest. The input still has an ICE curve, yet there
  // are four error bars and not eight: only the mean points carry a deviation.
  pdp_plot(n, path("n.png"), false, true, &l);
  EXPECT_EQ(l.with_role("errorbar").size(), 4u);
  EXPECT_TRUE(l.with_role("band").empty());
  // Two grid values give straight curves; one fails before a file exists.
  n.x = {Value(0.0), Value(1.0)};
  n.pdp_mean = std::vector<double>{0, 2};
  // The old deviations have four entries and would no longer match the two grid values. With the
  // ICE values gone as well, the mean curve is the first line drawn, which the at(0) below relies
  // on.
  n.pdp_stddev.reset();
  n.ice_y.reset();
  pdp_plot(n, path("two.png"), std::nullopt, true, &l);
  const auto& pts = l.with_role("line").at(0)->points;
  // Slope in pixels between the two ends of the curve; each sampled point must lie on that same
  // straight line.
  const double slope = (pts.back().y - pts.front().y) / (pts.back().x - pts.front().x);
  // Starts at 1 because at point 0 the divisor, the distance from the front point, would be zero.
  for (size_t i = 1; i < pts.size(); i += 50)
    EXPECT_NEAR((pts[i].y - pts.front().y) / (pts[i].x - pts.front().x), slope, 1e-6);
  n.x = {Value(1.0)};
  n.pdp_mean = std::vector<double>{1};
  EXPECT_THROW(pdp_plot(n, path("one.png")), ValueError);
  EXPECT_FALSE(std::filesystem::exists(path("one.png")));
}

// Parsing keeps the kind of each value: null becomes an empty Value, 1 stays an integer and 12.0 a
// float, which shows in the texts drawn later.
Value tree_json(const char* text) {
  return core::parse_py_json(text);
}

TEST_F(Figures, TreeLayoutDepthsAndWidths) {
  const Value leaf =
      tree_json(R"({"name": "leaf", "children": [null, null], "edgeweight": 0.5, "edgein": "yes"})");
  // Seven nodes on three levels: a root, two inner nodes and four leaves. Inner nodes carry their
  // text in "value", leaves in "name", and a leaf is marked by two null children. One weight is
  // given as text, and only the left inner node has an edge label.
  const Value tree = tree_json(R"({"value": "root", "children": [
      {"value": "l", "edgeweight": 0, "edgein": "< 3", "children": [
        {"name": 1, "edgeweight": 1, "children": [null, null]},
        {"name": 2, "edgeweight": "0.5", "children": [null, null]}]},
      {"value": "r", "edgeweight": 1, "children": [
        {"name": 3, "edgeweight": 1, "children": [null, null]},
        {"name": 4.5, "edgeweight": 1, "children": [null, null]}]}]})");
  // Depth counts levels of nodes. A null tree is 0, so a leaf with two null children is 1, and
  // root, inner node and leaf make 3.
  EXPECT_EQ(tree_depth(Value()), 0);
  EXPECT_EQ(tree_depth(leaf), 1);
  EXPECT_EQ(tree_depth(tree), 3);
  // Width grows linearly as 1.3 + 9.1 * weight: 0.5 gives 1.3 + 4.55 = 5.85 and 1 gives 10.4. A
  // numeric text counts as its number, and a weight above 1 is not capped, so 2 gives 19.5.
  EXPECT_NEAR(edge_width(Value(0)), 1.3, 1e-12);
  EXPECT_NEAR(edge_width(Value(0.5)), 5.85, 1e-12);
  EXPECT_NEAR(edge_width(Value(1)), 10.4, 1e-12);
  EXPECT_NEAR(edge_width(Value("0.5")), 5.85, 1e-12);
  EXPECT_NEAR(edge_width(Value(2)), 19.5, 1e-12);
  DisplayList l;
  EXPECT_EQ(plot_tree(tree, path("tree.png"), &l), path("tree.png"));
  // Seven markers (root first), six edges; texts of values below, names above.
  EXPECT_EQ(l.with_role("marker").size(), 7u);
  // Every node but the root has one edge from its parent, 7 - 1 = 6.
  EXPECT_EQ(l.with_role("line").size(), 6u);
  std::vector<std::string> texts;
  for (const Primitive* p : l.with_role("text")) texts.push_back(p->text);
  // Nodes are drawn parent first, then the left subtree, then the right. Each node adds its own
  // text and then its edge label, which is drawn as an empty text when absent; the root has no
  // edge. That makes 7 + 6 = 13 texts and fixes the indexes used below.
  EXPECT_EQ(texts,
            (std::vector<std::string>{"root", "l", "< 3", "1", "", "2", "", "r", "", "3", "", "4.5", ""}));
  // The deepest level one unit apart: equal pixel gaps between its markers.
  const auto m = l.with_role("marker");
  // In the same drawing order, markers 2 and 3 are the leaves of the left inner node, and 5 and 6
  // those of the right one.
  EXPECT_NEAR(m[3]->points[0].x - m[2]->points[0].x, m[6]->points[0].x - m[5]->points[0].x, 1e-6);
  EXPECT_LT(m[1]->points[0].x, m[0]->points[0].x);
  EXPECT_NEAR(m[2]->points[0].y, m[3]->points[0].y, 1e-9);
  // Edge widths follow the weights: 0 for the left child, 1 for the right.
  EXPECT_NEAR(l.with_role("line")[0]->width, 1.3 * 300 / 72, 1e-9);
  // Every text centred on its point: a leaf's name 0.1 above its marker, a
  // value 0.15 below; an edge's label at the edge's middle across, 0.05
  // below its middle for a left child and above it for a right one.
  const auto t = l.with_role("text");
  for (const Primitive* p : t) EXPECT_EQ(p->halign, HAlign::center) << p->text;
  // The sign is kept, so the helper below works whichever way pixel rows are counted.
  const double level = m[1]->points[0].y - m[0]->points[0].y;  // one level down, in pixels
  // Gives the y position a fraction of a level from a marker, positive towards its parent. An
  // edge's middle is 0.5 above the child, so the left label sits at 0.5 - 0.05 = 0.45 and the
  // right one at 0.5 + 0.05 = 0.55.
  const auto at = [&](const Primitive* marker, double up) { return marker->points[0].y - up * level; };
  EXPECT_NEAR(t[0]->points[0].y, at(m[0], -0.15), 1e-6);  // "root"
  EXPECT_NEAR(t[3]->points[0].y, at(m[2], 0.1), 1e-6);    // leaf "1"
  EXPECT_NEAR(t[2]->points[0].x, (m[0]->points[0].x + m[1]->points[0].x) / 2, 1e-6);
  EXPECT_NEAR(t[2]->points[0].y, at(m[1], 0.45), 1e-6);  // "< 3", the left child's
  EXPECT_NEAR(t[8]->points[0].y, at(m[4], 0.55), 1e-6);  // the right child's
  testing::expect_golden("tree.txt", l.dump());
  // An empty children list fails before any figure exists.
  EXPECT_THROW(plot_tree(tree_json(R"({"value": 1, "children": []})"), path("bad.png")), ValueError);
  EXPECT_FALSE(std::filesystem::exists(path("bad.png")));
  // A null tree: an empty figure is still written.
  plot_tree(Value(), path("none.png"), &l);
  EXPECT_TRUE(l.with_role("marker").empty());
  EXPECT_TRUE(std::filesystem::exists(path("none.png")));
}

TEST_F(Figures, SurrogateTreeTextsAreTheirValuesPlainText) {
  // Unrounded leaf values and level sets are drawn as they are written.
  const Value tree = tree_json(R"({"value": "age", "children": [
      {"name": 0.45759999752044678, "edgeweight": 1, "edgein": "< 0.45759999752044678 or NA",
       "children": [null, null]},
      {"name": 12.0, "edgeweight": 1, "edgein": "in {10, 2, 3, 4}", "children": [null, null]}]})");
  DisplayList l;
  plot_tree(tree, path("plain.png"), &l);
  std::vector<std::string> texts;
  for (const Primitive* p : l.with_role("text")) texts.push_back(p->text);
  // The leaf value is a number and is written with the fewest digits that read back the same,
  // ending in 4468. The edge label is a text and keeps all its digits. A whole float keeps its
  // ".0".
  EXPECT_EQ(texts, (std::vector<std::string>{"age", "0.4575999975204468", "< 0.45759999752044678 or NA",
                                             "12.0", "in {10, 2, 3, 4}"}));
}

TEST_F(Figures, ValidationSchemeDrawsFromTheProcessGeneratorAndIsShaped) {
  // The generator belongs to the whole process and is seeded below, so the guard is held for the
  // entire test.
  const core::ProcessRngGuard keep;
  DisplayList a, b, c;
  core::process_rng().seed(1234);
  plot_validation_schema(3, 2, path("a.png"), &a);
  // The next drawing continues the generator: another colouring.
  plot_validation_schema(3, 2, path("c.png"), &c);
  EXPECT_NE(testing::read_bytes(path("a.png")), testing::read_bytes(path("c.png")));
  // Seeding again with the same number must give the same file byte for byte, so nothing but the
  // arguments and the generator may affect the image.
  core::process_rng().seed(1234);
  plot_validation_schema(3, 2, path("b.png"), &b);
  EXPECT_EQ(testing::read_bytes(path("a.png")), testing::read_bytes(path("b.png")));
  const auto bars = a.with_role("line");
  ASSERT_EQ(bars.size(), 200u);
  size_t red = 0;
  for (const Primitive* p : bars) red += p->stroke == colors::firebrick ? 1 : 0;
  // Firebrick marks validation. With three folds about a third of the 200 bars, some 67, should
  // have it; the wide bounds allow for the random draw.
  EXPECT_GT(red, 30u);
  EXPECT_LT(red, 110u);
  EXPECT_EQ(legend_of(a), (std::vector<std::string>{"training", "validation"}));
  std::vector<std::string> yt;
  for (const Primitive* p : a.with_role("yticklabel")) yt.push_back(p->text);
  EXPECT_EQ(yt, (std::vector<std::string>{"1", "2"}));
  testing::expect_golden("validation_scheme.txt", a.dump());
  plot_validation_schema(1, 1, path("one.png"), &a);
  // With a single fold there is nothing left to train on, so every bar is validation.
  for (const Primitive* p : a.with_role("line")) EXPECT_EQ(p->stroke, colors::firebrick);
  // Zero repetitions is a valid request that draws no bars, while zero folds fails before a file
  // is written.
  plot_validation_schema(2, 0, path("empty.png"), &a);
  EXPECT_TRUE(a.with_role("line").empty());
  EXPECT_THROW(plot_validation_schema(0, 2, path("zero.png")), ZeroDivisionError);
  EXPECT_FALSE(std::filesystem::exists(path("zero.png")));
}

TEST_F(Figures, IterationScoresAndShift) {
  DisplayList l;
  // The iterations are out of order on purpose, 0, 2, 1, and one deviation is negative. Neither is
  // rejected: each entry still gets its point and its bar.
  plot_iteration_scores({{.iteration = 0, .score_mean = 0.5, .score_sd = 0.1},
                         {.iteration = 2, .score_mean = 0.7, .score_sd = -0.05},
                         {.iteration = 1, .score_mean = 0.6, .score_sd = 0.02}},
                        "RMSE", path("it.png"), &l);
  EXPECT_EQ(l.with_role("scatter").size(), 3u);
  const auto lines = l.with_role("line");
  ASSERT_EQ(lines.size(), 4u);                              // three bars, then the joining line
  EXPECT_GT(lines[3]->points[1].x, lines[3]->points[2].x);  // list order, turning back
  EXPECT_EQ(l.with_role("ylabel").at(0)->text, "RMSE");
  EXPECT_EQ(l.with_role("xlabel").at(0)->text, "Iteration");
  testing::expect_golden("iteration_scores.txt", l.dump());
  // An empty list is no error; the figure just has no points.
  plot_iteration_scores({}, "AUC", path("empty.png"), &l);
  EXPECT_TRUE(l.with_role("scatter").empty());
  // A missing deviation is refused instead of being drawn as zero.
  EXPECT_THROW(plot_iteration_scores({{.iteration = 0, .score_mean = 0.5, .score_sd = std::nullopt}}, "AUC",
                                     path("bad.png")),
               TypeError);
  EXPECT_FALSE(std::filesystem::exists(path("bad.png")));

  // Three edges bound two bins, of widths 1 and 2. The test counts are ten times the training
  // counts, so the two sides differ in size but not in shape.
  const HistStats train{{0.0, 1.0, 3.0}, {2, 4}}, test{{0.0, 1.0, 3.0}, {20, 40}};
  plot_shift_distributions(train, test, "amount", "test", path("shift.png"), &l);
  const auto bars = l.with_role("bar");
  ASSERT_EQ(bars.size(), 4u);
  // Bars 0 and 1 are training, 2 and 3 test. Each side is divided by its own largest count, so {2,
  // 4} and {20, 40} both become {0.5, 1} and the pairs must line up.
  for (int i = 0; i < 2; ++i) {
    EXPECT_NEAR(bars[static_cast<size_t>(i)]->points[0].y, bars[static_cast<size_t>(i + 2)]->points[0].y,
                1e-9);
    // Both sets are drawn over the same bins, and half opacity lets one show through the other.
    EXPECT_NEAR(bars[static_cast<size_t>(i)]->fill.a, 0.5, 1e-12);
  }
  // Each bar as wide as its bin.
  EXPECT_NEAR((bars[1]->points[1].x - bars[1]->points[0].x) / (bars[0]->points[1].x - bars[0]->points[0].x),
              2, 1e-9);
  EXPECT_EQ(legend_of(l), (std::vector<std::string>{"training", "test"}));
  EXPECT_EQ(l.with_role("ylabel").at(0)->text, "Normalized Frequency");
  testing::expect_golden("shift.txt", l.dump());
  // Empty counts draw nothing; counts whose largest is zero fail, either side,
  // and leave no file.
  plot_shift_distributions({{0.0, 1.0}, {1}}, {{}, {}}, "x", "validation", path("empty.png"), &l);
  // The single bar is the training side's; the empty side adds none.
  EXPECT_EQ(l.with_role("bar").size(), 1u);
  EXPECT_THROW(plot_shift_distributions({{0.0, 1.0}, {0}}, test, "x", "test", path("zeros.png")),
               ZeroDivisionError);
  EXPECT_THROW(plot_shift_distributions(train, {{0.0, 1.0, 3.0}, {0, 0}}, "x", "test", path("zeros.png")),
               ZeroDivisionError);
  EXPECT_FALSE(std::filesystem::exists(path("zeros.png")));
}

TEST_F(Figures, KlimeGlobal) {
  using framekit::Column;
  using framekit::Scalar;
  // The third K-LIME value, 5.0, lies far outside the range of the actual values and is there for
  // the clipping check below.
  const framekit::Frame df({{"predict_klime", Column::from_scalars({Scalar(0.1), Scalar(0.5), Scalar(5.0)})},
                            {"model_pred", Column::from_scalars({Scalar(0.2), Scalar(0.4), Scalar(0.6)})},
                            {"pred_actual", Column::from_scalars({Scalar(0.0), Scalar(1.0), Scalar(1.0)})}});
  DisplayList l;
  plot_klime_global(df, path("klime.png"), "seaborn-dark", 6, {20, 10}, std::nullopt, &l);
  EXPECT_EQ(legend_of(l),
            (std::vector<std::string>{"KLIME Predictions", "Model Predictions", "Actual predictions"}));
  EXPECT_EQ(l.with_role("title").at(0)->text, "KLIME: Global");
  // Three series of three rows each, 3 * 3 = 9 points.
  EXPECT_EQ(l.with_role("scatter").size(), 9u);
  testing::expect_golden("klime.txt", l.dump());
  // The y range is the actual values' +-0.1: the K-LIME value 5.0 is clipped away.
  const Primitive* out = l.with_role("scatter")[2];
  // The actual values run from 0 to 1, so the axis covers -0.1 to 1.1. Pixel rows count downwards,
  // so a point above the axis has a y smaller than the clip's top edge. It stays in the display
  // list though it is not visible.
  EXPECT_LT(out->points[0].y, out->clip.y0);
  const auto [w, h] = png_size(path("klime.png"));
  // A 20 by 10 inch figure at 300 dots per inch would be 6000 by 3000 pixels; the written image
  // must come out smaller than that both ways.
  EXPECT_LT(w, 6000);
  EXPECT_GT(w, 4000);
  EXPECT_LT(h, 3000);
  EXPECT_THROW(plot_klime_global(df, path("k2.png"), "no-such-style"), OSError);
  // Lacks the model and actual prediction columns, so the lookup must fail before a file is
  // written.
  const framekit::Frame bad({{"predict_klime", Column::from_scalars({Scalar(0.1)})}});
  EXPECT_THROW(plot_klime_global(bad, path("k3.png")), KeyError);
  EXPECT_FALSE(std::filesystem::exists(path("k3.png")));
}

TEST_F(Figures, CorrelationHeatmapPdf) {
  DisplayList l;
  // The matrix is one flat list with a value for each pair of names, so two names need four values
  // and give four cells.
  plot_corr_heatmap({"a", "b"}, {1, -0.5, -0.5, 1}, path("train_corrheatmap.pdf"), &l);
  // Checks the leading bytes of the file itself, so the output must really be a PDF and not an
  // image under that suffix.
  EXPECT_EQ(testing::read_bytes(path("train_corrheatmap.pdf")).substr(0, 5), "%PDF-");
  EXPECT_EQ(l.with_role("bar").size(), 4u);
  std::vector<std::string> texts;
  for (const Primitive* p : l.with_role("text")) texts.push_back(p->text);
  // Each cell shows its value with two decimals, so 1 becomes "1.00" and -0.5 becomes "-0.50".
  EXPECT_EQ(texts, (std::vector<std::string>{"1.00", "-0.50", "-0.50", "1.00"}));
  testing::expect_golden("heatmap.txt", l.dump());
}

}  // namespace
}  // namespace vennelcore::report
