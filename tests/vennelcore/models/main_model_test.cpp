// The model base through a small model family of the tests' own: a linear
// fit on the first feature, fitted and used through a feature pipeline
// that adds 1 to the raw column "x".

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "fake_gpus.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/models/base/contribs.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/raw.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
using testing::Settings;

// y = a * f + b on the first feature; classifiers squash it into [0, 1].
class LineModel final : public LibraryModel {
 public:
  // A classes value of 2 or more makes this a classifier with thresholded labels and
  // probabilities; a regression is built with 1, as _fit does when num_classes is null.
  LineModel(double a, double b, std::int64_t classes) : a_(a), b_(b), classes_(classes) {}
  fk::NdArray predict(const fk::Frame& X, const ValueMap& kwargs) override {
    const fk::NdArray f = fk::NdArray::from_frame(X);
    // Counts contribution calls as well as plain ones, and predict_proba adds to the same counter,
    // so a test that counts calls has to reset it just before the call it measures.
    ++calls;
    // Contributions are given on the raw scale: the first feature carries a * f, every other
    // feature 0, and an extra last column the intercept. With a = 2, b = -1 and f = 11 the row is
    // 22, -1, which sums to the prediction 21. No threshold is applied, even for a classifier.
    if (const Value* c = kwargs.find("pred_contribs"); c && c->truthy()) {
      std::vector<double> out;
      for (std::size_t r = 0; r < f.rows(); ++r) {
        for (std::size_t j = 0; j < f.cols(); ++j) out.push_back(j == 0 ? a_ * f.get(r, 0) : 0.0);
        out.push_back(b_ + contrib_offset);
      }
      return fk::NdArray::from_vector(out, f.rows(), f.cols() + 1);
    }
    std::vector<double> out;
    for (std::size_t r = 0; r < f.rows(); ++r) out.push_back(value(f.get(r, 0)));
    // The comparison is strict, so a value of exactly 0.5 becomes class 0. The result holds class
    // positions, not the caller's labels; turning them into labels is left to the base.
    if (classes_ >= 2) {
      for (double& v : out) v = v > 0.5 ? 1.0 : 0.0;
    }
    return fk::NdArray::from_vector(out);
  }
  // A regression reports no probabilities, in step with the threshold in predict, which also
  // starts at two classes.
  bool has_predict_proba() const override { return classes_ >= 2; }
  fk::NdArray predict_proba(const fk::Frame& X, const ValueMap&) override {
    const fk::NdArray f = fk::NdArray::from_frame(X);
    ++calls;
    std::vector<double> out;
    for (std::size_t r = 0; r < f.rows(); ++r) {
      // The line is unbounded, so it is clamped before 1 - p is formed; both columns then stay
      // within [0, 1] and sum to 1. A raw value of 1.3 gives the row 0, 1.
      const double p = std::clamp(value(f.get(r, 0)), 0.0, 1.0);
      out.push_back(1 - p);
      out.push_back(p);
    }
    return fk::NdArray::from_vector(out, f.rows(), 2);
  }
  // Three fields separated by spaces, in the order in which LineFamily::model_from_bytes reads
  // them. %r writes each double with enough digits to read the same value back, so a rebuilt model
  // predicts exactly like the live one. The call counter and contrib_offset are not carried over.
  std::string to_bytes() const override {
    return pyformat("%r %r %d", Value(a_), Value(b_), Value(classes_));
  }
  std::string name() const override { return "LineModel.predict"; }
  int calls = 0;
  double contrib_offset = 0;  // makes the contributions miss the margin

 private:
  double value(double f) const { return a_ * f + b_; }
  double a_, b_;
  std::int64_t classes_;
};

// The smallest family that can be trained: it supplies a name, a training step and a way to
// rebuild the library model from bytes, and leaves pipelines, checks and label handling to
// MainModel. Contributions are declared as supported because LineModel answers pred_contribs.
class LineFamily : public MainModel {
 public:
  using MainModel::MainModel;
  std::string class_name() const override { return "LineFamily"; }
  bool has_pred_contribs() const override { return true; }

 protected:
  // Ordinary least squares on column 0 of whatever frame arrives. With a pipeline that is x + 1,
  // without one it is the first raw column. The rows of X and y must correspond one to one, and y
  // must not be empty because the means divide by its size.
  void _fit(const fk::Frame& X, const fk::NdArray& y, const FitArgs&, ValueMap& kwargs) override {
    // The base has to hand its library parameters over under this key; the fit itself does not use
    // them.
    EXPECT_TRUE(kwargs.contains("param"));
    const fk::NdArray f = fk::NdArray::from_frame(X);
    // Text targets are fitted on their label positions.
    std::vector<double> ys;
    // The labels must already be filled in when the training step runs, since each text is
    // replaced by its index there. With labels no and yes, the targets no, yes, no become 0, 1, 0.
    if (y.dtype() == fk::DType::str) {
      const Value::List& ls = labels.as_sequence();
      for (std::size_t i = 0; i < y.size(); ++i)
        ys.push_back(static_cast<double>(std::find(ls.begin(), ls.end(), Value(std::string(*y.str_at(i)))) -
                                         ls.begin()));
    } else {
      ys = y.to_doubles();
    }
    // For x = 1 to 4 behind the pipeline, f is 2 to 5 and y is 3, 5, 7, 9: the means are 3.5 and
    // 6, sxy is 10 and sxx is 5, so the slope is 2 and the intercept 6 - 2 * 3.5 = -1. Many
    // expected values below rest on this line.
    double mx = 0, my = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
      mx += f.get(i, 0);
      my += ys[i];
    }
    mx /= static_cast<double>(ys.size());
    my /= static_cast<double>(ys.size());
    double sxy = 0, sxx = 0;
    for (std::size_t i = 0; i < ys.size(); ++i) {
      sxy += (f.get(i, 0) - mx) * (ys[i] - my);
      sxx += (f.get(i, 0) - mx) * (f.get(i, 0) - mx);
    }
    // A constant feature has no spread to divide by. The slope is then 0 and the intercept becomes
    // the mean of the targets, so the model predicts that mean everywhere.
    const double a = sxx > 0 ? sxy / sxx : 0.0;
    model = std::make_shared<LineModel>(a, my - a * mx, num_classes.is_null() ? 1 : num_classes.as_int());
    // Keeps the column order used in training, so that arrays and contribution columns without
    // names can be matched to features later.
    feature_names_fitted = X.names();
  }
  // Reads back what LineModel::to_bytes wrote, field by field; the two have to change together.
  std::shared_ptr<LibraryModel> model_from_bytes(const std::string& bytes) const override {
    double a = 0, b = 0;
    std::int64_t c = 1;
    std::istringstream in(bytes);
    in >> a >> b >> c;
    return std::make_shared<LineModel>(a, b, c);
  }
};

// A stateless pipeline: fitting learns nothing and leaves the target as it is, so the fitted and
// the unfitted form have the same bytes.
class PlusOne final : public FeaturePipeline {
 public:
  std::pair<fk::Frame, fk::NdArray> fit_transform(const fk::Frame& X, const fk::NdArray& y,
                                                  ValueMap& kw) override {
    return {transform(X, kw), y};
  }
  fk::Frame transform(const fk::Frame& X, ValueMap&) override {
    // Selecting by name makes the result independent of column order and of other columns such as
    // junk, and a frame without x cannot be transformed.
    const fk::NdArray x = fk::NdArray::from_frame(X.select({"x"}));
    std::vector<double> out;
    for (std::size_t i = 0; i < x.size(); ++i) out.push_back(x.get(i) + 1);
    return fk::Frame{{"x_plus_1", fk::Column::from_vector(out)}};
  }
  std::vector<std::string> original_features() const override { return {"x"}; }
  std::vector<std::string> transformed_features() const override { return {"x_plus_1"}; }
  // The bytes are a mere tag. The loader installed in SetUp compares them with its known tags and
  // builds a new object, so a new pipeline class needs a branch there too.
  std::string to_bytes() const override { return "plus-one"; }
};

// PlusOne with a regression target trained in tenths.
class PlusOneTenths final : public FeaturePipeline {
 public:
  std::pair<fk::Frame, fk::NdArray> fit_transform(const fk::Frame& X, const fk::NdArray& y,
                                                  ValueMap& kw) override {
    // Features and target are both transformed here, so the library model is trained on tenths: a
    // target of 21 is seen as 2.1.
    return {features_.transform(X, kw), transform_target(y)};
  }
  fk::Frame transform(const fk::Frame& X, ValueMap& kw) override { return features_.transform(X, kw); }
  fk::NdArray transform_target(const fk::NdArray& y) const override { return scaled(y, 0.1); }
  // Undoes transform_target, and is right only when applied once: 2.1 becomes 21, while a second
  // pass would give 210.
  fk::NdArray inverse_transform_target(const fk::NdArray& p) const override { return scaled(p, 10); }
  std::vector<std::string> original_features() const override { return {"x"}; }
  std::vector<std::string> transformed_features() const override { return {"x_plus_1"}; }
  std::string to_bytes() const override { return "plus-one-tenths"; }

 private:
  // Works on a copy of the values, so the argument is unchanged. The result is built as a flat
  // vector whatever shape came in.
  static fk::NdArray scaled(const fk::NdArray& a, double f) {
    std::vector<double> v = a.to_doubles();
    for (double& d : v) d *= f;
    return fk::NdArray::from_vector(v);
  }
  PlusOne features_;
};

// LineFamily predicting as a worker does: on the state rebuilt from its
// bytes, the live pipeline among it.
class WorkerLineFamily final : public LineFamily {
 public:
  using LineFamily::LineFamily;
  // The model's own pipeline is set aside, a fresh one is loaded from the fitted bytes for the
  // base prediction, and the original is put back before returning. While the base step runs, a
  // live pipeline is therefore present, which is the condition under which a target could be
  // scaled back twice.
  fk::NdArray predict_internal_booster(const fk::Frame& X, bool proba, ValueMap kwargs) override {
    std::shared_ptr<FeaturePipeline> own = std::move(pipeline);
    // A model fitted without a pipeline has no bytes, and then predicts with a null pipeline.
    pipeline = fitted_pipeline_bytes ? load_pipeline(*fitted_pipeline_bytes) : nullptr;
    fk::NdArray p = MainModel::predict_internal_booster(X, proba, std::move(kwargs));
    pipeline = std::move(own);
    return p;
  }
};

class ModelBase : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    // The loader is shared by the whole process, which is why TearDown clears it. Bytes it does
    // not know raise an error instead of falling back to some default pipeline.
    set_pipeline_loader([](const std::string& bytes) -> std::shared_ptr<FeaturePipeline> {
      if (bytes == "plus-one-tenths") return std::make_shared<PlusOneTenths>();
      if (bytes != "plus-one") throw ValueError("unknown pipeline");
      return std::make_shared<PlusOne>();
    });
    pipeline_file_ = (testing::scratch_dir() / "pipeline.bin").string();
    // The constructor takes a pipeline as a file path, so the tag is written to disk first. The
    // temporary stream is closed at the end of this statement, before a model reads the file.
    std::ofstream(pipeline_file_) << "plus-one";
    context_ = system::RundriverRuntimeContext::make((testing::scratch_dir() / "work").string(), "exp1",
                                                     (testing::scratch_dir() / "tmp").string());
  }
  void TearDown() override { set_pipeline_loader(nullptr); }

  // Without a pipeline the model is trained on the raw columns as they stand, so the first feature
  // is then the first column of the frame.
  std::unique_ptr<LineFamily> make(ValueMap kw, bool with_pipeline = true) {
    return std::make_unique<LineFamily>(
        context_, with_pipeline ? std::optional(pipeline_file_) : std::nullopt, std::nullopt, kw);
  }
  // The constant junk column comes first on purpose: code that picks columns by position instead
  // of by name would train on 7s. Without a pipeline it is the feature that LineModel uses.
  static fk::Frame frame(std::vector<double> x) {
    std::vector<double> junk(x.size(), 7.0);
    return fk::Frame{{"junk", fk::Column::from_vector(junk)}, {"x", fk::Column::from_vector(x)}};
  }

  std::string pipeline_file_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

TEST_F(ModelBase, ConstructorFields) {
  // The map mixes settings of the model with library parameters. task, experiment_id and
  // worker_pids must not reach params, while reduce_features_if_should is both a field and a
  // parameter.
  const ValueMap kw{{"n_gpus", 0},
                    {"task", "t"},
                    {"experiment_id", "other"},
                    {"num_classes", Value()},
                    {"num_class", 3},
                    {"worker_pids", Value::dict()},
                    {"reduce_features_if_should", false}};
  const auto m = make(kw);
  EXPECT_EQ(m->task, Value("t"));
  // The experiment id of the runtime context wins over the one in the map.
  EXPECT_EQ(m->experiment_id, std::optional<std::string>("exp1"));
  EXPECT_EQ(
      py_repr(m->params),
      "{'n_gpus': 0, 'num_classes': None, 'num_class': 3, 'reduce_features_if_should': False, 'gpu_id': 0}");
  // An explicit null num_classes stays null; the value 3 under num_class does not fill it in.
  EXPECT_TRUE(m->num_classes.is_null());
  EXPECT_EQ(m->random_state, Value(42));
  EXPECT_FALSE(m->reduce_features_if_should);
  EXPECT_EQ(m->unfitted_pipeline_bytes, std::optional<std::string>("plus-one"));
  EXPECT_EQ(kw.size(), 7u);  // the caller's map is untouched
  EXPECT_NE(make({{"n_gpus", 0}})->uuid, m->uuid);
  // n_gpus is mandatory, and the error prints the parameters that were given so that the caller
  // can see what is missing.
  try {
    make({{"booster", "gbtree"}});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_STREQ(e.what(), "Expect n_gpus to be in self.params: {'booster': 'gbtree'}");
  }
}

TEST_F(ModelBase, FitsAndPredictsThroughThePipeline) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  // The return value is the list of dropped features, empty here even though the pipeline makes no
  // use of junk.
  const Value dropped =
      m->fit(frame({1, 2, 3, 4}), fk::NdArray::from_vector(std::vector<double>{3, 5, 7, 9}));
  EXPECT_EQ(py_repr(dropped), "[]");
  EXPECT_TRUE(m->fitted);
  // Fitting trades one form of the pipeline for the other: the unfitted bytes go, the fitted bytes
  // take their place, and no live object stays behind in the model.
  EXPECT_FALSE(m->unfitted_pipeline_bytes.has_value());
  EXPECT_EQ(m->fitted_pipeline_bytes, std::optional<std::string>("plus-one"));
  EXPECT_EQ(m->pipeline, nullptr);
  EXPECT_EQ(m->transformed_features, Names(std::vector<std::string>{"x_plus_1"}));
  EXPECT_EQ(m->pipe_original_features, Names(std::vector<std::string>{"x"}));
  // The required input columns are those of the training frame, not just the ones the pipeline
  // reads. The missing-column check further down relies on this.
  EXPECT_EQ(m->orig_cols, Names(std::vector<std::string>{"junk", "x"}));
  // The base score is the mean of the targets: (3 + 5 + 7 + 9) / 4 = 6.
  EXPECT_DOUBLE_EQ(m->params.get("base_score").as_double(), 6.0);

  // y = 2 (x + 1) - 1; extra input columns are welcome.
  fk::Frame X = frame({10, 0});
  X.cbind_inplace({fk::Frame{{"extra", fk::Column::from_vector(std::vector<double>{1, 1})}}});
  const fk::NdArray p = m->predict(X);
  EXPECT_EQ(p.dtype_name(), "float32");
  // x = 10 becomes f = 11, and 2 * 11 - 1 = 21; x = 0 gives 2 * 1 - 1 = 1.
  EXPECT_FLOAT_EQ(p.get(0), 21.0f);
  EXPECT_FLOAT_EQ(p.get(1), 1.0f);

  // Only the library model's bytes travel: a copy rebuilds it.
  m->save_only_bytes_model();
  // With the live model gone, the next prediction has to rebuild it through model_from_bytes and
  // must still give 21.
  EXPECT_EQ(m->model, nullptr);
  EXPECT_FLOAT_EQ(m->predict(frame({10})).get(0), 21.0f);
  EXPECT_TRUE(m->did_get_model);

  try {
    // The frame has junk but not x. The message lists the missing, the required and the supplied
    // columns.
    m->predict(fk::Frame{{"junk", fk::Column::from_vector(std::vector<double>{1})}});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "missing_cols=['x'] :: required_cols=['junk', 'x'] inputted_cols=['junk']"),
              std::string::npos)
        << e.what();
  }
  EXPECT_THROW(m->fit(frame({1}), fk::NdArray::from_vector(std::vector<double>{1})), AssertionError);
  // The two flags exclude each other; asking for both is an error rather than a silent choice of
  // one.
  EXPECT_THROW(m->predict(frame({1}), true, true), Exception);
}

TEST_F(ModelBase, HeldOutPredictionsComeBackInTheTargetsScaleOnceWhereverTheBoosterRuns) {
  // In tenths the targets are 0.3, 0.5, 0.7 and 0.9, so the line has slope 0.2 and intercept -0.1.
  // For x = 10 it gives 2.1, and the held-out prediction must read 21: 2.1 would mean no inverse
  // transform, 210 two of them.
  const std::string tenths = (testing::scratch_dir() / "tenths.bin").string();
  std::ofstream(tenths) << "plus-one-tenths";
  // y = 2 (x + 1) - 1, trained in tenths; the evaluation rows are x = 10 and 0.
  const fk::NdArray y = fk::NdArray::from_vector(std::vector<double>{3, 5, 7, 9});
  // Each fit gets newly built arguments, so neither of the two models can see changes the other
  // made to its evaluation set.
  const auto args = [] {
    FitArgs a;
    a.eval_set = std::vector<EvalPair>{
        {.X = frame({10, 0}), .y = fk::NdArray::from_vector(std::vector<double>{21, 1})}};
    a.predict_on_valid = true;
    return a;
  };
  const ValueMap kw{{"n_gpus", 0}, {"num_classes", 1}};
  std::vector<std::unique_ptr<MainModel>> models;
  models.push_back(std::make_unique<LineFamily>(context_, tenths, std::nullopt, kw));
  // Same data, same expectations, but this model predicts with a pipeline reloaded from bytes; the
  // place where the booster runs must not change the scale.
  models.push_back(std::make_unique<WorkerLineFamily>(context_, tenths, std::nullopt, kw));
  for (const auto& m : models) {
    m->fit(frame({1, 2, 3, 4}), y, args());
    ASSERT_TRUE(m->preds.has_value());
    EXPECT_NEAR(m->preds->get(0), 21.0, 1e-5);
    EXPECT_NEAR(m->preds->get(1), 1.0, 1e-5);
    // The swap in WorkerLineFamily must not leave a live pipeline in the model either.
    EXPECT_EQ(m->pipeline, nullptr);
  }
}

TEST_F(ModelBase, ClassificationLabelsProbabilitiesAndContributions) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 2}});
  fk::NdArray y = fk::NdArray::from_strings({"no", "yes", "no", "yes"});
  // no and yes become 0 and 1, and f alternates between 1 and 2, so the fitted line is f - 1:
  // exactly 0 for x = 0 and 1 for x = 1.
  m->fit(frame({0, 1, 0, 1}), y, {.predict_on_valid = true});
  EXPECT_EQ(py_repr(m->labels), "['no', 'yes']");
  const fk::NdArray labels = m->predict(frame({0, 1}));
  EXPECT_EQ(labels.dtype(), fk::DType::str);
  EXPECT_EQ(labels.str_at(0), std::optional<std::string_view>("no"));
  EXPECT_EQ(labels.str_at(1), std::optional<std::string_view>("yes"));
  const fk::NdArray proba = m->predict_proba(frame({0, 1}));
  // A binary model returns one number per row, the probability of the second label, although the
  // library gives two columns.
  EXPECT_EQ(proba.shape_str(), "(2,)");
  EXPECT_FLOAT_EQ(proba.get(1), 1.0f);
  // Contributions of a classifier only through predict_proba.
  EXPECT_THROW(m->predict(frame({1}), false, true), Exception);
  const fk::NdArray c = m->predict_proba(frame({1}), false, true);
  // One transformed feature plus the bias column.
  EXPECT_EQ(c.shape_str(), "(1, 2)");

  // Boolean labels come back as numbers of the engine's floating type.
  auto flags = make({{"n_gpus", 0}, {"num_classes", 2}});
  flags->fit(frame({0, 1, 0, 1}), fk::NdArray::from_vector(std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(py_repr(flags->labels), "[False, True]");
  const fk::NdArray as_numbers = flags->predict(frame({0, 1}));
  EXPECT_EQ(as_numbers.dtype_name(), "float32");
  EXPECT_EQ(as_numbers.to_doubles(), (std::vector<double>{0, 1}));

  // Class indices become the labels in the labels' own array type, the
  // index truncated; past the end an index error.
  auto coded = make({{"n_gpus", 0}, {"num_classes", 2}});
  // The labels are set by hand because the fixup step needs no fitted model. Neither 3 nor 7 is a
  // valid position, so a result that still held indices would be noticed.
  coded->labels = Value::list({Value(3), Value(7)});
  const fk::NdArray idx = fk::NdArray::from_vector(std::vector<double>{0.0, 1.0, 1.9});
  const fk::NdArray as_ints = coded->predict_internal_fixup(idx, false, {});
  EXPECT_EQ(as_ints.dtype(), fk::DType::int64);
  EXPECT_EQ(as_ints.to_doubles(), (std::vector<double>{3, 7, 7}));
  EXPECT_THROW(coded->predict_internal_fixup(fk::NdArray::from_vector(std::vector<double>{2.0}), false, {}),
               std::exception);

  auto wrong = make({{"n_gpus", 0}, {"num_classes", 3}});
  // Three classes are declared but the target holds two, so the fit is refused instead of training
  // with a wrong class count.
  EXPECT_THROW(wrong->fit(frame({0, 1}), fk::NdArray::from_strings({"a", "b"})), AssertionError);
  auto missing = make({{"n_gpus", 0}, {"num_classes", 1}});
  // A missing target value is refused as well.
  EXPECT_THROW(missing->fit(frame({0, 1}), fk::NdArray::from_vector(std::vector<double>{1, NAN})),
               AssertionError);
}

TEST_F(ModelBase, ChunkedLibraryCallsAndEmptyInput) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}}, false);
  m->fit(frame({1, 2}), fk::NdArray::from_vector(std::vector<double>{1, 2}));
  auto* lib = dynamic_cast<LineModel*>(m->model.get());
  ASSERT_NE(lib, nullptr);
  // Fitting may have called the library already; the reset leaves just the calls of the prediction
  // below.
  lib->calls = 0;
  const fk::NdArray p =
      m->predict_internal(fk::Frame{{"junk", fk::Column::from_vector(std::vector<double>{1, 1})},
                                    {"x", fk::Column::from_vector(std::vector<double>{5, 6})}}
                              .select({"junk", "x"}),
                          false, {});
  EXPECT_EQ(lib->calls, 2);  // the probe row, then one chunk
  EXPECT_EQ(p.shape_str(), "(2,)");
  // A frame with columns but no rows gives an empty result, not an error.
  const fk::NdArray none = m->predict(frame({}));
  EXPECT_EQ(none.size(), 0u);
}

TEST_F(ModelBase, OneRowVersusBatchCheck) {
  // A library that scores rows by the mean of their batch gives the last row
  // alone another value than in the batch. The message prints both as NumPy
  // prints them: the probe's array, and the batch's element as a scalar.
  struct BatchMean final : LibraryModel {
    fk::NdArray predict(const fk::Frame& X, const ValueMap&) override {
      const fk::NdArray f = fk::NdArray::from_frame(X);
      double m = 0;
      // For the batch 1, 3 both rows score 2, while the last row alone scores 3. That is the
      // disagreement between probe and batch which the check has to find.
      for (std::size_t i = 0; i < f.rows(); ++i) m += f.get(i, 0) / static_cast<double>(f.rows());
      return fk::NdArray::from_vector(std::vector<double>(f.rows(), m));
    }
    std::string to_bytes() const override { return ""; }
    std::string name() const override { return "BatchMean.predict"; }
  };
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}}, false);
  m->model = std::make_shared<BatchMean>();
  // No fit has run, so the feature list it would have recorded is filled in by hand next to the
  // model.
  m->transformed_features = std::vector<std::string>{"x"};
  const fk::Frame X{{"x", fk::Column::from_vector(std::vector<double>{1, 3})}};
  EXPECT_DOUBLE_EQ(m->predict_internal(X, false, {}).get(1), 2.0);  // the batch, not the probe, is returned
  // Comparing the probe with the batch fails the call just under this setting; the same call above
  // went through without it.
  Settings s{{"hard_asserts", true}};
  try {
    m->predict_internal(X, false, {});
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_NE(
        std::string(e.what()).find(
            "different internal preds for 1 vs N:\n1 row: [3.]\nvs\nN row: 2.0\nproba: False, func: BatchMean.predict"),
        std::string::npos)
        << e.what();
  }
}

TEST_F(ModelBase, ContributionSumsUnderHardAsserts) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  m->fit(frame({1, 2, 3}), fk::NdArray::from_vector(std::vector<double>{3, 5, 7}));
  Settings s{{"hard_asserts", true}, {"debug_print", true}};
  ::testing::internal::CaptureStdout();
  const fk::NdArray c = m->predict(frame({10, 20}), false, true);
  const std::string debug = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(c.shape_str(), "(2, 2)");
  // Row 0 is x = 10: 22 for the feature and -1 for the bias.
  EXPECT_FLOAT_EQ(c.get(0) + c.get(1), 21.0f);  // 2 (x + 1) - 1
  // The debug lines show both arrays themselves (the line break escaped).
  const auto contribs_at = debug.find(R"(('[[22. -1.]\n [42. -1.]]',),)");
  EXPECT_NE(contribs_at, std::string::npos) << debug;
  // The search starts where the contributions were found, so the raw predictions must be printed
  // after them.
  EXPECT_NE(debug.find("(('[21. 41.]',),)", contribs_at), std::string::npos) << debug;
  // Shifts every bias by 1 while the predictions stay put: the row for x = 10 now sums to 22
  // against a prediction of 21. The error must come from the check made before the columns are
  // rearranged.
  dynamic_cast<LineModel&>(*m->model).contrib_offset = 1.0;
  try {
    m->predict(frame({10}), false, true);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find(
                  "LineFamily: before fixup - pred_contribs don't sum up to raw predictions"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ModelBase, ContributionsAfterTheRepairMustStillSumUp) {
  // Fitted on x and z, but only z is a transformed feature: the repair drops
  // x's column, which carries the whole contribution.
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}}, false);
  const fk::Frame X{{"x", fk::Column::from_vector(std::vector<double>{1, 2, 3})},
                    {"z", fk::Column::from_vector(std::vector<double>{0, 0, 0})}};
  // z is constant and x is the first column, so the fit is y = 2x with intercept 0, and the three
  // contribution columns are x, z and bias.
  m->fit(X, fk::NdArray::from_vector(std::vector<double>{2, 4, 6}));
  EXPECT_EQ(m->predict(X, false, true).shape_str(), "(3, 3)");
  // Dropping x leaves z and the bias, both 0, so the rows sum to 0 while the predictions are 2, 4
  // and 6. The check before the repair still passes; the one after it must fail.
  m->transformed_features = std::vector<std::string>{"z"};
  EXPECT_EQ(m->predict(X, false, true).shape_str(), "(3, 2)");  // checked only under hard_asserts
  Settings s{{"hard_asserts", true}};
  try {
    m->predict(X, false, true);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find("LineFamily: after fixup - pred_contribs don't sum up"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(ModelBase, FittedColumnTypesComeBackBeforePrediction) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}}, false);
  m->fit(fk::Frame{{"x", fk::Column::from_vector(std::vector<double>{1, 2, 3})}},
         fk::NdArray::from_vector(std::vector<double>{2, 4, 6}));
  // The same numbers arriving as text: read back as the recorded float64,
  // an unreadable entry becoming missing.
  m->dtypes = Value::dict({{Value("x"), Value("float64")}});
  const fk::Frame text{{"x", fk::Column::from_strings({"10", "oops"})}};
  // With the repair of non-finite predictions turned off, the missing input shows up in the error.
  // The fitted line is y = 2x, so the text 10 gives 20.0 and the unreadable entry gives nan.
  Settings s{{"fixup_nanpreds", false}};
  try {
    m->predict(text);
    ADD_FAILURE();
  } catch (const AssertionError& e) {
    EXPECT_NE(std::string(e.what()).find("invalid predictions made by LineFamily: preds: [20.0, nan]"),
              std::string::npos)
        << e.what();
  }
  // Text that cannot become the recorded integers (an unreadable entry would
  // be missing) fails the call and leaves the input alone.
  m->dtypes = Value::dict({{Value("x"), Value("int64")}});
  const fk::Frame gap{{"x", fk::Column::from_strings({"1", "oops"})}};
  EXPECT_THROW(m->predict(gap), ValueError);
  // The conversion works on something other than the caller's frame, so the text is still there
  // after the failure.
  EXPECT_EQ(gap.column(0).str(1), "oops");
  // With no recorded types the column is used as it arrives: 2 * 5 = 10.
  m->dtypes = Value();
  EXPECT_FLOAT_EQ(m->predict(fk::Frame{{"x", fk::Column::from_vector(std::vector<double>{5})}}).get(0),
                  10.0f);
}

TEST_F(ModelBase, AMissingWorkingDirectoryBecomesTheWritableCurrentOne) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  m->fit(frame({1, 2}), fk::NdArray::from_vector(std::vector<double>{1, 2}));
  // The model shares this context object, so changing it after the fit affects the next
  // prediction, and the directory the model settles on can be read back from the same object.
  context_->working_dir = (testing::scratch_dir() / "gone").string();
  m->predict(frame({1}));
  // The current directory by its relative name, not a new directory.
  EXPECT_EQ(*context_->working_dir, ".");
  EXPECT_FALSE(std::filesystem::exists(testing::scratch_dir() / "gone"));
  m->predict(frame({2}));
  EXPECT_EQ(*context_->working_dir, ".");  // later calls keep it
}

TEST_F(ModelBase, PredictsFromAFrameFileAndFromArrays) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  m->fit(frame({1, 2, 3, 4}), fk::NdArray::from_vector(std::vector<double>{3, 5, 7, 9}));
  const std::string file = (testing::scratch_dir() / "rows.bin").string();
  storage::write_dataframe_dt(frame({10, 0}), file);
  const fk::NdArray p = m->predict(std::filesystem::path(file));
  // Reading the rows from a file must give exactly the values of the in-memory path, so the
  // comparison has no tolerance.
  EXPECT_EQ(p.to_doubles(), m->predict(frame({10, 0})).to_doubles());
  EXPECT_FLOAT_EQ(p.get(0), 21.0f);
  {
    // Under hard_asserts the file's row 0 is the check row, and the one-row
    // pipeline check (which needs rows in memory) is left out.
    Settings s{{"hard_asserts", true}};
    // The result has one entry per row of the file; the check row must not be added to it.
    EXPECT_EQ(m->predict_driver(std::filesystem::path(file), false, false, false, {}).size(), 2u);
    // A file that cannot be opened fails before the flags are looked at.
    EXPECT_THROW(m->predict(testing::scratch_dir() / "absent.bin", true, true), FileNotFoundError);
  }
  // This time the file exists, so the pair of flags is what makes the call fail.
  EXPECT_THROW(m->predict(std::filesystem::path(file), true, true), Exception);

  // The internal steps read a two-dimensional array in fitted feature order.
  const fk::NdArray a = fk::NdArray::from_vector(std::vector<double>{11, 1}, 2, 1);
  // The array already holds transformed features, so the pipeline is not applied: 11 gives 21 and
  // 1 gives 1. Passing raw x values here would shift the results.
  EXPECT_EQ(m->predict_internal(a, false, {}).to_doubles(), (std::vector<double>{21, 1}));
  // A flat array does not say whether it is a row or a column, and is refused. The next call has
  // two columns where one feature was fitted, and is refused as well.
  EXPECT_THROW(m->predict_internal(fk::NdArray::from_vector(std::vector<double>{11}), false, {}), ValueError);
  EXPECT_THROW(m->predict_internal(fk::NdArray::from_vector(std::vector<double>{1, 2}, 1, 2), false, {}),
               ValueError);
}

TEST_F(ModelBase, ReshapeTable) {
  struct Case {
    std::int64_t classes;
    bool proba;
    std::vector<double> values;
    std::size_t cols;
    const char* expected;
  };
  // Each row of values is a row of class probabilities. Labels are the position of the largest
  // one, and a tie goes to the lower position: 0.5, 0.5 gives 0, and so does 0.4, 0.4, 0.2. Binary
  // probabilities keep the second column, and a regression passes through.
  const Case cases[] = {
      {.classes = 2,
       .proba = false,
       .values = {0.3, 0.7, 0.5, 0.5, 0.6, 0.4},
       .cols = 2,
       .expected = "[1, 0, 0]"},
      {.classes = 2,
       .proba = true,
       .values = {0.3, 0.7, 0.5, 0.5, 0.6, 0.4},
       .cols = 2,
       .expected = "[0.7, 0.5, 0.4]"},
      {.classes = 3,
       .proba = false,
       .values = {0.2, 0.5, 0.3, 0.4, 0.4, 0.2},
       .cols = 3,
       .expected = "[1, 0]"},
      {.classes = 1, .proba = false, .values = {1.5, 2.5}, .cols = 1, .expected = "[1.5, 2.5]"},
  };
  for (const Case& c : cases) {
    auto m = make({{"n_gpus", 0}, {"num_classes", c.classes}});
    const fk::NdArray p = fk::NdArray::from_vector(c.values, c.values.size() / c.cols, c.cols);
    const fk::NdArray r = m->preds_reshape(p, c.proba, false, false);
    Value::List got;
    for (std::size_t i = 0; i < r.size(); ++i) {
      // Class positions come back as int64 and are read as integers, so they print as 1 rather
      // than 1.0. The expected strings thus check the element type along with the values.
      if (r.dtype() == fk::DType::int64)
        got.emplace_back(r.at<std::int64_t>(i));
      else
        got.emplace_back(r.get(i));
    }
    EXPECT_EQ(py_repr(Value::list(got)), c.expected);
  }
  auto multi = make({{"n_gpus", 0}, {"num_classes", 3}});
  const fk::NdArray p3 = fk::NdArray::from_vector(std::vector<double>{0.2, 0.5, 0.3}, 1, 3);
  // With more than two classes every probability column is kept, even for a single row.
  EXPECT_EQ(multi->preds_reshape(p3, true, false, false).shape_str(), "(1, 3)");
}

TEST_F(ModelBase, NonFinitePredictions) {
  auto m = make({{"n_gpus", 0}});
  // Laid out as two rows, column 0 holds 1 and 3, and column 1 holds NaN and infinity. The repair
  // works by column, so 0 is used for the second one, and the finite entries stay as they are.
  const fk::NdArray bad = fk::NdArray::from_vector(std::vector<double>{1, NAN, 3, INFINITY}, 2, 2);
  const fk::NdArray fixed = m->check_preds(bad, fk::Frame(), {});
  EXPECT_EQ(fixed.get(0, 1), 0.0);  // no finite value in that column
  EXPECT_EQ(fixed.get(1, 0), 3.0);
  EXPECT_TRUE(std::isnan(bad.get(0, 1)));  // the input is left alone
  Settings s{{"hard_asserts", true}};
  // Under this setting the same input is an error, not something to repair.
  EXPECT_THROW(m->check_preds(bad, fk::Frame(), {}), AssertionError);
}

TEST_F(ModelBase, NonFinitePredictionsOfAnOwnModelLeaveAPrivateReproducer) {
  struct Own final : MainModel {
    using MainModel::MainModel;
    std::string class_name() const override { return "Own"; }
    bool is_vaz_model() const override { return true; }
  };
  Own m(context_, std::nullopt, std::nullopt, {{"n_gpus", 0}, {"booster", "gbtree"}});
  const fk::NdArray bad = fk::NdArray::from_vector(std::vector<double>{1, NAN});
  const std::filesystem::path dir = testing::scratch_dir() / "tmp";
  // Removing the directory makes the later file counts start from nothing, and shows that the
  // reproducer can be written when the directory does not exist beforehand.
  std::filesystem::remove_all(dir);
  const auto files = [&] {
    std::vector<std::filesystem::path> out;
    // Iterating over a directory that does not exist would throw, and before the first reproducer
    // that is the expected state.
    if (std::filesystem::exists(dir))
      for (const auto& e : std::filesystem::directory_iterator(dir)) out.push_back(e.path());
    return out;
  };
  // Model debugging off: repaired, nothing written; no `tmp_dir` is no error.
  EXPECT_EQ(m.check_preds(bad, frame({1, 2}), {}).get(1), 1.0);
  EXPECT_TRUE(files().empty());
  // Under hard_asserts the reproducer comes first (in the model's temporary
  // directory, owner-only), then the call fails.
  // The evaluation weights of the call are the reproducer's weights.
  Settings s{{"hard_asserts", true}};
  // The weights are a list with one list per evaluation set, and are expected back in the same
  // nested form.
  const Value weights = Value::list({Value::list({0.5, 2.0})});
  EXPECT_THROW(m.check_preds(bad, frame({1, 2}), {{"sample_weight_eval_set", weights}}), AssertionError);
  const auto written = files();
  ASSERT_EQ(written.size(), 1u);
  EXPECT_NE(written[0].filename().string().find("_predict_nanxgbobj.dat"), std::string::npos);
  // The mask covers the bits of owner, group and others, so the comparison fails on any right
  // beyond the owner's read and write.
  EXPECT_EQ(std::filesystem::status(written[0]).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(storage::load_obj<Value>(written[0].string()).get("sample_weight", Value()), weights);
}

TEST_F(ModelBase, LibraryModelFromAModelFile) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}}, false);
  m->fit(fk::Frame{{"x", fk::Column::from_vector(std::vector<double>{1, 2})}},
         fk::NdArray::from_vector(std::vector<double>{2, 4}));
  const std::string file = (testing::scratch_dir() / "model.gz").string();
  storage::save_obj_gz(Value::bytes(m->model->to_bytes()), file);
  // With the live model removed, the file is the source from which the prediction of 6 below can
  // come.
  m->model = nullptr;
  // This text is no valid model, so a rebuild from it could not give the right prediction.
  m->model_bytes = "kept";
  ASSERT_NE(m->get_model_from_path(file), nullptr);
  EXPECT_EQ(m->model_bytes, std::optional<std::string>("kept"));  // the bytes are left alone
  EXPECT_TRUE(m->did_get_model);
  // The file held the line y = 2x fitted above, so x = 3 gives 6.
  EXPECT_EQ(m->predict_internal(fk::Frame{{"x", fk::Column::from_vector(std::vector<double>{3})}}, false, {})
                .get(0),
            6.0);
  // A file of none leaves no live model: get_model rebuilds it from the bytes later.
  storage::save_obj_gz(Value(), file);
  EXPECT_EQ(m->get_model_from_path(file), nullptr);
  EXPECT_EQ(m->model, nullptr);
}

TEST_F(ModelBase, BackupAndRestore) {
  auto m = make({{"n_gpus", 0}, {"num_classes", 1}});
  m->fit(frame({1, 2}), fk::NdArray::from_vector(std::vector<double>{1, 2}));
  const StateBackup b = m->backup_and_clear_state();
  // While the state is cleared, the feature names live in a file whose path the model keeps.
  ASSERT_TRUE(m->feature_names_tuple_file.has_value());
  const std::string file = *m->feature_names_tuple_file;
  EXPECT_TRUE(std::filesystem::exists(file));
  EXPECT_FALSE(m->orig_cols.has_value());
  EXPECT_FALSE(m->fitted_pipeline_bytes.has_value());
  EXPECT_THROW(m->backup_and_clear_state(), AssertionError);  // backups do not nest
  // Brings the column names back from that file while the model is still cleared.
  m->get_features_from_bytes();
  EXPECT_EQ(m->orig_cols, Names(std::vector<std::string>{"junk", "x"}));
  m->restore_state(b);
  // Restoring also removes the temporary file and forgets its path, which ends the backup.
  EXPECT_FALSE(std::filesystem::exists(file));
  EXPECT_FALSE(m->feature_names_tuple_file.has_value());
  // The restored model works again through its pipeline: the fit gave f - 1, so x = 3 gives 4 - 1
  // = 3.
  EXPECT_FLOAT_EQ(m->predict(frame({3})).get(0), 3.0f);
}

TEST_F(ModelBase, ALargeEmptiedRecordReportsItsFieldSizesUnderHardAsserts) {
  Settings strict{{"hard_asserts", true}};
  auto small = make({{"n_gpus", 0}, {"num_classes", 1}});
  ::testing::internal::CaptureStdout();
  // An emptied record of ordinary size prints nothing, even under the strict setting.
  const StateBackup kept = small->backup_and_clear_state();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  small->restore_state(kept);
  // The parameters stay with the emptied record.
  auto big = make({{"n_gpus", 0}, {"num_classes", 1}, {"note", std::string(70000, 'x')}});
  ::testing::internal::CaptureStdout();
  const StateBackup b = big->backup_and_clear_state();
  const std::string out = ::testing::internal::GetCapturedStdout();
  // rfind with start position 0 matches only at the very beginning, so the experiment id must be
  // the first line of the report.
  EXPECT_EQ(out.rfind("experiment_id : ", 0), 0u) << out;
  // The note alone has 70000 characters, so the reported size of params begins with 70 whatever
  // the few other parameters add.
  EXPECT_NE(out.find("\nparams : 70"), std::string::npos) << out;
  EXPECT_NE(out.find("\npreds : "), std::string::npos) << out;
  big->restore_state(b);
  EXPECT_FALSE(big->feature_names_tuple_file.has_value());
}

TEST_F(ModelBase, ContributionFixup) {
  // Fitted order b, a; expected a, c, b: c has no column, the bias follows.
  const fk::NdArray in = fk::NdArray::from_vector(std::vector<double>{2, 1, 9}, 1, 3);
  const fk::NdArray out = fixup_pred_contribs({"a", "c", "b"}, 1, {"b", "a"}, false, in);
  // a takes the second input column, c is filled with 0, b takes the first, and the bias 9 stays
  // last.
  EXPECT_EQ(out.to_doubles(), (std::vector<double>{1, 0, 2, 9}));
  // No name in common: the bias still carries over.
  EXPECT_EQ(fixup_pred_contribs({"z"}, 1, {"b", "a"}, false, in).to_doubles(), (std::vector<double>{0, 9}));
  // A name that is expected twice has no unique place and is refused.
  EXPECT_THROW(fixup_pred_contribs({"a", "a"}, 1, {"b", "a"}, false, in), AssertionError);
  EXPECT_THROW(fixup_pred_contribs({"b"}, 1, {"a"}, false, in), AssertionError);  // 3 columns for 1 name
  // Seven columns cannot be three class blocks, though 7 / 3 rounds to the
  // block width one name needs.
  try {
    // One name needs blocks of two columns, itself and the bias, so three classes need 6. Integer
    // division of 7 by 3 also gives 2, so comparing widths alone would let this through; the sizes
    // 14 and 2 * 3 * 2 = 12 do not match.
    fixup_pred_contribs({"b"}, 3, {"a"}, false, fk::NdArray::zeros(fk::DType::float64, {2, 7}));
    ADD_FAILURE();
  } catch (const ValueError& e) {
    EXPECT_STREQ(e.what(), "cannot reshape array of size 14 into shape (2,3,2)");
  }
}

// The median rule follows the fit's metric, not the parameters'; the process
// title keeps the fit's mark; the base prediction step says which process ran it.
TEST_F(ModelBase, FitMetricChoosesTheBaseScoreAndTheTitleKeepsTheFitMark) {
  // The outlier separates the two rules: the median is 2, the mean 13 / 3.
  const fk::NdArray y = fk::NdArray::from_vector(std::vector<double>{1, 2, 10});
  // The metric in the parameters contradicts the one passed to fit in both models, so each
  // expected base score shows which of them was used.
  auto mae = make({{"n_gpus", 0}, {"num_classes", 1}, {"eval_metric", "rmse"}}, false);
  const std::string title = system::get_proctitle();
  mae->fit(frame({1, 2, 3}), y, {.eval_metric = Value("mae")});
  EXPECT_DOUBLE_EQ(mae->params.get("base_score").as_double(), 2.0);
  EXPECT_EQ(system::get_proctitle(), title + "-fit");
  auto mean = make({{"n_gpus", 0}, {"num_classes", 1}, {"eval_metric", "mae"}}, false);
  mean->fit(frame({1, 2, 3}), y, {.eval_metric = Value("rmse")});
  EXPECT_NEAR(mean->params.get("base_score").as_double(), 13.0 / 3, 1e-12);
  // Each fit appends its mark to the current title, so two fits leave two marks.
  EXPECT_EQ(system::get_proctitle(), title + "-fit-fit");
  // The title belongs to the whole process, so it is put back for whatever runs next.
  system::set_proctitle(title);

  Settings debug{{"debug_print", true}};
  ::testing::internal::CaptureStdout();
  mean->predict_internal_booster(frame({1}).select_one("x"), false, {});
  const std::string out = ::testing::internal::GetCapturedStdout();
  // The printed process id must be this test's own, which shows that the base step predicts in the
  // calling process.
  EXPECT_NE(out.find(pyformat("LineFamily predict: pid=%d", Value(static_cast<std::int64_t>(::getpid())))),
            std::string::npos)
      << out;
}

TEST_F(ModelBase, AClassWithoutATrainingStepSaysSoByName) {
  class NoTraining final : public MainModel {
   public:
    using MainModel::MainModel;
    std::string class_name() const override { return "NoTraining"; }
  };
  // The class can be built without a training step; the error comes when fit reaches the base
  // version, and it takes its name from class_name().
  NoTraining m(context_, std::nullopt, std::nullopt, ValueMap{{"n_gpus", 0}, {"num_classes", 1}});
  try {
    m.fit(frame({1, 2}), fk::NdArray::from_vector(std::vector<double>{1, 2}));
    ADD_FAILURE();
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "No _fit for NoTraining");
  }
}

TEST_F(ModelBase, GpuSlotsAndDevices) {
  Settings s{{"gpu_locking_type", "global"}};
  struct Slots final : GpuSlots {
    // The counter lives in the test, not in the slots, because the slots are destroyed once they
    // are handed back.
    explicit Slots(int* released) : released_(released) {}
    std::int64_t first_gpu_id() const override { return 3; }
    void release() override {
      // Fails a single time: the flag is cleared before the throw, so the next release of the same
      // object succeeds, and the failed one is not counted.
      if (fail_next) {
        fail_next = false;
        throw OSError("gpu.lock");
      }
      ++*released_;
    }
    int* released_;
    bool fail_next = false;
  };
  int released = 0;
  // The hook is shared by the whole process and refers to a local variable of this test, so it
  // must be removed before the test ends.
  set_acquire_gpus_hook([&](std::int64_t, const auto&, const auto&, const auto&) {
    return std::make_unique<Slots>(&released);
  });
  auto m = make({{"n_gpus", 1}});
  // Without a GPU for the experiment the library starts at GPU 0, whatever
  // the slots say; with GPUs at the slots' first one.
  m->acquire_gpus_function(std::nullopt, std::nullopt);
  EXPECT_EQ(m->params.get("gpu_id"), Value(0));
  {
    // Pretends that four GPUs exist inside this block, so that the slots' first id, 3, is used.
    const testing::FakeGpus gpus(4);
    m->acquire_gpus_function(std::nullopt, std::nullopt);
    EXPECT_EQ(m->params.get("gpu_id"), Value(3));
  }
  // Acquiring again hands back the slots held before, so repeated calls do not pile up
  // reservations.
  EXPECT_EQ(released, 1);  // the first slots went back
  // A release that fails keeps the slots, and the next one hands them back.
  dynamic_cast<Slots&>(*m->acquired_gpus).fail_next = true;
  EXPECT_THROW(m->free_gpu(), OSError);
  // If the slots were dropped after a failed release, nothing could hand them back later.
  ASSERT_NE(m->acquired_gpus, nullptr);
  m->free_gpu();
  EXPECT_EQ(released, 2);
  m->acquire_gpus_function(std::nullopt, std::nullopt);
  // Works on a copy of the parameters; the model's own n_gpus and its slots are checked
  // afterwards.
  Value p = m->params;
  m->switch_to_cpu(p);
  EXPECT_EQ(released, 3);
  EXPECT_EQ(m->n_gpus, 0);
  EXPECT_EQ(m->acquired_gpus, nullptr);
  // The number of GPUs is read from the parameters on each call, so removing it makes the next
  // acquisition fail.
  m->params.erase("n_gpus");
  EXPECT_THROW(m->acquire_gpus_function(std::nullopt, std::nullopt), AssertionError);
  set_acquire_gpus_hook(nullptr);
}

}  // namespace
}  // namespace vennelcore::models
