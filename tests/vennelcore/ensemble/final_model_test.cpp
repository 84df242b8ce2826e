// The one loader of a stored final model: a stacked ensemble and a single
// model each come back as the model they were, predict as they did, and a
// file that holds neither is refused by name.
#include "vennelcore/experiment/final/final_model.h"

#include <gtest/gtest.h>

#include "predict_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/meta/average_model.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/experiment/final/model_store.h"
#include "vennelcore/experiment/final/test_scoring.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::ensemble {
namespace {

namespace fk = framekit;
using predict_testing::Data;

class FinalModelTest : public predict_testing::EnsembleTest {
 protected:
  FinalModelTest() : EnsembleTest("vz_final_model_") {}
  void SetUp() override {
    EnsembleTest::SetUp();
    set("use_dummy_pool_final_predict", true);
    set("use_dummy_pool_final_training", true);
  }

  std::string stored_ensemble(const Data& d, std::int64_t k, std::optional<std::vector<std::string>> labels) {
    std::vector<std::shared_ptr<models::MainModel>> ms;
    for (std::int64_t m = 0; m < 2; ++m)
      ms.push_back(std::make_shared<models::XGBoostModel>(context_, std::nullopt, std::nullopt,
                                                          predict_testing::xgb_params(k, m + 1, 6)));
    StackedEnsemble e({.base_models = ms,
                       .context = context_,
                       .meta_model = std::make_shared<AverageModel>(context_, k),
                       .num_folds = 3,
                       .seed = 11,
                       .num_classes = k,
                       .target = "y",
                       .holdout_preds_path = (work_ / "holdout_preds").string(),
                       .labels = labels});
    // Text classes, as a classification's target stands in the user's data.
    fk::NdArray y = d.y;
    if (labels) {
      fk::NdArray::StrVec names;
      for (std::size_t i = 0; i < d.y.size(); ++i) names.emplace_back((*labels)[static_cast<std::size_t>(d.y.get(i))]);
      y = fk::NdArray::from_strings(std::move(names));
    }
    fk::Frame X = d.X;  // the fit adds its target column to the frame it is given
    e.fit(X, y);
    expected_ = k >= 2 ? e.predict_proba(&d.X) : e.predict(&d.X);
    features_ = e.transformed_features();
    const std::string path = (dir_ / "fitted_model.pickle").string();
    e.save(path);
    return path;
  }

  fk::NdArray expected_;
  std::vector<std::string> features_;
};

void expect_near(const fk::NdArray& got, const fk::NdArray& want) {
  ASSERT_EQ(got.shape(), want.shape());
  for (std::size_t i = 0; i < want.size(); ++i) ASSERT_NEAR(got.get(i), want.get(i), 1e-7) << i;
}

TEST_F(FinalModelTest, StoredEnsembleLoadsAsAnEnsembleAndScoresAsItPredicted) {
  Data d = predict_testing::make_data(90, 2, 5);
  const std::string path = stored_ensemble(d, 2, std::vector<std::string>{"bad", "good"});
  const auto m = experiment::load_final_model(path, context_);
  EXPECT_TRUE(m->is_ensemble());
  EXPECT_EQ(m->class_name(), "StackedEnsemble");
  EXPECT_EQ(m->orig_cols(), (std::vector<std::string>{"f0", "f1", "f2"}));
  EXPECT_EQ(m->labels(), (std::vector<std::string>{"bad", "good"}));
  EXPECT_EQ(m->transformed_features(), features_);
  EXPECT_TRUE(m->dtypes().has_value());
  expect_near(m->predict(d.X, true, false, false), expected_);
  // As the experiment scores a test file: the two classes' columns.
  const fk::NdArray two = experiment::score_test_framekit_frame(
      *m, d.X, std::vector<std::string>{"bad", "good"}, true, false, false, logging::LoggerArg::discard());
  ASSERT_EQ(two.cols(), 2u);
  // In the ensemble's own float type: the first column is one minus the second there.
  ASSERT_EQ(two.dtype(), expected_.dtype());
  for (std::size_t i = 0; i < d.X.nrows(); ++i) {
    EXPECT_NEAR(two.get(i, 1), expected_.get(i), 1e-7);
    const double first = two.dtype() == fk::DType::float32 ? double(1.0f - float(two.get(i, 1))) : 1 - two.get(i, 1);
    EXPECT_EQ(two.get(i, 0), first);
  }
  // The ensemble answers for its XGBoost base models, which have them; the
  // averaging meta learner then refuses them by name when they are asked for.
  EXPECT_TRUE(m->has_pred_contribs());
  EXPECT_TRUE(m->has_output_margin());
  EXPECT_THROW(experiment::score_test_framekit_frame(*m, d.X, std::vector<std::string>{"bad", "good"}, true,
                                                     false, true, logging::LoggerArg::discard()),
               NotImplementedError);
}

TEST_F(FinalModelTest, StoredSingleModelLoadsAsItselfAndPredictsTheSame) {
  Data d = predict_testing::make_data(60, 1, 9);
  const auto fitted = predict_testing::fit_xgb(context_, d.X, d.y, 1, 3);
  const fk::NdArray want = fitted->predict(d.X);
  const std::string path = (dir_ / "single.pickle").string();
  experiment::save_model_file(*fitted, path);
  const auto m = experiment::load_final_model(path, context_);
  ASSERT_FALSE(m->is_ensemble());
  EXPECT_EQ(m->class_name(), "XGBoostModel");
  EXPECT_EQ(m->single_model()->class_name(), "XGBoostModel");
  expect_near(m->predict(d.X, false, false, false), want);
}

TEST_F(FinalModelTest, FilesHoldingNoModelAreRefusedByName) {
  struct Case {
    const char* name;
    Value record;
    const char* message;
  };
  const std::vector<Case> cases = {
      {.name = "plain.pickle", .record = Value::dict({{Value("a"), Value(1)}}), .message = "is not a stored model"},
      {.name = "other.pickle",
       .record = Value::dict({{Value("class"), Value("MysteryEnsemble")}}),
       .message = "is a MysteryEnsemble, which this program cannot load"}};
  for (const auto& c : cases) {
    const std::string path = (dir_ / c.name).string();
    storage::save_obj_gz(c.record, path);
    try {
      experiment::load_final_model(path, context_);
      ADD_FAILURE() << c.name;
    } catch (const ValueError& e) {
      EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

}  // namespace
}  // namespace vennelcore::ensemble
