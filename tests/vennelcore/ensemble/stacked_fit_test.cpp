// The stacked fit: base models on folds in the stacking pools, the holdout
// matrix and its coverage, the class order of the codes, the files it leaves
// (none), its failures and aborts, the LightGBM retry, the linear models'
// coefficient tables and the RuleFit base models' rule files.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/ensemble/base/learner.h"
#include "vennelcore/ensemble/base/stacked_base_models.h"
#include "vennelcore/ensemble/ensemble_test_util.h"
#include "vennelcore/ensemble/stack/final_fit.h"
#include "vennelcore/ensemble/stack/rule_files.h"
#include "vennelcore/error_message.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/final/final_model.h"
#include "vennelcore/genes/catalogue.h"
#include "vennelcore/genes/pool.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/models_test_util.h"
#include "vennelcore/models/rulefit/model.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::ensemble {
namespace {

namespace fs = std::filesystem;
namespace fk = framekit;

// Fits small synthetic frames with known answers and compares the returned matrix, class codes,
// log messages and files on disk with values worked out by hand. The StackedFit fixture gives a
// test its own directories, context and logger, and builds the frames, targets and models. Fits
// run in the calling process unless a test turns use_dummy_pool_final_training off, which it does
// before it builds the models. Lines collects what the fit logs, RecordingTask what it reports as
// progress, and leftovers() shows whether hand-off files remain. The BaseLearner tests need no fit
// and check the helpers' arithmetic and text alone.
struct Lines : logging::Handler {
  std::vector<std::string> messages;
  // Keeps the record's own message and ignores the formatted string, so tests compare text without
  // the formatter's additions.
  void emit(const logging::LogRecord& r, const std::string&) override { messages.push_back(r.message); }
  // Matches a whole message, not a part of one. A test therefore quotes the full line, counts
  // included, and a change of a single word in the log makes it fail.
  bool has(const std::string& m) const {
    return std::find(messages.begin(), messages.end(), m) != messages.end();
  }
};

// A task handle that records its progress and reports an abort after `abort_after` checks.
class RecordingTask final : public experiment::RundriverTask {
 public:
  // The default of -1 turns aborts off: is_aborted() then answers false without counting its
  // calls.
  explicit RecordingTask(int abort_after = -1) : abort_after_(abort_after) {}
  // The counter moves on with each call, so the first `abort_after_` checks answer false and those
  // after them true. With 3, checks one to three pass and the fourth reports the abort; with 0 the
  // first one does. Once true, the answer stays true, as a real abort would.
  bool is_aborted() override { return abort_after_ >= 0 && checks_++ >= abort_after_; }
  void sync(const std::string& key, const Value& progress) override {
    // Both lists grow together, so keys[i] belongs to progress_[i]; the worker-process test walks
    // them by one index.
    keys.push_back(key);
    progress_.push_back(progress);
  }
  // sync() stores its update at once, so nothing waits to be flushed.
  void flush() override {}
  std::vector<std::string> keys;
  std::vector<Value> progress_;

 private:
  int abort_after_;
  int checks_ = 0;
};

class StackedFit : public testing::EngineTest {
 protected:
  void SetUp() override {
    // The base fixture comes first, because `dir_` and the settings that the lines below use
    // belong to it.
    EngineTest::SetUp();
    work_ = dir_ / "work";
    tmp_ = dir_ / "tmp";
    fs::create_directories(work_);
    fs::create_directories(tmp_);
    // The context gets both directories, so files written under either of them are within reach of
    // leftovers(). Tests that need a separate run directory replace this context before they build
    // their models.
    context_ = system::RundriverRuntimeContext::make(work_.string(), "exp", tmp_.string());
    set("use_dummy_pool_final_training", Value(true));
    lines_ = std::make_shared<Lines>();
    // The static counter outlives a single test and gives each its own logger name. A shared name
    // could bring back a logger that still carries the handler of an earlier test.
    static int n = 0;
    logger_ = logging::get_logger("stacked_fit_test_" + std::to_string(n++));
    logger_->set_level(9);
    logger_->propagate = false;
    logger_->add_handler(lines_);
  }

  // x1 decides the class (thirds: a1, a2, a10) or the value; x2 is noise.
  fk::Frame features(std::size_t n) const {
    // Multiplying by 7 modulo n visits each of 0 to n-1 once as long as 7 does not divide n, which
    // holds for the sizes used here. With n = 60, row 1 gets 7/60 and row 9 gets 63 % 60 = 3, so
    // 0.05. The classes are thus spread over the rows instead of lying in blocks, and no two rows
    // share an x1.
    std::vector<double> x1, x2;
    for (std::size_t i = 0; i < n; ++i) {
      x1.push_back(static_cast<double>((i * 7) % n) / static_cast<double>(n));
      // Runs through 0, 3, 1, 4, 2 and repeats, with no regard to the class.
      x2.push_back(static_cast<double>((i * 13) % 5));
    }
    return fk::Frame{{"x1", fk::Column::from_vector(x1)}, {"x2", fk::Column::from_vector(x2)}};
  }
  fk::NdArray three_classes(const fk::Frame& X) const {
    const fk::NdArray x1 = fk::column_to_ndarray(X.column("x1"));
    // With 90 rows, each class gets 30. The names are chosen so that text order (a1, a10, a2)
    // differs from the order of the thirds (a1, a2, a10): code that numbers classes by first
    // sight, by value of x1 or by the number in the name gives other codes than code that sorts
    // the strings.
    fk::NdArray::StrVec y;
    for (std::size_t i = 0; i < x1.size(); ++i)
      y.emplace_back(x1.get(i) < 1.0 / 3 ? "a1" : x1.get(i) < 2.0 / 3 ? "a2" : "a10");
    return fk::NdArray::from_strings(std::move(y));
  }
  fk::NdArray two_classes(const fk::Frame& X) const {
    // The comparison is strict, so the row at exactly 0.5 is a "no". With 60 rows that makes 29
    // "yes" and 31 "no", close to even but not equal.
    const fk::NdArray x1 = fk::column_to_ndarray(X.column("x1"));
    fk::NdArray::StrVec y;
    for (std::size_t i = 0; i < x1.size(); ++i) y.emplace_back(x1.get(i) > 0.5 ? "yes" : "no");
    return fk::NdArray::from_strings(std::move(y));
  }
  // An individual of a two-class run ("no", "yes" in "target") whose
  // pipeline keeps x1 alone, with the given booster.
  static evolution::IndividualPtr filter_individual(genes::GenePool& pool, const genes::ColumnMap& columns,
                                                    const char* booster) {
    // The encoder is fitted on both labels here, before any fold exists, so that a fold's own rows
    // do not decide the numbering: "no" is 0 and "yes" is 1.
    auto le = std::make_shared<transformers::LabelEncoder>();
    le->fit(fk::Column::from_strings({"no", "yes"}));
    // The individual is handed the pool's address, not the pool. Callers keep the pool in a
    // variable declared before the individuals and alive until the fit is over.
    auto ind = evolution::Individual::make({.columns = std::make_shared<genes::ColumnMap>(columns),
                                            .num_classes = 2,
                                            .genepool = &pool,
                                            .target = std::string("target"),
                                            .target_transform = le,
                                            .activate = false,
                                            .seed = 3,
                                            .accuracy = 5,
                                            .time_tolerance = 5,
                                            .interpretability = 5,
                                            .train_shape = genes::TrainShape{60, 2}});
    // The genome is filled by hand with one gene, so the features of the pipeline are known: x1
    // passes through and x2 is left out.
    ind->genome.add(
        std::make_shared<genes::Gene>(genes::gene_class("FilterGene"),
                                      ValueMap{{Value("num_cols"), Value::list({Value("x1")})},
                                               {Value("output_features_to_drop"), Value::list()}}),
        "", false);
    // The individual's own parameters name just the booster. The rest, such as the number of
    // trees, has to come from the base parameters given to StackedBaseModels.
    ind->set_special_parms(Value::dict({{Value("booster"), Value(booster)}}));
    return ind;
  }
  static Value two_class_param() {
    // The base parameters under an individual's own. The population test relies on both halves:
    // `n_estimators` 10 must come through from here, while `booster` must give way to the
    // individual's value.
    return Value::dict({{Value("booster"), Value("gbtree")},
                        {Value("n_estimators"), Value(10)},
                        {Value("max_depth"), Value(2)},
                        {Value("objective"), Value("binary:logistic")},
                        {Value("num_classes"), Value(2)},
                        {Value("n_gpus"), Value(0)}});
  }
  // `classes` selects the objective: 1 is regression, 2 a binary fit with one probability column,
  // and more than 2 a softmax fit with one column per class. This decides the width of the model's
  // block in the holdout matrix, such as 3 columns for three classes but 1 for two.
  std::shared_ptr<models::MainModel> xgb(std::int64_t classes, std::int64_t depth) {
    ValueMap p{{"booster", "gbtree"},
               {"n_estimators", 20},
               {"max_depth", depth},
               {"learning_rate", 0.3},
               {"n_gpus", 0}};
    p.set("objective", classes == 2  ? "binary:logistic"
                       : classes > 2 ? "multi:softprob"
                                     : "reg:squarederror");
    // XGBoost needs `num_class` for its multi-class objectives and has no use for it with the
    // other two, so it is set for more than two classes only.
    if (classes > 2) p.set("num_class", classes);
    auto m = models::make_model("XGBoostModel", context_, std::nullopt, std::nullopt, p);
    m->num_classes = classes;
    return m;
  }
  // Under the fixture the RuleFitModel name belongs to a simple family that predicts the mean of
  // its training rows, so its output can be worked out by hand. Keys such as `fake_fail` and
  // `fake_coef` in `p` make it fail or report coefficients. The map is taken by value, so the
  // defaults set here do not reach the caller's copy.
  std::shared_ptr<models::MainModel> mean(std::int64_t classes, ValueMap p = {}) {
    // A booster given by the caller is kept. The LightGBM retry test depends on this, since the
    // retry looks at the booster parameter.
    if (!p.contains(Value("booster"))) p.set("booster", "rulefit");
    p.set("n_gpus", 0);
    auto m = models::make_model("RuleFitModel", context_, std::nullopt, std::nullopt, p);
    m->num_classes = classes;
    return m;
  }
  // Searches both directories anew at each call. Tests stream leftovers().front() into the failure
  // message; googletest evaluates that part only when the check has failed, so front() is not
  // called on an empty list.
  std::vector<std::string> leftovers() const {
    auto a = testing::handoff_files(work_);
    const auto b = testing::handoff_files(tmp_);
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }

  fs::path work_, tmp_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
  std::shared_ptr<Lines> lines_;
  std::shared_ptr<logging::Logger> logger_;
};

// Reads `width` columns from column `from` on and returns the position within that block, so it
// can be compared with a class code directly. On a tie the lower class wins, because a later one
// must be strictly greater.
std::int64_t argmax_row(const fk::NdArray& p, std::size_t r, std::size_t from, std::size_t width) {
  std::size_t best = 0;
  for (std::size_t c = 1; c < width; ++c)
    if (p.get(r, from + c) > p.get(r, from + best)) best = c;
  return static_cast<std::int64_t>(best);
}

TEST_F(StackedFit, ThreeXgboostModelsOnThreeFoldsWithTheTargetsSortedClasses) {
  fk::Frame X = features(90);
  const fk::NdArray y = three_classes(X);
  // The depths differ so that the three models are not copies of one another, and a block of
  // columns stored under the wrong model can show in the comparison below.
  StackedBaseModels b({.models = std::vector{xgb(3, 2), xgb(3, 3), xgb(3, 4)},
                       .context = context_,
                       .num_folds = 3,
                       .seed = 11,
                       .num_classes = 3,
                       .target = "target"});
  // fit_transform gives an optional that is empty after an abort. No task handle is passed here,
  // so nothing can ask for one and the value is taken directly.
  const StackedFitResult r = *b.fit_transform(X, y, std::nullopt, logger_);
  // Three models with three class columns each make nine columns; model m owns columns 3m to 3m+2.
  ASSERT_EQ(r.pred.shape(), (fk::Shape{90, 9}));
  EXPECT_EQ(r.block, 3);
  // In one round of folds every row is held out exactly once.
  EXPECT_EQ(r.coverage, std::vector<std::int64_t>(90, 1));
  EXPECT_EQ(b.class_order.labels(), (std::vector<std::string>{"a1", "a10", "a2"}));
  // The codes and each model's probability columns follow one class order:
  // a swap of a2 and a10 would put most rows on the wrong class.
  const auto codes = r.y.values<std::int64_t>();
  // Each class has 30 rows, so a model with a2 and a10 swapped would still be right on about the
  // 30 rows of a1. The limit of 80 lies far above that and leaves room for a few misses near the
  // class borders.
  for (std::size_t m = 0; m < 3; ++m) {
    std::size_t right = 0;
    for (std::size_t i = 0; i < 90; ++i) right += argmax_row(r.pred, i, 3 * m, 3) == codes[i];
    EXPECT_GT(right, 80u) << "model " << m;
  }
  // The stored fold models predict their fold's held-out rows as the matrix holds them.
  EXPECT_EQ(b.fitted_cv_models_pickled_bytes.size(), 9u);
  EXPECT_EQ(b.model_info.size(), 9u);
  // Models without a pipeline have no target transform to name.
  for (const auto& [key, rec] : b.model_info) EXPECT_EQ(rec.target_transformer_class, "");
  const auto fold_models = utils::iid_fold_maker(3, 1, false, r.y, 11, 3);
  const auto& fold1 = fold_models[0][1];
  // The key takes the fold first and the model second: (1, 2) is fold 1 of the third model, whose
  // block starts at column 6. The folds above are made again with the fit's seed 11 and fold count
  // 3; with another seed the held-out rows would differ and the comparison would be meaningless.
  const auto m2 = b.fold_model(b.key(1, 2), context_);
  const fk::NdArray p = m2->predict_proba(X.rows(std::span<const std::int64_t>(fold1.test)));
  for (std::size_t i = 0; i < fold1.test.size(); ++i)
    for (std::size_t c = 0; c < 3; ++c)
      EXPECT_NEAR(p.get(i, c), r.pred.get(static_cast<std::size_t>(fold1.test[i]), 6 + c), 1e-6);
  EXPECT_TRUE(
      lines_->has("Training 9 base learners for stacked ensemble (0 on XGB-GPU, 0 on LGBM-GPU, 0 on TF-GPU, "
                  "0 on OTHER-GPU, 9 on XGB-CPU, 0 on TF-CPU, 0 on LGBM-CPU, 0 on OTHER-CPU)"));
  EXPECT_TRUE(lines_->has("Model performance:"));
  // One importance table per model and fold, so 3 x 3. Entry 1 being fold 0, model 1 fixes the
  // order: models change first, folds after them.
  EXPECT_EQ(b.ensemble_varimp.size(), 9u);
  EXPECT_EQ(b.ensemble_varimp[1].fold, 0);
  EXPECT_EQ(b.ensemble_varimp[1].model, 1);
  // The headings with a leading L belong to the long list, the plain ones to the short list; both
  // stand side by side in one table.
  EXPECT_EQ(b.ensemble_varimp[0].table.names(),
            (std::vector<std::string>{"Interaction", "Level", "Gain", "Unnormalized Gain", "LInteraction",
                                      "LLevel", "LGain", "LUnnormalized Gain"}));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  // The caller's frame holds the target as a column of its own now.
  EXPECT_EQ(X.names(), (std::vector<std::string>{"x1", "x2", "target"}));
}

TEST_F(StackedFit, BinaryFitInWorkerProcesses) {
  set("use_dummy_pool_final_training", Value(false));
  fk::Frame X = features(60);
  const fk::NdArray y = two_classes(X);
  // The handle keeps its records in this process's memory. Events from a worker can show up in it
  // only if they are brought back and passed on here.
  auto task = std::make_shared<RecordingTask>();
  StackedBaseModels b({.models = std::vector{xgb(2, 2), mean(2)},
                       .context = context_,
                       .num_folds = 3,
                       .seed = 5,
                       .num_classes = 2,
                       .target = "target",
                       .labels = std::vector<std::string>{"yes", "no"}});
  const StackedFitResult r =
      *b.fit_transform(X, y, fk::NdArray::from_vector(std::vector<double>(60, 1.0)), logger_,
                      {.task = task,
                       .total_num_models_trained = 10,
                       .total_num_models_to_train = 12,
                       .experiment_id = "exp"});
  // A two-class model contributes one column, so two models give two columns, not four.
  ASSERT_EQ(r.pred.shape(), (fk::Shape{60, 2}));
  // The caller's frame gains the target and the weights under a fresh name.
  ASSERT_TRUE(b.weight_column && b.weight_column->starts_with("__internal_weight_col_"));
  EXPECT_EQ(X.names(), (std::vector<std::string>{"x1", "x2", "target", *b.weight_column}));
  EXPECT_EQ(X.column(*b.weight_column).get(0).as_double(), 1.0);
  // The labels given as ("yes", "no") number the classes in sorted order:
  // code 1 is "yes", and the tree model's column is the probability of "yes".
  const auto codes = r.y.values<std::int64_t>();
  // The loop checks two links separately: that code 1 stands for "yes", and that column 0 is high
  // on code 1. If both were reversed together, the second check alone would still pass.
  std::size_t right = 0;
  for (std::size_t i = 0; i < 60; ++i) {
    EXPECT_EQ(codes[i] == 1, *y.str_at(i) == "yes");
    right += (r.pred.get(i, 0) > 0.5) == (codes[i] == 1);
  }
  EXPECT_GT(right, 54u);
  // The stand-in predicts its fold's share of "yes" for every held-out row.
  for (std::size_t i = 0; i < 60; ++i) EXPECT_GT(r.pred.get(i, 1), 0.3);
  EXPECT_TRUE(
      lines_->has("Training 6 base learners for stacked ensemble (0 on XGB-GPU, 0 on LGBM-GPU, 0 on TF-GPU, "
                  "0 on OTHER-GPU, 3 on XGB-CPU, 0 on TF-CPU, 3 on LGBM-CPU, 0 on OTHER-CPU)"));
  // The submissions' updates, and each base learner's begin and end trace
  // events, sent from its worker through the caller's handle (which lives
  // in this process only).
  std::vector<Value> updates;
  // A set, because workers finish in no fixed order and their trace events may mix. Two models on
  // three folds with a begin and an end give twelve different entries. The submission updates come
  // from the calling process in order, so they are kept in a vector.
  std::set<std::string> traced;
  for (std::size_t i = 0; i < task->progress_.size(); ++i) {
    const Value& p = task->progress_[i];
    EXPECT_EQ(task->keys[i], "exp");
    if (p.get(Value("type")) == Value("update")) {
      updates.push_back(p);
      continue;
    }
    ASSERT_EQ(p.get(Value("type")), Value("trace_events"));
    const Value e = p.get(Value("data")).get(Value("trace_events")).at(0);
    traced.insert(e.get(Value("ph")).as_string() + " " + e.get(Value("name")).as_string());
  }
  ASSERT_EQ(updates.size(), 6u);
  EXPECT_EQ(updates[0].get(Value("message")), Value("Submitted 1/6 ensemble base learners [XGBoost]"));
  EXPECT_EQ(updates[5].get(Value("message")), Value("Submitted 6/6 ensemble base learners [RuleFit]"));
  // Progress counts the models trained before this fit: after the first submission it is (10 + 1)
  // / 12. After the sixth it would be 16 / 12, above one, and is held at 0.99, so submitting work
  // does not report the experiment as finished.
  EXPECT_DOUBLE_EQ(updates[0].get(Value("progress")).as_double(), 11.0 / 12.0);
  EXPECT_DOUBLE_EQ(updates[5].get(Value("progress")).as_double(), 0.99);
  std::set<std::string> expected;
  for (const char* model : {"XGBoost model 1o2", "RuleFit model 2o2"})
    for (int fold = 1; fold <= 3; ++fold)
      for (const char* ph : {"B", "E"})
        expected.insert(std::string(ph) + " fit final " + model + " fold " + std::to_string(fold) + "o3");
  EXPECT_EQ(traced, expected);
  EXPECT_TRUE(b.weight_column && b.weight_column->rfind("__internal_weight_col_", 0) == 0);
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// In the calling process each base learner runs under the caller's own
// handle: its begin and end trace events go to it before the submission's
// progress update.
TEST_F(StackedFit, InProcessTasksTraceThroughTheCallersHandle) {
  fk::Frame X = features(60);
  auto task = std::make_shared<RecordingTask>();
  StackedBaseModels b({.models = std::vector{xgb(2, 2)},
                       .context = context_,
                       .num_folds = 2,
                       .seed = 5,
                       .num_classes = 2,
                       .target = "target",
                       .labels = std::vector<std::string>{"no", "yes"}});
  b.fit_transform(
      X, two_classes(X), std::nullopt, logger_,
      {.task = task, .total_num_models_trained = 0, .total_num_models_to_train = 4, .experiment_id = "exp"});
  // A vector this time, because the order is what is tested. The fixture's dummy pool runs a task
  // during its submission, so begin, end and the update follow one another for fold 1 before fold
  // 2 starts.
  std::vector<std::string> seen;
  for (const Value& p : task->progress_) {
    if (p.get(Value("type")) == Value("update")) {
      seen.push_back(p.get(Value("message")).as_string());
      continue;
    }
    ASSERT_EQ(p.get(Value("type")), Value("trace_events"));
    const Value e = p.get(Value("data")).get(Value("trace_events")).at(0);
    seen.push_back(e.get(Value("ph")).as_string() + " " + e.get(Value("name")).as_string());
  }
  EXPECT_EQ(seen,
            (std::vector<std::string>{
                "B fit final XGBoost model 1o1 fold 1o2", "E fit final XGBoost model 1o1 fold 1o2",
                "Submitted 1/2 ensemble base learners [XGBoost]", "B fit final XGBoost model 1o1 fold 2o2",
                "E fit final XGBoost model 1o1 fold 2o2", "Submitted 2/2 ensemble base learners [XGBoost]"}));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// Pools that run their base learners side by side share the thread budget:
// with two busy pools on four threads, each tree fit grows on two.
TEST_F(StackedFit, PoolsSideBySideShareTheThreads) {
  set("use_dummy_pool_final_training", Value(false));
  set("max_cores", Value(4));
  // The fits write their thread counts as records into this directory, which is how the test sees
  // a number chosen inside a worker process.
  const fs::path records = dir_ / "records";
  set("debug_model_fit_records_dir", Value(records.string()));
  set("debug_model_fit_records_matrices", Value(false));
  fk::Frame X = features(78000);  // fold fits of 104,000 cells: above the one-thread size
  const fk::NdArray y = two_classes(X);
  // The two models fall into different pools: the tree goes to the XGBoost one and the rulefit
  // booster is counted with LightGBM, as the submission message in the binary test shows. Without
  // the second model only one pool would be busy, and there would be nothing to share.
  StackedBaseModels b({.models = std::vector{xgb(2, 2), mean(2)},
                       .context = context_,
                       .num_folds = 3,
                       .seed = 5,
                       .num_classes = 2,
                       .target = "target"});
  b.fit_transform(X, y);
  std::vector<int> threads;
  for (const auto& e : fs::directory_iterator(records)) {
    if (e.path().extension() != ".json") continue;
    const nlohmann::json j = nlohmann::json::parse(std::ifstream(e.path()));
    // A fold fit trains on two thirds of 78,000 rows, which is 52,000. Choosing records by that
    // size keeps the three tree fits and passes over records of any other size.
    if (j["train"]["rows"].get<int>() == 52000) threads.push_back(j["nthread"].get<int>());
  }
  EXPECT_EQ(threads, (std::vector<int>{2, 2, 2}));
  EXPECT_TRUE(leftovers().empty());
}

// A row held out by several folds keeps the last of their values; the fold
// index files stay in the working directory, each with its pair.
TEST_F(StackedFit, CoverageMaskAndTheLastFoldOverRepeatedFolds) {
  // Rows 0-2 are held out twice, row 3 once, rows 4-5 never.
  fk::Frame X = features(6);
  const fk::NdArray y = fk::NdArray::from_vector(std::vector<double>{0, 6, 12, 18, 24, 30});
  // Two rounds: the first has two folds, the second a single one. They are given explicitly, so
  // num_folds and the seed are left out below.
  const FoldSets folds = {{utils::Fold{{2, 3, 4, 5}, {0, 1}}, utils::Fold{{0, 1, 4, 5}, {2, 3}}},
                          {utils::Fold{{3, 4, 5}, {0, 1, 2}}}};
  StackedBaseModels b({.models = std::vector{mean(1)},
                       .context = context_,
                       .folds = folds,
                       .num_classes = 1,
                       .target = "target"});
  const StackedFitResult r = *b.fit_transform(X, y);
  EXPECT_EQ(r.coverage, (std::vector<std::int64_t>{2, 2, 2, 1, 0, 0}));
  // Each fold predicts its training rows' mean.
  const double f1 = (0 + 6 + 24 + 30) / 4.0, f2 = (18 + 24 + 30) / 3.0;
  // Worked through: the first fold trains on 12, 18, 24, 30 and gives rows 0 and 1 the mean 21;
  // the second gives rows 2 and 3 the mean 15. The second round then writes 24 over rows 0 to 2,
  // so 21 is gone and 15 remains in row 3 only. Rows 4 and 5 keep the zero the matrix starts with,
  // which only the coverage of 0 tells apart from a real prediction.
  const double expected[] = {f2, f2, f2, f1, 0, 0};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_DOUBLE_EQ(r.pred.get(i, 0), expected[i]) << i;
  EXPECT_EQ(r.y.get(5), 30.0);
  EXPECT_TRUE(leftovers().empty());
  // The index files are not counted by leftovers(), which has just come back empty while they are
  // still there. They are compared as a set, so the order in which the directory lists them does
  // not matter.
  std::set<std::string> pairs;
  for (const auto& f : testing::fold_index_files(work_))
    pairs.insert(core::py_repr(storage::load_obj<Value>(f.string())));
  EXPECT_EQ(pairs, (std::set<std::string>{"([2, 3, 4, 5], [0, 1])", "([0, 1, 4, 5], [2, 3])",
                                          "([3, 4, 5], [0, 1, 2])"}));
}

TEST_F(StackedFit, BadInputIsRefusedNamingWhatIsWrongAndLeavesNoFile) {
  fk::Frame X = features(30);
  const fk::NdArray y = two_classes(X);
  fk::NdArray::StrVec holey(30, std::optional<std::string>("no"));
  // An empty optional is a missing value, which is different from an empty string.
  holey[4].reset();
  // Each case breaks one thing and keeps the others valid, so the expected text can come from one
  // check only. The exact text is compared because it must name what is wrong, such as the label
  // "yes" or the counts 2 and 3.
  const struct {
    const char* what;
    fk::NdArray y;
    std::optional<fk::NdArray> w;
    std::optional<std::vector<std::string>> labels;
    std::int64_t classes;
    std::string text;
  } cases[] = {
      {"missing response", fk::NdArray::from_strings(holey), std::nullopt, std::nullopt, 2,
       "Response cannot contain missing values"},
      {"class count", y, std::nullopt, std::nullopt, 3, "Wrong number of classes in y: 2 vs num_classes 3"},
      {"label outside labels", y, std::nullopt, std::vector<std::string>{"no", "maybe"}, 2,
       "y contains previously unseen labels: yes"},
      {"weights", y, fk::NdArray::from_vector(std::vector<double>(30, std::nan(""))), std::nullopt, 2,
       "invalid values in train w"},
  };
  for (const auto& c : cases) {
    StackedBaseModels b({.models = std::vector{mean(c.classes)},
                         .context = context_,
                         .num_folds = 3,
                         .num_classes = c.classes,
                         .target = "target",
                         .labels = c.labels});
    // Clears the messages of the case before, so that the announcement found below belongs to this
    // fit.
    lines_->messages.clear();
    try {
      b.fit_transform(X, c.y, c.w, logger_);
      // Reached only when the fit accepted the bad input without an exception.
      ADD_FAILURE() << c.what;
    } catch (const Error& e) {
      EXPECT_EQ(std::string(e.what()), c.text) << c.what;
    }
    // The fit announces itself before it refuses its input.
    EXPECT_TRUE(lines_->has("Performing Stacked Ensemble fit_transform for final ensemble.")) << c.what;
    EXPECT_TRUE(leftovers().empty()) << c.what;
  }
}

TEST_F(StackedFit, NoHandOffFileAfterAFailedTaskOrAnAbort) {
  fk::Frame X = features(30);
  const fk::NdArray y = two_classes(X);
  {
    // The first model is sound and the second fails, so the fit has good tasks beside the failing
    // ones, and their files must be removed as well.
    StackedBaseModels b({.models = std::vector{mean(2), mean(2, {{"fake_fail", "boom"}})},
                         .context = context_,
                         .num_folds = 3,
                         .num_classes = 2,
                         .target = "target"});
    try {
      b.fit_transform(X, y);
      ADD_FAILURE();
    } catch (const Exception& e) {
      // The base models fit traced: a plain error raised from theirs.
      EXPECT_TRUE(is_or_caused_by<ValueError>(e));
      EXPECT_EQ(std::string(e.what()), "boom");
    }
    EXPECT_TRUE(leftovers().empty()) << leftovers().front();
  }
  // One model on three folds makes three tasks, and the fit asks about an abort once per task in
  // each pass. Checks 1 to 3 belong to counting, 4 to 6 to submission, and the seventh follows
  // collection, so the values 0, 3 and 6 make the first check of each stage report the abort. A
  // change in how often the fit asks would move these points.
  for (const int after : {0, 3, 6}) {
    // An abort in the counting pass, the submission pass, and after
    // collection: the fit gives no value.
    StackedBaseModels b({.models = std::vector{mean(2)},
                         .context = context_,
                         .num_folds = 3,
                         .num_classes = 2,
                         .target = "target"});
    std::optional<StackedFitResult> r;
    // An abort is an ordinary outcome: it must come back as an empty optional and not as an
    // exception.
    EXPECT_NO_THROW(
        r = b.fit_transform(X, y, std::nullopt, logger_, {.task = std::make_shared<RecordingTask>(after)}));
    EXPECT_FALSE(r) << after;
    EXPECT_TRUE(leftovers().empty()) << after << ": " << leftovers().front();
  }
}

TEST_F(StackedFit, LightgbmFitFailingOnTextEncodingIsRetriedAsAnXgboostTree) {
  fk::Frame X = features(30);
  const fk::NdArray y = two_classes(X);
  const std::string utf8 = "'utf-8' codec can't decode byte 0xff";
  // A LightGBM parameter map carries the tree settings the replacement reads.
  const ValueMap lgbm{{"booster", "lightgbm"}, {"fake_fail", utf8}, {"n_estimators", 5}, {"max_depth", 2}};
  // The model's class is RuleFitModel, yet it is retried, because the decision rests on the
  // booster parameter and the error text and not on the class.
  StackedBaseModels b({.models = std::vector{mean(2, lgbm)},
                       .context = context_,
                       .num_folds = 2,
                       .num_classes = 2,
                       .target = "target"});
  const StackedFitResult r = *b.fit_transform(X, y);
  EXPECT_EQ(r.pred.shape(), (fk::Shape{30, 1}));
  // The replacement takes the model's place in `models` as well as in the stored fold models, so
  // later readers of either see the class that was really fitted.
  EXPECT_EQ(b.models[0]->class_name(), "XGBoostModel");
  const auto m = b.fold_model(b.key(0, 0), context_);
  EXPECT_EQ(m->class_name(), "XGBoostModel");
  EXPECT_EQ(m->params.get(Value("tree_method")), Value("hist"));
  EXPECT_EQ(m->params.get(Value("booster")), Value("gbtree"));
  // Without the "lightgbm" booster, or without "utf-8" in the text, the failure stands.
  for (const auto& p : {ValueMap{{"booster", "rulefit"}, {"fake_fail", utf8}},
                        ValueMap{{"booster", "lightgbm"}, {"fake_fail", "ascii"}}}) {
    // Each of the two maps meets one condition and misses the other, which shows that both are
    // needed for the retry.
    StackedBaseModels c({.models = std::vector{mean(2, p)},
                         .context = context_,
                         .num_folds = 2,
                         .num_classes = 2,
                         .target = "target"});
    VZ_EXPECT_RAISED_FROM(c.fit_transform(X, y), ValueError);
  }
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(StackedFit, PopulationModelsWithTheirPipelines) {
  set("enable_target_encoding", Value(false));
  // A run's context: the pipeline files go to the context's temporary-files
  // directory, not to the run's own directory.
  const fs::path run = dir_ / "vennel_experiment_exp";
  // The run directory differs from `tmp_`, so the check on the pipeline files' parent directory
  // can tell the two apart.
  fs::create_directories(run);
  context_ = system::RundriverRuntimeContext::make(work_.string(), "exp", tmp_.string(), run.string());
  // Early stopping on 20 of each fold's 30 held-out rows (3 columns in the
  // data file): the fit predicts all 30 through the pipeline.
  set("statistical_threshold_data_size_large", Value(60));
  const genes::ColumnMap columns{{"numeric", {"x1", "x2"}}};
  // Held outside the individuals and declared before them, because they were made with its
  // address.
  auto pool = std::make_unique<genes::GenePool>(genes::GenePool::make(
      {.nclasses = 2, .interpretability = 5, .col_dict = columns, .train_shape = genes::TrainShape{60, 2}}));
  auto individual = [&](const char* booster) { return filter_individual(*pool, columns, booster); };
  const Value param = two_class_param();
  fk::Frame X = features(60);
  const fk::NdArray y = two_classes(X);
  StackedBaseModels b({.population = std::vector{individual("gbtree"), individual("rulefit")},
                       .context = context_,
                       .num_folds = 2,
                       .seed = 3,
                       .num_classes = 2,
                       .target = "target",
                       .param = param,
                       .labels = std::vector<std::string>{"no", "yes"}});
  // One pipeline file per individual, in the context's `tmp_dir`; the base
  // parameters under each individual's own.
  ASSERT_EQ(b.unfitted_pipeline_paths.size(), 2u);
  // The files exist as soon as the constructor returns; fit_transform has not been called yet.
  for (const auto& p : b.unfitted_pipeline_paths) {
    ASSERT_TRUE(p && fs::exists(*p));
    EXPECT_EQ(fs::path(*p).parent_path(), tmp_);
    EXPECT_EQ(fs::path(*p).filename().string().rfind("unfitted_pipe_", 0), 0u);
  }
  EXPECT_EQ(b.model_names, (std::vector<std::string>{"XGBoostModel", "RuleFitModel"}));
  EXPECT_EQ(b.models[1]->params.get(Value("booster")), Value("rulefit"));
  EXPECT_EQ(b.models[1]->params.get(Value("n_estimators")), Value(10));
  // The class comes from the individual's own parameters: one without any
  // is of the fallback family, whatever booster the base parameters name.
  {
    // Works on a deep copy, so that changing the booster here leaves `param` as the first ensemble
    // received it.
    Value rulefit_base = param.deep_copy();
    rulefit_base.set("booster", "rulefit");
    auto bare = individual("rulefit");
    bare->special_parms() = Value();
    StackedBaseModels c({.population = std::vector{bare},
                         .context = context_,
                         .num_folds = 2,
                         .num_classes = 2,
                         .target = "target",
                         .param = rulefit_base});
    EXPECT_EQ(c.model_names, (std::vector<std::string>{"XGBoostModel"}));
  }
  const StackedFitResult r = *b.fit_transform(X, y, std::nullopt, logger_);
  ASSERT_EQ(r.pred.shape(), (fk::Shape{60, 2}));
  // The pipeline keeps x1 alone: the tree model separates the classes on it.
  const auto codes = r.y.values<std::int64_t>();
  // Column 0 is the tree model's. If its pipeline had kept x2 in place of x1, the column would say
  // nothing about the class and about half the rows would be right, far from 54.
  std::size_t right = 0;
  for (std::size_t i = 0; i < 60; ++i) right += (r.pred.get(i, 0) > 0.5) == (codes[i] == 1);
  EXPECT_GT(right, 54u);
  EXPECT_EQ(b.original_features, (std::vector<std::string>{"x1", "x2"}));
  EXPECT_FALSE(b.all_transformed_features.empty());
  EXPECT_TRUE(b.full_feature_desc.is_dict() && !b.full_feature_desc.as_dict().empty());
  // Each task's record names its fitted pipeline's target transform.
  ASSERT_EQ(b.model_info.size(), 4u);
  for (const auto& [key, rec] : b.model_info) EXPECT_EQ(rec.target_transformer_class, "LabelEncoder");
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// A pair's original features are every input column of its model, also
// those its pipeline never reads.
TEST_F(StackedFit, OriginalFeaturesAreEveryInputColumn) {
  set("enable_target_encoding", Value(false));
  // The column map knows x1 alone, while the frame also has x2. A list built from the map or from
  // the pipeline's inputs would miss x2; the target, which the fit adds to the frame, must not
  // appear either.
  const genes::ColumnMap columns{{"numeric", {"x1"}}};
  auto pool = std::make_unique<genes::GenePool>(genes::GenePool::make(
      {.nclasses = 2, .interpretability = 5, .col_dict = columns, .train_shape = genes::TrainShape{60, 2}}));
  fk::Frame X = features(60);
  StackedBaseModels b({.population = std::vector{filter_individual(*pool, columns, "gbtree")},
                       .context = context_,
                       .num_folds = 2,
                       .seed = 3,
                       .num_classes = 2,
                       .target = "target",
                       .param = two_class_param(),
                       .labels = std::vector<std::string>{"no", "yes"}});
  b.fit_transform(X, two_classes(X), std::nullopt, logger_);
  EXPECT_EQ(b.original_features, (std::vector<std::string>{"x1", "x2"}));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

TEST_F(StackedFit, TheFinalEnsembleKeepsTheExperimentsInputTypes) {
  set("enable_target_encoding", Value(false));
  set("use_dummy_pool_final_predict", Value(true));
  const genes::ColumnMap columns{{"numeric", {"x1", "x2"}}};
  auto pool = std::make_unique<genes::GenePool>(genes::GenePool::make(
      {.nclasses = 2, .interpretability = 5, .col_dict = columns, .train_shape = genes::TrainShape{60, 2}}));
  // The arguments are passed on by address, so `a`, `X` and `y` have to live until the call below
  // has returned.
  experiment::FinalPipelineArgs a;
  a.context = context_;
  a.param = two_class_param();
  a.population = {filter_individual(*pool, columns, "gbtree")};
  a.target = "target";
  a.num_classes = 2;
  a.classification = true;
  a.labels = std::vector<std::string>{"no", "yes"};
  a.score_f_name = "AUC";
  a.maximize = true;
  a.ensemble_level = 1;
  a.num_ensemble_folds = 2;
  a.fitted_model_path = (tmp_ / "fitted_model.pickle").string();
  // The schema's types, not the training frame's ("float64").
  a.input_dtypes = {{"x1", "real"}, {"x2", "real"}};
  fk::Frame X = features(60);
  const fk::NdArray y = two_classes(X);
  // Saved and then loaded again from the same path, so the types are checked as they stand in the
  // file and not just in memory.
  fit_final_ensemble({.args = &a, .X = &X, .y = &y, .holdout_preds_path = (work_ / "holdp").string()})
      ->save(a.fitted_model_path);
  const auto stored = experiment::load_final_model(a.fitted_model_path, context_);
  EXPECT_EQ(stored->dtypes(), (std::map<std::string, std::string>{{"x1", "real"}, {"x2", "real"}}));
}

// The stacked fit's share of the host is not cut to a whole number.
TEST(BaseLearner, StackingWorkersAreTheHostsThreadsPerCallerWorker) {
  // The share is threads over callers, held between 1 and 8: 16 / 3 stays 5.33, 2 / 4 = 0.5 is
  // raised to 1, 40 / 1 is cut to 8, and 7 / 2 stays 3.5. The twin limit is the share rounded up:
  // 6, 1, 8 and 4.
  const struct {
    std::int64_t parent;
    int max_threads;
    double expected;
    std::int64_t twins;
  } cases[] = {{3, 16, 16.0 / 3, 6}, {4, 2, 1.0, 1}, {1, 40, 8.0, 8}, {2, 7, 3.5, 4}};
  // A plain TEST has no fixture to load the settings, so this is done here before the helpers are
  // called.
  models::testing::load_settings();
  for (const auto& c : cases) {
    const StackingWorkers w = stacking_workers(c.parent, c.max_threads);
    EXPECT_DOUBLE_EQ(w.max_workers, c.expected) << c.parent << " " << c.max_threads;
    EXPECT_DOUBLE_EQ(w.max_workers_tf, c.expected) << c.parent << " " << c.max_threads;
    // A pool holding at least the share of twins finishes its oldest: for
    // whole counts of pools, at least the share rounded up.
    EXPECT_EQ(twin_pool_limit(w.max_workers_tf), c.twins) << c.parent << " " << c.max_threads;
  }
}

TEST(BaseLearner, ThreadShareValidationCapAndDataKey) {
  // A fractional caller count (a share of the host) divides exactly: 11
  // threads over 2.75 workers give 4.
  const struct {
    // The result is max_threads over workers, rounded down, then no more than `current` and at
    // last no less than `min_threads`. So 7 / 2 gives 3, 7 / 8 gives 0 and is raised to 1, and 16
    // / 2 = 8 is cut to the current 4. With a minimum of 6 the same division gives 6: the minimum
    // wins over the current count.
    int current, max_threads;
    double workers;
    int min_threads, expected;
  } shares[] = {{16, 7, 2, 1, 3}, {16, 7, 8, 1, 1},         {16, 7, 1, 1, 7},    {4, 16, 2, 2, 4},
                {4, 16, 2, 6, 6}, {16, 16, 16.0 / 3, 1, 3}, {16, 11, 2.75, 1, 4}};
  for (const auto& c : shares)
    EXPECT_EQ(base_learner_threads(c.current, c.max_threads, c.workers, c.min_threads), c.expected)
        << c.current << " " << c.max_threads << " " << c.workers << " " << c.min_threads;
  // The first number is a budget of cells and the second the columns, so the quotient is whole
  // rows, rounded down: 1,000,000 / 3 gives 333,333.
  EXPECT_EQ(max_valid_rows(1e6, 3), 333333);
  EXPECT_EQ(max_valid_rows(30, 3), 10);
  // One key per data and fold file pair (joined as they stand), a fresh one without the cache.
  const std::string k = stacking_data_uuid("/w/Xfit_a", "/w/f.tmp.pickle", true);
  EXPECT_EQ(k.size(), 20u);
  // The two paths are split at another place but read the same when joined, so the key is the
  // same. The key depends on the joined text only, not on where one path ends.
  EXPECT_EQ(k, stacking_data_uuid("/w/Xfit_a/w/f", ".tmp.pickle", true));
  EXPECT_NE(k, stacking_data_uuid("/w/Xfit_b", "/w/f.tmp.pickle", true));
  // Without the cache the key has the 36 characters of a UUID in text form, and two calls with
  // equal arguments give different keys, so nothing can be found again under it.
  EXPECT_EQ(stacking_data_uuid("a", "b", false).size(), 36u);
  EXPECT_NE(stacking_data_uuid("a", "b", false), stacking_data_uuid("a", "b", false));
}

TEST(BaseLearner, TargetRangeInTheColumnsOwnTextForm) {
  // The range runs from the smallest to the largest value, not from the first to the last: 2, 0, 1
  // gives "0...2". Whole numbers of a floating-point column keep their decimal, so 0 is written
  // "0.0" there, and strings are compared as text.
  const struct {
    fk::NdArray y;
    const char* expected;
  } cases[] = {
      {fk::NdArray::from_vector(std::vector<std::int64_t>{2, 0, 1}), "0...2"},
      {fk::NdArray::from_vector(std::vector<double>{2.5, 0, 1}), "0.0...2.5"},
      {fk::NdArray::from_strings({"b", "a", "c"}), "a...c"},
  };
  for (const auto& c : cases) EXPECT_EQ(target_range_text(c.y), c.expected);
}

TEST_F(StackedFit, TaskImportanceDebugTableShowsBothListsWithTheShorterOnePadded) {
  models::FullImportance imp;
  imp.short_list = {{.name = "x1", .depth = 0, .gain = 1.0, .unnormalized_gain = 4.5},
                    {.name = "x2", .depth = 1, .gain = 0.25, .unnormalized_gain = 1.0}};
  imp.long_list = {{.name = "x1", .depth = 0, .gain = 1.0, .unnormalized_gain = 4.5}};
  const std::string text = importance_debug_text(imp);
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0].front(), '+') << text;
  for (const char* heading : {"Interaction", "LDepth", "LUnnormalized Gain", "Level", "LLevel"})
    EXPECT_NE(lines[1].find(heading), std::string::npos) << heading << "\n" << text;
  // Row 2 has no long-list entry: its long cells are empty, its level is depth + 1.
  EXPECT_NE(lines[4].find("x2"), std::string::npos) << text;
  // 4.5 occurs only in the entries of x1. Finding it in the second row would mean that the long
  // list's single entry had been repeated there instead of leaving the cells empty.
  EXPECT_EQ(lines[4].find("4.5"), std::string::npos) << text;
  EXPECT_NE(lines[3].find("4.5"), std::string::npos) << text;
}

TEST_F(StackedFit, DownsampledEarlyStoppingStillPredictsEveryHeldOutRow) {
  // 4 columns in the data file (x1, x2, target, weight): at most 10 rows for early stopping.
  set("statistical_threshold_data_size_large", Value(40));
  fk::Frame X = features(60);
  const fk::NdArray y = two_classes(X);
  auto model = xgb(2, 2);
  // The xgb() helper sets no early stopping, so it is added to this model; without it the fit
  // would have no use for the reduced validation rows.
  model->params.as_dict().set("early_stopping_rounds", Value(3));
  StackedBaseModels b({.models = std::vector{model},
                       .context = context_,
                       .num_folds = 2,
                       .seed = 1,
                       .num_classes = 2,
                       .target = "target"});
  // Equal weights do not favour any row; they are passed because the weight column is the fourth
  // one in the data file, which brings the limit to 40 / 4 = 10 rows. Each fold holds out 30, so
  // 20 of them take no part in early stopping and must still be predicted.
  const StackedFitResult r = *b.fit_transform(X, y, fk::NdArray::from_vector(std::vector<double>(60, 2.0)));
  EXPECT_EQ(r.coverage, std::vector<std::int64_t>(60, 1));
  std::size_t right = 0;
  const auto codes = r.y.values<std::int64_t>();
  for (std::size_t i = 0; i < 60; ++i) right += (r.pred.get(i, 0) > 0.5) == (codes[i] == 1);
  EXPECT_GT(right, 50u);
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(StackedFit, InjectedWorkerCrashesFailTheFitAndLeaveNoFile) {
  set("use_dummy_pool_final_training", Value(false));
  set("prob_segfault_final_model", Value(1.0));
  // The worker processes switched on above are essential here: a task that ends its own process
  // would take the test program with it if it ran in the calling process.
  fk::Frame X = features(30);
  const fk::NdArray y = two_classes(X);
  StackedBaseModels b({.models = std::vector{mean(2)},
                       .context = context_,
                       .num_folds = 2,
                       .num_classes = 2,
                       .target = "target"});
  // Any exception will do, since the test is about the fit failing and cleaning up, not about the
  // form in which a lost worker is reported.
  EXPECT_ANY_THROW(b.fit_transform(X, y, std::nullopt, logger_));
  EXPECT_TRUE(
      lines_->has("prob_segfault_final_model is 1.0: base-learner workers end themselves at random (fault "
                  "injection)"));
  EXPECT_TRUE(leftovers().empty()) << leftovers().front();
}

// A file that cannot be opened gives an empty string and no exception, so a missing file shows up
// in the checks on its content.
std::string read_text(const fs::path& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST_F(StackedFit, LinearModelsCoefficientTables) {
  fk::Frame X = features(30);
  const fk::NdArray y = three_classes(X);
  // Only the first model reports coefficients. The second shows what becomes of a model without
  // any.
  StackedBaseModels b({.models = std::vector{mean(3, {{"fake_coef", true}}), mean(3)},
                       .context = context_,
                       .num_folds = 2,
                       .num_classes = 3,
                       .target = "target"});
  b.fit_transform(X, y, std::nullopt, logger_);
  // Two features, three classes: a block of two coefficients per class.
  const Value e = b.glm.get(Value(1)).get(Value(0));
  EXPECT_EQ(e.get(Value("Features")), Value::list({Value(1), Value(0), Value("x1"), Value("x2")}));
  // The coefficients come as one flat run of six, two per class, so the block of class 2 starts at
  // 2 x 2 = 4 and holds 4.5 and 5.5. A split by feature instead of by class would put other
  // numbers here.
  EXPECT_EQ(e.get(Value("Coefficients_Class_2")), Value::list({Value(1), Value(0), Value(4.5), Value(5.5)}));
  EXPECT_EQ(e.get(Value("Variances")), Value::list({Value(1), Value(0), Value(4.0), Value(4.0)}));
  // With several classes the columns named by class take the place of the single one.
  EXPECT_FALSE(e.as_dict().contains(Value("Coefficients")));
  EXPECT_TRUE(b.glm.get(Value(1)).get(Value(1)).as_dict().empty());
  EXPECT_TRUE(lines_->has("Writing ensemble GLM artifacts."));
  const std::string table = read_text(work_ / "ensemble_glm_coefs_scalers.tab.txt");
  // rfind with position 0 tests for a prefix: the title, the heading of fold 0 and the first
  // border must open the file with nothing before them.
  EXPECT_EQ(table.rfind(
                "GLM Coefficients and Scalers\nGLM Coefficients and Scalers for fold_id=0 model_id=0\n+", 0),
            0u);
  EXPECT_NE(table.find("GLM Coefficients and Scalers for fold_id=1 model_id=0"), std::string::npos);
  // A model without coefficients gets no table in the text file, while the JSON file keeps an
  // empty entry for it, as the check on "0" and "1" below shows.
  EXPECT_EQ(table.find("model_id=1"), std::string::npos);
  EXPECT_NE(table.find("| Coefficients_Class_1 |"), std::string::npos);
  // JSON keys are text, so the folds and models that were numbers in `glm` are looked up as "0"
  // and "1" here.
  const Value json = core::parse_py_json(read_text(work_ / "ensemble_glm_coefs_scalers.json"));
  EXPECT_TRUE(json.get(Value("0")).get(Value("1")).as_dict().empty());
  EXPECT_EQ(json.get(Value("0")).get(Value("0")).get(Value("Means")),
            Value::list({Value(0), Value(0), Value(1.0), Value(2.0)}));
  EXPECT_TRUE(leftovers().empty());
}

TEST_F(StackedFit, RuleFitBaseModelsWriteNumberedRuleFiles) {
  // The real family for this test (the stand-in holds its name otherwise).
  models::register_rulefit_model();
  // The registration is global and would carry over into later tests. A destructor puts the mean
  // family back even when an ASSERT leaves the test early.
  struct Restore {
    ~Restore() { testing::register_mean_model(); }
  } restore;
  fk::Frame X = features(120);
  const fk::NdArray x1 = fk::column_to_ndarray(X.column("x1"));
  std::vector<double> yv;
  // The target jumps by 2 where x1 passes 0.5: 0.5 stays 0.5, while 0.6 becomes 2.6. The step
  // gives the trees a clear place to split, and so the RuleFit models rules to write.
  for (std::size_t i = 0; i < x1.size(); ++i) yv.push_back(x1.get(i) > 0.5 ? 2.0 + x1.get(i) : x1.get(i));
  const fk::NdArray y = fk::NdArray::from_vector(yv);
  // Builds the class directly, without going through the model catalogue by name.
  const auto rulefit = [&](std::int64_t depth) {
    auto m = std::make_shared<models::RuleFitModel>(context_, std::nullopt, std::nullopt,
                                                    ValueMap{{"num_classes", 1},
                                                             {"n_estimators", 5},
                                                             {"max_depth", depth},
                                                             {"max_leaves", 0},
                                                             {"grow_policy", "lossguide"}});
    m->num_classes = 1;
    return std::shared_ptr<models::MainModel>(m);
  };
  const auto tree = [&] {
    return std::shared_ptr<models::MainModel>(models::make_model("XGBoostModel", context_, std::nullopt,
                                                                 std::nullopt,
                                                                 ValueMap{{"booster", "gbtree"},
                                                                          {"n_estimators", 5},
                                                                          {"max_depth", 3},
                                                                          {"num_classes", 1},
                                                                          {"n_gpus", 0}}));
  };
  // RuleFit models second and fourth: they are RuleFit models #1 and #2.
  StackedBaseModels b({.models = std::vector{tree(), rulefit(2), tree(), rulefit(3)},
                       .context = context_,
                       .num_folds = 2,
                       .num_classes = 1,
                       .target = "target"});
  b.fit_transform(X, y, std::nullopt, logger_);
  // Two RuleFit models on two folds are four fitted models, but the writer returns 2: it writes
  // one file per base model, not one per fold.
  EXPECT_EQ(write_base_rule_files(b, tmp_.string(), logger_, context_), 2);
  for (const char* n : {"1", "2"}) {
    SCOPED_TRACE(n);
    EXPECT_TRUE(lines_->has(std::string("Writing out rules from RuleFit model #") + n));
    const Value doc =
        core::parse_py_json(read_text(tmp_ / (std::string("ensemble_rulefit_model_") + n + ".json")));
    // The document is a table stored by column: rule, type and coefficient, each a map over the
    // same rows. Equal sizes show that no rule lacks its type or its coefficient.
    ASSERT_EQ(doc.as_dict().size(), 3u);
    const std::size_t k = doc.get(Value("rule")).as_dict().size();
    EXPECT_GT(k, 0u);
    EXPECT_EQ(doc.get(Value("type")).as_dict().size(), k);
    EXPECT_EQ(doc.get(Value("coef")).as_dict().size(), k);
  }
  // The numbers count RuleFit models and not places in the list, where they stand second and
  // fourth, so they end at 2.
  EXPECT_FALSE(fs::exists(tmp_ / "ensemble_rulefit_model_3.json"));
  // Rule files are all the writer leaves.
  EXPECT_TRUE(leftovers().empty());
  // A file that cannot be written ends the call with its error.
  EXPECT_THROW(write_base_rule_files(b, (tmp_ / "no_such_folder").string(), logger_, context_), OSError);
}

}  // namespace
}  // namespace vennelcore::ensemble
