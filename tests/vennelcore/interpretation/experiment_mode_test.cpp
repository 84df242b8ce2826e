// An interpretation of a fitted experiment model: its predictions, its
// Shapley files and the backend run on them.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include <gtest/gtest.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "framekit/file/frame_file.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/error_message.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/init_wiring.h"
#include "vennelcore/interpretation/lumex_driver.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/shapley.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/runtime_context.h"
#include "vennelcore/transformers/base/pipeline_wrapper.h"
#include "vennelcore/transformers/numeric/filter.h"

namespace vennelcore::interpretation {
namespace {

namespace fs = std::filesystem;

std::shared_ptr<logging::Logger> logger_in(const std::string& dir, const std::string& id) {
  logging::ExperimentLoggerOptions o;
  o.experiment_id = id;
  o.tmp_dir = dir;
  return logging::make_experiment_logger(o);
}

class RecordingTask final : public experiment::RundriverTask {
 public:
  void sync(const std::string&, const Value& progress) override {
    types.push_back(progress.get(Value("type")).as_string());
    const Value data = progress.get(Value("data"), Value());
    messages.push_back(data.is_dict() && data.contains(Value("msg")) ? data.get(Value("msg")).as_string() : "");
    datas.push_back(data);
    if (on_sync) on_sync(types.back());
  }
  void flush() override {}
  std::string type_name() const override { return "RecordingTask"; }
  std::string repr() const override { return "<RecordingTask>"; }
  std::vector<std::string> types;
  std::vector<std::string> messages;  // a progress record's "msg", else ""
  std::vector<Value> datas;
  std::function<void(const std::string&)> on_sync;
};

class ExperimentModeTest : public test_support::EngineTest {
 protected:
  ExperimentModeTest() : EngineTest("vz_interp_expmode_") {}

  static ValueMap xgb_params(std::int64_t classes, std::int64_t seed = 0) {
    return {{"n_gpus", 0},
            {"objective", classes == 1 ? "reg:squarederror" : classes == 2 ? "binary:logistic" : "multi:softprob"},
            {"num_classes", classes},
            {"n_estimators", 20},
            {"max_depth", 3},
            {"random_state", seed},
            {"n_jobs", 1}};
  }

  // 200 rows of f0, f1, f2 and an id; y = 2 f0 + f1 (a regression) or its
  // sign (two classes) or its three bands, written as the class codes or,
  // with `names`, as those class names; the features as a frame, the
  // target as class codes.
  framekit::Frame write_rows(std::int64_t classes, std::vector<double>& y, const std::vector<std::string>& names = {}) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<float> f0, f1, f2;
    y.clear();
    std::ofstream out(path("train.csv"));
    out << "id,f0,f1,f2,y\n";
    for (int i = 0; i < 200; ++i) {
      f0.push_back(static_cast<float>(u(rng)));
      f1.push_back(static_cast<float>(u(rng)));
      f2.push_back(static_cast<float>(u(rng)));
      const double v = 2 * f0.back() + f1.back();
      y.push_back(classes == 1 ? v : classes == 2 ? (v > 0 ? 1.0 : 0.0) : (v > 0.5 ? 2.0 : v > -0.5 ? 1.0 : 0.0));
      out << "r" << i << "," << f0.back() << "," << f1.back() << "," << f2.back() << ",";
      if (names.empty()) {
        out << y.back() << "\n";
      } else {
        out << names[static_cast<std::size_t>(y.back())] << "\n";
      }
    }
    return framekit::Frame{{"f0", framekit::Column::from_vector(f0)},
                           {"f1", framekit::Column::from_vector(f1)},
                           {"f2", framekit::Column::from_vector(f2)}};
  }

  // A model fitted on the three features, stored as the experiment stores
  // its final model: with the training column types and, for named
  // classes, the class names in code order.
  void fit(std::int64_t classes, const std::vector<std::string>& names = {}) {
    models::register_xgboost_model();
    std::vector<double> y;
    const framekit::Frame X = write_rows(classes, y, names);
    auto ctx = system::RundriverRuntimeContext::make(dir_.string(), "m", dir_.string());
    models::XGBoostModel model(ctx, std::nullopt, std::nullopt, xgb_params(classes));
    model.fit(X, framekit::NdArray::from_vector(y));
    model.dtypes = Value::dict({{Value("f0"), Value("real")}, {Value("f1"), Value("real")}, {Value("f2"), Value("real")}});
    if (!names.empty()) model.labels = Value::list(std::vector<Value>(names.begin(), names.end()));
    experiment::save_model_file(model, path("fitted_model.pickle"));
    save_pipeline({"f0", "f1", "f2"});
  }

  // The experiment's unfitted feature pipeline: the model's inputs as they
  // are, the target passed on as it is (no target step).
  void save_pipeline(const std::vector<std::string>& columns) {
    set("use_dummy_pool_final_munging", Value(true));
    set("use_dummy_pool_capture_schema", Value(true));
    evolution::PipelineList genes = {{.action = "0",
                           .trans = std::make_shared<transformers::FilterTransformer>(columns),
                           .key = "f",
                           .key2 = "f"}};
    auto pipeline = std::make_shared<transformers::PipelineWrapper>(
        nullptr, std::make_shared<evolution::MyFeatureUnion>(genes, "y", 1), "y", nullptr, 2);
    storage::save_obj(pipeline, path("unfitted_pipeline.pickle"));
  }

  // A stacked ensemble of two XGBoost models over three folds, blended
  // linearly, fitted on the classes' names as an experiment fits it. The
  // rows get a constant column "k" too, which no tree splits on.
  void fit_ensemble(const std::vector<std::string>& names) {
    install_engine_wiring();
    set("use_dummy_pool_final_predict", true);
    set("use_dummy_pool_final_training", true);
    std::vector<double> y;
    framekit::Frame X = write_rows(2, y, names);
    X.set_column("k", framekit::Column::from_vector(std::vector<float>(X.nrows(), 1.0f)));
    framekit::Frame rows = framekit::read_csv(path("train.csv"));
    rows.set_column("k", framekit::Column::from_vector(std::vector<double>(rows.nrows(), 1.0)));
    framekit::write_csv(rows, path("train.csv"));
    framekit::NdArray::StrVec text;
    for (const double v : y) text.emplace_back(names[static_cast<std::size_t>(v)]);
    fs::create_directories(path("work"));
    auto ctx = system::RundriverRuntimeContext::make(path("work"), "m", path("work"));
    std::vector<std::shared_ptr<models::MainModel>> base;
    for (std::int64_t m = 0; m < 2; ++m) {
      base.push_back(std::make_shared<models::XGBoostModel>(ctx, std::nullopt, std::nullopt, xgb_params(2, m + 1)));
    }
    ensemble::LinearBlenderExArgs blend{.num_classes = 2,
                                        .score_f = ensemble::BlendScorer::from_key("AUC"),
                                        .maximize = true,
                                        .classification = true,
                                        .seed = 3,
                                        .n_jobs = 1};
    ensemble::StackedEnsemble e({.base_models = base,
                                 .context = ctx,
                                 .meta_model = std::make_shared<ensemble::LinearBlenderEx>(blend),
                                 .num_folds = 3,
                                 .seed = 11,
                                 .num_classes = 2,
                                 .target = "y",
                                 .holdout_preds_path = path("work/holdout_preds")});
    framekit::Frame train = X;  // the fit adds its target column to the frame it is given
    e.fit(train, framekit::NdArray::from_strings(text));
    // Bare models have no feature pipeline through which their importance
    // reaches the input columns; the table an experiment's ensemble keeps is
    // set here, with no gain for "k".
    models::ExtendedImportance importance;
    importance.origs = {{.OFeat = "f0", .OGain = 1.0},
                        {.OFeat = "f1", .OGain = 0.5},
                        {.OFeat = "f2", .OGain = 0.1},
                        {.OFeat = "k", .OGain = 0.0}};
    e.ensemble_importance = importance;
    e.save(path("fitted_model.pickle"));
    save_pipeline({"f0", "f1", "f2", "k"});
  }

  std::string read_log() {
    std::ifstream in(path("lumex_experiment_e1/vennel_experiment_e1.log"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  DoLumexArgs args(RecordingTask* task, const Value& labels) {
    DoLumexArgs a;
    a.task = task;
    a.experiment_id = "e1";
    a.tmp_dir = path("lumex_experiment_e1");
    a.train_df_rel_path = "train.csv";
    a.tmp_dir_base = dir_.string();
    a.fitted_model_path = "fitted_model.pickle";
    a.unfitted_pipeline_path = "unfitted_pipeline.pickle";
    a.target = "y";
    a.ids_cols = {"id"};
    a.labels = labels;
    a.id_columns = {"id"};
    a.seed = 1;
    return a;
  }
};

TEST_F(ExperimentModeTest, ContributionsAddUpToTheMarginAndTheBackendRunFollows) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(4));
  for (const std::int64_t classes : {1, 2}) {
    fit(classes);
    RecordingTask task;
    do_lumex(args(&task, classes == 1 ? Value() : Value::list({Value(0), Value(1)})));
    const std::string dir = path("lumex_experiment_e1");
    const auto shap = framekit::open_frame_file(dir + "/shapley.bin");
    ASSERT_EQ(shap.names(), (std::vector<std::string>{"f0", "f1", "f2", "bias"})) << classes;
    const auto preds = framekit::open_frame_file(dir + "/klime_frame.bin");
    for (std::size_t i = 0; i < shap.nrows(); ++i) {
      double margin = 0;
      for (std::size_t j = 0; j < shap.ncols(); ++j) margin += shap.column(static_cast<int64_t>(j)).get(i).as_double();
      const double p = preds.column("model_pred").get(i).as_double();
      // The margin itself for a regression; through the logistic link (the
      // probability is single precision) for two classes.
      if (classes == 1) {
        ASSERT_NEAR(margin, p, 1e-5) << "row " << i;
      } else {
        ASSERT_NEAR(1 / (1 + std::exp(-margin)), p, 1e-6) << "row " << i;
      }
    }
    const std::string formatted = [&] {
      std::ifstream in(dir + "/shapley_formatted.csv");
      std::string first;
      std::getline(in, first);
      return first;
    }();
    EXPECT_EQ(formatted, "id,name_1,contrib_1,name_2,contrib_2,name_3,contrib_3,bias");
    const Value imp = core::parse_py_json([&] {
      std::ifstream in(dir + "/shapley_globalvarimp.json");
      return std::string(std::istreambuf_iterator<char>(in), {});
    }());
    ASSERT_EQ(imp.size(), 4u);
    EXPECT_EQ(imp.as_dict().keys().back(), Value("bias"));
    // Scoring, transforming (nothing to transform here), then the Shapley files.
    const auto at = [&](const std::vector<std::string>& v, const std::string& x) {
      return std::find(v.begin(), v.end(), x) - v.begin();
    };
    EXPECT_LT(at(task.messages, "Scoring dataset..."), at(task.messages, "Transforming dataset..."));
    EXPECT_LT(at(task.messages, "Transforming dataset..."), at(task.types, "shapley_rc_csv_path"));
    EXPECT_LT(at(task.types, "shapley_rc_csv_path"), static_cast<std::ptrdiff_t>(task.types.size()));
    EXPECT_TRUE(fs::exists(dir + "/lumex_experiment_logs_e1.zip"));
    EXPECT_NE(read_log().find(classes == 1 ? "Calculating Shapley values for regression experiment..."
                                           : "Calculating Shapley values for binomial experiment (number of "
                                             "classes in response == 2)..."),
              std::string::npos)
        << classes;
    fs::remove_all(dir);
  }
}

// A fitted model reads the rows as the experiment scores its test data:
// every text of an infinity is missing under the marker "inf", for the
// model and for the surrogates, which take finite values only.
TEST_F(ExperimentModeTest, InfinityTextsAreMissingValuesForTheModelAndTheSurrogates) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(4));
  fit(2);
  std::vector<std::string> lines;
  {
    std::ifstream in(path("train.csv"));
    for (std::string l; std::getline(in, l);) lines.push_back(l);
  }
  // Rows 1 to 5 become row 1 with f0 empty, then written as infinities.
  const std::string rest = lines[1].substr(lines[1].find(',', lines[1].find(',') + 1));
  const std::vector<std::string> f0 = {"", "Inf", "1e309", "inf", "-Infinity"};
  for (std::size_t i = 0; i < f0.size(); ++i) lines[i + 1] = "r" + std::to_string(i) + "," + f0[i] + rest;
  {
    std::ofstream out(path("train.csv"));
    for (const auto& l : lines) out << l << "\n";
  }
  RecordingTask task;
  do_lumex(args(&task, Value::list({Value(0), Value(1)})));
  const auto preds = framekit::open_frame_file(path("lumex_experiment_e1/klime_frame.bin"));
  ASSERT_EQ(preds.nrows(), lines.size() - 1);
  const auto pred_of = [&](std::size_t row) { return preds.column("model_pred").get(row).as_double(); };
  for (std::size_t row = 1; row < f0.size(); ++row) EXPECT_EQ(pred_of(row), pred_of(0)) << f0[row];
}

// A fitted model's rows are read as the experiment reads the test data it
// scores: a short line is not filled with missing values, a repeated header
// name is not taken for one of its columns, and a number the model's float32
// inputs cannot hold is not scored as missing while the surrogates take it.
TEST_F(ExperimentModeTest, ShortLinesRepeatedNamesAndNumbersBeyondFloat32AreRefused) {
  fit(2);
  const struct {
    const char* what;
    std::string rows;
    std::string message;
  } cases[] = {
      {"a short line", "id,f0,f1,f2,y\nr0,0.1,0.2,0.3,1\nr1,0.1,0.2\n",
       "The interpretation data hold a line with fewer fields than the header (Too few fields on line 3 of "},
      {"a repeated name", "id,f0,f1,f0,y\nr0,0.1,0.2,0.3,1\nr1,0.1,0.2,0.4,0\n",
       "LUMEX: the data's header names ['f0'] more than once"},
      {"a number beyond float32", "id,f0,f1,f2,y\nr0,0.1,0.2,0.3,1\nr1,0.1,-1e39,0.4,0\n",
       "/train.csv) hold '-1e+39' in column 'f1', row 2, a number beyond the range of float32"},
  };
  for (const auto& c : cases) {
    std::ofstream(path("train.csv")) << c.rows;
    fs::remove_all(path("lumex_experiment_e1"));
    try {
      do_lumex(args(nullptr, Value::list({Value(0), Value(1)})));
      ADD_FAILURE() << c.what << ": no error";
    } catch (const Error& e) {
      EXPECT_NE(e.message().find(c.message), std::string::npos) << c.what << ": " << e.message();
    }
  }
}

TEST_F(ExperimentModeTest, TheFastApproximationSettingReachesTheModel) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(3));
  fit(1);
  const std::string dir = path("lumex_experiment_e1");
  const auto run = [&](bool fast, std::string& log) {
    set("lumex_fast_approx", Value(fast));
    do_lumex(args(nullptr, Value()));
    std::ifstream in(dir + "/vennel_experiment_e1.log");
    log.assign(std::istreambuf_iterator<char>(in), {});
    const auto shap = framekit::open_frame_file(dir + "/shapley.bin");
    const auto preds = framekit::open_frame_file(dir + "/klime_frame.bin");
    std::vector<double> out;
    for (std::size_t i = 0; i < shap.nrows(); ++i) {
      double margin = 0;
      for (std::size_t j = 0; j < shap.ncols(); ++j) {
        out.push_back(shap.column(static_cast<int64_t>(j)).get(i).as_double());
        margin += out.back();
      }
      EXPECT_NEAR(margin, preds.column("model_pred").get(i).as_double(), 1e-5) << fast << " row " << i;
    }
    fs::remove_all(dir);
    return out;
  };
  std::string exact_log, fast_log;
  const std::vector<double> exact = run(false, exact_log);
  const std::vector<double> fast = run(true, fast_log);
  // Both add up to the prediction; the quick contributions are another split of it.
  EXPECT_NE(exact, fast);
  EXPECT_NE(exact_log.find("Fast approximation is disabled..."), std::string::npos);
  EXPECT_NE(fast_log.find("Using fast approximation..."), std::string::npos);
  EXPECT_NE(fast_log.find("No text transformers detected in VAZ model"), std::string::npos) << fast_log;
  // Without the experiment's unfitted pipeline the run ends before any
  // prediction is made.
  DoLumexArgs none = args(nullptr, Value());
  none.unfitted_pipeline_path = "";
  EXPECT_THROW(do_lumex(none), ValueError);
  EXPECT_FALSE(fs::exists(dir + "/shapley.bin"));
  std::ifstream in(dir + "/vennel_experiment_e1.log");
  const std::string none_log{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(none_log.find("Making predictions..."), std::string::npos) << none_log;
}

TEST_F(ExperimentModeTest, ThreeClassesGiveABlockOfContributionsPerClass) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(4));
  fit(3);
  RecordingTask task;
  const std::string dir = path("lumex_experiment_e1");
  // The server hears where the contributions lie before the predictions' file is written.
  bool predactuals_at_sync = true;
  task.on_sync = [&](const std::string& type) {
    if (type == "shapley_rc_csv_path") predactuals_at_sync = fs::exists(dir + "/multinomial_predactuals.bin");
  };
  do_lumex(args(&task, Value::list({Value(0), Value(1), Value(2)})));
  ASSERT_NE(std::find(task.types.begin(), task.types.end(), "shapley_rc_csv_path"), task.types.end());
  EXPECT_FALSE(predactuals_at_sync);
  const auto shap = framekit::open_frame_file(dir + "/shapley.multiclass.bin");
  ASSERT_EQ(shap.ncols(), 12u);
  EXPECT_EQ(shap.names()[4], "f0.1");
  EXPECT_EQ(shap.names()[11], "bias.2");
  for (const char* f : {"shapley_globalvarimp.0.json", "shapley_globalvarimp.2.json", "multinomial_predactuals.bin",
                        "klime_frame.bin", "klimeData.json"}) {
    EXPECT_TRUE(fs::exists(dir + "/" + f)) << f;
  }
  const auto pa = framekit::open_frame_file(dir + "/multinomial_predactuals.bin");
  EXPECT_EQ(pa.names(), (std::vector<std::string>{"model_pred", "actual"}));
  // A numeric target's predicted classes are numbers, as its actual ones are.
  EXPECT_EQ(pa.column("model_pred").ltype(), framekit::LType::int_);
  EXPECT_EQ(framekit::open_frame_file(dir + "/klime_frame.bin").column("model_pred").ltype(), framekit::LType::int_);
  EXPECT_NE(read_log().find("Calculating Shapley values for multinomial experiment (number of classes in response > 2)..."),
            std::string::npos);
}

// The predictions' file of more than two classes holds the actual classes:
// rows without their response fail there, after the contribution files.
TEST_F(ExperimentModeTest, ThreeClassesWithoutTheResponseFailAtThePredictionsFile) {
  fit(3);
  std::vector<double> y;
  framekit::Frame df = write_rows(3, y);
  const std::string dir = path("no_response");
  fs::create_directories(dir);
  auto model = experiment::load_final_model(path("fitted_model.pickle"),
                                            system::RundriverRuntimeContext::make(dir, "e1", dir));
  ShapleyRequest r;
  r.model = model.get();
  r.classes = 3;
  r.labels = {"0", "1", "2"};
  r.target = "y";
  r.tmp_dir = dir;
  r.experiment_id = "e1";
  r.logger = logger_in(dir, "e1");
  r.label_list = Value::list({Value(0), Value(1), Value(2)});
  r.unfitted_pipeline_path = path("unfitted_pipeline.pickle");
  EXPECT_THROW(run_preds_and_shapley(r, df), framekit::KeyError);
  EXPECT_TRUE(fs::exists(dir + "/shapley.multiclass.bin"));
  EXPECT_FALSE(fs::exists(dir + "/multinomial_predactuals.bin"));
}

// A model that gives no contributions: its predictions still lead the
// interpretation, the skip is said in the problem type's words, and no
// contribution file is written.
TEST_F(ExperimentModeTest, AModelWithoutContributionsSkipsTheShapleyValuesOfItsProblemType) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(3));
  models::register_rulefit_model();
  const struct {
    std::int64_t classes;
    const char* skip;
  } cases[] = {
      {.classes = 1,
       .skip = "Skipping Shapley calculation for regression experiment (VAZ model most likely contains a TensorFlow "
               "or RuleFit model, which is not supported for Shapley)..."},
      {.classes = 2,
       .skip = "Skipping Shapley calculation for binomial experiment (VAZ model most likely contains a TensorFlow "
               "or RuleFit model, which is not supported for Shapley)..."},
  };
  for (const auto& c : cases) {
    std::vector<double> y;
    const framekit::Frame X = write_rows(c.classes, y);
    auto ctx = system::RundriverRuntimeContext::make(dir_.string(), "m", dir_.string());
    const ValueMap params{{"booster", "rulefit"}, {"n_gpus", 0},     {"num_classes", c.classes},
                          {"n_estimators", 20},   {"max_depth", 3}, {"n_jobs", 1}};
    models::RuleFitModel model(ctx, std::nullopt, std::nullopt, params);
    model.num_classes = c.classes;
    model.fit(X, framekit::NdArray::from_vector(y));
    model.dtypes = Value::dict({{Value("f0"), Value("real")}, {Value("f1"), Value("real")}, {Value("f2"), Value("real")}});
    experiment::save_model_file(model, path("fitted_model.pickle"));
    save_pipeline({"f0", "f1", "f2"});
    do_lumex(args(nullptr, c.classes == 1 ? Value() : Value::list({Value(0), Value(1)})));
    const std::string dir = path("lumex_experiment_e1");
    const std::string log = read_log();
    EXPECT_NE(log.find(c.skip), std::string::npos) << c.classes << log;
    EXPECT_EQ(log.find("Calculating Shapley values"), std::string::npos) << c.classes;
    EXPECT_FALSE(fs::exists(dir + "/shapley.bin"));
    EXPECT_TRUE(framekit::open_frame_file(dir + "/klime_frame.bin").has_column("model_pred"));
    fs::remove_all(dir);
  }
}

TEST_F(ExperimentModeTest, AMissingOrBrokenModelFileIsAClearError) {
  std::ofstream(path("train.csv")) << "id,f0,y\nr1,1,2\nr2,2,3\n";
  RecordingTask task;
  DoLumexArgs a = args(&task, Value::list({Value("b"), Value("a")}));
  try {
    do_lumex(a);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "No fitted_model file found - cannot run LUMEX for this experiment.");
  }
  EXPECT_TRUE(task.types.empty());
  // The labels as asked for reach the server before the model is loaded.
  std::ofstream(path("fitted_model.pickle")) << "not a model";
  EXPECT_THROW(do_lumex(a), ValueError);
  ASSERT_EQ(task.types, std::vector<std::string>{"labels_update"});
  EXPECT_EQ(core::py_repr(task.datas[0]), "['b', 'a']");
  a = args(nullptr, Value());
  // A model that does not list the columns it reads leaves the surrogates no features.
  models::register_xgboost_model();
  std::vector<double> y;
  const framekit::Frame X = write_rows(1, y);
  models::XGBoostModel model(system::RundriverRuntimeContext::make(dir_.string(), "m", dir_.string()), std::nullopt,
                             std::nullopt, xgb_params(1));
  model.fit(X, framekit::NdArray::from_vector(y));
  model.orig_cols.reset();
  experiment::save_model_file(model, path("fitted_model.pickle"));
  try {
    do_lumex(a);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), "Fitted model does not contain a listing of original features.");
  }
}

// An empty base leaves the stored paths as they are: relative to the
// working directory, which they may not climb out of.
TEST_F(ExperimentModeTest, AnEmptyBaseTakesStoredPathsFromTheWorkingDirectory) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(3));
  // Not the data directory either.
  fs::create_directories(path("data"));
  set("data_directory", Value(path("data")));
  fit(1);
  struct InDirectory {
    fs::path was = fs::current_path();
    explicit InDirectory(const fs::path& dir) { fs::current_path(dir); }
    ~InDirectory() { fs::current_path(was); }
  } in_dir(dir_);
  DoLumexArgs a = args(nullptr, Value());
  a.tmp_dir_base = "";
  do_lumex(a);
  EXPECT_NE(read_log().find("Reading in training data from train.csv..."), std::string::npos);
  EXPECT_TRUE(fs::exists(path("lumex_experiment_e1/shapley.bin")));
  struct Case {
    const char* model;
    const char* error;
  };
  const Case cases[] = {
      {.model = "../fitted_model.pickle",
       .error = "get_absolute_path: stored path '../fitted_model.pickle' leads outside '.'"},
      {.model = "missing.pickle",
       .error = "No fitted_model file found - cannot run LUMEX for this experiment."},
      // A file that does not load fails with the store's own error, which
      // names the file and what is wrong with it.
      {.model = "junk.pickle", .error = "junk.pickle is not a valid object file: bad magic"},
      {.model = "record.pickle", .error = "record.pickle is not a stored model"},
  };
  { std::ofstream(path("junk.pickle")) << "not a model"; }
  storage::save_obj_gz(Value::dict({{Value("kind"), Value("frame")}}), path("record.pickle"));
  for (const Case& c : cases) {
    a.fitted_model_path = c.model;
    try {
      do_lumex(a);
      ADD_FAILURE() << c.model;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

// Without a model: the set-up lines, then the LOCO notice; a positive
// response skewed beyond 1.0 is explained on its natural logarithm.
TEST_F(ExperimentModeTest, AStandaloneRunLogsItsSetUpAndLogsASkewedResponse) {
  set("lumex_drf_num_trees", Value(5));
  set("lumex_drf_max_depth", Value(3));
  // The default sample size is the one of start-up: a later change of the
  // setting samples nothing here.
  set("lumex_sample_above_for_scoring", Value(10));
  set("lumex_sample_size", Value(20));
  {
    std::ofstream out(path("train.csv"));
    out << "id,f0,p,y\n";
    for (int i = 0; i < 100; ++i) out << "r" << i << "," << i % 7 << "," << std::exp(i / 10.0) << "," << i << "\n";
  }
  DoLumexArgs a = args(nullptr, Value());
  a.fitted_model_path.reset();
  a.target = "p";
  a.actual_col = "y";
  do_lumex(a);
  const std::string log = read_log();
  std::size_t at = 0;
  for (const std::string& line :
       {std::string("Need to setup logger"), "VAZ base tmp directory: " + dir_.string(), std::string("LUMEX experiment id: e1"),
        "LUMEX experiment tmp directory: " + path("lumex_experiment_e1"),
        std::string("LUMEX will utilize LOCO for local variable importance in Surrogate Models and Shapley for the VAZ model"),
        std::string("Response column (p) skewness is greater than 1.0"),
        std::string("Log transform is required on response variable (p)")}) {
    const auto next = log.find(line, at);
    ASSERT_NE(next, std::string::npos) << line << "\n" << log;
    at = next;
  }
  EXPECT_EQ(log.find("Sampling for training and scoring..."), std::string::npos);
  const auto rows = framekit::read_csv(path("lumex_experiment_e1/lumex-e1.csv"));
  ASSERT_EQ(rows.nrows(), 100u);
  ASSERT_TRUE(rows.has_column("model_pred"));
  EXPECT_NEAR(rows.column("model_pred").get(50).as_double(), 5.0, 1e-5);  // of e^5 written to six digits
  // A size of 0 or less asked for stands for the setting as it is now.
  for (const std::int64_t asked : {0, -3}) {
    fs::remove_all(path("lumex_experiment_e1"));
    a.sample_num_rows = asked;
    do_lumex(a);
    EXPECT_NE(read_log().find("Sampling for training and scoring..."), std::string::npos) << asked;
  }
  a.sample_num_rows.reset();
  // A logger handed in is used as it is; no prediction column and no model is refused.
  fs::remove_all(path("lumex_experiment_e1"));
  a.run_loco = false;
  a.logger = logger_in(path("lumex_experiment_e1"), "e1");
  do_lumex(a);
  EXPECT_NE(read_log().find("Logger is already set"), std::string::npos);
  EXPECT_EQ(read_log().find("LUMEX will utilize LOCO"), std::string::npos);
  a.target.clear();
  try {
    do_lumex(a);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()),
              "Cannot run LUMEX in standalone mode without choosing a prediction score column to build surrogate models");
  }
}

// Each refusal comes from the phase that checks it: what the earlier
// phases wrote stays in the interpretation directory.
TEST_F(ExperimentModeTest, StandaloneRefusalsComeFromTheirPhaseAfterTheEarlierPhasesFiles) {
  {
    std::ofstream out(path("train.csv"));
    out << "id,f0,p\n";
    for (int i = 0; i < 40; ++i) out << "r" << i << "," << i % 7 << "," << i * 0.5 << "\n";
  }
  DoLumexArgs a = args(nullptr, Value());
  a.fitted_model_path.reset();
  // No prediction column: refused at the model's validation, after the
  // logger's set-up and before the rows are read.
  a.target.clear();
  EXPECT_THROW(do_lumex(a), ValueError);
  EXPECT_NE(read_log().find("LUMEX experiment id: e1"), std::string::npos);
  // An empty model path counts as none for this check.
  a.fitted_model_path = "";
  EXPECT_EQ(test_support::message_of<ValueError>([&] { do_lumex(a); }), msg::kNoPredictionColumn);
  a.fitted_model_path.reset();
  EXPECT_EQ(read_log().find("Reading"), std::string::npos) << read_log();
  fs::remove_all(path("lumex_experiment_e1"));
  // A method the backend run does not know: refused there, after the data files.
  a.target = "p";
  a.lime_method = "k-lime";
  try {
    do_lumex(a);
    FAIL();
  } catch (const ValueError& e) {
    EXPECT_EQ(std::string(e.what()), msg::kLimeMethodBad);
  }
  // The data files stay; no scoring pipeline is built.
  EXPECT_EQ(framekit::read_csv(path("lumex_experiment_e1/lumex-e1.csv")).nrows(), 40u);
  EXPECT_EQ(read_log().find(msg::kScoringPipelineBuilt), std::string::npos);
}

TEST_F(ExperimentModeTest, NamedClassesAreTheModelsInItsOrderAndNameEveryOutput) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(4));
  // Class names whose text order differs from the model's order.
  const std::vector<std::string> names{"zeta", "alpha", "mid"};
  fit(3, names);
  RecordingTask task;
  // No labels given: the model's own, in its order.
  const LumexResult res = do_lumex(args(&task, Value()));
  EXPECT_EQ(core::py_repr(res.labels), "['zeta', 'alpha', 'mid']");
  ASSERT_EQ(task.types.at(0), "labels_update");
  EXPECT_TRUE(task.datas[0].is_null());
  const std::string dir = path("lumex_experiment_e1");
  const auto shap = framekit::open_frame_file(dir + "/shapley.multiclass.bin");
  ASSERT_EQ(shap.ncols(), 12u);
  EXPECT_EQ(shap.names()[0], "f0.zeta");
  EXPECT_EQ(shap.names()[11], "bias.mid");
  EXPECT_TRUE(fs::exists(dir + "/shapley_globalvarimp.alpha.json"));
  // Predictions and actuals are class names; a prediction is the class of
  // the largest contribution sum.
  const auto pa = framekit::open_frame_file(dir + "/multinomial_predactuals.bin");
  std::size_t right = 0;
  for (std::size_t i = 0; i < pa.nrows(); ++i) {
    const std::string pred(pa.column("model_pred").str(i));
    ASSERT_NE(std::find(names.begin(), names.end(), pred), names.end()) << pred;
    std::size_t best = 0;
    double best_sum = -1e300;
    for (std::size_t b = 0; b < 3; ++b) {
      double sum = 0;
      for (std::size_t j = 0; j < 4; ++j) sum += shap.column(static_cast<int64_t>(b * 4 + j)).get(i).as_double();
      if (sum > best_sum) best_sum = sum, best = b;
    }
    EXPECT_EQ(pred, names[best]) << "row " << i;
    right += pred == std::string(pa.column("actual").str(i));
  }
  EXPECT_GT(right, 150u);
  EXPECT_TRUE(fs::exists(dir + "/klimeData.json"));
  fs::remove_all(dir);

  // Labels given in another order are put in the model's; other classes
  // are refused before anything runs.
  EXPECT_EQ(core::py_repr(do_lumex(args(nullptr, Value::list({Value("alpha"), Value("mid"), Value("zeta")}))).labels),
            "['zeta', 'alpha', 'mid']");
  fs::remove_all(dir);
  for (const Value& wrong : {Value::list({Value("a"), Value("b"), Value("c")}), Value(2)}) {
    try {
      do_lumex(args(nullptr, wrong));
      ADD_FAILURE() << core::py_repr(wrong);
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find("['zeta', 'alpha', 'mid']"), std::string::npos) << e.what();
    }
    EXPECT_FALSE(fs::exists(dir + "/shapley.multiclass.bin"));
  }
}

TEST_F(ExperimentModeTest, StackedEnsembleIsInterpretedWithItsOwnPredictionsAndContributions) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(4));
  const std::vector<std::string> names{"good", "bad"};
  fit_ensemble(names);
  RecordingTask task;
  const LumexResult res = do_lumex(args(&task, Value()));
  const std::string dir = path("lumex_experiment_e1");
  auto model = experiment::load_final_model(path("fitted_model.pickle"),
                                            system::RundriverRuntimeContext::make(path("work"), "m", path("work")));
  ASSERT_TRUE(model->is_ensemble());
  const auto labels = model->labels();
  ASSERT_TRUE(labels);
  Value::List expected;
  for (const auto& l : *labels) expected.emplace_back(l);
  EXPECT_EQ(core::py_repr(res.labels), core::py_repr(Value::list(std::move(expected))));
  // The predictions are those the experiment's test scoring gives the rows.
  const framekit::Frame rows = framekit::read_csv(path("train.csv"));
  const framekit::NdArray P = experiment::score_test_framekit_frame(*model, rows, labels, true, false, false, nullptr);
  const auto klime = framekit::open_frame_file(dir + "/klime_frame.bin");
  ASSERT_EQ(klime.nrows(), rows.nrows());
  for (std::size_t i = 0; i < rows.nrows(); ++i) {
    ASSERT_NEAR(klime.column("model_pred").get(i).as_double(), P.get(i, 1), 1e-6) << "row " << i;
  }
  // The contributions are named by the ensemble's transformed features.
  std::vector<std::string> cols = model->transformed_features();
  ASSERT_FALSE(cols.empty());
  cols.emplace_back("bias");
  EXPECT_EQ(framekit::open_frame_file(dir + "/shapley.bin").names(), cols);
  EXPECT_TRUE(fs::exists(dir + "/shapley_formatted.csv"));
  EXPECT_TRUE(fs::exists(dir + "/train_munged.bin"));
  // The surrogates leave out the input the ensemble gives no importance.
  std::ifstream surrogate_rows(dir + "/lumex-e1.csv");
  std::string header;
  std::getline(surrogate_rows, header);
  EXPECT_NE(("," + header + ",").find(",f0,"), std::string::npos) << header;
  EXPECT_EQ(("," + header + ",").find(",k,"), std::string::npos) << header;
  fs::remove_all(dir);

  // Not on the raw features: the surrogates see the transformed frame, the
  // pipeline's "0_k" too.
  {
    DoLumexArgs a = args(nullptr, Value());
    a.use_raw_features = false;
    do_lumex(a);
    std::ifstream rows_seen(dir + "/lumex-e1.csv");
    std::getline(rows_seen, header);
    EXPECT_NE(("," + header + ",").find(",0_k,"), std::string::npos) << header;
    fs::remove_all(dir);
  }

  // An unfitted pipeline that cannot be read ends the run, though an
  // ensemble transforms nothing with it.
  DoLumexArgs a = args(nullptr, Value());
  a.unfitted_pipeline_path = "missing_pipeline.pickle";
  EXPECT_ANY_THROW(do_lumex(a));
  EXPECT_FALSE(fs::exists(dir + "/shapley.bin"));
}

TEST_F(ExperimentModeTest, AWeightColumnMustBeNonNegativeSomewherePositiveAndComplete) {
  fit(1);
  const std::string rows = [&] {
    std::ifstream in(path("train.csv"));
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  // Each case: the weight of row 0, of row 1 and of every other row.
  const struct {
    const char* w0;
    const char* w1;
    const char* rest;
    const char* error;
  } cases[] = {
      {.w0 = "-1", .w1 = "", .rest = "1", .error = "Weights must be >= 0"},
      {.w0 = "0", .w1 = "0", .rest = "0", .error = "Max of weights column must be > 0"},
      {.w0 = "", .w1 = "", .rest = "", .error = "Weights cannot have missing values"},
      {.w0 = "2", .w1 = "", .rest = "1", .error = "Weights cannot have missing values"},
  };
  for (const auto& c : cases) {
    std::istringstream in(rows);
    std::ofstream out(path("train.csv"));
    std::string line;
    for (int i = -1; std::getline(in, line); ++i) {
      out << line << "," << (i < 0 ? "w" : i == 0 ? c.w0 : i == 1 ? c.w1 : c.rest) << "\n";
    }
    out.close();
    DoLumexArgs a = args(nullptr, Value());
    a.weight_col = "w";
    try {
      do_lumex(a);
      ADD_FAILURE() << c.error;
    } catch (const InvalidDataError& e) {
      EXPECT_EQ(std::string(e.what()), c.error);
    }
  }
}

}  // namespace
}  // namespace vennelcore::interpretation
