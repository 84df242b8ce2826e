// The stacked ensemble in the scoring pipeline: the runtime, run on the
// exported pipeline, gives what the ensemble predicts in process, for each
// meta learner and problem kind, on rows with missing values; the blender's
// own export keeps the in-process rule for non-finite terms, and refuses
// what it cannot write before writing anything.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "predict_test_util.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/ensemble/blend/linear_blender.h"
#include "vennelcore/ensemble/meta/average_model.h"
#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/vexo/base/transformer.h"
#include "vexo_runtime/check_export.h"

namespace vennelcore::ensemble {
namespace {

namespace fk = framekit;
using predict_testing::Data;

class EnsembleExportTest : public predict_testing::EnsembleTest {
 protected:
  EnsembleExportTest() : EnsembleTest("vz_ens_vexo_") {}
  void SetUp() override {
    EnsembleTest::SetUp();
    set("use_dummy_pool_final_predict", true);
    set("use_dummy_pool_final_training", true);
  }

  std::unique_ptr<StackedEnsemble> fitted(std::int64_t k, std::shared_ptr<const MetaModel> meta, const Data& d) {
    std::vector<std::shared_ptr<models::MainModel>> ms;
    for (std::int64_t m = 0; m < 2; ++m)
      ms.push_back(std::make_shared<models::XGBoostModel>(context_, std::nullopt, std::nullopt,
                                                          predict_testing::xgb_params(k, m + 1, 5 + 3 * m)));
    auto e = std::make_unique<StackedEnsemble>(StackedEnsembleArgs{.base_models = ms,
                                                                   .context = context_,
                                                                   .meta_model = std::move(meta),
                                                                   .num_folds = 3,
                                                                   .seed = 5,
                                                                   .num_classes = k,
                                                                   .target = "y"});
    fk::Frame X = d.X;  // the fit adds its target column to the frame it is given
    e->fit(X, d.y);
    return e;
  }
};

// The scored rows: the training columns in another order, a column the
// ensemble never read, and missing values (a whole row, single cells).
fk::Frame scored_rows(const fk::Frame& X) {
  const std::size_t n = 40;
  std::vector<float> f0, f1, f2;
  std::vector<double> note;
  for (std::size_t i = 0; i < n; ++i) {
    f0.push_back(static_cast<float>(X.column("f0").get(i).as_double()));
    f1.push_back(static_cast<float>(X.column("f1").get(i).as_double()));
    f2.push_back(static_cast<float>(X.column("f2").get(i).as_double()));
    note.push_back(static_cast<double>(i));
  }
  const float nan = std::numeric_limits<float>::quiet_NaN();
  f0[0] = f1[0] = f2[0] = nan;
  f0[3] = nan;
  f1[7] = nan;
  return fk::Frame{{"note", fk::Column::from_vector(note)},
                   {"f2", fk::Column::from_vector(f2)},
                   {"f0", fk::Column::from_vector(f0)},
                   {"f1", fk::Column::from_vector(f1)}};
}

TEST_F(EnsembleExportTest, RuntimeScoresEqualThePredictionsForEachMetaLearnerAndProblemKind) {
  struct Case {
    std::int64_t k;
    bool blender;
  };
  for (const Case c : {Case{1, true}, Case{2, true}, Case{3, true}, Case{1, false}, Case{2, false}, Case{3, false}}) {
    SCOPED_TRACE(::testing::Message() << "classes " << c.k << (c.blender ? ", blender" : ", average"));
    Data d = predict_testing::make_data(150, c.k, 21);
    std::shared_ptr<const MetaModel> meta;
    if (c.blender)
      meta = std::make_shared<LinearBlenderEx>(LinearBlenderExArgs{
          .num_classes = c.k,
          .score_f = BlendScorer::from_key(c.k == 1 ? "RMSE" : "LOGLOSS"),
          .maximize = false,
          .classification = c.k > 1,
          .seed = 3,
          .n_jobs = 1});
    else
      meta = std::make_shared<AverageModel>(context_, c.k);
    const auto e = fitted(c.k, meta, d);
    const fk::Frame rows = scored_rows(d.X);
    const fk::NdArray want = c.k == 1 ? e->predict(&rows) : e->predict_proba(&rows);
    ASSERT_TRUE(std::isfinite(want.get(0)));
    EXPECT_TRUE(vexo::check_export(*e, rows, vexo::detail::ndarray_frame(want), {.rtol = 1e-5, .atol = 1e-6}));

    // Base models first (one nested pipeline per fold and model), then the meta learner.
    auto shared = std::make_shared<vexo::VexoWriter>();
    vexo::VexoFrame in;
    for (const auto& name : rows.names()) in += vexo::VexoColumn(name, "float64");
    const vexo::VexoFrame out = e->write_to_vexo(*shared, in);
    EXPECT_EQ(out.size(), static_cast<std::size_t>(c.k > 2 ? c.k : 1));
    std::size_t nested = 0;
    for (const auto& op : shared->ops()) nested += op->class_name() == "VqT_ExecPipe";
    EXPECT_EQ(nested, 6u);
    EXPECT_EQ(shared->ops().front()->class_name(), "VqT_ExecPipe");

    // Fold models whose outputs are not the group count are refused, never
    // averaged column by column into the wrong base model's block.
    e->base_models->num_classes = c.k > 2 ? 2 : 3;
    auto refused = std::make_shared<vexo::VexoWriter>();
    try {
      e->base_models->write_to_vexo(*refused, in);
      ADD_FAILURE() << "no error";
    } catch (const ValueError& err) {
      EXPECT_NE(err.message().find("fold 0 of base model 0 (XGBoostModel) writes"), std::string::npos)
          << err.message();
    }
  }
}

TEST_F(EnsembleExportTest, TheBlendersExportSumsNonFiniteTermsAsTheyCome) {
  LinearBlenderEx b({.num_classes = 3, .classification = true});
  b.n_models = 2;
  b.weights = std::vector<double>{0.25, 0.75};
  b.blender = BlendKind::arithmetic_mean;
  const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
  // Model 0's classes, then model 1's; float32 columns are cast first.
  const fk::Frame X{{"a0", fk::Column::from_vector(std::vector<double>{0.1, nan, inf, 0.2})},
                    {"a1", fk::Column::from_vector(std::vector<float>{0.3F, 0.5F, 0.1F, -INFINITY})},
                    {"a2", fk::Column::from_vector(std::vector<double>{0.6, 0.5, 0.0, 0.3})},
                    {"b0", fk::Column::from_vector(std::vector<double>{0.2, 0.4, -inf, nan})},
                    {"b1", fk::Column::from_vector(std::vector<double>{0.2, nan, 0.5, 0.5})},
                    {"b2", fk::Column::from_vector(std::vector<double>{0.6, 0.6, 0.5, 0.5})}};
  std::vector<double> m;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t j = 0; j < 6; ++j) m.push_back(X.columns()[j].get(i).as_double());
  // In process each product is made finite first (+inf * 0.25 and -inf * 0.75
  // are the largest doubles of their signs: their sum is 0; NaN counts 0).
  const fk::NdArray in_process = b.predict_proba(fk::NdArray::from_vector(m, 4, 6));
  EXPECT_NEAR(in_process.get(2, 0), 0.0, 1e-300);
  EXPECT_NEAR(in_process.get(1, 0), 0.3, 1e-6);
  // The pipeline multiplies and sums the values as they come: NaN and inf
  // stay in their sums (inf - inf is NaN).
  std::vector<double> sums;
  for (std::size_t i = 0; i < 4; ++i)
    for (std::size_t p = 0; p < 3; ++p) sums.push_back(0.25 * m[i * 6 + p] + 0.75 * m[i * 6 + 3 + p]);
  EXPECT_TRUE(std::isnan(sums[3]) && std::isnan(sums[6]) && std::isinf(sums[10]));
  EXPECT_TRUE(vexo::check_export(b, X, vexo::detail::ndarray_frame(fk::NdArray::from_vector(sums, 4, 3)),
                                 {.rtol = 1e-15, .atol = 0}));
  // Against an infinite value a tolerance admits anything: that cell exactly.
  EXPECT_TRUE(vexo::check_export(b, X.rows(std::vector<std::int64_t>{3}),
                                 vexo::detail::ndarray_frame(fk::NdArray::from_vector(
                                     std::vector<double>(sums.begin() + 9, sums.end()), 1, 3)),
                                 {.rtol = 0, .atol = 0}));
}

TEST_F(EnsembleExportTest, WhatCannotBeWrittenIsRefusedBeforeAnyOp) {
  LinearBlenderEx b({.num_classes = 2, .classification = true});
  b.n_models = 2;
  b.weights = std::vector<double>{0.5, 0.5};
  b.blender = BlendKind::arithmetic_mean;
  const vexo::VexoFrame three{vexo::VexoColumn("a", "float64"), vexo::VexoColumn("b", "float64"),
                              vexo::VexoColumn("c", "float64")};
  vexo::VexoWriter w;
  EXPECT_THROW(b.write_to_vexo(w, three), AssertionError);
  b.blender = BlendKind::geometric_mean;
  EXPECT_THROW(b.write_to_vexo(w, three.select(std::vector<std::string>{"a", "b"})), NotImplementedError);
  LinearBlenderEx unfitted({.num_classes = 2, .classification = true});
  EXPECT_THROW(unfitted.write_to_vexo(w, three.select(std::vector<std::string>{"a"})), AssertionError);
  // No models and no columns agree: the missing blend function is what fails.
  EXPECT_THROW(unfitted.write_to_vexo(w, vexo::VexoFrame{}), NotImplementedError);
  EXPECT_THROW(LinearBlender({.num_classes = 1, .score_f = BlendScorer::from_key("RMSE")}).write_to_vexo(w, three),
               NotImplementedError);
  EXPECT_TRUE(w.ops().empty());

  // The average model: one group for a regression, two classes or no count.
  for (const std::optional<std::int64_t> k : {std::optional<std::int64_t>(1), std::optional<std::int64_t>(2),
                                              std::optional<std::int64_t>()}) {
    vexo::VexoWriter aw;
    const auto out = AverageModel(context_, k).write_to_vexo(aw, three);
    ASSERT_EQ(out.names(), std::vector<std::string>{"AverageModel_0"});
    EXPECT_EQ(aw.ops().size(), 2u);
  }
}

// Two classes, base models on "multi:softprob": in process the ensemble
// blends each fold model's probability of the second class, while the fold
// exports write both classes' columns; the first of them would be averaged
// as the second class's, so the export is refused.
TEST_F(EnsembleExportTest, TwoClassFoldModelsWritingBothClassColumnsAreRefused) {
  Data d = predict_testing::make_data(150, 2, 21);
  std::vector<std::shared_ptr<models::MainModel>> ms;
  for (std::int64_t m = 0; m < 2; ++m) {
    ValueMap p = predict_testing::xgb_params(2, m + 1, 5);
    p[Value("objective")] = Value("multi:softprob");
    ms.push_back(std::make_shared<models::XGBoostModel>(context_, std::nullopt, std::nullopt, p));
  }
  StackedEnsemble e(StackedEnsembleArgs{.base_models = ms,
                                        .context = context_,
                                        .meta_model = std::make_shared<AverageModel>(context_, 2),
                                        .num_folds = 3,
                                        .seed = 5,
                                        .num_classes = 2,
                                        .target = "y"});
  e.fit(d.X, d.y);
  ASSERT_EQ(e.predict_proba(&d.X).size(), 150u);
  vexo::VexoFrame in;
  for (const auto& name : d.X.names()) in += vexo::VexoColumn(name, "float64");
  auto w = std::make_shared<vexo::VexoWriter>();
  try {
    e.write_to_vexo(*w, in);
    ADD_FAILURE() << "no error";
  } catch (const ValueError& err) {
    EXPECT_EQ(
        err.message(),
        "fold 0 of base model 0 (XGBoostModel) writes 2 prediction columns into the scoring pipeline, expected 1");
  }
}

}  // namespace
}  // namespace vennelcore::ensemble
