/*
 * Checks logistic regression, ridge and the classifier that scales columns by log-count ratios
 * against fits stored in one JSON fixture and against small matrices worked by hand. Each fixture
 * test rebuilds a sparse matrix from the file, fits a model with the stored settings and passes
 * the results to comparison helpers with a tolerance. Iterative logistic fits are held to 1e-4,
 * ridge solutions to 1e-8 and ratios to 1e-12. The remaining tests cover refusals: the exception
 * type, often its exact text, and what a model still holds after a failed fit.
 */
#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/learnkit/linear/logistic.h"
#include "vennelcore/learnkit/linear/ridge.h"
#include "vennelcore/learnkit/text/nbsvm.h"

namespace vennelcore::learnkit {
namespace {

nlohmann::json fixture() {
  // If the file cannot be opened the stream yields nothing and parse throws, so the calling test
  // fails instead of looping over no cases.
  std::ifstream in(VENNEL_TEST_DATA_DIR "/learnkit/linear_models.json");
  return nlohmann::json::parse(in);
}

// The width comes from the first row, so every row must have that length, and an empty list throws
// at rows.at(0). The cells are filled densely first; sparseView then drops the zeros, leaving them
// implicit.
SparseRowMatrix sparse_of(const nlohmann::json& rows) {
  RowMatrix d(rows.size(), rows.at(0).size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = 0; j < rows[i].size(); ++j) d(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) = rows[i][j];
  return d.sparseView();
}

// The ASSERT checks guard the indexing below them. They return from this helper only, so the
// calling test carries on with its next comparison after a shape mismatch.
void expect_matrix(const RowMatrix& got, const nlohmann::json& want, double tol) {
  ASSERT_EQ(got.rows(), static_cast<Eigen::Index>(want.size()));
  for (Eigen::Index i = 0; i < got.rows(); ++i) {
    ASSERT_EQ(got.cols(), static_cast<Eigen::Index>(want.at(i).size()));
    for (Eigen::Index j = 0; j < got.cols(); ++j) EXPECT_NEAR(got(i, j), want.at(i).at(j).get<double>(), tol) << i << "," << j;
  }
}

void expect_vector(const std::vector<double>& got, const nlohmann::json& want, double tol) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], want.at(i).get<double>(), tol) << i;
}

// Binary and three-class fits, primal and dual, L2 and L1: coefficients
// (the binary row belongs to the larger label), intercepts, probabilities.
TEST(LogisticRegression, MatchesTheToolkitsLiblinear) {
  const nlohmann::json f = fixture();
  const SparseRowMatrix X = sparse_of(f.at("X"));
  for (const nlohmann::json& c : f.at("logistic")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const nlohmann::json& s = c.at("settings");
    // A fixture case lists only the settings it changes; the rest fall back to the values here, so
    // these fallbacks are part of what the stored coefficients depend on.
    LogisticRegression m({.penalty = s.value("penalty", "l2"),
                          .dual = s.value("dual", false),
                          .tol = s.value("tol", 1e-4),
                          .C = s.value("C", 1.0)});
    m.fit(X, c.at("y").get<std::vector<double>>());
    EXPECT_EQ(m.classes(), c.at("classes").get<std::vector<double>>());
    expect_matrix(m.coef(), c.at("coef"), 1e-4);
    expect_vector(m.intercept(), c.at("intercept"), 1e-4);
    expect_matrix(m.predict_proba(X), c.at("proba"), 1e-4);
  }
}

TEST(LogisticRegression, RefusesOneClassAndUnknownParameters) {
  const SparseRowMatrix X = RowMatrix::Identity(3, 3).sparseView();
  try {
    // Labels are doubles, so the message must print the integer-looking label 4 as 4.0.
    LogisticRegression().fit(X, {4, 4, 4});
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()),
              "This solver needs samples of at least 2 classes in the data, but the data contains only one class: 4.0");
  }
  LogisticRegression m;
  // Two separate refusals: a name that is no parameter, then a known name given a value of the
  // wrong type.
  EXPECT_THROW(m.set_params({{core::Value("Cee"), core::Value(1.0)}}), ValueError);
  EXPECT_THROW(m.set_params({{core::Value("C"), core::Value("big")}}), ValueError);
  EXPECT_THROW(m.predict_proba(X), ValueError);  // not fitted
  m.set_params({{core::Value("C"), core::Value(2.5)}});
  // The value is read back through a clone, which shows both that set_params stored it and that
  // clone carries it over.
  EXPECT_EQ(m.clone()->get_params().at(core::Value("C")), core::Value(2.5));
}

// The exact ridge solution (the toolkit run to a tight tolerance).
TEST(Ridge, MatchesTheToolkit) {
  const nlohmann::json f = fixture();
  const SparseRowMatrix X = sparse_of(f.at("X"));
  // Every ridge case is fitted to the target of the third nbsvm case, so reordering that list in
  // the fixture changes what is fitted here.
  const auto y = f.at("nbsvm").at(2).at("y").get<std::vector<double>>();
  for (const nlohmann::json& c : f.at("ridge")) {
    Ridge m({.alpha = c.at("alpha").get<double>()});
    m.fit(X, y);
    expect_vector(m.coef(), c.at("coef"), 1e-8);
    EXPECT_NEAR(m.intercept(), c.at("intercept").get<double>(), 1e-8);
    expect_vector(m.predict(X), c.at("predict"), 1e-8);
  }
}

TEST(NbSvmClassifier, WorkedExample) {
  const SparseRowMatrix X = (RowMatrix(3, 2) << 1, 0, 2, 1, 0, 3).finished().sparseView();
  NbSvmClassifier m;
  m.fit(X, {1, 1, 0});
  ASSERT_EQ(m.r().size(), 2u);
  // Each ratio is log(pr(1) / pr(0)), with pr the column sum over the rows of a label plus 1,
  // divided by their count plus 1. Column 0 gives (1 + 2 + 1) / 3 = 4/3 against (0 + 1) / 2 = 1/2,
  // hence 8/3; column 1 gives 2/3 against 2, hence 1/3.
  EXPECT_DOUBLE_EQ(m.r()[0], std::log(8.0 / 3.0));
  EXPECT_DOUBLE_EQ(m.r()[1], std::log(1.0 / 3.0));
  const RowMatrix scaled = RowMatrix(m.scaled(X));
  // Scaling multiplies each cell by its column's ratio: 2 log(8/3) here and 3 log(1/3) below.
  EXPECT_NEAR(scaled(1, 0), 1.961659, 1e-6);
  EXPECT_NEAR(scaled(2, 1), -3.295837, 1e-6);
  // No row labelled 1 (labels 0 and 2): pr(1) is 1 everywhere.
  const std::vector<double> r = log_count_ratios(X, {0, 2, 0});
  // pr(0) counts only rows 0 and 2: (1 + 0 + 1) / 3 = 2/3 and (0 + 3 + 1) / 3 = 4/3. The row
  // labelled 2 enters neither side.
  EXPECT_DOUBLE_EQ(r[0], std::log(3.0 / 2.0));
  EXPECT_DOUBLE_EQ(r[1], std::log(3.0 / 4.0));
}

// Two and three classes through logistic regression; a regression target,
// which has no labels to compare, through ridge (alpha = 1 / C) on the
// matrix itself.
TEST(NbSvmClassifier, MatchesTheToolkitPipeline) {
  const nlohmann::json f = fixture();
  const SparseRowMatrix X = sparse_of(f.at("X"));
  for (const nlohmann::json& c : f.at("nbsvm")) {
    SCOPED_TRACE(c.at("name").get<std::string>());
    const bool regression = c.at("name") == "regression";
    const double C = c.at("settings").at("C").get<double>();
    const auto y = c.at("y").get<std::vector<double>>();
    NbSvmClassifier m({.C = C, .classification = !regression});
    m.fit(X, y);
    if (regression) {
      // Ratios of one leave the matrix as it is, which is why the plain ridge below must agree
      // exactly and not just within a tolerance.
      EXPECT_EQ(m.r(), std::vector<double>(static_cast<std::size_t>(X.cols()), 1.0));
      Ridge plain({.alpha = 1.0 / C});
      plain.fit(X, y);
      EXPECT_EQ(m.predict(X), plain.predict(X));
      continue;
    }
    expect_vector(m.r(), c.at("r"), 1e-12);
    expect_matrix(m.predict_proba(X), c.at("proba"), 1e-4);
  }
  // A continuous target: predictions that follow it, not one constant.
  std::vector<double> y(static_cast<std::size_t>(X.rows()));
  // The target cycles through 2.5, 2.87, 3.24, 3.61 and 3.98, none of which is a label 0 or 1.
  for (std::size_t i = 0; i < y.size(); ++i) y[i] = 0.37 * static_cast<double>(i % 5) + 2.5;
  NbSvmClassifier ridge({.classification = false});
  ridge.fit(X, y);
  const std::vector<double> p = ridge.predict(X);
  EXPECT_GT(*std::max_element(p.begin(), p.end()) - *std::min_element(p.begin(), p.end()), 1e-3);
}

// The flag is read again by predict_proba: a ridge asked for probabilities
// has none. A regression's penalty is 1 / C: a C of 0 fails after the new
// ratios are stored, and the model of the earlier fit stays.
TEST(NbSvmClassifier, ReadsItsFlagAtEachCallAndNeedsANonZeroPenalty) {
  const SparseRowMatrix X = (RowMatrix(4, 2) << 1, 0, 2, 1, 0, 3, 1, 1).finished().sparseView();
  NbSvmClassifier m({.classification = false});
  m.fit(X, {1, 0, 0.5, 2});
  const std::vector<double> before = m.predict(X);
  // Only the flag changes, with no new fit, so the stored model is still the ridge.
  m.params().classification = true;
  try {
    m.predict_proba(X);
    ADD_FAILURE() << "probabilities from a ridge";
  } catch (const AttributeError& e) {
    EXPECT_EQ(e.message(), "'Ridge' object has no attribute 'predict_proba'");
  }
  m.params() = {.C = 0, .classification = false};
  // Three columns instead of two, so that the length of the ratios tells which fit they came from.
  const SparseRowMatrix wider = (RowMatrix(4, 3) << 1, 0, 1, 2, 1, 0, 0, 3, 1, 1, 1, 0).finished().sparseView();
  try {
    m.fit(wider, {1, 0, 1, 0});
    ADD_FAILURE() << "a ridge without penalty";
  } catch (const ZeroDivisionError& e) {
    EXPECT_EQ(e.message(), "float division by zero");
  }
  EXPECT_EQ(m.r().size(), 3u);
  ASSERT_TRUE(m.ridge());
  // The ridge is asked directly: it still takes the two-column X of the first fit, although the
  // stored ratios now have three entries.
  EXPECT_EQ(m.ridge()->predict(X), before);
}

// The inputs are validated before any field changes: a NaN is named before
// an infinity, X before y, both before the row counts.
TEST(NbSvmClassifier, RefusesMissingAndInfiniteInputsBeforeFitting) {
  const SparseRowMatrix X = (RowMatrix(4, 2) << 1, 0, 2, 1, 0, 3, 1, 1).finished().sparseView();
  const double inf = std::numeric_limits<double>::infinity();
  // The cases overlap faults to pin the order of the checks. The first has an infinity ahead of
  // the NaN in X and a y one row short; the second has bad values in both X and y; the third has
  // an infinity ahead of the NaN in y.
  const struct {
    RowMatrix x;
    std::vector<double> y;
    const char* message;
  } cases[] = {
      {(RowMatrix(4, 2) << 1, inf, 2, NAN, 0, 3, 1, 1).finished(), {1, 0, 0}, "Input X contains NaN."},
      {(RowMatrix(4, 2) << 1, inf, 2, 1, 0, 3, 1, 1).finished(), {1, NAN, 0, 1},
       "Input X contains infinity or a value too large for dtype('float64')."},
      {RowMatrix(X), {1, inf, 0, NAN}, "Input y contains NaN."},
      {RowMatrix(X), {1, -inf, 0, 1}, "Input y contains infinity or a value too large for dtype('float64')."},
  };
  for (const bool classification : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(c.message);
      NbSvmClassifier m({.classification = classification});
      // A good fit comes first, so that there are ratios to compare after the refused one.
      m.fit(X, {1, 0, 0, 1});
      const std::vector<double> r = m.r();
      try {
        m.fit(SparseRowMatrix(c.x.sparseView()), c.y);
        ADD_FAILURE() << "fitted";
      } catch (const ValueError& e) {
        EXPECT_EQ(e.message(), c.message);
      }
      EXPECT_EQ(m.r(), r);
    }
  }
}

}  // namespace
}  // namespace vennelcore::learnkit
