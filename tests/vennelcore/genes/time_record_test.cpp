// The time-series gene record's typed fields against the values genes and
// stored records hold.
#include <gtest/gtest.h>

#include "genes_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/genes/time_params.h"

namespace vennelcore::genes::testing {
namespace {

using TimeRecordTest = GenesTest;

TEST_F(TimeRecordTest, ValuesInStoredOrderRoundTrip) {
  auto enc = std::make_shared<transformers::DateTimeLabelEncoder>("t", 1.0);
  const TimeSeriesGeneInfo made = TimeSeriesGeneInfo::make(
      {.dtlabel_encoder = enc, .tgc = {"t", "store"}, .pred_gap = 2, .pred_periods = 7, .lag_sizes = {9, 14},
       .lag_feature = "y", .target = "y", .orders = {2, 1, 0}});
  std::vector<std::string> names;
  std::vector<Value> values;
  for (const auto& [n, v] : made.fields()) {
    names.push_back(n);
    values.push_back(v);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"dtlabel_encoder", "tgc", "pred_gap", "pred_periods", "lag_sizes",
                                             "lag_feature", "target", "alpha", "orders", "nan_value", "mfr",
                                             "n_jobs", "tsp", "holdout_predictions_timebank"}));
  EXPECT_EQ(py_repr(values[8]), "[0, 1]");
  const TimeSeriesGeneInfo back = TimeSeriesGeneInfo::from_values(values);
  EXPECT_EQ(back.encoder(), enc);
  EXPECT_EQ(back.tgc, made.tgc);
  EXPECT_EQ(back.pred_gap, 2);
  EXPECT_EQ(back.pred_periods, 7);
  EXPECT_EQ(back.lag_sizes, made.lag_sizes);
  EXPECT_EQ(back.orders, (std::vector<std::int64_t>{0, 1}));
  EXPECT_EQ(back.alpha, 0.05);
  EXPECT_EQ(back.mfr, false);
  EXPECT_EQ(back.tsp, nullptr);
}

// The holdout time bank is the setting at construction; settings without
// it make no record.
TEST_F(TimeRecordTest, HoldoutTimeBankComesFromTheSettings) {
  const TimeSeriesGeneInfo::Args args{.tgc = {"t"}, .lag_sizes = {1}, .lag_feature = "y", .target = "y"};
  const config::Config kept = config::config().copy();
  config::config().set("time_series_holdout_predictions_timebank", Value(3.5));
  EXPECT_EQ(TimeSeriesGeneInfo::make(args).holdout_predictions_timebank, 3.5);
  config::config().modify(
      [](config::Config& c) { c.get_dict().erase(Value("time_series_holdout_predictions_timebank")); });
  EXPECT_THROW(TimeSeriesGeneInfo::make(args), AssertionError);
  config::config().replace(kept);
}

// Records stored before the fields were typed: none for unset numbers, an
// integral time bank.
TEST_F(TimeRecordTest, OlderStoredValuesLoadAndWrongTypesAreNamed) {
  std::vector<Value> stored = {Value(), Value::list({Value("t")}), Value(0), Value(1), Value::list(),
                               Value(),  Value(),                 Value(),  Value::list(), Value(),
                               Value(),  Value(1),                Value(),  Value(10)};
  const TimeSeriesGeneInfo t = TimeSeriesGeneInfo::from_values(stored);
  EXPECT_FALSE(t.alpha);
  EXPECT_FALSE(t.lag_feature);
  EXPECT_EQ(t.holdout_predictions_timebank, 10.0);
  // Fields that are none stay none in the genes' parameters.
  for (const auto& [n, v] : t.fields())
    if (n == "alpha" || n == "mfr" || n == "dtlabel_encoder") {
      EXPECT_TRUE(v.is_null()) << n;
    }

  stored[2] = Value("two");
  try {
    TimeSeriesGeneInfo::from_values(stored);
    ADD_FAILURE() << "a text gap was taken";
  } catch (const TypeError& e) {
    EXPECT_NE(std::string(e.what()).find("pred_gap"), std::string::npos) << e.what();
  }
  stored.pop_back();
  EXPECT_THROW(TimeSeriesGeneInfo::from_values(stored), ValueError);
}

}  // namespace
}  // namespace vennelcore::genes::testing
