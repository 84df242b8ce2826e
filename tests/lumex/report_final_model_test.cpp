// The report's partial dependence on a real fitted final model and this
// library's ICE explainer: the predict method's result forms, the PD frame
// cached in the experiment folder (read back without the model, recomputed
// when it does not fit), and the figures one feature's drawing leaves.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "framekit/file/frame_file.h"
#include "framekit/frame/frame.h"
#include "lumex/explanation/report_ice.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/xgboost/model.h"
#include "vennelcore/report/dependence/final_model_predict.h"
#include "vennelcore/report/loaders/dataset_loader.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/sections/interpretability.h"
#include "vennelcore/storage/files.h"

namespace lumex {
namespace {

namespace fs = std::filesystem;
namespace fk = framekit;
namespace rep = vennelcore::report;
using vennelcore::core::Value;

class ReportFinalModel : public ::testing::Test {
 protected:
  void SetUp() override {
    vennelcore::models::testing::load_settings();
    static const bool families = (vennelcore::models::register_xgboost_model(), true);
    (void)families;
    explanation::install_report_ice();
    base_ = vennelcore::models::testing::scratch_dir() / ("report_pd_" + std::to_string(counter_++));
    exp_ = base_ / "vennel_experiment_e";
    images_ = base_ / "images";
    fs::create_directories(exp_);
    fs::create_directories(images_);
    fs::create_directories(base_ / "lumex_experiment_k");
    // y = 1 when f0 + f1 / 2 > 3; "lvl" is a level the model never reads.
    std::vector<double> f0, f1, y;
    std::vector<std::string> lvl;
    for (int i = 0; i < 120; ++i) {
      f0.push_back(i % 7);
      f1.push_back((i % 5) * 1.5);
      y.push_back(f0.back() + f1.back() / 2 > 3 ? 1.0 : 0.0);
      lvl.push_back(i % 2 ? "u" : "v");
    }
    const fk::Frame X{{"f0", fk::Column::from_vector(f0)}, {"f1", fk::Column::from_vector(f1)}};
    auto ctx = vennelcore::system::RundriverRuntimeContext::make(exp_.string(), "e", exp_.string());
    auto model = std::make_shared<vennelcore::models::XGBoostModel>(
        ctx, std::nullopt, std::nullopt,
        vennelcore::ValueMap{{"n_gpus", 0},
                             {"objective", "binary:logistic"},
                             {"num_classes", 2},
                             {"n_estimators", 10},
                             {"max_depth", 3},
                             {"n_jobs", 1}});
    model->fit(X, fk::NdArray::from_vector(y));
    model->dtypes = Value::dict({{"f0", "float64"}, {"f1", "float64"}});
    vennelcore::experiment::save_model_file(*model, (exp_ / "fitted_model.pickle").string());
    fk::write_frame_file(fk::Frame({{"f0", fk::Column::from_vector(f0)},
                                    {"f1", fk::Column::from_vector(f1)},
                                    {"y", fk::Column::from_vector(y)}}),
                         exp_ / "train.bin");
    // The interpretation folder: what the section's constructor reads.
    std::ofstream(base_ / "lumex_experiment_k" / "klimeData.json") << R"({"isMultinomial": false})";
    std::ofstream(base_ / "lumex_experiment_k" / "lumex-k.csv") << "f0,f1,y\n1,2,0\n";
    fk::write_frame_file(
        fk::Frame({{"qiroframe_idx", fk::Column::from_vector(std::vector<std::int64_t>{0, 1})},
                   {"model_pred", fk::Column::from_vector(std::vector<double>{0.1, 0.9})},
                   {"predict_klime", fk::Column::from_vector(std::vector<double>{0.2, 0.8})},
                   {"pred_actual", fk::Column::from_vector(std::vector<double>{0, 1})}}),
        base_ / "lumex_experiment_k" / "agg_frame.bin");
    train_ = rep::summarise_frame_file((exp_ / "train.bin").string(), exp_.string(), "train.bin");
  }

  vennelcore::records::RecordPtr experiment(const std::string& model_path) const {
    return rep::build_record("Model",
                             vennelcore::core::parse_py_json(
                                 R"({"key": "e", "parameters": {"target_col": "y", "is_classification": true},
                         "summary_path": "vennel_experiment_e/vennel_experiment_summary_e.zip",
                         "fitted_model_path": ")" +
                                 model_path + R"("})"));
  }
  std::unique_ptr<rep::ModelInterpretabilityInformation> section(
      Value rows = Value(), const std::string& model = "vennel_experiment_e/fitted_model.pickle") const {
    return std::make_unique<rep::ModelInterpretabilityInformation>(
        "k", experiment(model), train_, nullptr, nullptr, base_.string(), images_.string(), "md", rows, 3,
        vennelcore::logging::LoggerArg::discard());
  }
  vennelcore::records::RecordPtr column(const std::string& name) const {
    for (const Value& c : train_->get("columns").as_sequence())
      if (vennelcore::core::py_str(vennelcore::records::as_record(c)->get("name")) == name)
        return vennelcore::records::as_record(c);
    throw std::out_of_range(name);
  }
  void hide_model() const { fs::rename(exp_ / "fitted_model.pickle", base_ / "hidden.pickle"); }
  void restore_model() const { fs::rename(base_ / "hidden.pickle", exp_ / "fitted_model.pickle"); }

  static inline int counter_ = 0;
  fs::path base_, exp_, images_;
  vennelcore::records::RecordPtr train_;
};

TEST_F(ReportFinalModel, PredictMethodSqueezesItsShape) {
  const auto s = section();
  const rep::FinalModelPredict predict = s->_get_predict_method();
  const fk::Frame rows = fk::open_frame_file(exp_ / "train.bin").select({"f0", "f1"});
  ::testing::internal::CaptureStdout();
  const rep::Predictions all = predict(rows);
  // One row of one value leaves no axis: refused after the shape line.
  std::string refused;
  try {
    predict(rows.rows(std::vector<std::int64_t>{3}));
  } catch (const vennelcore::ValueError& e) {
    refused = e.what();
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(all.shape_text(), "(120,)");
  EXPECT_EQ(refused, "predict shape is not 2 dimensional: ()");
  // Probabilities of the positive class, following the target.
  EXPECT_GT(all.values[6], 0.5);  // f0 6
  EXPECT_LT(all.values[0], 0.5);  // f0 0, f1 0
  EXPECT_NE(out.find("('Prediction shape:', (120,))\n"), std::string::npos) << out;
  EXPECT_NE(out.find("('Prediction shape:', ())\n"), std::string::npos) << out;

  // Without a stored model the method is made, and its first call fails.
  const auto none = section(Value(), "");
  const rep::FinalModelPredict empty = none->_get_predict_method();
  EXPECT_THROW(empty(rows), vennelcore::ValueError);
  // A model path outside the experiment base is refused.
  EXPECT_THROW(section(Value(), "../elsewhere/fitted_model.pickle")->_get_predict_method(),
               vennelcore::ValueError);
  EXPECT_THROW(section(Value(), "/etc/hostname")->_get_predict_method(), vennelcore::ValueError);
}

TEST_F(ReportFinalModel, PdFrameIsCachedReadBackWithoutTheModelAndRecomputedWhenItDoesNotFit) {
  const fs::path cache = exp_ / "pdp_vaz_f0.json";
  const rep::ReportTable computed = section()->_compute_pd_and_ice(*column("f0"));
  ASSERT_TRUE(fs::exists(cache));
  EXPECT_EQ(computed.names(), (std::vector<std::string>{"f0", "mean", "sd", "residuals_mean", "residuals_sd",
                                                        "out_of_range", "0", "1"}));
  // Read back with the model gone.
  hide_model();
  const rep::ReportTable cached = section()->_compute_pd_and_ice(*column("f0"));
  ASSERT_EQ(cached.names(), computed.names());
  ASSERT_EQ(cached.num_rows(), computed.num_rows());
  for (std::size_t j = 0; j < computed.num_columns(); ++j)
    for (std::size_t i = 0; i < computed.num_rows(); ++i)
      EXPECT_EQ(vennelcore::core::py_repr(cached.cell(i, j)), vennelcore::core::py_repr(computed.cell(i, j)))
          << computed.names()[j] << " " << i;
  // Other rows or another out-of-range setting need the model again.
  EXPECT_ANY_THROW(section(Value::list({0, 2}))->_compute_pd_and_ice(*column("f0")));
  restore_model();
  const rep::ReportTable rows02 = section(Value::list({0, 2}))->_compute_pd_and_ice(*column("f0"));
  EXPECT_EQ(rows02.names().back(), "2");
  // A damaged file is a miss: computed again and replaced by a whole one.
  std::ofstream(cache) << "{\"feature_f0\": {\"0\": 1";
  const rep::ReportTable again = section()->_compute_pd_and_ice(*column("f0"));
  EXPECT_EQ(again.names(), computed.names());
  hide_model();
  EXPECT_NO_THROW(section()->_compute_pd_and_ice(*column("f0")));
  restore_model();
  // Nothing is left under a temporary name beside the cache.
  std::size_t files = 0;
  for (const auto& e : fs::directory_iterator(exp_))
    files += e.path().filename().string().starts_with("pdp_vaz_");
  EXPECT_EQ(files, 1u);
}

TEST_F(ReportFinalModel, OneDrawingWritesEveryFigureOfTheFeature) {
  section()->_generate_pdp_and_ice_plots(*column("f1"));
  for (const char* f : {"pdp_vaz_f1.png", "pdp_vaz_oor_f1.png", "pdp_vaz_residual_f1.png", "ice_f1_0.png",
                        "ice_oor_f1_0.png", "ice_f1_1.png", "ice_oor_f1_1.png"})
    EXPECT_TRUE(fs::exists(images_ / f)) << f;
  // A row beyond the data gets no ICE figures; the others are drawn.
  fs::remove_all(images_);
  fs::create_directories(images_);
  section(Value::list({500, 2}))->_generate_pdp_and_ice_plots(*column("f0"));
  std::size_t pictures = 0;
  for (const auto& e : fs::directory_iterator(images_)) pictures += e.path().extension() == ".png";
  EXPECT_EQ(pictures, 6u);  // klime_global, three PDP, two of row 2
  EXPECT_TRUE(fs::exists(images_ / "ice_oor_f0_2.png"));
  EXPECT_FALSE(fs::exists(images_ / "ice_f0_500.png"));
}

TEST_F(ReportFinalModel, FigureLookedUpAfterTheDrawingStandsUnderTheSameGuard) {
  // The drawing succeeds; the record of an unknown output type cannot be
  // made: the feature is reported and left out, the call returns.
  rep::ModelInterpretabilityInformation s("k", experiment("vennel_experiment_e/fitted_model.pickle"), train_,
                                          nullptr, nullptr, base_.string(), images_.string(), "html", Value(),
                                          3, vennelcore::logging::LoggerArg::discard());
  std::ofstream(exp_ / "features_orig.json") << R"({"Relative Importance": {"f0": 1.0, "f1": 0.5}})";
  ::testing::internal::CaptureStdout();
  Value plots;
  try {
    plots = s.get_vaz_pdp_plots(Value(1));
  } catch (...) {
    ::testing::internal::GetCapturedStdout();
    throw;
  }
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(plots.empty());
  EXPECT_TRUE(fs::exists(images_ / "pdp_vaz_f0.png"));
  EXPECT_NE(out.find("Feature PDP ICE computation failed f0\n"), std::string::npos) << out;
}

TEST_F(ReportFinalModel, AnInterruptedOrExitingDrawingStopsTheFigureSets) {
  std::ofstream(exp_ / "features_orig.json") << R"({"Relative Importance": {"f0": 1.0, "f1": 0.5}})";
  const auto s = section();
  rep::set_ice_explainer(
      [](const rep::IceRequest&) -> rep::IceResult { throw vennelcore::Interrupted("stop"); });
  EXPECT_THROW(s->get_vaz_pdp_plots(Value(1)), vennelcore::Interrupted);
  rep::set_ice_explainer([](const rep::IceRequest&) -> rep::IceResult { throw vennelcore::ExitRequest(3); });
  EXPECT_THROW(s->get_vaz_pdp_plots(Value(1)), vennelcore::ExitRequest);
  // Any other failure leaves the feature out and the call returns.
  rep::set_ice_explainer(
      [](const rep::IceRequest&) -> rep::IceResult { throw vennelcore::RuntimeError("bad"); });
  ::testing::internal::CaptureStdout();
  const Value plots = s->get_vaz_pdp_plots(Value(1));
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(plots.empty());
  EXPECT_NE(out.find("Feature PDP ICE computation failed f0\n"), std::string::npos) << out;
  explanation::install_report_ice();
}

}  // namespace
}  // namespace lumex
