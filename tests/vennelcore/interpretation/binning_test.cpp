#include "vennelcore/interpretation/binning.h"

#include <cmath>
#include <fstream>
#include <limits>
#include <sstream>

#include <gtest/gtest.h>

#include "test_paths.h"
#include "vennelcore/core/errors.h"

namespace vennelcore::interpretation {
namespace {

std::vector<std::string> split_tabs(const std::string& line) {
  std::vector<std::string> out;
  std::stringstream ss(line);
  std::string item;
  while (std::getline(ss, item, '\t')) out.push_back(item);
  return out;
}

TEST(InterpretationBinning, LabelsMatchPandasQcutAtBothPrecisions) {
  std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/qcut_labels.tsv");
  std::string line;
  int checked = 0;
  while (std::getline(in, line)) {
    const auto values_line = split_tabs(line);
    std::vector<double> values;
    for (std::size_t i = 1; i < values_line.size(); ++i) values.push_back(std::stod(values_line[i]));
    for (const int precision : {19, 3}) {
      ASSERT_TRUE(std::getline(in, line));
      const auto want = split_tabs(line);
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
  EXPECT_FALSE(df.has_column("k_lumex_qtile"));
}

}  // namespace
}  // namespace vennelcore::interpretation
