// An interpretation of a fitted experiment model: its predictions, its
// Shapley files and the backend run on them.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "framekit/csv_reader.h"
#include "framekit/frame_file.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/interpretation/lumex_driver.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::interpretation {
namespace {

namespace fs = std::filesystem;

class RecordingTask final : public experiment::RundriverTask {
 public:
  void sync(const std::string&, const Value& progress) override { types.push_back(progress.get(Value("type")).as_string()); }
  void flush() override {}
  std::string type_name() const override { return "RecordingTask"; }
  std::string repr() const override { return "<RecordingTask>"; }
  std::vector<std::string> types;
};

class ExperimentModeTest : public test_support::EngineTest {
 protected:
  ExperimentModeTest() : EngineTest("vz_interp_expmode_") {}

  // 200 rows of f0, f1, f2 and an id; y = 2 f0 + f1 (a regression) or its
  // sign (two classes); a model fitted on the three features.
  void fit(std::int64_t classes) {
    models::register_xgboost_model();
    std::mt19937 rng(5);
    std::uniform_real_distribution<double> u(-1, 1);
    std::vector<float> f0, f1, f2;
    std::vector<double> y;
    std::ofstream out(path("train.csv"));
    out << "id,f0,f1,f2,y\n";
    for (int i = 0; i < 200; ++i) {
      f0.push_back(static_cast<float>(u(rng)));
      f1.push_back(static_cast<float>(u(rng)));
      f2.push_back(static_cast<float>(u(rng)));
      const double v = 2 * f0.back() + f1.back();
      y.push_back(classes == 1 ? v : classes == 2 ? (v > 0 ? 1.0 : 0.0) : (v > 0.5 ? 2.0 : v > -0.5 ? 1.0 : 0.0));
      out << "r" << i << "," << f0.back() << "," << f1.back() << "," << f2.back() << "," << y.back() << "\n";
    }
    out.close();
    const framekit::Frame X{{"f0", framekit::Column::from_vector(f0)},
                            {"f1", framekit::Column::from_vector(f1)},
                            {"f2", framekit::Column::from_vector(f2)}};
    auto ctx = system::RundriverRuntimeContext::make(dir_.string(), "m", dir_.string());
    models::XGBoostModel model(ctx, std::nullopt, std::nullopt,
                               ValueMap{{"n_gpus", 0},
                                        {"objective", classes == 1 ? "reg:squarederror" : classes == 2 ? "binary:logistic" : "multi:softprob"},
                                        {"num_classes", classes},
                                        {"n_estimators", 20},
                                        {"max_depth", 3},
                                        {"n_jobs", 1}});
    model.fit(X, framekit::NdArray::from_vector(y));
    experiment::save_model_file(model, path("fitted_model.pickle"));
  }

  DoLumexArgs args(RecordingTask* task, const Value& labels) {
    DoLumexArgs a;
    a.task = task;
    a.experiment_id = "e1";
    a.tmp_dir = path("lumex_experiment_e1");
    a.train_df_rel_path = "train.csv";
    a.tmp_dir_base = dir_.string();
    a.fitted_model_path = "fitted_model.pickle";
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
    EXPECT_NE(std::find(task.types.begin(), task.types.end(), "shapley_rc_csv_path"), task.types.end());
    EXPECT_TRUE(fs::exists(dir + "/lumex_experiment_logs_e1.zip"));
    fs::remove_all(dir);
  }
}

TEST_F(ExperimentModeTest, ThreeClassesGiveABlockOfContributionsPerClass) {
  set("lumex_drf_num_trees", Value(10));
  set("lumex_drf_max_depth", Value(4));
  fit(3);
  RecordingTask task;
  do_lumex(args(&task, Value::list({Value(0), Value(1), Value(2)})));
  const std::string dir = path("lumex_experiment_e1");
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
}

TEST_F(ExperimentModeTest, AMissingOrBrokenModelFileIsAClearError) {
  std::ofstream(path("train.csv")) << "id,f0,y\nr1,1,2\nr2,2,3\n";
  DoLumexArgs a = args(nullptr, Value());
  try {
    do_lumex(a);
    FAIL();
  } catch (const FileNotFoundError& e) {
    EXPECT_NE(std::string(e.what()).find("fitted model file"), std::string::npos);
  }
  std::ofstream(path("fitted_model.pickle")) << "not a model";
  EXPECT_THROW(do_lumex(a), ValueError);
}

}  // namespace
}  // namespace vennelcore::interpretation
