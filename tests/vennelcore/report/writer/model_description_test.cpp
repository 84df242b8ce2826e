// The parameter table of a stacked final model: rows by model then fold,
// whatever order the fits were recorded in; names sorted over two rows or
// more; cells a model lacks, none and NaN shown empty.
#include "vennelcore/report/writer/model_description.h"

#include <cmath>

#include <gtest/gtest.h>

#include "../../engine_test.h"
#include "vennelcore/core/pytext.h"

namespace vennelcore::report {
namespace {

experiment::ReportBaseModel base(Value params) {
  experiment::ReportBaseModel b;
  b.params = std::move(params);
  return b;
}

TEST(StackedModelParams, RowsByModelThenFoldWithMissingCellsEmpty) {
  experiment::StackedReport s;
  s.base_models = {
      base(Value::dict(
          {{Value("max_depth"), Value(6)}, {Value("booster"), Value("gbtree")}, {Value("seed"), Value()}})),
      base(Value::dict({{Value("booster"), Value("gblinear")}, {Value("alpha"), Value(NAN)}}))};
  s.fits = {
      {.fold = 1, .model = 1}, {.fold = 1, .model = 0}, {.fold = 0, .model = 1}, {.fold = 0, .model = 0}};
  const Table t = stacked_model_params(s);
  EXPECT_EQ(t.columns, (std::vector<std::string>{"index", "fold_id", "model_id", "alpha", "booster",
                                                 "max_depth", "seed"}));
  ASSERT_EQ(t.rows.size(), 4u);
  const std::int64_t fold[] = {0, 1, 0, 1}, model[] = {0, 0, 1, 1};
  for (std::size_t r = 0; r < 4; ++r) {
    SCOPED_TRACE(r);
    EXPECT_EQ(t.rows[r][0], Value(static_cast<std::int64_t>(r)));
    EXPECT_EQ(t.rows[r][1], Value(fold[r]));
    EXPECT_EQ(t.rows[r][2], Value(model[r]));
    EXPECT_EQ(t.rows[r][3], Value(""));  // NaN, or a name the model lacks
    EXPECT_EQ(t.rows[r][6], Value(""));  // none, or a name the model lacks
  }
  EXPECT_EQ(t.rows[0][5], Value(6));
  EXPECT_EQ(t.rows[2][5], Value(""));
  EXPECT_EQ(t.rows[3][4], Value("gblinear"));

  // One fit: the model's own order, no sorting.
  s.fits = {{.fold = 0, .model = 0}};
  EXPECT_EQ(stacked_model_params(s).columns,
            (std::vector<std::string>{"index", "fold_id", "model_id", "max_depth", "booster", "seed"}));
}

// One standard-output line per fit, in record order: the model's parameters
// with the fit's fold and model numbers added.
TEST(StackedModelParams, PrintsEachFitsParametersInRecordOrder) {
  experiment::StackedReport s;
  s.base_models = {base(Value::dict({{Value("booster"), Value("gbtree")}})),
                   base(Value::dict({{Value("booster"), Value("gblinear")}}))};
  s.fits = {{.fold = 1, .model = 1}, {.fold = 0, .model = 0}};
  testing::internal::CaptureStdout();
  (void)stacked_model_params(s);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "{'booster': 'gblinear', 'fold_id': 1, 'model_id': 1}\n"
            "{'booster': 'gbtree', 'fold_id': 0, 'model_id': 0}\n");
  EXPECT_EQ(s.base_models[0].params.as_dict().size(), 1u);  // the model's own map is untouched
}

// A single model: one row in its parameters' order, none and NaN empty; no
// parameters at all, no row.
TEST(ModelParams, SingleModelRowAndEmptyParameters) {
  const Table t = model_params(Value::dict(
      {{Value("booster"), Value("gbtree")}, {Value("max_depth"), Value(NAN)}, {Value("seed"), Value()}}));
  EXPECT_EQ(t.columns, (std::vector<std::string>{"index", "booster", "max_depth", "seed"}));
  ASSERT_EQ(t.rows.size(), 1u);
  EXPECT_EQ(t.rows[0], (std::vector<Value>{Value(std::int64_t{0}), Value("gbtree"), Value(""), Value("")}));
  const Table empty = model_params(Value::dict());
  EXPECT_EQ(empty.columns, (std::vector<std::string>{"index"}));
  EXPECT_TRUE(empty.rows.empty());
}

// Base-model rows laid out by class and booster, on an external holdout.
TEST(ModelDescription, BaseModelRowsByClassAndBooster) {
  const Value params = Value::dict({{Value("max_depth"), Value(4)},
                                    {Value("max_leaves"), Value(8)},
                                    {Value("learning_rate"), Value(0.1)}});
  auto row = [&](std::string cls, std::string booster) {
    Value p = params.deep_copy();
    p.as_dict().set(Value("booster"), Value(booster));
    return DescribedModel{.class_name = std::move(cls),
                          .params = p,
                          .weight = 0.25,
                          .fitted_features = 7,
                          .target_transformer = "TargetTransformer_log",
                          .fit_iterations = {3, 5},
                          .fit_trees = {4, 6}};
  };
  const Table t = model_description({row("LightGBMModel", "lightgbm"), row("RuleFitModel", "rulefit"),
                                     row("TensorFlowModel", "tensorflow"), row("XGBoostModel", "other")},
                                    "External", 3);
  EXPECT_EQ(t.columns[2], "Split Type");
  EXPECT_EQ(t.columns[15], "Fit iterations ");
  const Value e(""), list = Value::list({Value(3), Value(5)});
  struct Case {
    const char* layout;
    Value fold, booster, max_depth, max_leaves, rate, target, iterations;
  };
  const Case cases[] = {
      {"tree", Value("External"), Value("lightgbm"), Value(4), Value(8), Value(0.1), Value("log"), list},
      {"rule fit", Value("External"), Value("rulefit"), Value(4), e, Value(0.1), Value("log"), e},
      {"unknown class", Value("External"), e, e, e, e, e, list},
      {"other booster", Value(3), Value("other"), e, e, e, e, list},
  };
  for (std::size_t r = 0; r < 4; ++r) {
    const Case& c = cases[r];
    const std::vector<Value>& v = t.rows[r];
    SCOPED_TRACE(c.layout);
    EXPECT_EQ(v[2], c.fold);
    EXPECT_EQ(v[3], Value(0.25));
    EXPECT_EQ(v[4], c.booster);
    EXPECT_EQ(v[5], c.max_depth);
    EXPECT_EQ(v[6], c.max_leaves);
    EXPECT_EQ(v[12], c.rate);
    EXPECT_EQ(v[13], c.target);
    EXPECT_EQ(v[14], Value(7));
    EXPECT_TRUE(py_equal(v[15], c.iterations)) << py_str(v[15]);
  }
}

// A single final model goes by its class as a base model does; its target
// transform shows without the class prefix, none as "LabelEncoder".
TEST(ModelDescription, SingleModelByClassWithItsTargetTransformCell) {
  const Value gbtree = Value::dict({{Value("booster"), Value("gbtree")}, {Value("max_depth"), Value(6)}});
  auto single = [&](std::string cls, std::string target) {
    return DescribedModel{.class_name = std::move(cls),
                          .params = gbtree,
                          .fitted_features = 3,
                          .target_transformer = std::move(target),
                          .fit_iterations = {9},
                          .fit_trees = {std::nullopt}};
  };
  struct Case {
    std::string cls, target;
    Value booster, max_depth, cell;
  };
  const Value e("");
  const Case cases[] = {
      {"XGBoostModel", "", Value("gbtree"), Value(6), Value("LabelEncoder")},
      {"XGBoostModel", "TargetTransformer_sqrt", Value("gbtree"), Value(6), Value("sqrt")},
      {"XGBoostModel", "MinMaxScaler", Value("gbtree"), Value(6), Value("MinMaxScaler")},
      {"TensorFlowModel", "TargetTransformer_log", e, e, e},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls + " " + c.target);
    const Table t = model_description({single(c.cls, c.target)}, "Fold", 4);
    EXPECT_EQ(t.columns[2], "Num Folds");
    EXPECT_EQ(t.columns[15], "Fit iterations [each fold]");
    EXPECT_EQ(t.columns[16], "Fit tree/step count [each fold]");
    ASSERT_EQ(t.rows.size(), 1u);
    const std::vector<Value>& v = t.rows[0];
    EXPECT_EQ(v[2], Value(4));
    EXPECT_EQ(v[3], Value(1));
    EXPECT_EQ(v[4], c.booster);
    EXPECT_EQ(v[5], c.max_depth);
    EXPECT_EQ(v[13], c.cell);
    EXPECT_TRUE(py_equal(v[15], Value::list({Value(9)}))) << py_str(v[15]);
    EXPECT_TRUE(py_equal(v[16], Value::list({Value()}))) << py_str(v[16]);  // a fit that set no count
  }
}

class PopulationFamily : public test_support::EngineTest {
 protected:
  PopulationFamily() : EngineTest("vz_family_") {}
};

// The population table names each individual's family by its booster; no
// special parameters, or a booster no family claims, follow
// `default_booster`.
TEST_F(PopulationFamily, ByBoosterElseTheDefaultBoostersFamily) {
  auto parms = [](const char* booster) { return Value::dict({{Value("booster"), Value(booster)}}); };
  set("default_booster", Value("lightgbm"));
  struct Case {
    Value special;
    std::string family;
  };
  const Case cases[] = {
      {parms("gblinear"), "GLM"}, {parms("rulefit"), "RuleFit"},
      {parms("dart"), "XGBoost"}, {parms("tensorflow"), "TensorFlow"},
      {parms("ftrl"), "FTRL"},    {parms("unknown"), "LightGBM"},
      {Value(), "LightGBM"},
  };
  for (const Case& c : cases) EXPECT_EQ(individual_model_family(c.special), c.family) << py_str(c.special);
  set("default_booster", Value("dart"));
  EXPECT_EQ(individual_model_family(parms("unknown")), "XGBoost");
}

}  // namespace
}  // namespace vennelcore::report
