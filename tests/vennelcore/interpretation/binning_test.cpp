/*
 * Checks quantile binning from cutting a column to reusing its intervals on other rows. bin_column
 * adds a text column, named after its source with the suffix "_lumex_qtile", and returns the
 * intervals it cut. Those intervals go through write_quantile_bins and read_quantile_bins, and
 * add_binned_columns then labels a second frame from them. fixup and interval_text are also tested
 * directly, for the matching of values to intervals and for the label text.
 */
#include "vennelcore/interpretation/binning.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "test_paths.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::interpretation {
namespace {

// A trailing empty field is dropped, because getline yields nothing after the last tab: "a\t"
// gives one item and an empty line gives none.
std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string item;
  while (std::getline(ss, item, '\t')) out.push_back(item);
  return out;
}

// The data file holds groups of three lines: the values, then the expected labels for precision
// 19, then those for precision 3. The first field of each line is not data; on a label line it
// names the case in failure messages.
TEST(InterpretationBinning, LabelsMatchPandasQcutAtBothPrecisions) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/qcut_labels.tsv");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    const auto values_line = split_tabs(line);
    std::vector<double> values;
    for (std::size_t i = 1; i < values_line.size(); ++i) values.push_back(std::stod(values_line[i]));
    // The order must match the label lines, since each pass reads the next one.
    for (const int precision : {19, 3}) {
      ASSERT_TRUE(std::getline(in, line));
      const auto want = split_tabs(line);
      // A new frame for each precision, so labels from the previous pass cannot be compared by
      // mistake.
      framekit::Frame df({{"x", framekit::Column::from_vector(values)}});
      bin_column(df, "x", 4, precision);
      const auto& got = df.column("x_lumex_qtile");
      ASSERT_EQ(got.nrows(), want.size() - 1);
      for (std::size_t r = 0; r < got.nrows(); ++r) {
        ASSERT_EQ(std::string(got.str(r)), want[r + 1]) << want[0] << " row " << r;
      }
      ++checked;
    }
  }
  // Four groups at two precisions each. A data file that cannot be opened skips the loop and fails
  // here with 0.
  EXPECT_EQ(checked, 8);
}

TEST(InterpretationBinning, ValuesAreMatchedToIntervalsWithTheirEdgeRules) {
  const std::vector<Interval> cats = {{0.0, 1.0}, {1.0, 2.0}};
  const double eps = std::numeric_limits<double>::epsilon();
  struct Case {
    double v;
    long want;
  };
  const std::vector<Case> cases = {
      {.v = 0.0, .want = 0},                        // the lowest edge itself
      {.v = eps, .want = 0},                        // within epsilon of it
      {.v = 1.0, .want = 0},                        // right-closed
      {.v = 1.5, .want = 1},
      {.v = std::nextafter(2.0, 3.0), .want = 1},   // one step above the last edge
      {.v = 2.1, .want = -1},
      {.v = -0.5, .want = -1},                      // far below the first edge: missing, not the last bin
      {.v = std::nan(""), .want = -1},
  };
  std::vector<double> values;
  for (const auto& c : cases) values.push_back(c.v);
  const auto got = fixup(cats, values);
  for (std::size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(got[i], cases[i].want) << cases[i].v;
  EXPECT_EQ(interval_text({0.1, 1e-05}), "(0.1, 1e-05]");
}

TEST(InterpretationBinning, ColumnsThatCannotBeCutAreRefused) {
  framekit::Frame df({{"t", framekit::Column::from_strings({"a", "b", "c", "d"})},
                      {"k", framekit::Column::from_vector(std::vector<double>{1, 1, 1, 1, })}});
  EXPECT_THROW(bin_column(df, "t", 4, 19), ValueError);
  EXPECT_THROW(bin_column(df, "k", 4, 19), std::exception);  // coinciding edges
  // The refused cut leaves no label column behind.
  EXPECT_FALSE(df.has_column("k_lumex_qtile"));
}

// Rows the run did not bin (the sample left them out, or the package's
// schema is taken from all rows) get the same text from the kept intervals,
// also under the data's own name of an engine-renamed column.
TEST(InterpretationBinning, KeptIntervalsBinOtherRowsAsTheRunDid) {
  // The process id keeps test processes running at the same time out of each other's directory.
  const auto dir = std::filesystem::temp_directory_path() / ("vz_qtile_bins_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  framekit::Frame sample({{"x_1", framekit::Column::from_vector(std::vector<double>{0.1, 0.7, 1.3, 2.9, 3.3, 0.3})}});
  QuantileBins bins = {{"x_1", bin_column(sample, "x_1", 3, 3)}};
  // A directory without a bins file reads as no bins, not as an error.
  EXPECT_TRUE(read_quantile_bins(dir.string()).empty());
  write_quantile_bins(dir.string(), bins);
  const QuantileBins back = read_quantile_bins(dir.string());
  ASSERT_EQ(back.size(), 1u);
  EXPECT_EQ(back[0].first, "x_1");
  ASSERT_EQ(back[0].second.size(), bins[0].second.size());
  for (std::size_t i = 0; i < bins[0].second.size(); ++i) {
    // Compared exactly: an edge that changed in the file could move a value lying on it into
    // another bin.
    EXPECT_EQ(back[0].second[i].left, bins[0].second[i].left);
    EXPECT_EQ(back[0].second[i].right, bins[0].second[i].right);
  }
  framekit::Frame rows({{"x.1", framekit::Column::from_vector(std::vector<double>{3.3, 0.1, 9.0, std::nan("")})},
                        {"y", framekit::Column::from_vector(std::vector<std::int64_t>{1, 0, 1, 0})}});
  add_binned_columns(rows, back);
  ASSERT_TRUE(rows.has_column("x_1_lumex_qtile"));
  const auto& text = rows.column("x_1_lumex_qtile");
  // 3.3 is row 0 here and row 4 of the sample; 0.1 is row 1 here and row 0 there.
  EXPECT_EQ(text.get(0).as_string(), sample.column("x_1_lumex_qtile").get(4).as_string());
  EXPECT_EQ(text.get(1).as_string(), sample.column("x_1_lumex_qtile").get(0).as_string());
  EXPECT_EQ(text.get(2).as_string(), "nan");  // beyond the last interval
  EXPECT_EQ(text.get(3).as_string(), "nan");
  // An interval with a single edge is malformed and must be refused.
  std::ofstream(dir / kQuantileBinsFile) << R"([["x", [[0.1]]]])";
  EXPECT_THROW(read_quantile_bins(dir.string()), ValueError);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace vennelcore::interpretation
