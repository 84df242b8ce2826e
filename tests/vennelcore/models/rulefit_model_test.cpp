// RuleFitModel: construction and its refusals, the fit of the three target
// kinds in process (trees, rules, L1 weights, the rule-count limit with its
// L2 refit), prediction before and after a save, the rule table and its
// file, the importance by tested column, and the refusals after the fit.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include <cereal/archives/portable_binary.hpp>
#include <nlohmann/json.hpp>

#include "models_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/rng_numpy.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;

class RuleFit : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    const auto dir = testing::scratch_dir() / ("rulefit_" + std::to_string(counter_++));
    work_ = dir / "work";
    tmp_ = dir / "tmp";
    std::filesystem::create_directories(work_);
    std::filesystem::create_directories(tmp_);
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp1", tmp_.string());
  }

  std::unique_ptr<RuleFitModel> make(ValueMap kw) const {
    if (!kw.contains("num_classes")) kw.set("num_classes", 1);
    return std::make_unique<RuleFitModel>(context_, std::nullopt, std::nullopt, kw);
  }

  // Columns a, b, c, d (a and b drive the target, 10 % missing in a);
  // the target: 1 value, 2 or 3 classes.
  static std::pair<fk::Frame, fk::NdArray> data(std::int64_t classes, std::size_t n = 400) {
    core::RandomState rng(3);
    std::vector<float> x(n * 4);
    std::vector<double> y(n);
    for (std::size_t i = 0; i < n; ++i) {
      for (std::size_t j = 0; j < 4; ++j) x[i * 4 + j] = static_cast<float>(rng.random_sample() * 4);
      if (rng.random_sample() < 0.1) x[i * 4] = std::nanf("");
      const double a = std::isnan(x[i * 4]) ? 2.0 : x[i * 4];
      const double s = (a > 2 ? 1.5 : 0.0) + (x[i * 4 + 1] < 1 ? -1.0 : 0.5) + 0.3 * rng.random_sample();
      y[i] = classes == 1 ? s : classes == 2 ? (s > 0.8 ? 1 : 0) : (s < 0 ? 0 : s < 1.2 ? 1 : 2);
    }
    return {fk::to_frame(fk::NdArray::from_vector(x, n, 4), {"a", "b", "c", "d"}),
            fk::NdArray::from_vector(y)};
  }

  static ValueMap tree_params(std::int64_t classes) {
    return {{"num_classes", classes}, {"n_estimators", 20}, {"max_depth", 3}, {"max_leaves", 0},
            {"learning_rate", 0.3},   {"random_state", 1},  {"n_jobs", 2},    {"grow_policy", "lossguide"},
            {"alpha", 0.001}};
  }

  std::vector<std::string> tmp_files() const {
    std::vector<std::string> out;
    for (const auto& d : {work_, tmp_})
      for (const auto& e : std::filesystem::directory_iterator(d))
        out.push_back(e.path().filename().string());
    return out;
  }

  static inline int counter_ = 0;
  std::filesystem::path work_, tmp_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

TEST_F(RuleFit, ConstructionAndRefusals) {
  const auto m = make({{"booster", "gbtree"}});
  EXPECT_EQ(m->params.get("booster"), Value("rulefit"));
  EXPECT_TRUE(std::regex_match(m->id, std::regex("RuleFitModel_[0-9a-f]{5}"))) << m->id;
  EXPECT_EQ(m->params.get("n_gpus"), Value(0));
  EXPECT_TRUE(m->verbose);
  EXPECT_EQ(m->alpha, 0.001);
  EXPECT_EQ(m->sgd_learning_rate, Value(0.01));
  EXPECT_EQ(m->sgd_learning_rate_schema, "optimal");
  EXPECT_FALSE(m->n_rules.has_value());
  EXPECT_EQ(m->n_jobs, -1);
  EXPECT_EQ(m->model_type, "r");
  EXPECT_TRUE(std::regex_match(m->id, std::regex("RuleFitModel_[0-9a-f]{5}"))) << m->id;
  EXPECT_FALSE(m->has_pred_contribs());
  EXPECT_FALSE(m->has_output_margin());
  // The model's own keys do not reach the tree parameters.
  EXPECT_FALSE(m->params.contains("alpha"));
  EXPECT_FALSE(m->lightgbm_params.contains("n_rules"));

  const auto n = make({{"n_gpus", 1}, {"alpha", 0}, {"n_jobs", 4}, {"n_rules", -1}});
  EXPECT_EQ(n->alpha, 0.0);
  EXPECT_EQ(n->n_jobs, 4);
  EXPECT_FALSE(n->n_rules.has_value());
  EXPECT_EQ(make({{"n_rules", 50}})->n_rules, 50);
  // A "model_type" key is an ordinary parameter: the model stays on rules
  // and fits on them alone.
  ValueMap typed_params = tree_params(1);
  typed_params.set("model_type", "rl");
  const auto typed = make(typed_params);
  EXPECT_EQ(typed->model_type, "r");
  EXPECT_EQ(typed->params.get("model_type"), Value("rl"));
  auto [X, y] = data(1);
  typed->fit(X, y);
  EXPECT_TRUE(typed->feature_mask.empty());

  struct Bad {
    const char* key;
    Value value;
    const char* names;
  };
  const Bad bad[] = {
      {"n_rules", 0, "n_rules"},    {"n_rules", -5, "n_rules"}, {"n_rules", 2.5, "n_rules"},
      {"n_rules", "10", "n_rules"}, {"alpha", -0.1, "alpha"},   {"alpha", "big", "alpha"},
  };
  for (const Bad& b : bad) {
    try {
      make({{b.key, b.value}});
      ADD_FAILURE() << b.key << " " << py_repr(b.value);
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(b.names), std::string::npos) << e.what();
    }
  }
  try {
    vexo::VexoWriter writer;
    (void)m->write_to_vexo(writer, vexo::VexoFrame{});
    FAIL();
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "No VEXO for RuleFitModel yet.");
  }
}

TEST_F(RuleFit, FitsPredictsAndSavesEachTargetKind) {
  for (const std::int64_t classes : {1, 2, 3}) {
    SCOPED_TRACE(classes);
    auto [X, y] = data(classes);
    auto m = make(tree_params(classes));
    m->fit(X, y);
    EXPECT_TRUE(m->fitted);
    EXPECT_EQ(m->model, nullptr);
    EXPECT_EQ(m->best_iterations, 1);
    EXPECT_FALSE(m->rule_mask.empty());
    EXPECT_EQ(m->intercept_.size(), classes == 3 ? 3u : 1u);
    // The fit learnt something: better than the mean or the majority.
    const fk::NdArray pred = m->predict(X);
    ASSERT_EQ(pred.size(), X.nrows());
    double err = 0, base = 0, mean = 0;
    for (std::size_t i = 0; i < y.size(); ++i) mean += y.get(i) / static_cast<double>(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      err += classes == 1 ? std::pow(pred.get(i) - y.get(i), 2) : pred.get(i) != y.get(i);
      base += classes == 1 ? std::pow(mean - y.get(i), 2) : y.get(i) != (classes == 2 ? std::round(mean) : 1);
    }
    EXPECT_LT(err, 0.6 * base);
    if (classes > 1) {
      const fk::NdArray p = m->predict_proba(X);
      EXPECT_EQ(p.ndim(), classes == 2 ? 1u : 2u);
    }
    // Importance: one row per fitted feature, the largest 1, a and b first.
    const auto imp = m->feature_importances.as_object<RawImportanceObject>()->table.rows;
    ASSERT_EQ(imp.size(), 4u);
    EXPECT_EQ(imp[0].gain, 1.0);
    std::set<std::string> top{imp[0].fi, imp[1].fi};
    EXPECT_EQ(top, (std::set<std::string>{"a", "b"}));
    for (const auto& r : imp) EXPECT_EQ(r.fi_depth, 0);

    // The rule file: three members of k entries, "0" .. "k-1" in order.
    const std::string path = (tmp_ / "rulefit_model.json").string();
    { std::ofstream(path) << "old"; }
    m->save_rules_to_file(path);
    std::ifstream in(path);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // No spaces between the JSON tokens.
    EXPECT_EQ(text.find("\": "), std::string::npos);
    EXPECT_EQ(text.find(", \""), std::string::npos);
    const auto doc = nlohmann::ordered_json::parse(text);
    ASSERT_EQ(doc.size(), 3u);
    EXPECT_EQ(doc.begin().key(), "rule");
    const std::size_t k = doc["rule"].size();
    EXPECT_EQ(k, m->record()->rule_ensemble.rules.size());
    EXPECT_EQ(doc["type"].size(), k);
    EXPECT_EQ(doc["coef"].size(), k);
    std::size_t i = 0;
    for (const auto& [key, v] : doc["coef"].items()) {
      EXPECT_EQ(key, std::to_string(i++));
      EXPECT_EQ(v.size(), classes == 3 ? 3u : 1u);
    }
    EXPECT_EQ(doc["type"]["0"], "rule");

    // The ensemble keeps the trees its rules came from; rules drawn from
    // booster dumps carry no prediction value, and none has a direction.
    const std::shared_ptr<RuleFitRecord> rec = m->record();
    ASSERT_FALSE(rec->rule_ensemble.tree_list.empty());
    for (const Rule& rule : rec->rule_ensemble.rules) {
      EXPECT_FALSE(rule.prediction_value);
      EXPECT_FALSE(rule.rule_direction);
    }
    // Both travel with the stored record; a record of the format before
    // them still reads, without trees.
    RuleFitRecord valued = *rec;
    valued.rule_ensemble.rules.front().prediction_value = 0.25;
    const auto back = RuleFitRecord::from_bytes(valued.to_bytes());
    ASSERT_EQ(back->rule_ensemble.tree_list.size(), rec->rule_ensemble.tree_list.size());
    EXPECT_EQ(back->rule_ensemble.tree_list.back().nodes.size(),
              rec->rule_ensemble.tree_list.back().nodes.size());
    EXPECT_EQ(back->rule_ensemble.rules.front().prediction_value, 0.25);
    EXPECT_FALSE(back->rule_ensemble.rules.back().prediction_value);
    std::ostringstream before;
    before << "VZRF";
    {
      cereal::PortableBinaryOutputArchive ar(before);
      ar(std::uint32_t{2}, rec->rule_ensemble, rec->lscv, rec->coef_, rec->rules, rec->linear, rec->scaler,
         rec->feature_mask);
    }
    const auto old = RuleFitRecord::from_bytes(before.str());
    EXPECT_TRUE(old->rule_ensemble.tree_list.empty());
    EXPECT_EQ(old->rule_ensemble.rules.size(), rec->rule_ensemble.rules.size());

    // The saved form predicts the same; no hand-off file was ever made.
    const std::string saved = (work_ / "model.obj").string();
    const std::string id = m->id;
    storage::save_obj(std::shared_ptr<MainModel>(std::move(m)), saved);
    const auto loaded = storage::load_obj<std::shared_ptr<MainModel>>(saved);
    ASSERT_NE(dynamic_cast<RuleFitModel*>(loaded.get()), nullptr);
    EXPECT_EQ(dynamic_cast<RuleFitModel*>(loaded.get())->id, id);
    const fk::NdArray again = loaded->predict(X);
    for (std::size_t r = 0; r < pred.size(); ++r) ASSERT_EQ(again.get(r), pred.get(r));
    std::filesystem::remove(saved);
    std::filesystem::remove(path);
    for (const std::string& f : tmp_files()) {
      EXPECT_NE(f.rfind("mbr-", 0), 0u) << f;
      EXPECT_NE(f.rfind("dmr-", 0), 0u) << f;
    }
  }
}

TEST_F(RuleFit, RuleLimitRefitsTheKeptRules) {
  auto [X, y] = data(1);
  ValueMap kw = tree_params(1);
  kw.set("n_rules", 5);
  auto m = make(kw);
  m->fit(X, y);
  const auto rec = m->record();
  EXPECT_LE(rec->rule_ensemble.rules.size(), 5u);
  EXPECT_EQ(rec->lscv.penalty(), "l2");
  EXPECT_EQ(rec->rules.size(), rec->rule_ensemble.rules.size());
  std::size_t kept = 0;
  for (const bool b : m->rule_mask) kept += b;
  EXPECT_EQ(kept, rec->rule_ensemble.rules.size());
  EXPECT_EQ(m->transform(X).cols, kept);
  // Without a limit the L1 fit stands.
  auto free_fit = make(tree_params(1));
  free_fit->fit(X, y);
  EXPECT_EQ(free_fit->record()->lscv.penalty(), "l1");
  EXPECT_GT(free_fit->record()->rule_ensemble.rules.size(), 5u);
  try {
    (void)m->get_rules();
    FAIL();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "only to be called during fit()");
  }
}

TEST_F(RuleFit, RefusesTreesWithoutSplitsAndMissingColumns) {
  auto [X, y] = data(1, 100);
  // A constant target: every tree is a single leaf.
  const fk::NdArray flat = fk::NdArray::from_vector(std::vector<double>(y.size(), 1.0));
  auto m = make(tree_params(1));
  try {
    m->fit(X, flat);
    FAIL();
  } catch (const InvalidDataError& e) {
    EXPECT_STREQ(
        e.what(),
        "No rules found for rulefit model - every tree is a single root node with no splits. Please check your config.toml settings.");
  }
  auto ok = make(tree_params(1));
  ok->fit(X, y);
  EXPECT_THROW(ok->predict(X.select({"a", "b"})), Error);
}

// Credit goes by tested column: x1 is not credited by rules on x10, a rule
// testing a feature twice credits it once, only the first class's
// coefficient counts, and nothing credited gives gains that are not numbers.
TEST_F(RuleFit, ImportanceByTestedColumn) {
  auto m = make({{"num_classes", 3}});
  m->feature_names_fitted = std::vector<std::string>{"x1", "x10", "x2"};
  const auto c = [](std::int64_t f, float t, const char* op, const char* name) {
    return RuleCondition{.feature_index = f,
                         .threshold = t,
                         .op = op,
                         .support = 1,
                         .feature_name = name,
                         .include_nans = false};
  };
  m->ensemble = std::make_shared<RuleEnsemble>();
  m->ensemble->rules = {Rule({c(1, 1, "<", "x10")}, std::nullopt),
                        Rule({c(0, 0, ">=", "x1"), c(0, 3, "<", "x1")}, std::nullopt)};
  m->coef_ = std::vector<std::vector<double>>{{-2.0, 0.5}, {1.0, 0.0}, {0.0, -0.25}};
  m->calc_imp_rulefit();
  const auto rows = m->feature_importances.as_object<RawImportanceObject>()->table.rows;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].fi, "x10");
  EXPECT_EQ(rows[0].gain, 1.0);
  EXPECT_EQ(rows[1].fi, "x1");
  EXPECT_DOUBLE_EQ(rows[1].gain, 0.5 / 2.0);
  EXPECT_EQ(rows[2].fi, "x2");
  EXPECT_EQ(rows[2].gain, 0.0);
  ASSERT_TRUE(m->rules.has_value());
  EXPECT_EQ((*m->rules)[1].rule, "x1 >= 0.0 & x1 < 3.0");
  EXPECT_EQ((*m->rules)[0].coef, (std::vector<double>{-2.0, 1.0, 0.0}));
  EXPECT_EQ(m->get_rules(true).size(), 2u);

  m->coef_ = std::vector<std::vector<double>>{{0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}};
  m->calc_imp_rulefit();
  EXPECT_TRUE(m->get_rules(true).empty());
  const auto none = m->feature_importances.as_object<RawImportanceObject>()->table.rows;
  ASSERT_EQ(none.size(), 3u);
  for (const auto& r : none) EXPECT_TRUE(std::isnan(r.gain)) << r.fi;
}

// Trees fitted in a worker come back as bytes only: the rules are read
// from those bytes, and the model is the same as one fitted here.
TEST_F(RuleFit, TreesFittedInAWorker) {
  auto [X, y] = data(2);
  auto here = make(tree_params(2));
  here->fit(X, y);
  testing::Settings s{{"xgb_in_subprocess", true},
                      {"use_dummy_pool_lgbm_fit", true},
                      {"trigger_subprocess_catch_rows_times_columns", 1e9}};
  auto there = make(tree_params(2));
  there->fit(X, y);
  EXPECT_EQ(there->record()->rules.size(), here->record()->rules.size());
  const fk::NdArray a = here->predict_proba(X), b = there->predict_proba(X);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_DOUBLE_EQ(a.get(i), b.get(i));
  for (const std::string& f : tmp_files()) {
    EXPECT_NE(f.rfind("mbr-", 0), 0u) << f;
    EXPECT_NE(f.rfind("dmr-", 0), 0u) << f;
  }
}

TEST(RuleTableJson, LayoutAndNumbers) {
  const RuleTable t{{.rule = "caf\u00e9 < 1.0", .type = "rule", .coef = {0.123456789012345, std::nan("")}},
                    {.rule = "b", .type = "linear", .coef = {-2.0, 1e-12}}};
  EXPECT_EQ(
      rule_table_json(t),
      R"({"rule":{"0":"caf\u00e9 < 1.0","1":"b"},"type":{"0":"rule","1":"linear"},"coef":{"0":[0.123456789,null],"1":[-2.0,0.0]}})");
  EXPECT_EQ(rule_table_json({}), R"({"rule":{},"type":{},"coef":{}})");
}

}  // namespace
}  // namespace vennelcore::models
