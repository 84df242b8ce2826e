// ICE evaluation: values against scikit-learn's, the caller's frame left
// alone, predict methods that fail or misbehave, n-dimensional features,
// residuals and centring.
#include <gtest/gtest.h>

#include <cmath>
#include <exception>
#include <stdexcept>

#include "lumex/exceptions.h"
#include "lumex/explanation/ice.h"
#include "lumex/lumex_test_util.h"
#include "lumex/utils/explainlog.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace lumex {
namespace {

using explanation::ICE;
using framekit::Frame;
using vennelcore::core::py_repr;
using vennelcore::core::Value;

// Builds the frame of the fixture, which stores X by column: entry c of "X" holds the values of
// the column named by entry c of "columns". The column order is kept, because the golden cases
// refer to features by position.
Frame golden_frame(const Value& golden) {
  std::vector<std::pair<std::string, std::vector<double>>> cols;
  for (std::size_t c = 0; c < golden.get("columns").size(); ++c) {
    std::vector<double> v;
    for (const auto& x : golden.get("X").at(static_cast<int64_t>(c)).as_list()) v.push_back(x.as_double());
    cols.emplace_back(golden.get("columns").at(static_cast<int64_t>(c)).as_string(), v);
  }
  return testing::numeric_frame(cols);
}

TEST(IceGolden, EqualsScikitLearnIndividualOnNumericFeatures) {
  const Value golden = testing::read_fixture("lumex/pd_golden.json");
  const Frame X = golden_frame(golden);
  const auto predict = testing::xgb_binary_predict();
  for (const auto& c : golden.get("ice").as_list()) {
    const auto& features = c.get("features").as_list();
    // Cases with several features are left out here, since the bounds below describe a single
    // column.
    if (features.size() != 1) continue;
    const std::string name = golden.get("columns").at(features[0].as_int()).as_string();
    // The bounds are the extremes of the column itself, so the grid follows from the data and the
    // resolution alone.
    const Value mins = Value::list({X.column(name).min().as_double()});
    const Value maxs = Value::list({X.column(name).max().as_double()});
    ICE ice("golden");
    ice.explain({.features = Value::list({name}),
                 .X = &X,
                 .predict_method = predict,
                 .mins = mins,
                 .maxs = maxs,
                 .grid_resolution = c.get("grid_resolution")});
    const auto& table = *ice.explanations()->find(Value(name))->find("p_0");
    const auto& want_grid = c.get("grids").at(0).as_list();
    // The loops below index the table by the expected sizes, so a different number of columns or
    // rows has to end the test before them.
    ASSERT_EQ(table.ncols(), want_grid.size()) << name;
    for (std::size_t k = 0; k < want_grid.size(); ++k)
      EXPECT_NEAR(table.columns()[k].as_double(), want_grid[k].as_double(), 1e-12) << name;
    const auto& rows = c.get("individual").as_list();
    ASSERT_EQ(table.nrows(), rows.size());
    for (std::size_t r = 0; r < rows.size(); ++r)
      for (std::size_t k = 0; k < want_grid.size(); ++k)
        EXPECT_NEAR(table.at(r, k), rows[r].at(static_cast<int64_t>(k)).as_double(), 1e-9)
            << name << " row " << r;
    // The whole frame is scored once per grid point and not once per row, so the calls equal the
    // number of columns.
    EXPECT_EQ(ice.diagnostics().total_scorer_calls(), static_cast<int64_t>(want_grid.size()));
  }
}

// Takes the fixture's own grids as bins, so the comparison depends on the evaluation and the order
// of the points but not on how a grid is built.
TEST(IceGolden, TupleFeatureEqualsScikitLearnOnTheProductGrid) {
  const Value golden = testing::read_fixture("lumex/pd_golden.json");
  const Frame X = golden_frame(golden);
  // Index -1 counts from the end. The assertion that follows guards the assumption that the last
  // case is the one with a pair of features.
  const Value& c = golden.get("ice").at(-1);
  ASSERT_EQ(c.get("features").size(), 2u);
  Value bins = Value::tuple({c.get("grids").at(0), c.get("grids").at(1)});
  ICE ice("pair");
  const Value key = Value::tuple({"x0", "x1"});
  ice.explain({.features = Value::list({key}),
               .X = &X,
               .predict_method = testing::xgb_binary_predict(),
               .bins = Value::list({bins})});
  const auto& table = *ice.explanations()->find(key)->find("p_0");
  const auto& rows = c.get("individual").as_list();
  ASSERT_EQ(table.ncols(), 16u);
  // The second column pairs the first value of x0 with the second value of x1, so the last member
  // varies fastest. The expected rows are flattened in the same order, which lets one index k run
  // over both.
  EXPECT_EQ(table.columns()[1], Value::tuple({c.get("grids").at(0).at(0), c.get("grids").at(1).at(1)}));
  for (std::size_t r = 0; r < rows.size(); ++r)
    for (std::size_t k = 0; k < table.ncols(); ++k)
      EXPECT_NEAR(table.at(r, k), rows[r].at(static_cast<int64_t>(k)).as_double(), 1e-9);
}

TEST(IceFrame, CallerFrameIsByteIdenticalAfterExplainAndAfterAFailure) {
  const Frame X = testing::numeric_frame({{"a", {1, 2, 3}}, {"b", {4, 5, 6}}});
  const std::string before = testing::frame_bytes(X);
  std::vector<double> seen;
  const auto predict = [&](const Frame& f) {
    // Recording row 0 of a in each call shows that the predictor gets the replaced values, 20 and
    // 40 for the plain feature and 7 for the pair, while the caller's frame keeps its bytes.
    seen.push_back(testing::cell(f, "a", 0));
    return PredTable::series(std::vector<double>(f.nrows(), 1.0));
  };
  ICE ice("frame");
  ice.explain(
      {.features = Value::list({"a", Value::tuple({"a", "b"})}),
       .X = &X,
       .predict_method = predict,
       .bins = Value::list({Value::list({20, 40}), Value::tuple({Value::list({7}), Value::list({8})})})});
  EXPECT_EQ(seen, (std::vector<double>{20, 40, 7}));
  EXPECT_EQ(testing::frame_bytes(X), before);

  // Two bins mean two calls, and the second one throws, so the failure comes after one grid point
  // has succeeded.
  int calls = 0;
  const auto failing = [&](const Frame& f) {
    if (++calls == 2) throw std::runtime_error("boom");
    return PredTable::series(std::vector<double>(f.nrows()));
  };
  ::testing::internal::CaptureStderr();
  try {
    ice.explain({.features = Value::list({"a"}),
                 .X = &X,
                 .predict_method = failing,
                 .bins = Value::list({Value::list({20, 40})})});
    FAIL();
  } catch (const LumexPredictMethodError& e) {
    EXPECT_STREQ(e.what(), "Predict method failed");
    try {
      // The original exception travels nested in the thrown one. rethrow_if_nested throws it again
      // for the handler below; with nothing nested it returns, and FAIL is reached.
      std::rethrow_if_nested(e);
      FAIL() << "no cause";
    } catch (const std::runtime_error& cause) {
      EXPECT_STREQ(cause.what(), "boom");
    }
  }
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" - lumex - ERROR - Predict method failed: boom\n"), std::string::npos) << log;
  EXPECT_EQ(testing::frame_bytes(X), before);
  // The failed call is not counted; the first of that run is.
  EXPECT_EQ(ice.diagnostics().scorer_calls_history(), (std::vector<int64_t>{3, 1}));
}

TEST(IcePredict, RejectedResults) {
  const Frame X = testing::numeric_frame({{"a", {1, 2}}});
  // result receives the number of the call, starting at 0, so a case can answer the second grid
  // point differently from the first.
  struct Case {
    std::string name;
    std::function<PredTable(int call)> result;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"none", [](int) { return PredTable::none(); }, "Predict method result cannot be empty"},
      {"no columns", [](int) { return PredTable::frame({}); },
       "Predict method return value data type must be Pandas Series or DataFrame, but it's: <class 'lumex.PredTable.frame'>"},
      {"rows", [](int) { return PredTable::series({1.0}); },
       "Predict method returned 1 rows for 2 rows of data"},
      {"three then two",
       [](int call) {
         // The outer vector runs over the classes, the inner one over the two data rows. The first
         // call fixes the number of classes at 3, and the second is measured against it.
         return PredTable::frame(std::vector<std::vector<double>>(call == 0 ? 3 : 2, std::vector<double>(2)));
       },
       "Predict must always return the same number of classes - expected 3, got 2"},
      {"series then two",
       [](int call) {
         return call == 0 ? PredTable::series({0, 0}) : PredTable::frame({{0, 0}, {0, 0}});
       },
       "Predict must always return the same number of classes - expected 1, got 2"},
  };
  for (const auto& c : cases) {
    ICE ice("predict");
    int call = 0;
    try {
      ice.explain({.features = Value::list({"a"}),
                   .X = &X,
                   .predict_method = [&](const Frame&) { return c.result(call++); },
                   .bins = Value::list({Value::list({1, 2})})});
      ADD_FAILURE() << c.name;
    } catch (const LumexPredictMethodError& e) {
      EXPECT_EQ(std::string(e.what()), c.message) << c.name;
      // Even where the first grid point was accepted, the feature gets no entry, so a partly
      // filled table is not left behind.
      EXPECT_FALSE(ice.explanations()->contains(Value("a"))) << c.name;
    }
  }
}

TEST(IceResults, ClassesResidualsAndCentring) {
  const Frame X = testing::numeric_frame({{"a", {1, 2, 3}}});
  const auto three = [](const Frame& f) {
    // During a call the feature has the same value in all rows, so row 0 is enough to learn the
    // current bin.
    const double a = testing::cell(f, "a", 0);
    return PredTable::frame({{a, a, a}, {2 * a, 2 * a, 2 * a}, {0, 1, 2}});
  };
  ICE ice("classes");
  ice.explain({.features = Value::list({"a"}),
               .X = &X,
               .predict_method = three,
               .bins = Value::list({Value::list({10, 20})})});
  const auto& classes = *ice.explanations()->find(Value("a"));
  ASSERT_EQ(classes.size(), 3u);
  EXPECT_EQ(classes.items()[2].first, "p_2");
  // Row 0 at bin 20: the second class returns 2 * 20 = 40.
  EXPECT_EQ(classes.find("p_1")->at(0, 1), 40.0);
  const std::string text = ice.to_string();
  // rfind with position 0 matches at the start of the text or not at all, which makes this a
  // prefix test.
  EXPECT_EQ(text.rfind("\n'a':\n 'p_0':\n", 0), 0u) << text;
  EXPECT_NE(text.find("\n 'p_2':\n"), std::string::npos);
  EXPECT_EQ(text.back(), '\n');

  // Actual values minus predictions, through the transform.
  const Frame Y = testing::numeric_frame({{"y", {5, 5, 5}}});
  ice.explain(
      {.features = Value::list({"a"}),
       .X = &X,
       .Y = &Y,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows(), 3)); },
       .bins = Value::list({Value::list({1})}),
       .target_transform = [](double r) { return r * r; }});
  // The residual is 5 - 3 = 2, and the transform squares it to 4.
  EXPECT_EQ(ice.explanations()->find(Value("a"))->find("p_0")->at(0, 0), 4.0);
  // A data row without an actual value: the transform sees a missing value.
  const Frame short_y = testing::numeric_frame({{"y", {5, 5}}});
  // The actual values end after two rows. Rows 0 and 1 give 5 - 3 = 2; row 2 has nothing to
  // subtract from, and the transform turns its NaN into -1, which sets it apart from a computed
  // residual.
  ice.explain(
      {.features = Value::list({"a"}),
       .X = &X,
       .Y = &short_y,
       .predict_method = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows(), 3)); },
       .bins = Value::list({Value::list({1})}),
       .target_transform = [](double r) { return std::isnan(r) ? -1.0 : r; }});
  EXPECT_EQ(ice.explanations()->find(Value("a"))->find("p_0")->at(1, 0), 2.0);
  EXPECT_EQ(ice.explanations()->find(Value("a"))->find("p_0")->at(2, 0), -1.0);
  // Y has one column of actual values, but the predictor returns three classes.
  EXPECT_THROW(ice.explain({.features = Value::list({"a"}),
                            .X = &X,
                            .Y = &Y,
                            .predict_method = three,
                            .bins = Value::list({Value::list({1})})}),
               vennelcore::IndexError);
  // Text actual values are refused, not read as missing residuals.
  Frame text_y = X;
  text_y.set_column("y", framekit::Column::from_strings({"5", "5", "5"}));
  text_y.delete_column("a");
  try {
    ice.explain({.features = Value::list({"a"}),
                 .X = &X,
                 .Y = &text_y,
                 .predict_method = three,
                 .bins = Value::list({Value::list({1})})});
    ADD_FAILURE() << "text actual values accepted";
  } catch (const vennelcore::TypeError& e) {
    EXPECT_STREQ(e.what(), "unsupported operand type(s) for -: 'str' and 'float'");
  }

  // Centred: each row minus its own mean.
  ice.explain({.features = Value::list({"a", Value::tuple({"a"})}),
               .X = &X,
               .predict_method =
                   [](const Frame& f) {
                     std::vector<double> v(f.nrows());
                     // The factor r + 1 gives each row its own slope, so a mean taken over a
                     // column instead of a row would give other numbers.
                     for (std::size_t r = 0; r < v.size(); ++r)
                       v[r] = testing::cell(f, "a", r) * static_cast<double>(r + 1);
                     return PredTable::series(v);
                   },
               .bins = Value::list({Value::list({0, 1, 2}), Value::tuple({Value::list({0, 2})})}),
               .center = true});
  const auto& t = *ice.explanations()->find(Value("a"))->find("p_0");
  // Row 1 holds 0, 2 and 4 with mean 2, which leaves -2, 0 and 2.
  EXPECT_EQ(t.at(1, 0), -2.0);
  EXPECT_EQ(t.at(1, 2), 2.0);
  const auto& n = *ice.explanations()->find(Value::tuple({"a"}))->find("p_0");
  // A tuple with one member is still a tuple feature, and its column labels are tuples too. Row 2
  // holds 0 and 6 with mean 3, so its first value becomes -3.
  EXPECT_EQ(n.columns()[1], Value::tuple({2}));
  EXPECT_EQ(n.at(2, 0), -3.0);
}

TEST(IceFeatures, DuplicateFeaturesWarnAndLaterRunsReplaceEarlierOnes) {
  const Frame X = testing::numeric_frame({{"a", {1}}, {"b", {2}}});
  const auto zeros = [](const Frame& f) { return PredTable::series(std::vector<double>(f.nrows())); };
  ICE ice("dups");
  ::testing::internal::CaptureStderr();
  // Both entries have the same key. Their bins differ in length, 1 and 2, so the column count
  // shows that the later one is kept, while the list of features still has both.
  ice.explain({.features = Value::list({"a", "a"}),
               .X = &X,
               .predict_method = zeros,
               .bins = Value::list({Value::list({1}), Value::list({2, 3})})});
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("WARNING - Duplicate features detected"), std::string::npos) << log;
  EXPECT_EQ(ice.features().size(), 2u);
  EXPECT_EQ(ice.explanations()->find(Value("a"))->find("p_0")->ncols(), 2u);
  ice.explain({.features = Value::list({"b"}),
               .X = &X,
               .predict_method = zeros,
               .bins = Value::list({Value::list({1})})});
  EXPECT_EQ(ice.explanations()->size(), 1u);
  // A failed check leaves the last run's explanations.
  EXPECT_THROW(ice.explain({.features = Value::list({"zz"}),
                            .X = &X,
                            .predict_method = zeros,
                            .bins = Value::list({Value::list({1})})}),
               vennelcore::ValueError);
  EXPECT_TRUE(ice.explanations()->contains(Value("b")));
  // An empty grid makes no call and an empty class map.
  ICE empty("empty");
  // One member has a bin and the other none, so their product has no points. The feature still
  // gets its key, but without a call there are no classes to store.
  empty.explain({.features = Value::list({Value::tuple({"a", "b"})}),
                 .X = &X,
                 .predict_method = zeros,
                 .bins = Value::list({Value::tuple({Value::list({1}), Value::list()})})});
  EXPECT_TRUE(empty.explanations()->find(Value::tuple({"a", "b"}))->empty());
  EXPECT_EQ(empty.diagnostics().total_scorer_calls(), 0);
}

}  // namespace
}  // namespace lumex
