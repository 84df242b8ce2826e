// The ARIMA regressor: its settings and default map, its feature frame and
// forecasts against the reference of tests/tools/make_arima_fixtures.py
// (with and without differencing, on 1 and 4 threads), and bad input, after
// which the earlier model stands beside the transformers refitted so far.
#include "vennelcore/transformers/calendar/arima.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/user_warnings.h"
#include "vennelcore/models/xgboost/arima_booster.h"
#include "vennelcore/transformers/base/transformers_test_util.h"

namespace vennelcore::transformers::testing {
namespace {

using core::Value;

// Set-up order is the base fixture first, then the booster, so both are in place before a test
// body builds its first regressor.
class ArimaTest : public TransformersTest {
 protected:
  void SetUp() override {
    TransformersTest::SetUp();
    models::install_arima_booster();
  }
};

// The file is parsed once, on the first call, and the result lives until the program ends, so
// tests may keep references into it. An unreadable file makes the parser throw; the static is then
// not set and the next call tries again. Callers look keys up on a const object, so a key they
// name must exist in the file.
const nlohmann::json& reference() {
  static const nlohmann::json j = [] {
    std::ifstream in(std::string(VENNEL_TEST_DATA_DIR) + "/transformers/arima/reference.json");
    return nlohmann::json::parse(in);
  }();
  return j;
}

// The columns go in as t (integer), store (text) and price (real), in that order. The target y and
// the weights w are not put in the frame: tests read them from the same JSON object and pass them
// to fit separately.
Frame frame_of(const nlohmann::json& cols) {
  std::vector<std::string> store;
  for (const auto& s : cols["store"]) store.push_back(s.get<std::string>());
  return Frame({Column::from_vector(cols["t"].get<std::vector<std::int64_t>>()), Column::from_strings(store),
                Column::from_vector(cols["price"].get<std::vector<double>>())},
               {"t", "store", "price"});
}

// Brings both forecast dtypes to one type for comparing. Widening float to double is exact, so an
// equality check on the result is as strict as one on the float32 values.
std::vector<double> as_doubles(const framekit::NdArray& a) {
  std::vector<double> out;
  if (a.dtype() == framekit::DType::float32) {
    for (float v : a.values<float>()) out.push_back(v);
  } else {
    for (double v : a.values<double>()) out.push_back(v);
  }
  return out;
}

// Equal element by element, NaN equal to NaN.
void expect_same(const framekit::NdArray& a, const framekit::NdArray& b) {
  // The dtype itself is not compared, as both sides are widened here. A failed size check leaves
  // this helper only; the calling test goes on.
  const std::vector<double> x = as_doubles(a), y = as_doubles(b);
  ASSERT_EQ(x.size(), y.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    // NaN is unequal to itself, so EXPECT_EQ would reject two missing forecasts. A NaN on the
    // second side alone still fails, in the other branch.
    if (std::isnan(x[i])) {
      EXPECT_TRUE(std::isnan(y[i])) << i;
    } else {
      EXPECT_EQ(x[i], y[i]) << i;
    }
  }
}

// The reference is stored by rows, want_rows[r][c], while the frame is read by columns. The names
// are checked first, order included, because c indexes both. The two ASSERTs also keep the loops
// from reading past the reference's rows.
void expect_frame(const Frame& got, const nlohmann::json& want_rows, const std::vector<std::string>& names) {
  ASSERT_EQ(got.names(), names);
  ASSERT_EQ(got.nrows(), want_rows.size());
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::vector<Scalar> col = got.column(c).to_scalars();
    for (std::size_t r = 0; r < col.size(); ++r)
      EXPECT_NEAR(col[r].as_double(), want_rows[r][c].get<double>(), 1e-9) << names[c] << " row " << r;
  }
}

// JSON has no NaN, so null marks a forecast that must be missing. Other values may differ by 1e-5
// of the reference's size: 200 allows 0.002, while a reference of 0 allows nothing.
void expect_predictions(const framekit::NdArray& got, const nlohmann::json& want) {
  const std::vector<double> g = as_doubles(got);
  ASSERT_EQ(g.size(), want.size());
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (want[i].is_null()) {
      EXPECT_TRUE(std::isnan(g[i])) << i;
    } else {
      EXPECT_NEAR(g[i], want[i].get<double>(), 1e-5 * std::fabs(want[i].get<double>())) << i;
    }
  }
}

// The name is also the key of the case's block in the reference file, so renaming a case means
// renaming that block. The flag tells whether fit is given the sample weights.
struct ArimaCase {
  const char* name;
  ArimaParams params;
  bool weighted;
};

// The bad-input test picks these by position, 0 for plain and 1 for differenced, so the order
// matters. The plain case gives its lags unsorted and names a selected column; the differenced one
// gives no lags and leaves them to follow from d.
std::vector<ArimaCase> reference_cases() {
  return {{.name = "plain",
           .params = {.time_column = "t",
                      .tgc = std::vector<std::string>{"t", "store"},
                      .pred_gap = 1,
                      .pred_periods = 2,
                      .lag_sizes = std::vector<std::int64_t>{3, 1, 2},
                      .feature_names = std::vector<std::string>{"price"}},
           .weighted = false},
          {.name = "differenced",
           .params = {.time_column = "t",
                      .tgc = std::vector<std::string>{"t", "store"},
                      .pred_gap = 0,
                      .pred_periods = 2,
                      .d = 2},
           .weighted = true}};
}

TEST_F(ArimaTest, SettingsAndTheDefaultMap) {
  logging::UserWarningCollector warnings;
  ArimaRegressor a(
      {.time_column = "t", .tgc = std::vector<std::string>{"t", "store"}, .pred_gap = 0, .d = 1});
  // No lags were given, so they follow from d and run from 1 to d: d = 1 gives {1}, and d = 3
  // further down gives {1, 2, 3}.
  EXPECT_EQ(a.lag_sizes(), std::vector<std::int64_t>{1});
  EXPECT_EQ(a.list_of_lag_transformers().size(), 1u);
  EXPECT_EQ(a.list_of_ma_transformers().size(), 1u);
  ASSERT_EQ(a.target_transformer().size(), 1u);
  EXPECT_EQ(a.target_transformer()[0]->lag_sizes(), std::vector<std::int64_t>{1});
  // The target lags are grouped by the time column alone.
  EXPECT_EQ(a.target_transformer()[0]->tgc(), std::vector<std::string>{"t"});
  EXPECT_FALSE(a.list_of_lag_transformers()[0]->mfr());
  EXPECT_EQ(a.list_of_ma_transformers()[0]->orders(), std::vector<std::int64_t>{0});
  EXPECT_EQ(a.list_of_ma_transformers()[0]->alpha(), 0.05);
  EXPECT_TRUE(a.selected_colums().empty());
  EXPECT_FALSE(a.model());
  // Comparing the printed map pins more than the values: the order of the keys counts, and so does
  // whether a number is whole or real, as 0 and 0.0 print differently.
  EXPECT_EQ(
      core::py_repr(a.params()),
      "{'seed': 1, 'colsample_bytree': 0.7, 'subsample': 0.95, 'nrounds': 100, 'learning_rate': 0.01, "
      "'objective': 'reg:linear', 'eval_metric': 'rmse', 'gamma': 0, 'lambda': 0, 'alpha': 0, 'max_depth': 14, "
      "'num_parallel_tree': 3, 'min_child_weight': 1, 'max_delta_step': 0, 'silent': 0, 'nthread': 1}");
  // The silent entry is not fixed: it is 1 for these arguments, while the map above holds 0.
  EXPECT_EQ(ArimaRegressor::default_params(7, 1, 4).get(Value("silent"), Value()).as_int(), 1);

  const std::vector<std::int64_t> given{3, 1, 2};
  ArimaRegressor sorted(
      {.time_column = "t", .tgc = std::vector<std::string>{"t"}, .pred_gap = 0, .lag_sizes = given});
  EXPECT_EQ(sorted.lag_sizes(), (std::vector<std::int64_t>{1, 2, 3}));
  ArimaRegressor by_d({.time_column = "t", .tgc = std::vector<std::string>{"t"}, .pred_gap = 0, .d = 3});
  EXPECT_EQ(by_d.lag_sizes(), (std::vector<std::int64_t>{1, 2, 3}));
  ArimaRegressor no_d({.time_column = "t",
                       .tgc = std::vector<std::string>{"t"},
                       .lag_sizes = std::vector<std::int64_t>{2, 3}});
  // Without d nothing is differenced, so there is no transformer for the target, even though lags
  // are given.
  EXPECT_TRUE(no_d.target_transformer().empty());

  // The given map is the regressor's own: later changes reach later fits.
  Value own = Value::dict();
  own.as_dict().set(Value("nrounds"), Value(std::int64_t{10}));
  ArimaRegressor given_map(
      {.time_column = "t", .tgc = std::vector<std::string>{"t"}, .d = 2, .xgboost_params = own});
  own.as_dict().set(Value("max_depth"), Value(std::int64_t{3}));
  // The two keys are the whole map: a given map replaces the defaults and is not filled up from
  // them.
  EXPECT_EQ(core::py_repr(given_map.params()), "{'nrounds': 10, 'max_depth': 3}");
}

TEST_F(ArimaTest, BadSettings) {
  const std::vector<std::string> tgc{"t", "store"};
  // Turns the outcome of the constructor into one string, "kind: text". A setting wrongly accepted
  // yields "constructed" and fails the comparison like any wrong message. An assertion without
  // text leaves just "AssertionError: ".
  auto message = [](const ArimaParams& p) {
    try {
      ArimaRegressor a(p);
    } catch (const Error& e) {
      return std::string(e.kind()) + ": " + e.what();
    }
    return std::string("constructed");
  };
  struct Row {
    ArimaParams params;
    std::string want;
  };
  // From the third row on, d = 2 supplies lags by itself, so the check for missing lags in the
  // first row cannot hide the setting under test. A tgc left out and an empty one are told apart:
  // the first fails an assertion, the second the access to its first element.
  const Row rows[] = {
      {.params = {.time_column = "t", .tgc = tgc},
       .want = "ValueError: At least one lag size has to be specified."},
      {.params =
           {.time_column = "t", .tgc = tgc, .pred_gap = 1, .lag_sizes = std::vector<std::int64_t>{2}, .d = 1},
       .want = "ValueError: None of the given lag sizes is valid, must be larger than pred_gap of 1"},
      {.params = {.time_column = "t", .tgc = tgc, .pred_gap = -1, .d = 2}, .want = "AssertionError: "},
      {.params = {.time_column = "t", .tgc = tgc, .pred_periods = -1, .d = 2}, .want = "AssertionError: "},
      {.params = {.tgc = tgc, .d = 2}, .want = "AssertionError: "},
      {.params = {.time_column = "t", .d = 2}, .want = "AssertionError: "},
      {.params = {.time_column = "t", .tgc = std::vector<std::string>{}, .d = 2},
       .want = "IndexError: list index out of range"},
      {.params = {.time_column = "t", .tgc = tgc, .nan_value = std::nullopt, .d = 2},
       .want = "AssertionError: "},
      {.params = {.time_column = "t", .tgc = tgc, .d = 2, .xgboost_params = Value::list()},
       .want = "TypeError: xgboost_params must be a dict or None, not list"},
  };
  for (const Row& r : rows) EXPECT_EQ(message(r.params), r.want);
}

// Each case is fitted afresh for 1 and for 4 threads. Each fit is held against the reference
// within a tolerance, and the two fits are then held against each other exactly.
TEST_F(ArimaTest, MatchesTheReferenceOnOneAndFourThreads) {
  const nlohmann::json& ref = reference();
  const Frame train = frame_of(ref["train"]);
  const std::vector<double> y = ref["train"]["y"].get<std::vector<double>>();
  const std::vector<double> w = ref["train"]["w"].get<std::vector<double>>();
  const Frame train_copy = train.select(std::vector<std::string>{"t", "store", "price"});
  for (const ArimaCase& c : reference_cases()) {
    SCOPED_TRACE(c.name);
    const nlohmann::json& want = ref[c.name];
    const std::vector<std::string> names = want["names"].get<std::vector<std::string>>();
    // One entry for each thread count: first[0] is the run on 1 thread, first[1] the run on 4.
    // Both collect future, then past, so equal positions mean the same row.
    std::vector<std::vector<double>> first;
    for (const std::int64_t jobs : {1, 4}) {
      ArimaParams p = c.params;
      p.n_jobs = jobs;
      logging::UserWarningCollector warnings;
      ArimaRegressor a(p);
      // The optional holds only a view of w, which outlives the call.
      a.fit(train, y, c.weighted ? std::optional<std::span<const double>>(w) : std::nullopt);
      expect_frame(a.transform(train), want["train_features"], names);
      std::vector<double> all;
      for (const char* part : {"future", "past"}) {
        const Frame X = frame_of(ref["test"][part]);
        expect_frame(a.transform(X), want[part]["features"], names);
        const framekit::NdArray pred = a.predict(X);
        // Undifferenced forecasts come out as float32 and differenced ones as float64, which is
        // why as_doubles has two branches.
        EXPECT_EQ(pred.dtype(), a.d() > 0 ? framekit::DType::float64 : framekit::DType::float32);
        expect_predictions(pred, want[part]["predictions"]);
        // A second call on the same frame must again give one forecast for each row, so predicting
        // does not use up the fitted state.
        EXPECT_EQ(as_doubles(a.predict(X)).size(), X.nrows());
        for (double v : as_doubles(pred)) all.push_back(v);
      }
      first.push_back(all);
    }
    ASSERT_EQ(first[0].size(), first[1].size());
    for (std::size_t i = 0; i < first[0].size(); ++i) {
      // Exact equality, since a tolerance would hide results that depend on the number of threads.
      // Missing forecasts can be passed over here: expect_predictions has already checked their
      // positions in both runs.
      if (!std::isnan(first[0][i])) {
        EXPECT_EQ(first[0][i], first[1][i]) << i;
      }
    }
  }
  // The caller's frame is only read.
  for (const std::string& n : train.names())
    EXPECT_EQ(train.column(n).to_scalars(), train_copy.column(n).to_scalars()) << n;
  // The loop above finds columns by name and would not notice a changed order.
  EXPECT_EQ(train.names(), train_copy.names());
}

TEST_F(ArimaTest, BadInputLeavesTheEarlierModelBesideTheTransformersRefittedSoFar) {
  const nlohmann::json& ref = reference();
  const Frame train = frame_of(ref["train"]);
  const std::vector<double> y = ref["train"]["y"].get<std::vector<double>>();
  const Frame future = frame_of(ref["test"]["future"]);
  const std::vector<double> w = ref["train"]["w"].get<std::vector<double>>();
  logging::UserWarningCollector warnings;
  ArimaRegressor a(reference_cases()[1].params);
  // Runs the call and wants an Error of this kind with exactly this text. Exceptions of other
  // types are not caught here and end the test; the missing price column at the end is therefore
  // caught separately, as std::exception.
  auto expect_error = [](auto&& call, const std::string& kind, const std::string& text) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << text;
    } catch (const Error& e) {
      EXPECT_EQ(e.kind(), kind);
      EXPECT_EQ(std::string(e.what()), text);
    }
  };
  // Before any fit, the error comes from a lag transformer and carries its name, not the
  // regressor's.
  expect_error([&] { a.predict(future); }, "Exception", "This LagsTransformer instance is not fitted yet.");
  expect_error([&] { a.transform(future); }, "Exception", "This LagsTransformer instance is not fitted yet.");

  // A first fit on the first 20 periods, then the whole: only the second counts.
  std::vector<std::int64_t> early;
  for (std::size_t i = 0; i < train.nrows(); ++i)
    if (train.column("t").get(i).as_int() <= 20) early.push_back(static_cast<std::int64_t>(i));
  // Targets are matched to rows by position, so y is cut with the same indices as the frame.
  std::vector<double> y_early;
  for (const std::int64_t i : early) y_early.push_back(y[static_cast<std::size_t>(i)]);
  a.fit(train.rows(std::span<const std::int64_t>(early)), y_early);
  a.fit(train, y, w);
  // The baseline for the failures below. It equals the reference of a single fit, so nothing of
  // the early fit is left in it.
  const framekit::NdArray before = a.predict(future);
  expect_predictions(before, ref["differenced"]["future"]["predictions"]);

  const Frame no_store = train.select(std::vector<std::string>{"t", "price"});
  expect_error([&] { a.fit(no_store, y); }, "Exception",
               "store is not present in the dataframe. Please check the spelling");
  expect_error([&] { a.predict(train.select(std::vector<std::string>{"store"})); }, "Exception",
               "t is not present in the dataframe. Please check the spelling");
  // A copy, because train itself must keep its integer times for the later fits.
  Frame text_time = train;
  text_time.set_column("t", Column::from_strings(std::vector<std::string>(train.nrows(), "x")));
  expect_error([&] { a.fit(text_time, y); }, "ValueError", "Time column has to be of dtype int.");
  expect_error([&] { a.fit(train, std::vector<double>(3, 1.0)); }, "ValueError",
               "The target holds 3 values for 79 rows.");
  expect_error([&] { a.fit(train, y, std::vector<double>(2, 1.0)); }, "ValueError",
               "sample_weight holds 2 values for 79 rows.");
  // Two periods: no row has a target two periods earlier.
  std::vector<std::int64_t> first_two;
  // With d = 2 a row needs the target two periods back. These four rows span two periods, so even
  // the second would need one before the first.
  for (std::int64_t i = 0; i < 4; ++i) first_two.push_back(i);
  expect_error(
      [&] { a.fit(train.rows(std::span<const std::int64_t>(first_two)), std::vector<double>(4, 1.0)); },
      "ValueError", "No training row has a target 2 periods earlier, so the target cannot be differenced.");
  // A map without rounds fails before training.
  Value map = a.params();
  // params() hands out the regressor's own map, so this erase reaches it. The rounds stay missing
  // for the rest of the test, and later fits of this regressor fail the same way.
  map.as_dict().erase(Value("nrounds"));
  expect_error([&] { a.fit(train, y); }, "KeyError", "'nrounds'");
  // The fit that just failed had refitted the transformers on all of train, the same history as
  // for the baseline, and left the model alone. The forecasts must therefore be identical, not
  // just close.
  expect_same(a.predict(future), before);
  // The same on the early periods: the missing rounds are found after the
  // transformers are refitted, so they hold the early history beside the
  // model of the whole fit.
  const Frame early_rows = train.rows(std::span<const std::int64_t>(early));
  expect_error([&] { a.fit(early_rows, y_early); }, "KeyError", "'nrounds'");
  // A fresh regressor fitted on the early rows alone shows which features the early history gives.
  // The failed fit must have left the same ones in the first regressor.
  ArimaRegressor early_fit(reference_cases()[1].params);
  early_fit.fit(early_rows, y_early);
  const Frame got = a.transform(future), want = early_fit.transform(future);
  ASSERT_EQ(got.names(), want.names());
  for (std::size_t c = 0; c < got.ncols(); ++c)
    EXPECT_EQ(got.column(c).to_scalars(), want.column(c).to_scalars()) << got.names()[c];
  // Early history with the model of the whole fit is a mixture, so its forecasts should match
  // neither the baseline nor the purely early regressor.
  const std::vector<double> mixed = as_doubles(a.predict(future));
  EXPECT_NE(mixed, as_doubles(before));
  EXPECT_NE(mixed, as_doubles(early_fit.predict(future)));

  // A selected column missing fails after the transformers, refitted here
  // on the same rows; the model stands.
  ArimaParams p = reference_cases()[0].params;
  ArimaRegressor plain(p);
  plain.fit(train, y);
  const framekit::NdArray plain_before = plain.predict(future);
  try {
    // Both t and store are present, so the grouping columns pass and only the selected column is
    // missing. The text expected below is the frame's own.
    plain.fit(train.select(std::vector<std::string>{"t", "store"}), y);
    ADD_FAILURE() << "fitted without its selected column";
  } catch (const std::exception& e) {
    EXPECT_EQ(std::string(e.what()), "Column `price` does not exist in the Frame");
  }
  expect_same(plain.predict(future), plain_before);
  // Ties the baseline to the reference, so the comparison above is not merely between two equally
  // wrong forecasts. The plain reference is unweighted, hence the fit without w.
  expect_predictions(plain_before, ref["plain"]["future"]["predictions"]);
}

}  // namespace
}  // namespace vennelcore::transformers::testing
