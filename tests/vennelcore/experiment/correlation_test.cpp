/*
 * Checks the Spearman matrix, the text table made from it and the report built on both. dump_corr
 * takes a folder, a frame and a data set name; it writes the matrix to <name>_corr.json, logs the
 * table and returns one sentence for each strongly correlated pair. Settings are read from the
 * fixture's configuration, so each test sets them before the call. Tests that read the log raise
 * log_level and capture stdout around the call. The heatmap drawer is installed separately and
 * stays in place between calls.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/experiment_test_util.h"
#include "vennelcore/experiment/prep/correlation.h"

namespace vennelcore::experiment {
namespace {

using framekit::Column;
using framekit::Frame;
using framekit::Scalar;

TEST(Spearman, RanksWithTies) {
  // Ties take their average rank; a monotone map gives 1, a reversed one -1.
  const auto m = spearman_matrix({{1, 2, 2, 3}, {10, 20, 20, 30}, {4, 3, 3, 1}, {5, 5, 5, 5}});
  // The matrix is flat, with the entry for columns i and j at i * 4 + j. Columns 0 and 1 both rank
  // as 1, 2.5, 2.5, 4, while column 2 ranks as 4, 2.5, 2.5, 1.
  EXPECT_DOUBLE_EQ(m[0 * 4 + 1], 1.0);
  EXPECT_DOUBLE_EQ(m[0 * 4 + 2], -1.0);
  // A constant column has no rank variance, so its coefficients are NaN, even the one with itself
  // on the diagonal.
  EXPECT_TRUE(std::isnan(m[0 * 4 + 3]));
  EXPECT_TRUE(std::isnan(m[3 * 4 + 3]));
  EXPECT_EQ(m[0], 1.0);
  const auto p = spearman_matrix({{1, 2, 3, 4}, {1, 3, 2, 4}});
  // The ranks differ by 0, -1, 1 and 0, so the squares sum to 2 and the coefficient is 1 - 6 * 2 /
  // (4 * 15) = 0.8.
  EXPECT_DOUBLE_EQ(p[1], 0.8);
}

class Correlation : public testing::EngineTest {};

TEST_F(Correlation, SentencesMatrixAndFile) {
  set("high_correlation_value_to_report", Value(0.9));
  // Column s is text and must stay out of the matrix. Against a, b gives -1 and c gives 0.8; b
  // against c gives -0.8, so a single pair passes 0.9 in absolute value.
  const Frame f({{"a", Column::from_scalars({Scalar(1), Scalar(2), Scalar(3), Scalar(4)})},
                 {"s", Column::from_scalars({Scalar("x"), Scalar("y"), Scalar("z"), Scalar("w")})},
                 {"b", Column::from_scalars({Scalar(4.0), Scalar(3.0), Scalar(2.0), Scalar(1.0)})},
                 {"c", Column::from_scalars({Scalar(1.0), Scalar(3.0), Scalar(2.0), Scalar(4.0)})}});
  const auto got = dump_corr(nullptr, dir_.string(), f, "train");
  ASSERT_TRUE(got.has_value());
  // The pair is named once, the later column first, and the diagonal's 1.0 yields no sentence.
  EXPECT_EQ(*got, (std::vector<std::string>{
                      "Features b and a in train are highly correlated with Spearman R of |-1| > 0.9"}));
  std::ifstream in(dir_ / "train_corr.json");
  std::stringstream ss;
  ss << in.rdbuf();
  const Value j = core::parse_py_json(ss.str());
  // The file is an object of objects keyed by column name; this reference points into j.
  const Value& a = j.as_dict().at(Value("a"));
  EXPECT_EQ(a.as_dict().at(Value("a")), Value(1.0));
  EXPECT_EQ(a.as_dict().at(Value("b")), Value(-1.0));
  EXPECT_EQ(a.as_dict().at(Value("c")), Value(0.8));
  EXPECT_FALSE(j.as_dict().contains(Value("s")));

  // The text table's layout: each column at least its header plus two
  // wide, the names flush left, the numbers on their decimal points.
  EXPECT_EQ(corr_table({"a", "b"}, {1.0, -0.5, -0.5, 1.0}),
            "+----+------+------+\n"
            "|    |    a |    b |\n"
            "|----+------+------|\n"
            "| a  |  1   | -0.5 |\n"
            "| b  | -0.5 |  1   |\n"
            "+----+------+------+");
  // An exponent counts as the part after the decimal point, so 1 lines up with the 1 of 1e-05. In
  // column q, nan needs three places before the point and e-05 four after it, which makes 7;
  // column item needs 5 but takes its header's 4 + 2 = 6.
  EXPECT_EQ(corr_table({"item", "q"}, {1.0, 1e-05, 1e-05, std::nan("")}),
            "+------+--------+---------+\n"
            "|      |   item |       q |\n"
            "|------+--------+---------|\n"
            "| item |  1     |   1e-05 |\n"
            "| q    |  1e-05 | nan     |\n"
            "+------+--------+---------+");
}

TEST_F(Correlation, TooFewColumnsOrNoFiniteCoefficient) {
  // Without the text column one numeric column remains, which makes no pair: no result and no
  // file.
  const Frame one({{"a", Column::from_scalars({Scalar(1), Scalar(2)})},
                   {"s", Column::from_scalars({Scalar("x"), Scalar("y")})}});
  EXPECT_FALSE(dump_corr(nullptr, dir_.string(), one, "test").has_value());
  EXPECT_FALSE(std::filesystem::exists(dir_ / "test_corr.json"));
  // Enough columns this time, but each is constant, so every coefficient is NaN and there is again
  // no result.
  const Frame constant({{"a", Column::from_scalars({Scalar(1), Scalar(1)})},
                        {"b", Column::from_scalars({Scalar(2), Scalar(2)})},
                        {"c", Column::from_scalars({Scalar(3), Scalar(3)})}});
  EXPECT_FALSE(dump_corr(nullptr, dir_.string(), constant, "valid").has_value());
  // Nothing above the threshold: an empty list and the file.
  set("high_correlation_value_to_report", Value(0.99));
  set("produce_correlation_heatmap", Value(true));
  // The coefficient is 0.8, below 0.99. An empty list is a result of its own, distinct from the
  // missing one above.
  const Frame mild({{"a", Column::from_scalars({Scalar(1), Scalar(2), Scalar(3), Scalar(4)})},
                    {"c", Column::from_scalars({Scalar(1.0), Scalar(3.0), Scalar(2.0), Scalar(4.0)})}});
  const auto got = dump_corr(nullptr, dir_.string(), mild, "validation");
  ASSERT_TRUE(got.has_value());
  EXPECT_TRUE(got->empty());
  EXPECT_TRUE(std::filesystem::exists(dir_ / "validation_corr.json"));
}

// A folder that cannot take the file: the write's own error, naming the
// path, after the sentence, header and table lines are in the log.
TEST_F(Correlation, AMissingFolderFailsTheWriteAfterTheLogLines) {
  set("high_correlation_value_to_report", Value(0.9));
  set("log_level", Value(1));
  const Frame f({{"a", Column::from_scalars({Scalar(1), Scalar(2), Scalar(3)})},
                 {"b", Column::from_scalars({Scalar(3.0), Scalar(2.0), Scalar(1.0)})}});
  const std::string target = (dir_ / "gone" / "train_corr.json").string();
  std::string error;
  bool not_found = false;
  ::testing::internal::CaptureStdout();
  // The exception is caught here so that the capture is always ended and the log lines written
  // before the failure can be read.
  try {
    dump_corr(nullptr, (dir_ / "gone").string(), f, "train");
  } catch (const std::exception& e) {
    error = e.what();
    not_found = dynamic_cast<const FileNotFoundError*>(&e) != nullptr;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(error, "[Errno 2] No such file or directory: '" + target + "'");
  EXPECT_TRUE(not_found);
  EXPECT_NE(out.find("Features b and a in train are highly correlated"), std::string::npos) << out;
  EXPECT_NE(out.find("The train dataset Correlation Matrix"), std::string::npos) << out;
  // The failed write must not have created the folder.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "gone"));
}

// A wide dataset: the log's table and the file both hold every column.
TEST_F(Correlation, WideMatrixIsLoggedWhole) {
  std::vector<Column> columns;
  std::vector<std::string> names;
  for (int c = 0; c < 120; ++c) {
    std::vector<Scalar> v;
    // Column c6 and every seventh after it are all zeros, since c + 1 is a multiple of 7, so the
    // matrix also holds NaN entries. An absolute coefficient never exceeds 1, so the threshold of
    // 2.0 below rules out any sentence.
    for (int i = 0; i < 5; ++i) v.emplace_back(static_cast<double>((i * (c + 1)) % 7));
    columns.push_back(Column::from_scalars(v));
    names.push_back("c" + std::to_string(c));
  }
  const Frame f(columns, names);
  set("high_correlation_value_to_report", Value(2.0));
  set("log_level", Value(1));
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(dump_corr(nullptr, dir_.string(), f, "train").has_value());
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("| c99 "), std::string::npos);
  EXPECT_NE(out.find("| c119 "), std::string::npos);
  EXPECT_EQ(out.find("not shown"), std::string::npos);
  std::ifstream in(dir_ / "train_corr.json");
  std::stringstream ss;
  ss << in.rdbuf();
  // The constant columns keep their entries in the file as well.
  EXPECT_EQ(core::parse_py_json(ss.str()).as_dict().size(), 120u);
}

}  // namespace
}  // namespace vennelcore::experiment

namespace vennelcore::experiment {
namespace {

// The heatmap goes through the installed drawer; a missing or failing drawer
// is logged and the report goes on.
TEST_F(Correlation, HeatmapThroughTheInstalledDrawer) {
  set("produce_correlation_heatmap", Value(true));
  set("log_level", Value(1));
  const Frame f({{"a", Column::from_scalars({Scalar(1), Scalar(2), Scalar(3)})},
                 {"b", Column::from_scalars({Scalar(3.0), Scalar(1.0), Scalar(2.0)})}});
  std::vector<std::string> seen;
  // The drawer receives the column names, the flat matrix (2 * 2 = 4 values) and the target path,
  // and creates the file itself.
  set_corr_heatmap_drawer(
      [&](const std::vector<std::string>& names, const std::vector<double>& m, const std::string& path) {
        seen = names;
        EXPECT_EQ(m.size(), 4u);
        std::ofstream(path) << "pdf";
      });
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(dump_corr(nullptr, dir_.string(), f, "train").has_value());
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "train_corrheatmap.pdf"));
  EXPECT_NE(out.find("Compute train correlation heatmap and saved to disk at " +
                     (dir_ / "train_corrheatmap.pdf").string()),
            std::string::npos);
  // Replaces the first drawer. What this one throws must end up in the log, with dump_corr still
  // returning its result.
  set_corr_heatmap_drawer([](const std::vector<std::string>&, const std::vector<double>&,
                             const std::string&) { throw std::runtime_error("no room"); });
  ::testing::internal::CaptureStdout();
  ASSERT_TRUE(dump_corr(nullptr, dir_.string(), f, "valid").has_value());
  out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("Unable to compute valid correlation heatmap"), std::string::npos);
  // The drawer outlives the call, so it is cleared to keep it from reaching later tests.
  set_corr_heatmap_drawer(nullptr);
}

}  // namespace
}  // namespace vennelcore::experiment
