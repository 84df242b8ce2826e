// The FTRL model family: construction and its forced settings, the
// consistency hook, the export refusal, training and prediction through the
// model base for the three kinds of problem, the importance table, the
// saved form, bad settings and targets, and the debug reproducers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>

#include "models_test_util.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/models/base/catalogue.h"
#include "vennelcore/models/ftrl/learner.h"
#include "vennelcore/models/ftrl/model.h"
#include "vennelcore/models/ftrl/reproducer.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::models {
namespace {

namespace fk = framekit;
namespace fs = std::filesystem;

// Shared ground for the model tests. Each test gets the settings, a registered FTRL factory and a
// directory and context of its own; models are built by name through the factory, as a caller
// would build them, and the debug records they leave are counted in that directory.
class FtrlModel : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::load_settings();
    register_ftrl_model();
    // The counter gives each test a fresh directory, which matters because the reproducer tests
    // count files and would also find those of an earlier test.
    work_ = testing::scratch_dir() / ("ftrl_" + std::to_string(counter_++));
    fs::create_directories(work_);
    context_ = system::RundriverRuntimeContext::make(work_.string(), "e", (work_ / "tmp").string());
  }
  // The factory table outlives the test, so the entry is cleared here.
  void TearDown() override { set_model_factory("FTRLModel", nullptr); }

  // Fills in zero GPUs unless the test names a number, which lets the construction test ask for
  // two and see them refused. The map is taken by value, so the caller's copy stays as it was.
  std::unique_ptr<MainModel> make(ValueMap kw) {
    kw.set("n_gpus", kw.contains("n_gpus") ? kw.at("n_gpus") : Value(0));
    return make_model("FTRLModel", context_, std::nullopt, std::nullopt, kw);
  }
  // Finds debug records by the ending of their file name. The scan does not descend, so files in
  // subdirectories of the work directory are not counted.
  std::vector<std::string> reproducers() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(work_))
      if (e.path().filename().string().ends_with("_ftrlobj.dat")) out.push_back(e.path().string());
    return out;
  }

  // 300 rows: a numeric signal, a noise column and a text column.
  static fk::Frame features() {
    std::vector<double> a, b;
    std::vector<std::string> c;
    for (int i = 0; i < 300; ++i) {
      a.push_back(std::sin(i * 0.37) * 2);
      b.push_back(std::cos(i * 1.3));
      c.push_back(i % 3 == 0 ? "x" : "y");
    }
    return fk::Frame({{"a", fk::Column::from_vector(a)},
                      {"b", fk::Column::from_vector(b)},
                      {"c", fk::Column::from_strings(c)}});
  }
  // The target depends on the sign of column a alone; b and c carry no part of its rule. A linear
  // learner can therefore get nearly every row right.
  static fk::NdArray binary_y(const fk::Frame& X) {
    std::vector<double> y;
    for (std::size_t i = 0; i < X.nrows(); ++i) y.push_back(X.column("a").get(i).as_double() > 0 ? 1 : 0);
    return fk::NdArray::from_vector(y);
  }

  static inline int counter_ = 0;
  fs::path work_;
  std::shared_ptr<system::RundriverRuntimeContext> context_;
};

// The settings ask for two GPUs and another booster on purpose: the constructor must overwrite
// both, in the map and in the n_gpus field.
TEST_F(FtrlModel, ConstructionForcesTheFamilyAndRefusesExport) {
  const auto m = make({{"n_gpus", 2}, {"booster", "gbtree"}, {"num_classes", 2}});
  EXPECT_EQ(m->class_name(), "FTRLModel");
  EXPECT_EQ(m->params.get("n_gpus"), Value(0));
  EXPECT_EQ(m->params.get("booster"), Value("ftrl"));
  EXPECT_EQ(m->n_gpus, 0);
  // The directory kept is the first one given to the context, not its tmp subdirectory.
  EXPECT_EQ(dynamic_cast<FTRLModel&>(*m).tmp_dir, std::optional<std::string>(work_.string()));
  EXPECT_FALSE(m->has_pred_contribs());
  EXPECT_FALSE(m->has_output_margin());
  try {
    vexo::VexoWriter w;
    m->write_to_vexo(w, vexo::VexoFrame{});
    ADD_FAILURE();
  } catch (const NotImplementedError& e) {
    EXPECT_STREQ(e.what(), "FTRL doesn't support VEXO for now.");
  }
}

TEST_F(FtrlModel, ConsistencyCleansTheMapForItsFamily) {
  const auto m = make({});
  auto& f = dynamic_cast<FTRLModel&>(*m);
  // Replacing the map wholesale bypasses the constructor, so the booster is missing and n_gpus is
  // 1 when the hook runs. It has to restore both, keep the settings FTRL knows and drop those of
  // other boosters.
  f.params = Value::dict({{"n_gpus", 1},
                          {"alpha", 0.1},
                          {"nepochs", 2},
                          {"coordinate_selection", "cyclic"},
                          {"tolerance", 0.1},
                          {"updater", "shotgun"},
                          {"tree_method", "hist"}});
  f.check_consistency();
  EXPECT_EQ(f.params.get("booster"), Value("ftrl"));
  EXPECT_EQ(f.params.get("n_gpus"), Value(0));
  EXPECT_EQ(f.params.get("alpha"), Value(0.1));
  EXPECT_EQ(f.params.get("nepochs"), Value(2));
  for (const char* k : {"coordinate_selection", "tolerance", "updater", "tree_method"})
    EXPECT_FALSE(f.params.contains(k)) << k;
  // Another family stays and is cleaned up as itself.
  f.params = Value::dict({{"booster", "gbtree"}, {"n_gpus", 0}, {"alpha", 0.1}, {"max_depth", 6}});
  f.check_consistency();
  EXPECT_EQ(f.params.get("booster"), Value("gbtree"));
  // alpha survived above under FTRL but is dropped here, so the cleaning follows the booster in
  // the map and not the class of the model.
  EXPECT_FALSE(f.params.contains("alpha"));
}

TEST_F(FtrlModel, BinaryTrainingAndPrediction) {
  const fk::Frame X = features();
  const fk::NdArray y = binary_y(X);
  const auto m = make({{"num_classes", 2}, {"labels", Value::list({"no", "yes"})}, {"alpha", 0.5}});
  FitArgs args;
  // A validation set and early stopping are passed although this family does not use them. The fit
  // must accept them, report the set as unused and still run its full count of epochs.
  args.eval_set = std::vector<EvalPair>{{X, y}};
  args.sample_weight = fk::NdArray::from_vector(std::vector<double>(X.nrows(), 2.0));
  args.early_stopping_rounds = 5;
  m->fit(X, y, args);
  EXPECT_FALSE(m->eval_set_used_during_fit);
  // After a fit only the serialised learner is held; the live one is rebuilt when a prediction
  // needs it.
  EXPECT_EQ(m->model, nullptr);
  ASSERT_TRUE(m->model_bytes.has_value());
  EXPECT_EQ(m->best_iterations, std::optional<std::int64_t>(1));
  EXPECT_EQ(m->feature_names_fitted, (Names{{"a", "b", "c"}}));
  EXPECT_EQ(m->transformed_features, m->feature_names_fitted);

  // Two classes give one value per row, the probability of the second label, instead of two
  // columns.
  const fk::NdArray p = m->predict_proba(X);
  ASSERT_EQ(p.ndim(), 1u);
  ASSERT_EQ(p.size(), X.nrows());
  std::size_t right = 0;
  for (std::size_t i = 0; i < p.size(); ++i) {
    EXPECT_TRUE(p.get(i) > 0 && p.get(i) < 1);
    right += (p.get(i) > 0.5) == (y.get(i) == 1);
  }
  // More than 270 of 300 rows, or 90 percent, must fall on the right side of 0.5.
  EXPECT_GT(right, 270u);
  // A class request gives the labels, in agreement with the probabilities.
  const fk::NdArray cls = m->predict(X);
  // Held after the first predictions have rebuilt the learner. The next call must leave the same
  // pointer in place, where a second rebuild would replace it.
  const auto lib = m->model;
  for (std::size_t i = 0; i < cls.size(); ++i) EXPECT_EQ(*cls.str_at(i), p.get(i) > 0.5 ? "yes" : "no");
  m->predict(X);
  EXPECT_EQ(m->model, lib) << "the learner is restored from its bytes once";
}

TEST_F(FtrlModel, MulticlassLabelsAndRegression) {
  const fk::Frame X = features();
  std::vector<double> codes;
  for (std::size_t i = 0; i < X.nrows(); ++i) {
    const double a = X.column("a").get(i).as_double();
    // Cuts the signal, which runs from -2 to 2, into three classes at -0.7 and 0.7.
    codes.push_back(a > 0.7 ? 2 : a < -0.7 ? 0 : 1);
  }
  const auto multi = make({{"num_classes", 3}, {"nepochs", 3}, {"alpha", 0.3}});
  multi->fit(X, fk::NdArray::from_vector(codes));
  // No labels were given, so the class codes turned into text serve as labels.
  EXPECT_EQ(multi->labels, Value::list({"0", "1", "2"}));
  EXPECT_EQ(multi->best_iterations, std::optional<std::int64_t>(3));
  const fk::NdArray p = multi->predict_proba(X);
  ASSERT_EQ(p.shape(), (fk::Shape{X.nrows(), 3}));
  // The matrix is read as a flat array row by row, so the three values of row r start at 3 * r.
  for (std::size_t r = 0; r < p.rows(); ++r)
    EXPECT_NEAR(p.get(3 * r) + p.get(3 * r + 1) + p.get(3 * r + 2), 1.0, 1e-6);
  const fk::NdArray cls = multi->predict(X);
  // Row 0 has a = 2 * sin(0) = 0, which lies in the middle class.
  EXPECT_EQ(*cls.str_at(0), "1");

  // A fold without class 2 still gives three columns for codes of three classes.
  std::vector<double> two(codes.size());
  // Folds class 2 into class 1, so the data holds two classes while the settings still say three.
  // The width of the prediction must come from the settings.
  for (std::size_t i = 0; i < codes.size(); ++i) two[i] = codes[i] == 2 ? 1 : codes[i];
  const auto lacking = make({{"num_classes", 3}});
  lacking->fit(X, fk::NdArray::from_vector(two));
  EXPECT_EQ(lacking->predict_proba(X).cols(), 3u);

  std::vector<double> target;
  for (std::size_t i = 0; i < X.nrows(); ++i) target.push_back(3 * X.column("a").get(i).as_double() + 1);
  // Interactions on (every pair of columns) change nothing of the shapes.
  const auto reg = make({{"num_classes", 1}, {"alpha", 0.5}, {"nepochs", 5}, {"interactions", true}});
  reg->fit(X, fk::NdArray::from_vector(target));
  const fk::NdArray pr = reg->predict(X.rows(fk::Slice{0, 5}));
  ASSERT_EQ(pr.ndim(), 1u);
  ASSERT_EQ(pr.size(), 5u);
  // Targets run from about -5 to 7, so an error of 0.5 is a loose bound: the fit has to find the
  // line, not match it exactly.
  for (std::size_t i = 0; i < 5; ++i) EXPECT_NEAR(pr.get(i), target[i], 0.5);
}

// Compares the model with a bare learner given the same settings and frame. Any scaling added
// around the learner would shift the predictions, since m runs from 500 to 2500 while n stays
// between 0 and 16.
TEST_F(FtrlModel, TheLearnerTrainsOnTheFeaturesAsTheyCome) {
  // Features at their own magnitudes (a count, a measurement in thousands):
  // the model's values are those of a learner made from the seven settings
  // alone and fitted on the same frames.
  std::vector<double> n, m, target;
  for (int i = 0; i < 200; ++i) {
    n.push_back(i % 17);
    m.push_back(1000.0 * (1.5 + std::sin(i * 0.37)));
    target.push_back(0.002 * m.back() + 0.1 * n.back());
  }
  const fk::Frame X({{"n", fk::Column::from_vector(n)}, {"m", fk::Column::from_vector(m)}});
  const auto model = make({{"num_classes", 1}, {"alpha", 0.25}, {"nepochs", 3}});
  model->fit(X, fk::NdArray::from_vector(target));
  // Built from the model's own parameters after construction, so both learners share whatever
  // defaults were filled in.
  fk::Ftrl plain = make_ftrl(ftrl_args_of(model->params), &X.names());
  plain.fit(X, fk::Frame({{"target", fk::Column::from_vector(target)}}));
  const fk::Frame want = plain.predict(X);
  const fk::NdArray got = model->predict(X);
  ASSERT_EQ(got.size(), X.nrows());
  for (std::size_t i = 0; i < got.size(); ++i)
    EXPECT_FLOAT_EQ(got.get(i), want.column(std::int64_t{0}).get(i).as_double()) << i;
}

TEST_F(FtrlModel, ImportanceAndSavedForm) {
  // Gains are divided by the largest one: 2/8, 4/8 and 8/8. The rows stay in the order of the
  // names and are not sorted by gain.
  const RawImportance t = ftrl_importance_table({"a", "b", "c"}, {2, 4, 8});
  ASSERT_EQ(t.rows.size(), 3u);
  const double want[] = {0.25, 0.5, 1.0};
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(t.rows[i].fi, std::string(1, static_cast<char>('a' + i)));
    EXPECT_EQ(t.rows[i].fi_depth, 0);
    EXPECT_DOUBLE_EQ(t.rows[i].gain, want[i]);
  }
  // No importance at all: 0/0, every gain missing, and no error.
  for (const auto& r : ftrl_importance_table({"a", "b"}, {0, 0}).rows) EXPECT_TRUE(std::isnan(r.gain));
  // One name with two values: the lists must be of equal length.
  EXPECT_THROW(ftrl_importance_table({"a"}, {1, 2}), ValueError);

  const fk::Frame X = features();
  std::shared_ptr<MainModel> m = make({{"num_classes", 2}, {"alpha", 0.5}});
  m->fit(X, binary_y(X));
  const auto stored = m->feature_importances.as_object<RawImportanceObject>();
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->table.rows.size(), 3u);
  // Column a decides the target, so it holds the maximum, and the maximum divided by itself is
  // exactly 1.
  EXPECT_EQ(stored->table.rows[0].gain, 1.0) << "the signal column leads";

  const std::string path = (work_ / "ftrl.pickle").string();
  storage::save_obj(m, path);
  const auto back = storage::load_obj<std::shared_ptr<MainModel>>(path);
  EXPECT_EQ(back->class_name(), "FTRLModel");
  const fk::NdArray a = m->predict_proba(X), b = back->predict_proba(X);
  // The comparison is exact, with no tolerance, because saving must carry the trained state over
  // without rounding.
  for (std::size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a.get(i), b.get(i));
}

TEST_F(FtrlModel, RefusesBadSettingsAndTargets) {
  const fk::Frame X = features();
  const fk::NdArray y = binary_y(X);
  // Each entry pairs one bad setting with a piece of the message it must raise. Only a part is
  // compared, so the rest of the wording may vary.
  const std::vector<std::pair<ValueMap, std::string>> bad = {
      {{{"nbins", 0}}, "`nbins` is 0"},
      {{{"nepochs", 0}}, "`nepochs` is 0"},
      {{{"lambda1", -1.0}}, "`lambda1` is -1.0"},
      {{{"alpha", "x"}}, "params_ftrl: alpha='x' is not accepted"},
      {{{"nepochs", 1.5}}, "params_ftrl: nepochs=1.5 is not accepted"},
      {{{"interactions", "a*b"}}, "params_ftrl: interactions='a*b' is not accepted"},
      {{{"nbins", 100000}}, "params_ftrl: nbins=100000 is not accepted: at most 29166 bins"},
  };
  // Must stay alive through the loop: the limit of 29166 bins in the last entry depends on the
  // memory set here.
  const testing::MemoryScope memory(1000000);
  for (const auto& [kw, text] : bad) {
    ValueMap all = kw;
    all.set("num_classes", 2);
    const auto m = make(all);
    try {
      m->fit(X, y);
      ADD_FAILURE() << text;
    } catch (const std::exception& e) {
      EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
    }
  }
  std::vector<double> na(X.nrows(), 1.0);
  na[7] = std::nan("");
  try {
    // The memory limit still applies, so nbins is kept small and the single missing target is left
    // as the cause of the failure.
    make({{"num_classes", 1}, {"nbins", 100}})->fit(X, fk::NdArray::from_vector(na));
    ADD_FAILURE();
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "y cannot contain missing values");
  }
  // Predicting before any fit is refused.
  EXPECT_THROW(make({{"num_classes", 2}})->predict(X), AssertionError);
}

// The debug level decides what remains on disk: nothing at level 1, a record only after a failed
// fit at level 2, and a record after a successful fit as well at level 3.
TEST_F(FtrlModel, DebugReproducersByLevel) {
  const fk::Frame X = features();
  const fk::NdArray y = binary_y(X);
  {
    const testing::Settings s{{"debug_tvnmodel_level", 1}};
    make({{"num_classes", 2}, {"nbins", 100}})->fit(X, y);
    EXPECT_TRUE(reproducers().empty());
  }
  {
    const testing::Settings s{{"debug_tvnmodel_level", 2}};
    make({{"num_classes", 2}, {"nbins", 100}})->fit(X, y);
    EXPECT_TRUE(reproducers().empty());
    // A failed fit leaves exactly its reproducer with the data.
    const Value bad_interaction = Value::list({Value::list({"nope"})});
    EXPECT_THROW(make({{"num_classes", 1}, {"nbins", 100}, {"interactions", bad_interaction}})
                     ->fit(X, fk::NdArray::from_vector(std::vector<double>(X.nrows(), 1.0))),
                 ValueError);
    const auto left = reproducers();
    ASSERT_EQ(left.size(), 1u);
    struct stat st {};
    ASSERT_EQ(::stat(left[0].c_str(), &st), 0);
    // The record holds training data, so only its owner may read or write it.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The record has four parts in a fixed order: the learner's bytes, the model's parameters, the
    // learner's settings and the data. Whoever reads one back relies on these positions.
    const Value rec = storage::load_obj<Value>(left[0]);
    ASSERT_EQ(rec.size(), 4u);
    EXPECT_TRUE(rec.at(0).is_bytes());
    EXPECT_EQ(rec.at(1).get("booster"), Value("ftrl"));
    EXPECT_EQ(rec.at(2).get("nbins"), Value(100));
    ASSERT_EQ(rec.at(3).size(), 3u);
    EXPECT_EQ(rec.at(3).at(0).get("c").size(), X.nrows());
    // The data part keeps three places even when just the features are stored; the other two are
    // null here.
    EXPECT_TRUE(rec.at(3).at(1).is_null() && rec.at(3).at(2).is_null());
    // Removed so that the next block starts from an empty directory and can expect exactly one
    // file.
    fs::remove(left[0]);
  }
  {
    const testing::Settings s{{"debug_tvnmodel_level", 3}};
    make({{"num_classes", 2}, {"nbins", 100}})->fit(X, y);
    const auto left = reproducers();
    ASSERT_EQ(left.size(), 1u);
    const Value rec = storage::load_obj<Value>(left[0]);
    // The record kept after a successful fit comes without the data.
    EXPECT_TRUE(rec.at(3).is_null());
    // Writing one never removes another.
    const fk::Ftrl learner;
    // Written in quick succession, the 25 records must all get different file names. With the one
    // from the fit that makes 26; a clash would overwrite one and lower the count.
    for (int i = 0; i < 25; ++i)
      pickle_ftrl_model(work_.string(), learner, Value::dict({{"booster", "ftrl"}}), Value());
    EXPECT_EQ(reproducers().size(), 26u);
  }
}

// Without a directory the record lands in the current one; a directory that
// does not exist fails the save and nothing is made.
TEST_F(FtrlModel, ReproducerDirectoryIsTheGivenOneOrTheCurrentOne) {
  const testing::Settings s{{"debug_tvnmodel_level", 2}};
  const fk::Ftrl learner;
  const Value params = Value::dict({{"booster", "ftrl"}});
  const fs::path here = work_ / "cwd";
  fs::create_directories(here);
  const fs::path before = fs::current_path();
  // The current directory belongs to the whole process. It is put back before the assertions,
  // since a failed ASSERT leaves the function at once and would strand the later tests here.
  fs::current_path(here);
  const std::optional<std::string> path = pickle_ftrl_model(std::nullopt, learner, params, Value());
  fs::current_path(before);
  ASSERT_TRUE(path);
  // The returned path is relative to the directory current at the time of the call, so the check
  // for the file joins its name to that directory.
  EXPECT_EQ(fs::path(*path).parent_path(), fs::path("."));
  EXPECT_TRUE(fs::exists(here / fs::path(*path).filename()));
  const fs::path missing = work_ / "no_such_dir";
  // Must throw without creating the directory, so a mistyped path is not quietly turned into a new
  // one.
  EXPECT_ANY_THROW(pickle_ftrl_model(missing.string(), learner, params, Value()));
  EXPECT_FALSE(fs::exists(missing));
}

}  // namespace
}  // namespace vennelcore::models
