// Feature reduction after lost attempts, and the imputed and scaled inputs
// of linear and network models.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/training/feature_reduction.h"
#include "vennelcore/models/training/model_inputs.h"
#include "vennelcore/models/training_family.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using testing::Settings;
using Strings = std::vector<std::string>;

// Checks how training inputs are cut down and cleaned before a fit. The reduction tests call
// reduce_features_X, which edits the training frame, the optional validation frame and the drop
// list in place, then compare column counts and names. The imputation tests call data_impute,
// which leaves its inputs alone and returns imputed frames, with a scaler when scaling is asked
// for. Each test gets its own model, while settings and the feature-count estimator are shared
// across the process, so they are put back after use.
fk::Frame wide(std::size_t ncols, std::size_t nrows = 3) {
  std::vector<fk::Column> cols;
  Strings names;
  for (std::size_t j = 0; j < ncols; ++j) {
    cols.push_back(fk::Column::from_vector(std::vector<double>(nrows, static_cast<double>(j))));
    names.push_back("c" + std::to_string(j));
  }
  return fk::Frame(std::move(cols), std::move(names));
}

// The test framework makes a new fixture object for every test, so a switch changed on the model
// cannot reach the next one.
class Inputs : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    context_ = system::RundriverRuntimeContext::make((testing::scratch_dir() / "inputs").string(), "exp1",
                                                     (testing::scratch_dir() / "tmp").string());
    // The hard-assert test looks for its dump file directly in this directory, the same path the
    // context above was given.
    std::filesystem::create_directories(testing::scratch_dir() / "inputs");
    model_ = std::make_unique<testing::LineTrainingModel>(context_, std::nullopt, std::nullopt,
                                                          ValueMap{{"n_gpus", 0}});
  }
  std::shared_ptr<system::RundriverRuntimeContext> context_;
  std::unique_ptr<MainModel> model_;
};

// Attempt 0 keeps everything, attempt 1 cuts to nfeatures_max, and each later attempt takes
// another 0.25 * 600 = 150 columns, so the cut is linear rather than compounded. Attempt 5 would
// reach 0 and attempt 9 would go below it, but one column stays.
TEST_F(Inputs, ReductionWorkedExample) {
  Settings s{{"keep_fraction_default", 1.0}, {"reduce_by_fraction", 0.25}, {"reduce_randomly", false}};
  const Value params = Value::dict({{"nfeatures_max", 600}});
  struct Case {
    std::int64_t reduce_count;
    std::size_t left;
  };
  for (const Case c :
       {Case{0, 1000}, Case{1, 600}, Case{2, 450}, Case{3, 300}, Case{4, 150}, Case{5, 1}, Case{9, 1}}) {
    fk::Frame X = wide(1000, 1);
    std::optional<fk::Frame> valid = wide(1000, 1);
    // Empty in each round, so the whole cut comes from the attempt count and not from names
    // dropped earlier.
    Strings drop;
    const Strings out = reduce_features_X(*model_, X, valid, params, c.reduce_count, drop, nullptr);
    EXPECT_EQ(X.ncols(), c.left) << c.reduce_count;
    EXPECT_EQ(valid->ncols(), c.left);
    EXPECT_EQ(out.size(), 1000 - c.left);
    if (c.reduce_count == 1) {
      EXPECT_EQ(drop.front(), "c600");  // the last columns go
    }
  }
}

TEST_F(Inputs, ReductionTruncatesAndKeepsOneColumn) {
  Settings s{{"keep_fraction_default", 0.8}};
  fk::Frame X = wide(200, 1);
  std::optional<fk::Frame> none;
  Strings drop;
  reduce_features_X(*model_, X, none, Value::dict(), 0, drop, nullptr);
  EXPECT_EQ(drop.size(), 39u);  // 200 * (1 - 0.8) is 39.99... in binary
  // Ends before s does, so 0.8 is back in place when s restores the loaded value. Keeping 0.0 of
  // one column would drop 1 * (1 - 0.0) = 1, yet the last column is spared.
  Settings one{{"keep_fraction_default", 0.0}};
  fk::Frame single = wide(1, 1);
  Strings d1;
  reduce_features_X(*model_, single, none, Value::dict(), 0, d1, nullptr);
  EXPECT_EQ(single.ncols(), 1u);
  EXPECT_TRUE(d1.empty());
}

TEST_F(Inputs, InheritedDropList) {
  fk::Frame X = wide(4);
  // Without c2 here, the list below names a column that only X has; it must go from X and cause no
  // error for the validation frame.
  std::optional<fk::Frame> valid = X.select({"c0", "c1", "c3"});
  Strings drop = {"c1", "gone", "c2", "c1"};
  const Strings out = reduce_features_X(*model_, X, valid, Value::dict(), 0, drop, nullptr);
  // Compared as a set, so order and repeats are left open; "gone", which neither frame has, must
  // not be reported as dropped.
  EXPECT_EQ(std::set<std::string>(out.begin(), out.end()), (std::set<std::string>{"c1", "c2"}));
  EXPECT_EQ(X.names(), (Strings{"c0", "c3"}));
  EXPECT_EQ(valid->names(), (Strings{"c0", "c3"}));
  // A list that covers every column spares one.
  fk::Frame Y = wide(3);
  std::optional<fk::Frame> none;
  Strings all = {"c0", "c1", "c2"};
  reduce_features_X(*model_, Y, none, Value::dict(), 0, all, nullptr);
  EXPECT_EQ(Y.ncols(), 1u);
}

TEST_F(Inputs, ReductionSwitchesAndModes) {
  {
    // With the switch off, even three lost attempts and an inherited name remove nothing.
    model_->reduce_features_if_should = false;
    fk::Frame X = wide(4);
    std::optional<fk::Frame> none;
    Strings drop = {"c1"};
    EXPECT_EQ(reduce_features_X(*model_, X, none, Value::dict(), 3, drop, nullptr), drop);
    EXPECT_EQ(X.ncols(), 4u);
    // The blocks below use the same model; left off, the random and estimator cases would remove
    // nothing.
    model_->reduce_features_if_should = true;
  }
  {
    // Keeping half of 4 columns would drop 2, but in this mode the list passes through unchanged
    // and even c1 stays in the frame.
    Settings s{{"reduce_by_genes", true}, {"keep_fraction_default", 0.5}};
    fk::Frame X = wide(4);
    std::optional<fk::Frame> none;
    Strings drop = {"c1"};
    EXPECT_EQ(reduce_features_X(*model_, X, none, Value::dict(), 0, drop, nullptr), Strings{"c1"});
    EXPECT_EQ(X.ncols(), 4u);
  }
  {
    Settings s{{"reduce_randomly", true}, {"keep_fraction_default", 0.5}};
    fk::Frame X = wide(10);
    std::optional<fk::Frame> none;
    Strings drop;
    reduce_features_X(*model_, X, none, Value::dict(), 0, drop, nullptr);
    EXPECT_EQ(drop.size(), 5u);
    // Counting distinct names lets the check hold even if a random draw repeats a column.
    EXPECT_EQ(X.ncols(), 10 - std::set<std::string>(drop.begin(), drop.end()).size());
  }
  {
    // The parameters carry no nfeatures_max, so the estimator supplies the cap and 2 of 8 columns
    // remain at attempt 1.
    set_nfeatures_max_estimator([](const utils::DataShape&, const std::optional<utils::DataShape>&,
                                   const Value&) { return std::int64_t{2}; });
    fk::Frame X = wide(8);
    std::optional<fk::Frame> none;
    Strings drop;
    reduce_features_X(*model_, X, none, Value::dict(), 1, drop, nullptr);
    EXPECT_EQ(X.ncols(), 2u);
    // The estimator is not tied to this scope; uncleared, it would give later tests a cap of 2.
    set_nfeatures_max_estimator(nullptr);
  }
}

TEST_F(Inputs, ImputeAndScale) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  const fk::Frame X{{"a", fk::Column::from_vector(std::vector<double>{1, std::nan(""), 3, 4})},
                    {"b", fk::Column::from_vector(std::vector<double>{2, 2, 2, 2})}};
  const fk::Frame E{{"a", fk::Column::from_vector(std::vector<double>{inf, 0})},
                    {"b", fk::Column::from_vector(std::vector<double>{1, 3})}};
  const std::vector<EvalPair> eval = {
      EvalPair{.X = E, .y = fk::NdArray::from_vector(std::vector<double>{0, 1})}};
  // Without scaling: imputed only, no scaler.
  const ImputedInputs plain = data_impute(*model_, X, nullptr, false, eval);
  EXPECT_FALSE(plain.scaler);
  EXPECT_EQ(plain.X.names(), (Strings{"a", "b"}));
  EXPECT_EQ(plain.X.column("a").get(1).as_double(), 0.0);
  // Evaluation frames are imputed too; infinity becomes the largest finite double, where NaN
  // becomes 0.
  EXPECT_EQ(plain.eval_set->front().X.column("a").get(0).as_double(), std::numeric_limits<double>::max());
  // With scaling: the scaler learns the imputed X alone; a constant column is divided by 1.
  const ImputedInputs scaled = data_impute(*model_, X, nullptr, true, std::nullopt);
  ASSERT_TRUE(scaled.scaler);
  // The imputed 0 counts as a value: (1 + 0 + 3 + 4) / 4 = 2, where skipping the NaN would give 8
  // / 3.
  EXPECT_DOUBLE_EQ(scaled.scaler->mean()[0], 2.0);
  EXPECT_DOUBLE_EQ(scaled.scaler->scale()[1], 1.0);
  EXPECT_DOUBLE_EQ(scaled.X.column("b").get(0).as_double(), 0.0);
  // A given scaler is applied, not refitted.
  const ImputedInputs again = data_impute(*model_, E.select({"a", "b"}).rows(std::vector<std::int64_t>{1}),
                                          scaled.scaler, true, std::nullopt);
  EXPECT_EQ(again.scaler, scaled.scaler);
  EXPECT_DOUBLE_EQ(again.X.column("a").get(0).as_double(), (0.0 - 2.0) / scaled.scaler->scale()[0]);
}

TEST_F(Inputs, EvaluationSetNamesMustMatch) {
  const fk::Frame X = wide(2);
  // Has as many columns as X but c2 in place of c1, so comparing counts alone would not catch it.
  std::vector<EvalPair> other = {EvalPair{.X = wide(3).select({"c0", "c2"}), .y = fk::NdArray()}};
  EXPECT_THROW(data_impute(*model_, X, nullptr, false, other), AssertionError);
  // The right names in the wrong order raise a different error type; scaler statistics are held by
  // position, so order matters.
  std::vector<EvalPair> swapped = {EvalPair{.X = X.select({"c1", "c0"}), .y = fk::NdArray()}};
  EXPECT_THROW(data_impute(*model_, X, nullptr, true, swapped), ValueError);
}

TEST_F(Inputs, BadScaledDataUnderHardAsserts) {
  constexpr double big = std::numeric_limits<double>::max();
  // In column a, max and -max cancel to a mean of 0, but their squares overflow; dividing by an
  // infinite scale then gives finite zeros.
  const fk::Frame X{{"a", fk::Column::from_vector(std::vector<double>{big, -big, 0})},
                    {"b", fk::Column::from_vector(std::vector<double>{1, 2, 3})}};
  // Off: nothing is tested.
  EXPECT_NO_THROW(data_impute(*model_, X, nullptr, true, std::nullopt));
  Settings s{{"hard_asserts", true}};
  // The variance overflows: the statistics are not finite, the scaled data are.
  try {
    data_impute(*model_, X, nullptr, true, std::nullopt);
    FAIL();
  } catch (const RuntimeError& e) {
    const std::string text = e.what();
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(text.rfind("Bad data in scaler due to columns: [] describe: Data not inf/nan, but data has", 0),
              0u)
        << text;
    const auto at = text.find("baddata_");
    ASSERT_NE(at, std::string::npos);
    const std::string path = (testing::scratch_dir() / "inputs").string() + "/" + text.substr(at, 8 + 36);
    EXPECT_TRUE(std::filesystem::exists(path)) << path;
  }
  // A narrow scaler blows the large values up to infinity.
  auto narrow = std::make_shared<learnkit::StandardScaler>();
  // Column a spans just 0 to 1e-10, so its scale is finite but tiny, and dividing the largest
  // double by it overflows. This reverses the case above: good statistics, bad data, and the
  // column is named.
  narrow->fit(fk::NdArray::from_vector(std::vector<double>{0, 0, 1e-10, 1}, 2, 2));
  try {
    data_impute(*model_, X, narrow, true, std::nullopt);
    FAIL();
  } catch (const RuntimeError& e) {
    EXPECT_EQ(
        std::string(e.what()).rfind("Bad data in scaler due to columns: ['a'] describe: Data has inf/nan", 0),
        0u)
        << e.what();
  }
}

}  // namespace
}  // namespace vennelcore::models
