// Column histogram info and the histogram pages.
#include <gtest/gtest.h>

#include "plot_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/plot/histograms.h"

namespace vennelcore::report {
namespace {

using testing::png_size;

ColumnStats column(const std::string& name, const std::string& type, std::vector<Value> ticks,
                   std::vector<double> counts) {
  ColumnStats c;
  c.name = name;
  c.data_type = type;
  HistStats h{std::move(ticks), std::move(counts)};
  if (type == "str")
    c.non_numeric = h;
  else
    c.numeric = h;
  return c;
}

TEST(ColumnHistInfo, BranchesByType) {
  std::vector<ColumnStats> data = {
      column("s", "str", {"a", "bbbbbbbbbbbb", "c"}, {1, 2, 3}),
      column("b", "bool", {"False", "True"}, {4, 5}),
      column("r", "real", {0.0, 1.0, 2.0, 3.0}, {1, 2, 3}),
      column("i", "int", {Value(1), Value(2)}, {7, 8}),
      column("t", "time", {86400.0, 1.0}, {1}),
      column("odd", "Real", {}, {}),
  };
  // The boolean column reads the numeric statistics even with others present.
  data[1].non_numeric = {{"x"}, {99}};
  const ColumnHistInfo s = col_plot_hist_info(data, 0);
  EXPECT_EQ(s.ticks, (std::vector<Value>{0, 1, 2}));
  EXPECT_EQ(s.labels, (std::vector<Value>{"a", "bbbbbbb...", "c"}));
  EXPECT_EQ(s.bar_height, (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(s.col_name, "s");
  const ColumnHistInfo b = col_plot_hist_info(data, 1);
  EXPECT_EQ(b.labels, (std::vector<Value>{"False", "True"}));
  EXPECT_EQ(b.bar_height, (std::vector<double>{4, 5}));
  // One tick more than counts: the last is dropped, the labels come from a copy.
  const ColumnHistInfo r = col_plot_hist_info(data, 2);
  EXPECT_EQ(r.ticks, (std::vector<Value>{0.0, 1.0, 2.0}));
  EXPECT_EQ(r.labels, (std::vector<Value>{"0.00", "1.00", "2.00"}));
  EXPECT_EQ(data[2].numeric.hist_ticks.size(), 4u);
  EXPECT_EQ(col_plot_hist_info(data, 3).ticks, (std::vector<Value>{1, 2}));
  EXPECT_EQ(col_plot_hist_info(data, 4).labels, (std::vector<Value>{"8.64E+4"}));
  try {
    col_plot_hist_info(data, 5);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "Expected column information, but no information found for feature: odd");
  }
}

TEST(ColumnHistInfo, ReadsTheDatasetRecord) {
  const char* json = R"({"key": "k", "name": "d", "file_path": "", "file_size": 0, "bin_file_path": "",
    "data_source": "", "row_count": 3, "original_frame": null, "aggregated_frame": null,
    "mapping_frame": null, "uploaded": true, "columns": [{"name": "x", "data_type": "real", "data": null,
    "stats": {"is_numeric": true, "num_classes": 0,
      "numeric": {"count": 3, "mean": 0, "std": 0, "min": 0, "max": 2, "unique": 3, "freq": 1,
                  "hist_ticks": [0.0, 1.0, 2.0], "hist_counts": [3, 4]},
      "non_numeric": {"count": 0, "unique": 0, "top": null, "freq": 0, "hist_ticks": [], "hist_counts": []}}}]})";
  const records::RecordPtr ds = records::Record::load("Dataset", core::parse_py_json(json));
  const std::vector<ColumnStats> cols = dataset_columns(*ds);
  ASSERT_EQ(cols.size(), 1u);
  EXPECT_EQ(cols[0].name, "x");
  const ColumnHistInfo info = col_plot_hist_info(cols, 0);
  EXPECT_EQ(info.bar_height, (std::vector<double>{3, 4}));
  EXPECT_EQ(info.labels, (std::vector<Value>{"0.00", "1.00"}));
}

class HistPages : public testing::PlotDir {};

std::vector<ColumnStats> features(int n) {
  std::vector<ColumnStats> out;
  for (int i = 0; i < n; ++i)
    out.push_back(column("f" + std::to_string(i), "int", {Value(0), Value(1), Value(2)}, {3, 1, 2}));
  return out;
}

std::vector<std::string> names(int n) {
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back("f" + std::to_string(i));
  return out;
}

TEST_F(HistPages, PagesOfFourPanels) {
  std::vector<DisplayList> drawn;
  const auto pages = feature_hist_plots(features(10), names(10), dir_.string(), 8, false, &drawn);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0], std::make_pair(std::string("hist_plot_1.png"), path("hist_plot_1.png")));
  EXPECT_EQ(pages[1].first, "hist_plot_2.png");
  EXPECT_EQ(drawn[0].with_role("title").size(), 4u);
  // Five names: a full page, then one panel alone.
  drawn.clear();
  feature_hist_plots(features(5), names(5), dir_.string(), 8, false, &drawn);
  EXPECT_EQ(drawn[1].with_role("title").size(), 1u);
  // Three: the fourth quarter has nothing.
  drawn.clear();
  feature_hist_plots(features(3), names(3), dir_.string(), 3, false, &drawn);
  EXPECT_EQ(drawn[0].with_role("axes").size(), 3u);
  EXPECT_EQ(drawn[0].with_role("title").at(0)->text, "f0");
  EXPECT_TRUE(feature_hist_plots(features(3), names(3), dir_.string(), 0).empty());
  EXPECT_TRUE(feature_hist_plots(features(3), {}, dir_.string(), 5).empty());
  // A negative count leaves that many names off the end.
  drawn.clear();
  feature_hist_plots(features(3), names(3), dir_.string(), -1, false, &drawn);
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].with_role("title").size(), 2u);
  EXPECT_TRUE(feature_hist_plots(features(3), names(3), dir_.string(), -3).empty());
  EXPECT_TRUE(feature_hist_plots(features(3), names(3), dir_.string(), -7).empty());
  // The target page: one name for all pages.
  const auto target = feature_hist_plots(features(6), names(6), dir_.string(), 6, true);
  ASSERT_EQ(target.size(), 1u);
  EXPECT_EQ(target[0].first, "target_col_hist.png");
}

TEST_F(HistPages, NamesMatchWholeOrWithTheirLastUnderscoreAsColon) {
  std::vector<ColumnStats> data = {column("sales_amount:lag", "int", {Value(1)}, {1}),
                                   column("dup", "int", {Value(5)}, {1}), column("dup", "str", {"x"}, {1})};
  std::vector<DisplayList> drawn;
  feature_hist_plots(data, {"sales_amount_lag", "dup"}, dir_.string(), 2, false, &drawn);
  EXPECT_EQ(drawn[0].with_role("title").at(0)->text, "sales_amount:lag");
  // The first of two same-named columns: the integer histogram, vertical bars.
  EXPECT_TRUE(drawn[0].with_role("text").empty());
  try {
    feature_hist_plots(data, {"a_b"}, dir_.string(), 1);
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "a_bdoes not match any names found in the experiment object dataset names");
  }
}

TEST_F(HistPages, CountPlotsAndHistograms) {
  std::vector<ColumnStats> data = {
      column("txt", "str", {"a", "b"}, {1, 3}),
      column("zero", "str", {"a", "b"}, {0, 0}),
      column("edges", "real", {0.0, 10.0, 30.0}, {2, 4}),
      column("wide", "int", {}, {}),
  };
  for (int i = 0; i <= 50; ++i) data[3].numeric.hist_ticks.emplace_back(i);
  data[3].numeric.hist_counts.assign(51, 1);
  std::vector<DisplayList> drawn;
  feature_hist_plots(data, {"txt", "zero", "edges", "wide"}, dir_.string(), 4, false, &drawn);
  const DisplayList& l = drawn.at(0);
  std::vector<std::string> pct;
  for (const Primitive* p : l.with_role("text")) pct.push_back(p->text);
  // Shares of the total; a column whose counts add up to nothing shows 0 %.
  EXPECT_EQ(pct, (std::vector<std::string>{"25%", "75%", "0%", "0%"}));
  // The real column's ticks are its bins' edges: bars on the bins' middles,
  // 0.8 of each bin wide, so the wider bin has the wider bar.
  const auto bars = l.with_role("bar");
  const Primitive* b1 = bars.at(4);
  const Primitive* b2 = bars.at(5);
  const double w1 = b1->points[1].x - b1->points[0].x, w2 = b2->points[1].x - b2->points[0].x;
  EXPECT_NEAR(w2 / w1, 2.0, 1e-9);
  EXPECT_NEAR(b2->points[0].x - b1->points[1].x, 0.2 * (w1 / 0.8) / 2 + 0.2 * (w2 / 0.8) / 2, 1e-6);
  // Integer positions 0..50 keep the axis's own labels, unrotated; real
  // positions take the shortened labels at 45 degrees.
  int rotated = 0;
  for (const Primitive* p : l.with_role("xticklabel"))
    if (p->rotation == 45) ++rotated;
  EXPECT_EQ(rotated, 2);
  testing::expect_golden("hist_page.txt", l.dump());
  const auto [w, h] = png_size(path("hist_plot_1.png"));
  // Trimmed to the content: smaller than the 16 in page, most of it kept.
  EXPECT_LT(w, 4800);
  EXPECT_LT(h, 4800);
  EXPECT_GT(w, 3000);
  EXPECT_GT(h, 3000);
}

}  // namespace
}  // namespace vennelcore::report
