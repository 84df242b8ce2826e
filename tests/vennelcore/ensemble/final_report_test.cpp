// The final model report of a fitted stacked ensemble: one description row
// per base model, one parameter row per recorded fit, and the report
// reader's view of the files it leaves.
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "predict_test_util.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/stack/report_facts.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/sections/alternative_models.h"
#include "vennelcore/report/sections/final_model.h"
#include "vennelcore/report/tables/json_table.h"
#include "vennelcore/report/writer/ensemble_report.h"

namespace vennelcore::ensemble {
namespace {

namespace fs = std::filesystem;
namespace fk = framekit;

// One tree model and one linear model are fitted as a blended classification ensemble,
// stacked_report gathers the facts of that fit, and write_ensemble_report turns them into files
// under exp_. The test reads those files back and checks them against the fit's own records and
// blend weights. The report reader's classes then work from the same folder, so the first report
// must be written before they run and must stay in place. The report that is meant to fail
// therefore gets a folder of its own.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Wraps recorded counts as a list Value, the form py_equal needs to compare them with a cell
// parsed from JSON.
Value int_list(const std::vector<std::int64_t>& v) {
  Value::List l;
  for (const auto x : v) l.emplace_back(x);
  return Value::list(std::move(l));
}

class FinalReportTest : public predict_testing::EnsembleTest {
 protected:
  FinalReportTest() : EnsembleTest("vz_final_report_") {}
  void SetUp() override {
    EnsembleTest::SetUp();
    set("use_dummy_pool_final_predict", true);
    set("use_dummy_pool_final_training", true);
    exp_ = dir_ / "exp";
    // Creating the images folder creates exp_ as well, since create_directories makes missing
    // parents.
    fs::create_directories(exp_ / "images");
  }

  // The report of a classification validated on its own three folds.
  experiment::EnsembleReportInputs inputs(models::MainModel& model) {
    // The returned struct points at the model and at the fixture's two score maps, so it must not
    // outlive either. That is why the maps are members and not locals of this function.
    experiment::EnsembleReportInputs in;
    in.tmp_dir = exp_.string();
    in.model = &model;
    in.classification = true;
    // Three folds over rows 0, 1 and 2; the second list of each pair runs through 1, 2, 0, so
    // every row appears there once.
    in.ensemble_folds = experiment::FinalFoldSets{{{{0}, {1}}, {{1}, {2}}, {{2}, {0}}}};
    in.scorers = {"AUC"};
    in.score_f_name = "AUC";
    in.valid_score = 0.9;
    in.valid_sd = 0.01;
    scores_.set(Value("AUC"), Value(0.9));
    sds_.set(Value("AUC"), Value(0.01));
    in.valid_score_dict = &scores_;
    in.valid_sd_dict = &sds_;
    return in;
  }

  Value sidecar(const std::string& name) const { return parse_py_json(read_text(exp_ / name)); }

  fs::path exp_;
  ValueMap scores_, sds_;
};

TEST_F(FinalReportTest, StackedEnsembleDescribesEachBaseModelWithItsFoldCounts) {
  predict_testing::Data d = predict_testing::make_data(120, 2, 9);
  // Stopped early on each fold's held-out rows: the folds' counts differ.
  ValueMap xgb = predict_testing::xgb_params(2, 1, 300);
  xgb.set(Value("booster"), Value("gbtree"));
  xgb.set(Value("learning_rate"), Value(0.8));
  // Three rounds without improvement end a fold's fit, so the number of trees depends on that
  // fold's held-out rows. The check for differing counts further down relies on this.
  xgb.set(Value("early_stopping_rounds"), Value(3));
  ValueMap glm = predict_testing::xgb_params(2, 2, 5);
  const std::vector<std::shared_ptr<models::MainModel>> ms{
      std::make_shared<models::XGBoostModel>(context_, std::nullopt, std::nullopt, xgb),
      std::make_shared<models::GLMModel>(context_, std::nullopt, std::nullopt, glm)};
  LinearBlenderExArgs ba{.num_classes = 2,
                         .score_f = BlendScorer::from_key("AUC"),
                         .maximize = true,
                         .classification = true,
                         .seed = 3,
                         .n_jobs = 1};
  StackedEnsemble e({.base_models = ms,
                     .context = context_,
                     .meta_model = std::make_shared<LinearBlenderEx>(ba),
                     .num_folds = 3,
                     .seed = 11,
                     .num_classes = 2,
                     .target = "y",
                     .holdout_preds_path = (work_ / "holdout_preds").string()});
  e.fit(d.X, d.y);
  const auto weights = e.meta_model->model_weights();
  // The weights are indexed by model number below, so a missing or short list has to stop the test
  // here.
  ASSERT_TRUE(weights && weights->size() == 2u);

  const experiment::StackedReport facts = stacked_report(e);
  ASSERT_EQ(facts.base_models.size(), 2u);
  // Two base models times three folds make six fits, the same six that the parameter rows and the
  // header line count.
  ASSERT_EQ(facts.fits.size(), 6u);
  // What each model's fits recorded, in record order.
  std::vector<std::int64_t> iterations[2], trees[2];
  // Each list is filled in the map's own order and later compared position by position with the
  // report's per-fold lists, so a report listing the folds in another order would fail.
  for (const auto& [key, rec] : e.base_models->model_info) {
    iterations[key.model].push_back(rec.best_iterations);
    trees[key.model].push_back(rec.best_ntrees);
  }

  // With equal counts, such as 7, 7, 7, the set has one element and a report repeating one fold's
  // count would pass unnoticed. Counts such as 7, 9, 8 make the per-fold comparison mean
  // something.
  EXPECT_NE(std::set<std::int64_t>(iterations[0].begin(), iterations[0].end()).size(), 1u);

  // The inputs keep only a raw pointer to this model, so the local must stay alive through both
  // calls of write_ensemble_report.
  const auto fold_model = e.base_models->fold_model(e.base_models->key(0, 0), context_);
  experiment::EnsembleReportInputs in = inputs(*fold_model);
  in.model_class_name = "StackedEnsemble";
  in.ensemble_level = 2;
  in.stacked = facts;
  // The rule files are the report's first step, before any section.
  bool rules_first = false;
  // The hook notes whether the description file is still absent when it is called. The flag starts
  // as false, so a hook that is never called fails the check as well.
  in.write_rule_files = [&] { rules_first = !fs::exists(exp_ / "ensemble_model_description.json"); };
  report::write_ensemble_report(in);
  EXPECT_TRUE(rules_first);

  const Value desc = sidecar("ensemble_model_description.json");
  EXPECT_FALSE(desc.contains(Value("Level")));
  const char* types[] = {"XGBoostModel", "GLMModel"};
  const char* boosters[] = {"gbtree", "gblinear"};
  for (std::int64_t m = 0; m < 2; ++m) {
    SCOPED_TRACE(m);
    // The tables are stored by column, with the row number as a text key inside each: the second
    // model's type is found under "Type" and then "1".
    const Value row(std::to_string(m));
    EXPECT_EQ(desc.get(Value("index")).get(row), Value(m));
    EXPECT_EQ(desc.get(Value("Type")).get(row), Value(types[m]));
    EXPECT_EQ(desc.get(Value("booster")).get(row), Value(boosters[m]));
    EXPECT_EQ(desc.get(Value("Num Folds")).get(row), Value(3));
    EXPECT_NEAR(desc.get(Value("Model Weight")).get(row).as_double(), (*weights)[m], 1e-9);
    EXPECT_EQ(desc.get(Value("Target Transformer")).get(row), Value("LabelEncoder"));
    EXPECT_EQ(desc.get(Value("Fitted features")).get(row), Value(3));
    ASSERT_EQ(iterations[m].size(), 3u);
    EXPECT_TRUE(
        core::py_equal(desc.get(Value("Fit iterations [each fold]")).get(row), int_list(iterations[m])));
    EXPECT_TRUE(
        core::py_equal(desc.get(Value("Fit tree/step count [each fold]")).get(row), int_list(trees[m])));
  }
  // Tree parameters show for the tree model only; the linear model keeps its rate.
  EXPECT_EQ(desc.get(Value("max_depth")).get(Value("0")), Value(3));
  // The column exists for both rows, and the linear model's cell holds empty text instead of being
  // left out.
  EXPECT_EQ(desc.get(Value("max_depth")).get(Value("1")), Value(""));
  EXPECT_GT(desc.get(Value("learning rate")).get(Value("1")).as_double(), 0.0);
  // Exactly two rows, so nothing such as a total is added after the base models.
  EXPECT_EQ(desc.get(Value("Type")).as_dict().size(), 2u);

  // One parameter row per fit, by model then fold; the names sorted.
  const Value params = sidecar("ensemble_model_params.json");
  const std::vector<std::string> cols = [&] {
    std::vector<std::string> c;
    for (const auto& k : params.as_dict().keys()) c.push_back(k.as_string());
    return c;
  }();
  // The iterator arithmetic below steps three places in, so the size is checked first; a fourth
  // column means at least one real parameter is listed.
  ASSERT_GE(cols.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(cols.begin(), cols.begin() + 3),
            (std::vector<std::string>{"index", "fold_id", "model_id"}));
  // Only the names after the three leading columns are in order; "index" before "fold_id" would
  // break a check of the whole list.
  EXPECT_TRUE(std::is_sorted(cols.begin() + 3, cols.end()));
  for (std::int64_t r = 0; r < 6; ++r) {
    const Value row(std::to_string(r));
    // Three consecutive rows belong to one model: row 4 gives model 4 / 3 = 1 and fold 4 % 3 = 1,
    // which is the linear model's second fit.
    EXPECT_EQ(params.get(Value("model_id")).get(row), Value(r / 3)) << r;
    EXPECT_EQ(params.get(Value("fold_id")).get(row), Value(r % 3)) << r;
    EXPECT_EQ(params.get(Value("booster")).get(row), Value(boosters[r / 3])) << r;
  }

  const std::string report = read_text(exp_ / "ensemble.txt");
  const std::string header = report.substr(0, report.find('\n'));
  EXPECT_EQ(header,
            "Pipeline Description: Final StackedEnsemble pipeline with ensemble_level=2 transforming " +
                std::to_string(facts.orig_features) + " original features -> " +
                std::to_string(facts.transformed_features) +
                " features in each of 6 models each fit on 3 internal holdout splits then linearly "
                "blended");
  EXPECT_EQ(facts.orig_features, 3);
  // A rule file that cannot be written ends the report before any file of it.
  const fs::path other = dir_ / "exp_rules_fail";
  fs::create_directories(other / "images");
  // The same inputs are used again with only the folder and the hook changed, so the failure can
  // come from nothing but the hook.
  in.tmp_dir = other.string();
  in.write_rule_files = [] { throw OSError("no room for the rules"); };
  EXPECT_THROW(report::write_ensemble_report(in), OSError);
  EXPECT_FALSE(fs::exists(other / "ensemble_model_description.json"));
  EXPECT_FALSE(fs::exists(other / "ensemble.txt"));

  // The report reader counts the models by kind and picks the final algorithms.
  std::ofstream(exp_ / "summary.zip") << "";
  // The summary path is relative, and the temporary folder that holds exp is passed separately to
  // the reader below.
  const auto exp = report::build_record(
      "Model", parse_py_json(R"({"summary_path": "exp/summary.zip", "scorer": "AUC", "valid_score": 0.9,
                               "parameters": {"is_classification": true}})"));
  const report::FinalModelInformation f(exp, dir_.string(), (exp_ / "images").string(), "md");
  EXPECT_EQ(f._num_ensemble_models.as_int(), 2);
  EXPECT_EQ(py_str(f._final_model_string), "1 XGBoostModel, 1 GLMModel");
  EXPECT_EQ(f._final_model_desc.get(Value("base_learners")).as_dict().size(), 2u);
  // Both boosters get the same score, so the tuning table by itself puts neither ahead of the
  // other.
  const report::JsonTable tuning = report::JsonTable::from_columns(
      parse_py_json(R"({"booster": {"0": "gbtree", "1": "gblinear"}, "scores": {"0": 1, "1": 1}})"),
      "tuning");
  std::vector<records::RecordPtr> events;
  // One event marking the start of a fit for each booster, with the name spliced between two
  // halves of the JSON text.
  for (const char* b : {"gbtree", "gblinear"})
    events.push_back(report::build_record(
        "TraceEvent",
        parse_py_json(std::string(R"({"name": "fit model", "ph": "B", "args": {"param": {"booster": ")") + b +
                      R"("}}})")));
  // The ensemble table already loaded by the final model section is passed on, so both sections
  // describe the same base models.
  const report::AlternativeModels a(
      exp,
      parse_py_json(R"({"Model and feature tuning": {"models": 2}, "Feature evolution": {"models": 2}})"),
      Value(std::int64_t{3}), tuning, events, f._ensemble_json, Value("binary"), (exp_ / "images").string(),
      "md");
  std::istringstream selection(py_str(a._algo_selection));
  std::vector<std::string> selected;
  for (std::string line; std::getline(selection, line);)
    if (line.find("selected for final model") != std::string::npos)
      selected.push_back(line.substr(2, line.find(' ', 2) - 2));
  // The name is read from the third character up to the next space: in a line starting "- gbtree
  // ", the space is at position 8 and 8 - 2 = 6 characters are taken. The comparison also fixes
  // the order, tree booster first.
  EXPECT_EQ(selected, (std::vector<std::string>{"gbtree", "gblinear"}));
}

}  // namespace
}  // namespace vennelcore::ensemble
