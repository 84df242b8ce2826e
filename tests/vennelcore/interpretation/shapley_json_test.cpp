// The global Shapley importance file against pandas 1.5.3
// (tests/tools/interpretation/make_shapley_importance.py).
#include <cmath>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "framekit/csv/csv_reader.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/interpretation/shapley.h"

namespace vennelcore::interpretation {
namespace {

// Checks two things made from a matrix of Shapley contributions: the global importance text,
// compared as one string with a stored golden file, and the reason-code frame, where each row's
// contributions are ranked. The first test rebuilds the matrix from a CSV and hands it over with
// the frame's column names. The second works on a two-row block built by hand, then on cut-down
// forms of it: bias alone, no rows, and no bias column.
TEST(ShapleyImportance, IsByteForByteWhatTheDataFrameLibraryWrites) {
  const std::string dir = std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/";
  const framekit::Frame df = framekit::read_csv(dir + "shapley_contribs.csv");
  framekit::NdArray C = framekit::NdArray::zeros(framekit::DType::float64, {df.nrows(), df.ncols()});
  for (std::size_t j = 0; j < df.ncols(); ++j) {
    const auto& col = df.column(static_cast<int64_t>(j));
    // A missing cell is put into the matrix as NaN, so the importance is computed over the same
    // gaps as the CSV has.
    for (std::size_t i = 0; i < df.nrows(); ++i) C.set<double>(i, j, col.is_na(i) ? std::nan("") : col.get(i).as_double());
  }
  std::ifstream in(dir + "shapley_globalvarimp.json");
  const std::string golden(std::istreambuf_iterator<char>(in), {});
  EXPECT_EQ(global_importance(C, 0, df.names()), golden);
}

TEST(ShapleyReasonCodes, RankByValueWithMissingLastAndKeepEachRowsBias) {
  using framekit::Column;
  const double na = std::nan("");
  // Row 0 tells signed ranking from ranking by size: b's -2.0 has the largest magnitude, yet c
  // (1.0) and a (0.5) must come before it.
  const framekit::Frame block({{"a", Column::from_vector(std::vector<double>{0.5, na})},
                               {"b", Column::from_vector(std::vector<double>{-2.0, 0.2})},
                               {"c", Column::from_vector(std::vector<double>{1.0, -0.1})},
                               {"bias", Column::from_vector(std::vector<double>{0.3, 0.4})}});
  const framekit::Frame f = format_rc_shapley(block);
  const std::vector<std::string> names = {"name_1", "contrib_1", "name_2", "contrib_2",
                                          "name_3", "contrib_3", "bias"};
  EXPECT_EQ(f.names(), names);
  ASSERT_EQ(f.nrows(), 2u);
  const std::vector<std::pair<std::string, double>> row0 = {{"c", 1.0}, {"a", 0.5}, {"b", -2.0}};
  // The missing value ranks even below the negative -0.1.
  const std::vector<std::pair<std::string, double>> row1 = {{"b", 0.2}, {"c", -0.1}, {"a", na}};
  for (std::size_t i = 0; i < 3; ++i) {
    const std::string n = std::to_string(i + 1);
    EXPECT_EQ(f.column("name_" + n).str(0), row0[i].first);
    EXPECT_DOUBLE_EQ(f.column("contrib_" + n).get(0).as_double(), row0[i].second);
    EXPECT_EQ(f.column("name_" + n).str(1), row1[i].first);
    // NaN compares unequal to itself, so the missing contribution has to be checked through is_na.
    if (std::isnan(row1[i].second))
      EXPECT_TRUE(f.column("contrib_" + n).is_na(1));
    else
      EXPECT_DOUBLE_EQ(f.column("contrib_" + n).get(1).as_double(), row1[i].second);
  }
  // Each row keeps its own bias, so the result does not hang on the block split.
  EXPECT_DOUBLE_EQ(f.column("bias").get(0).as_double(), 0.3);
  EXPECT_DOUBLE_EQ(f.column("bias").get(1).as_double(), 0.4);

  const framekit::Frame only_bias = format_rc_shapley(block.select({"bias"}));
  EXPECT_EQ(only_bias.names(), std::vector<std::string>{"bias"});
  EXPECT_EQ(only_bias.nrows(), 2u);
  // The column names follow from the block's columns, not its rows, so an empty slice still gives
  // the full set.
  EXPECT_EQ(format_rc_shapley(block.rows(framekit::Slice{0, 0})).names(), names);
  // The bias column is required: contributions alone are refused with a KeyError.
  EXPECT_THROW(format_rc_shapley(block.select({"a", "b"})), KeyError);
}

}  // namespace
}  // namespace vennelcore::interpretation
