// The "lightgbm" family and the GLM written into the scoring pipeline and run
// by the runtime, against their own predictions on rows with missing values:
// regression, a log-link regression, binary and three classes.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "models_test_util.h"
#include "vennelcore/models/glm/model.h"
#include "vennelcore/models/glm/scaler_value.h"
#include "vennelcore/models/lightgbm/model.h"
#include "vennelcore/models/xgboost/vexo_booster.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;

class BoostedVexo : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    const auto dir = testing::scratch_dir() / ("boosted_vexo_" + std::to_string(counter_++));
    std::filesystem::create_directories(dir);
    context_ = system::RundriverRuntimeContext::make(dir.string(), "exp1", dir.string());
  }
  static inline int counter_ = 0;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

// 240 rows of f0, f1 (float32) and f2 (float64), a target of `k` classes
// (1: a positive regression) from a linear score; the scored rows carry gaps
// and infinities.
struct Data {
  fk::Frame X, test;
  fk::NdArray y;
};

Data data(std::int64_t k) {
  std::vector<float> f0, f1;
  std::vector<double> f2, y;
  for (int i = 0; i < 240; ++i) {
    f0.push_back(static_cast<float>((i % 7) - 2.5));
    f1.push_back(static_cast<float>((i % 5) * 1.1));
    f2.push_back((i % 11) * 0.5 - 2.0);
    const double s = f0.back() + 0.6 * f1.back() - 0.8 * f2.back() + ((i * 7) % 13) * 0.1;
    y.push_back(k == 1 ? std::exp(s / 4) : k == 2 ? (s > 1.2 ? 1 : 0) : (s < 0 ? 0 : s < 2.5 ? 1 : 2));
  }
  Data d{.X = fk::Frame{{"f0", fk::Column::from_vector(f0)},
                        {"f1", fk::Column::from_vector(f1)},
                        {"f2", fk::Column::from_vector(f2)}},
         .test = {},
         .y = fk::NdArray::from_vector(y)};
  const float fnan = std::nanf("");
  f0[0] = fnan;
  f1[1] = fnan;
  f2[2] = std::nan("");
  f0[3] = f1[3] = fnan;
  f2[3] = std::nan("");
  // Infinities and a float64 beyond the float range, read in process as
  // the largest float of their sign.
  f0[5] = std::numeric_limits<float>::infinity();
  f1[6] = -std::numeric_limits<float>::infinity();
  f2[7] = 1e300;
  f2[8] = -std::numeric_limits<double>::infinity();
  d.test = fk::Frame{{"f2", fk::Column::from_vector(f2)},
                     {"f0", fk::Column::from_vector(f0)},
                     {"f1", fk::Column::from_vector(f1)}};
  return d;
}

// The model's own probabilities (the positive class's alone for two) or values.
fk::Frame predictions(MainModel& m, const fk::Frame& X, std::int64_t k) {
  fk::NdArray p = k == 1 ? m.predict(X) : m.predict_proba(X);
  if (k == 2 && p.ndim() == 2) p = p.column(1);
  return vexo::detail::ndarray_frame(p);
}

TEST_F(BoostedVexo, LightGbmExportScoresAsThePredictions) {
  struct Case {
    std::int64_t k;
    const char* objective;
  };
  for (const Case c : {Case{1, nullptr}, Case{1, "poisson"}, Case{2, nullptr}, Case{3, nullptr}}) {
    SCOPED_TRACE(::testing::Message() << c.k << " classes " << (c.objective ? c.objective : ""));
    const Data d = data(c.k);
    ValueMap kw{{"n_gpus", 0}, {"num_classes", c.k}, {"n_estimators", 30}, {"learning_rate", 0.3},
                {"random_state", 1}, {"n_jobs", 1}};
    if (c.objective) kw.set("objective", c.objective);
    LightGBMModel m(context_, std::nullopt, std::nullopt, kw);
    m.fit(d.X, d.y);
    // Without early stopping the model asks for one round more than it
    // trained: the pipeline scores every round, as prediction does.
    EXPECT_EQ(m.best_iterations, 31);
    EXPECT_TRUE(vexo::check_export(m, d.test, predictions(m, d.test, c.k)));
    // Fewer rounds than trained: the pipeline stops where prediction does.
    m.best_iterations = 12;
    EXPECT_TRUE(vexo::check_export(m, d.test, predictions(m, d.test, c.k)));
  }
}

TEST_F(BoostedVexo, LightGbmExportWritesZerosForAbsentFeaturesAndNamesItsEntry) {
  const Data d = data(2);
  LightGBMModel m(context_, std::nullopt, std::nullopt,
                  ValueMap{{"n_gpus", 0}, {"num_classes", 2}, {"n_estimators", 5}, {"n_jobs", 1}});
  m.fit(d.X, d.y);
  vexo::VexoWriter w;
  const auto out = m.write_to_vexo(w, vexo::VexoFrame{vexo::VexoColumn("f1", "float64"),
                                                      vexo::VexoColumn("f0", "float64")});
  EXPECT_EQ(out.names(), std::vector<std::string>{"Sigmoid_lgbm.0"});
  // Zeros for f2, each input bounded to the float range, the model, the link.
  ASSERT_EQ(w.ops().size(), 6u);
  EXPECT_EQ(w.ops()[0]->class_name(), "VqT_NewColumn");
  for (std::size_t i = 1; i <= 3; ++i) EXPECT_EQ(w.ops()[i]->class_name(), "VqT_Clip");
  EXPECT_EQ(w.ops()[4]->class_name(), "VqT_LightGBM");
  EXPECT_EQ(w.ops()[4]->iframe().names(), (std::vector<std::string>{"f0", "f1", "f2"}));
  EXPECT_EQ(w.ops()[4]->params().find(Value("filename"))->as_string(), "lgbm_" + uuid_decimal(m.uuid) + ".model");
}

TEST_F(BoostedVexo, GlmExportScalesItsInputsAsPredictionDoes) {
  for (const std::int64_t k : {1, 2}) {
    SCOPED_TRACE(::testing::Message() << k << " classes");
    const Data d = data(k);
    GLMModel m(context_, std::nullopt, std::nullopt,
               ValueMap{{"n_gpus", 0}, {"num_classes", k},
                        {"objective", k == 1 ? "reg:squarederror" : "binary:logistic"},
                        {"n_estimators", 20}, {"n_jobs", 1}, {"random_state", 1234}});
    m.fit(d.X, d.y);
    ASSERT_FALSE(m.scaler.is_null());
    // Row 3 has every value missing: it scores as a row of zeros.
    EXPECT_TRUE(scaler_fill(m.scaler).empty());
    const fk::Frame zeros{{"f0", fk::Column::from_vector(std::vector<float>{0.0F})},
                          {"f1", fk::Column::from_vector(std::vector<float>{0.0F})},
                          {"f2", fk::Column::from_vector(std::vector<double>{0.0})}};
    const fk::Frame p = predictions(m, d.test, k);
    EXPECT_NEAR(fk::NdArray::from_frame(p).get(3), fk::NdArray::from_frame(predictions(m, zeros, k)).get(0),
                1e-5);
    EXPECT_TRUE(vexo::check_export(m, d.test, p));
    // A scaler stored with fills exports the fills it predicts with.
    m.scaler = scaler_value(scaler_of(m.scaler), {0.5, -1.0, 2.0});
    EXPECT_TRUE(vexo::check_export(m, d.test, predictions(m, d.test, k)));
  }
}

}  // namespace
}  // namespace vennelcore::models
