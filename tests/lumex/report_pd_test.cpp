// The report's partial dependence and ICE on this library's ICE explainer:
// per-grid means and spreads of the predictions and of the absolute
// residuals, out-of-range flags, ICE columns named by row number, and the
// out-of-range level of categorical features.
#include <gtest/gtest.h>

#include <cmath>

#include "framekit/frame/column.h"
#include "lumex/explanation/report_ice.h"
#include "lumex/lumex_test_util.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/dependence/pd_ice.h"
#include "vennelcore/report/loaders/record_build.h"

namespace lumex {
namespace {

using framekit::Column;
using framekit::Frame;
namespace rep = vennelcore::report;
using vennelcore::core::py_repr;
using vennelcore::core::Value;

vennelcore::records::RecordPtr feature(const std::string& name, bool numeric) {
  return rep::build_record("DatasetColumn", vennelcore::core::parse_py_json(
                                                R"({"name": ")" + name + R"(", "stats": {"is_numeric": )" +
                                                (numeric ? "true" : "false") + "}}"));
}

const std::vector<Value>& col(const rep::ReportTable& t, const std::string& name) {
  for (std::size_t j = 0; j < t.num_columns(); ++j)
    if (t.names()[j] == name) return t.column(j);
  throw std::out_of_range(name);
}

class ReportPd : public ::testing::Test {
 protected:
  void SetUp() override { explanation::install_report_ice(); }
};

TEST_F(ReportPd, NumericFeatureMeansResidualsAndIceRows) {
  const Frame X = testing::numeric_frame({{"x", {0, 1, 2, 3, 4}}, {"z", {10, 20, 30, 40, 50}}});
  const Frame Y = testing::numeric_frame({{"y", {10, 22, 34, 46, 60}}});
  // The model adds the two columns.
  const rep::ReportPredict predict = [](const Frame& f) {
    std::vector<double> out;
    for (std::size_t r = 0; r < f.nrows(); ++r)
      out.push_back(testing::cell(f, "x", r) + testing::cell(f, "z", r));
    return out;
  };
  // Row 7 of the data lies at position 4; row 2 is its own position.
  ::testing::internal::CaptureStdout();
  const rep::ReportTable t =
      rep::compute_pd_and_ice(X, *feature("x", true), predict, Value(1), Y, {7, 2}, {{7, 4}});
  // The request line shows the target values themselves.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "('PD', 'x', 1, " + Y.to_string() + ")\nNumeric\n");
  EXPECT_NE(Y.to_string().find("46"), std::string::npos) << Y.to_string();
  EXPECT_EQ(t.names(), (std::vector<std::string>{"x", "mean", "sd", "residuals_mean", "residuals_sd",
                                                 "out_of_range", "7", "2"}));
  const auto& grid = col(t, "x");
  ASSERT_GE(grid.size(), 3u);
  for (std::size_t k = 1; k < grid.size(); ++k) EXPECT_LT(grid[k - 1].as_double(), grid[k].as_double());
  const double sd_z = std::sqrt(250.0);  // sample spread of z
  for (std::size_t k = 0; k < grid.size(); ++k) {
    const double g = grid[k].as_double();
    EXPECT_NEAR(col(t, "mean")[k].as_double(), g + 30, 1e-9);
    EXPECT_NEAR(col(t, "sd")[k].as_double(), sd_z, 1e-9);
    EXPECT_NEAR(col(t, "7")[k].as_double(), g + 50, 1e-9);
    EXPECT_NEAR(col(t, "2")[k].as_double(), g + 30, 1e-9);
    double r = 0;
    for (int i = 0; i < 5; ++i) r += std::fabs((10.0 + 12 * i + (i == 4 ? 2 : 0)) - (g + 10 + 10 * i));
    EXPECT_NEAR(col(t, "residuals_mean")[k].as_double(), r / 5, 1e-9) << g;
    EXPECT_EQ(col(t, "out_of_range")[k].as_bool(), g < 0 || g > 4) << g;
  }
  // One out-of-range point on each side.
  EXPECT_TRUE(col(t, "out_of_range").front().as_bool() && col(t, "out_of_range").back().as_bool());
}

TEST_F(ReportPd, IceLabelsAndTargetRows) {
  const Frame X = testing::numeric_frame({{"x", {0, 1, 2, 3, 4}}});
  const rep::ReportPredict predict = [](const Frame& f) {
    std::vector<double> out;
    for (std::size_t r = 0; r < f.nrows(); ++r) out.push_back(testing::cell(f, "x", r));
    return out;
  };
  ::testing::internal::CaptureStdout();
  // Rows 7 and 9 share position 4: both curves are labelled with the row
  // given last; row 4, its own position, is labelled the same way.
  const rep::ReportTable t = rep::compute_pd_and_ice(X, *feature("x", true), predict, Value(1),
                                                     testing::numeric_frame({{"y", {0, 1, 2, 3, 4}}}),
                                                     {7, 9, 4, 1}, {{7, 4}, {9, 4}});
  EXPECT_EQ(t.names(), (std::vector<std::string>{"x", "mean", "sd", "residuals_mean", "residuals_sd",
                                                 "out_of_range", "9", "9", "9", "1"}));
  // A target column of another length than the data is refused, not read past its end.
  EXPECT_THROW(rep::compute_pd_and_ice(X, *feature("x", true), predict, Value(1),
                                       testing::numeric_frame({{"y", {0, 1, 2}}}), {}, {}),
               vennelcore::ValueError);
  ::testing::internal::GetCapturedStdout();
}

TEST_F(ReportPd, CategoricalFeatureGetsItsOwnOutOfRangeLevel) {
  const Frame X(std::vector<Column>{Column::from_strings({"b", "UNSEEN", "a", "b"}),
                                    testing::numeric_frame({{"z", {1, 2, 3, 4}}}).column("z")},
                {"s", "z"});
  const Frame Y = testing::numeric_frame({{"y", {1, 2, 3, 4}}});
  const rep::ReportPredict predict = [](const Frame& f) {
    std::vector<double> out;
    const auto s = f.column("s").to_scalars();
    for (std::size_t r = 0; r < f.nrows(); ++r)
      out.push_back(testing::cell(f, "z", r) + (s[r].to_string() == "a" ? 100 : 0));
    return out;
  };
  ::testing::internal::CaptureStdout();
  const rep::ReportTable t = rep::compute_pd_and_ice(X, *feature("s", false), predict, Value(), Y, {}, {});
  // The request, the path and the bins with the out-of-range level last.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "('PD', 's', None, " + Y.to_string() +
                ")\nCategorical\n('BINS', [['b', 'UNSEEN', 'a', 'UNSEEN_[1]']])\n");
  EXPECT_EQ(py_repr(Value::list(col(t, "s"))), "['UNSEEN', 'UNSEEN_[1]', 'a', 'b']");
  EXPECT_EQ(py_repr(Value::list(col(t, "out_of_range"))), "[False, True, False, False]");
  EXPECT_EQ(py_repr(Value::list(col(t, "mean"))), "[2.5, 2.5, 102.5, 2.5]");
  EXPECT_EQ(t.num_columns(), 6u);
  // Without "UNSEEN" among the levels the label is "UNSEEN", even beside "UNSEEN_[1]".
  const Frame plain(std::vector<Column>{Column::from_strings({"UNSEEN_[1]", "a"}),
                                        testing::numeric_frame({{"z", {1, 2}}}).column("z")},
                    {"s", "z"});
  const rep::ReportTable u = rep::compute_pd_and_ice(plain, *feature("s", false), predict, Value(),
                                                     testing::numeric_frame({{"y", {1, 2}}}), {}, {});
  EXPECT_EQ(py_repr(Value::list(col(u, "s"))), "['UNSEEN', 'UNSEEN_[1]', 'a']");
  EXPECT_EQ(py_repr(Value::list(col(u, "out_of_range"))), "[True, False, False]");

  // "UNSEEN" and "UNSEEN_[1]" both taken: one more digit, drawn from the
  // process's generator as it stands (so it follows the process's seed).
  const Frame taken(std::vector<Column>{Column::from_strings({"UNSEEN", "UNSEEN_[1]", "a"}),
                                        testing::numeric_frame({{"z", {1, 2, 3}}}).column("z")},
                    {"s", "z"});
  for (const std::int64_t seed : {3, 8, 11}) {
    vennelcore::core::process_rng().seed(seed);
    vennelcore::core::PyRandom same(seed);
    const std::string want = "UNSEEN_[1" + std::to_string(same.randint(0, 9)) + "]";
    ::testing::internal::CaptureStdout();
    const rep::ReportTable v = rep::compute_pd_and_ice(taken, *feature("s", false), predict, Value(),
                                                       testing::numeric_frame({{"y", {1, 2, 3}}}), {}, {});
    ::testing::internal::GetCapturedStdout();
    const auto& levels = col(v, "s");
    const auto& flags = col(v, "out_of_range");
    std::string flagged;
    for (std::size_t k = 0; k < levels.size(); ++k)
      if (flags[k].as_bool()) flagged = levels[k].as_string();
    EXPECT_EQ(flagged, want) << seed;
  }
}

std::string doubles_text(const Frame& f) {
  Value::List out;
  for (const auto& v : f.column(0).to_scalars()) out.emplace_back(v.is_na() ? std::nan("") : v.as_double());
  return py_repr(Value::list(std::move(out)));
}

// A text-labelled two-class response is coded as the probabilities read
// it, so the residuals are of the positive class's probability.
TEST_F(ReportPd, ResidualsOfATwoClassModelAreOfItsCodedResponse) {
  const Frame X = testing::numeric_frame({{"x", {0, 1, 2, 3}}});
  const Frame Y(std::vector<Column>{Column::from_strings({"good", "bad", "good", "other"})}, {"y"});
  const rep::ReportPredict predict = [](const Frame& f) { return std::vector<double>(f.nrows(), 0.75); };
  const Frame coded = rep::class_coded_actuals(Y, {"bad", "good"});
  EXPECT_EQ(doubles_text(coded), "[1.0, 0.0, 1.0, nan]");
  const rep::ReportTable t = rep::compute_pd_and_ice(X, *feature("x", true), predict, Value(), coded, {}, {});
  // |1 - 0.75|, |0 - 0.75|, |1 - 0.75| at every grid value.
  for (const Value& m : col(t, "residuals_mean")) EXPECT_NEAR(m.as_double(), (0.25 + 0.75 + 0.25) / 3, 1e-12);
  // Numeric classes are compared as numbers; a regression's response is kept.
  const Frame codes = testing::numeric_frame({{"y", {1, 2, 2}}});
  EXPECT_EQ(doubles_text(rep::class_coded_actuals(codes, {"1", "2"})), "[0.0, 1.0, 1.0]");
  EXPECT_EQ(doubles_text(rep::class_coded_actuals(codes, {})), "[1.0, 2.0, 2.0]");
}

}  // namespace
}  // namespace lumex
