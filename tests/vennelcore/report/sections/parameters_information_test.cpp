// The parameters section: which user parameters and internal rows show for
// time-series and plain, classification and regression experiments, the
// counts' formats, and the overrides table with credentials masked.
#include "vennelcore/report/sections/parameters_information.h"

#include <gtest/gtest.h>

#include "../../engine_test.h"
#include "../report_fixtures.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::report {
namespace {

namespace parameters_information_test {

using namespace testing;

class Parameters : public test_support::EngineTest {
 protected:
  Parameters() : EngineTest("vz_params_") {}

  records::RecordPtr model(const std::string& time_col, bool classification,
                           const std::string& overrides = "null") {
    return load("Model", R"({"parameters": {"dataset_key": "d", "resumed_model_key": null, "target_col": "y",
        "weight_col": null, "fold_col": null, "orig_time_col": "t", "time_col": ")" +
                             time_col + R"(", "is_classification": )" + (classification ? "true" : "false") +
                             R"(, "cols_to_drop": ["a", "b"], "validset_key": null, "testset_key": null,
        "enable_gpus": false, "seed": 1, "accuracy": 1, "time": 1, "interpretability": 10, "scorer": "AUC",
        "time_groups_columns": ["g"], "time_period_in_seconds": 86400, "num_prediction_periods": 1000,
        "num_gap_periods": 0, "is_timeseries": true, "config_overrides": )" +
                             overrides + "}}");
  }
  ParametersInformation make(const records::RecordPtr& m, long rows = 100) {
    return ParametersInformation(
        parse_py_json(
            R"({"max_rows": 100, "iterations": 1000, "num_individuals": 4, "early_stopping_rounds": 5,
                          "auto_tune_target_transform": false, "monotonicity_constraints": true})"),
        m, dataset("", rows), Value(12), Value(3.0), "docx");
  }
  static std::string first_cells(const Value& docx) {
    std::string out;
    for (const auto& row : docx.get(Value("tbl_contents")).as_sequence())
      out += py_str(row.get(Value("cols")).at(0)) + ";";
    return out;
  }
};

TEST_F(Parameters, TimeSeriesAndPlainExperiments) {
  const auto ts = make(model("t", false));
  EXPECT_EQ(ts._params.get(Value("time_unit")).as_string(), "day");
  EXPECT_EQ(
      first_cells(ts.get_user_defined_parameters()),
      "dataset_key;resumed_model_key;target_col;weight_col;fold_col;orig_time_col;time_col;is_classification;"
      "cols_to_drop;validset_key;testset_key;enable_gpus;seed;accuracy;time;interpretability;scorer;"
      "time_groups_columns;num_prediction_periods;num_gap_periods;is_timeseries;");
  EXPECT_EQ(
      py_repr(ts.get_internal_parameters_table().get(Value("tbl_contents"))),
      "[{'cols': ['data filtered', False]}, {'cols': ['tune target transform', False]}, "
      "{'cols': ['number of feature engineering iterations', '1,000']}, "
      "{'cols': ['number of models trained per iteration', '4']}, {'cols': ['early stopping rounds', '5']}, "
      "{'cols': ['monotonicity constraint', True]}, {'cols': ['number of model tuning model combinations', '12']}, "
      "{'cols': ['number of base learners in ensemble', '3']}, {'cols': ['time column', 't']}, "
      "{'cols': ['time group columns', ['g']]}, {'cols': ['time period', 'day']}, "
      "{'cols': ['number of prediction periods', 1000]}, {'cols': ['number of gap periods', 0]}]");

  const auto plain = make(model("[OFF]", true), 101);
  EXPECT_EQ(
      first_cells(plain.get_user_defined_parameters()),
      "dataset_key;resumed_model_key;target_col;weight_col;fold_col;orig_time_col;time_col;is_classification;"
      "cols_to_drop;validset_key;testset_key;enable_gpus;seed;accuracy;time;interpretability;scorer;"
      "is_timeseries;");
  EXPECT_EQ(first_cells(plain.get_internal_parameters_table()),
            "data filtered;number of feature engineering iterations;number of models trained per iteration;"
            "early stopping rounds;monotonicity constraint;number of model tuning model combinations;"
            "number of base learners in ensemble;time column;");
  EXPECT_TRUE(plain.get_internal_parameters_table()
                  .get(Value("tbl_contents"))
                  .at(0)
                  .get(Value("cols"))
                  .at(1)
                  .as_bool());
  // The three hidden parameters are still held.
  EXPECT_TRUE(plain._params.contains(Value("config_overrides")));
}

TEST_F(Parameters, OverridesInTextOrderWithCredentialsMasked) {
  const auto p = make(model("[OFF]", true, R"("max_cores = 4\nredis_pwd = \"hunter2\"\n")"));
  EXPECT_EQ(py_repr(p.get_config_overrides_table().get(Value("tbl_contents"))),
            "[{'cols': ['max_cores', 4]}, {'cols': ['redis_pwd', '**********']}]");
  const std::string dump = py_repr(p.dump());
  EXPECT_EQ(dump.find("hunter2"), std::string::npos) << dump;
  // A JVM setting's password and a URL's credential, in the table and the attribute.
  const auto jvm = make(model("[OFF]", true,
                              R"("default_jvm_args = \"-Xmx1g -Dpassword=hunter3\"\n)"
                              R"(notification_url = \"https://u:hunter4@host/x\"\n")"));
  EXPECT_EQ(py_repr(jvm.get_config_overrides_table().get(Value("tbl_contents"))),
            "[{'cols': ['default_jvm_args', '-Xmx1g -Dpassword=**********']}, "
            "{'cols': ['notification_url', 'https://**********@host/x']}]");
  EXPECT_EQ(py_repr(jvm.dump()).find("hunter"), std::string::npos) << py_repr(jvm.dump());
  EXPECT_TRUE(make(model("[OFF]", true))._config_overrides.as_dict().empty());
  EXPECT_THROW(make(model("[OFF]", true, R"("max_cores = ")")), Error);
}

}  // namespace parameters_information_test

}  // namespace
}  // namespace vennelcore::report
