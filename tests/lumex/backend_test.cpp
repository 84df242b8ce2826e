// The library against the stand-in backend on 127.0.0.1: data loading onto
// the backend, the bridge, K-LIME fitted, predicted, saved and loaded in
// another process, and LOCO of a linear model.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>

#include <gtest/gtest.h>

#include "framekit/csv/csv_reader.h"
#include "framekit/csv/csv_writer.h"
#include "lumex/backend_fixture.h"
#include "lumex/core/model.h"
#include "lumex/explanation/loco.h"
#include "lumex/lumex_test_util.h"
#include "lumex/surrogate/klime.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/error_message.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/command.h"

namespace lumex {
namespace {

namespace fs = std::filesystem;
using core::InterpretableModel;
using core::LumexDataBackend;
using core::ModelArgs;
using testing::numeric_frame;
using vennelcore::core::Value;

// x1, x2 and a prediction that is linear in them within each half of x1.
framekit::Frame linear_data(int rows, bool two_regimes) {
  std::mt19937 rng(11);
  std::uniform_real_distribution<double> u(0, 1);
  std::vector<double> x1, x2, pred, regime;
  for (int i = 0; i < rows; ++i) {
    x1.push_back(u(rng));
    x2.push_back(u(rng));
    const bool upper = two_regimes && x1.back() > 0.5;
    regime.push_back(upper ? 1 : 0);
    pred.push_back(upper ? 5 - 3 * x1.back() + x2.back() : 1 + 2 * x1.back() - 3 * x2.back());
  }
  return numeric_frame({{"x1", x1}, {"x2", x2}, {"regime", regime}, {"pred", pred}});
}

std::vector<double> column(const framekit::Frame& f, const std::string& name) {
  std::vector<double> out;
  for (std::size_t i = 0; i < f.nrows(); ++i) out.push_back(f.column(name).get(i).as_double());
  return out;
}

using LumexBackend = testing::BackendTest;

TEST_F(LumexBackend, LoadsDataOntoTheBackend) {
  // Tables are joined in memory and uploaded as one frame the model owns.
  const framekit::Frame data = numeric_frame({{"a", {1, 2, 3}}, {"b", {4, 5, 6}}});
  InterpretableModel m(lumex_, "m", ModelArgs{.data = data, .predictions = numeric_frame({{"p", {0.5, 0.6, 0.7}}})});
  const auto& frame = std::get<qiro::QiroFrame>(m.data_as_model);
  EXPECT_EQ(frame.columns(), (std::vector<std::string>{"a", "b", "p"}));
  EXPECT_EQ(frame.nrows(), 3u);
  EXPECT_TRUE(m.delete_data_as_model);
  EXPECT_EQ(m.col_type(Value("a")), "Numeric");
  EXPECT_DOUBLE_EQ(m.col_variance(Value(1)), 1.0);

  // Headerless predictions are labelled "p" + position on this path.
  InterpretableModel h(lumex_, "h",
                       ModelArgs{.data = framekit::NdArray::from_vector(std::vector<double>{1, 2, 3, 4}, 2, 2),
                                 .predictions = framekit::NdArray::from_vector(std::vector<double>{9, 8}, 2, 1)});
  const auto& hf = std::get<qiro::QiroFrame>(h.data_as_model);
  EXPECT_EQ(hf.columns(), (std::vector<std::string>{"c0", "c1", "p0"}));

  // A backend frame is kept as it is; two are bound into a new one.
  InterpretableModel same(lumex_, "s", ModelArgs{.data = frame});
  EXPECT_EQ(std::get<qiro::QiroFrame>(same.data_as_model), frame);
  EXPECT_FALSE(same.delete_data_as_model);
  qiro::QiroFrame preds(numeric_frame({{"q", {1, 1, 2}}}));
  InterpretableModel bound(lumex_, "b", ModelArgs{.data = frame, .predictions = preds});
  EXPECT_EQ(std::get<qiro::QiroFrame>(bound.data_as_model).columns(), (std::vector<std::string>{"a", "b", "p", "q"}));
  EXPECT_TRUE(bound.delete_data_as_model);

  for (const qiro::QiroFrame& f : {frame, hf, std::get<qiro::QiroFrame>(bound.data_as_model), preds}) qiro::remove(f);
}

TEST_F(LumexBackend, BridgeUploadsFilesAndLabels) {
  const std::string csv = root() + "/rows.csv";
  std::ofstream(csv) << "u,v\n1,2\n3,4\n5,6\n";
  core::PersistedData located{csv};
  const auto imported = utils::upload_data(located);
  EXPECT_EQ(located.upload_config.get(Value("header")), Value(1));
  EXPECT_EQ(imported.columns(), (std::vector<std::string>{"u", "v"}));
  EXPECT_EQ(imported.nrows(), 3u);
  qiro::remove(imported);

  const framekit::Frame three = numeric_frame({{"a", {1, 2, 3}}});
  EXPECT_THROW(utils::to_qiroframe(three, numeric_frame({{"l", {1, 2}}})), vennelcore::ValueError);
  EXPECT_THROW(utils::to_qiroframe(three, framekit::NdArray::from_vector(std::vector<double>{1, 2, 3}, 3, 1)), vennelcore::ValueError);
  EXPECT_EQ(frames_left(), std::vector<std::string>{});
  auto [bound, remove] = utils::to_qiroframe(three, numeric_frame({{"l", {7, 8, 9}}}));
  EXPECT_TRUE(remove);
  EXPECT_EQ(bound->columns(), (std::vector<std::string>{"a", "l"}));
  // Only the bound frame is the caller's: the data and label frames it was
  // built from stay on the backend.
  const std::vector<std::string> made = frames_left();
  EXPECT_EQ(made.size(), 3u);
  for (const std::string& key : made)
    if (key != bound->frame_id()) qiro::remove(qiro::QiroFrame::get(key));
  try {
    utils::to_qiroframe(*bound, numeric_frame({}));
    ADD_FAILURE() << "a backend frame with labels was accepted";
  } catch (const vennelcore::ValueError& e) {
    EXPECT_STREQ(e.what(), "Can't pass QiroFrame *and* labels at the same time.");
  }
  qiro::remove(*bound);
}

TEST_F(LumexBackend, UnansweringBackendNamesItsAddress) {
  const int port = port_;
  backend_->stop();
  try {
    utils::qiro_init(Value::dict({{Value("qiro_url"), Value("127.0.0.1")}, {Value("qiro_port"), Value(port)}}));
    ADD_FAILURE() << "a stopped backend answered";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("127.0.0.1:" + std::to_string(port)), std::string::npos) << e.what();
  }
  // The frame check at the end needs a backend.
  backend_ = std::make_unique<vennelcore::interpretation::LocalBackend>(root());
  const std::string& a = backend_->address();
  utils::qiro_init(Value::dict({{Value("qiro_url"), Value("127.0.0.1")},
                                {Value("qiro_port"), Value(std::stoi(a.substr(a.rfind(':') + 1)))}}));
}

// Fits K-LIME on a model whose data stays in memory; returns the surrogate.
std::shared_ptr<surrogate::KLimeQiro> fitted_klime(const std::shared_ptr<core::LUMEX>& lumex,
                                                   const framekit::Frame& data, const explanation::Kwargs& kwargs) {
  auto model = std::make_shared<InterpretableModel>(
      lumex, "klime_model", ModelArgs{.data = data, .data_backend = LumexDataBackend::PANDAS});
  auto k = surrogate::KLime::instantiate(surrogate::KLimeBackend::QIRO, kwargs);
  k->fit(model);
  return k;
}

TEST_F(LumexBackend, KlimePredictionsAreTheSumOfReasonCodes) {
  const framekit::Frame data = linear_data(400, true);
  // Clusters from a column: one linear model per regime.
  auto k = fitted_klime(lumex_, data, {{"response_column", Value("pred")}, {"cluster_column", Value("regime")}});
  EXPECT_EQ(k->name(), std::optional<std::string>("klime_model"));
  EXPECT_EQ(k->response_column(), Value("pred"));

  const std::vector<double> p = k->predict(data);
  ASSERT_EQ(p.size(), data.nrows());
  // The frame uploaded for the call went; the prediction frame and its one
  // column stay, for the caller to remove.
  const std::vector<std::string> kept = frames_left();
  EXPECT_EQ(kept.size(), 2u);
  for (const std::string& id : kept) qiro::remove(qiro::QiroFrame::get(id));
  qiro::QiroFrame uploaded(data);
  const qiro::QiroFrame full = k->estimator()->predict(uploaded);
  const framekit::Frame rc = full.as_data_frame();
  qiro::remove(full);
  qiro::remove(uploaded);
  double worst = 0, err = 0;
  const auto pk = column(rc, "predict_klime");
  for (std::size_t i = 0; i < rc.nrows(); ++i) {
    double sum = 0;
    for (const auto& n : rc.names()) {
      if (n.rfind("rc_", 0) == 0) sum += rc.column(n).get(i).as_double();
    }
    worst = std::max(worst, std::abs(sum - pk[i]));
    EXPECT_NEAR(p[i], pk[i], 1e-9);
    err += std::abs(pk[i] - column(data, "pred")[i]);
  }
  EXPECT_LT(worst, 1e-9);
  // Each regime is linear: its cluster's model follows it.
  EXPECT_LT(err / static_cast<double>(data.nrows()), 1e-3);
}

TEST_F(LumexBackend, KlimeFitRefusalsLeaveTheSurrogateUnfitted) {
  auto model = std::make_shared<InterpretableModel>(
      lumex_, "m", ModelArgs{.data = linear_data(50, false), .data_backend = LumexDataBackend::PANDAS});
  auto k = surrogate::KLime::instantiate(surrogate::KLimeBackend::QIRO, {{"response_column", Value("pred")}});
  // The backend refuses the response; the frame uploaded for the fit stays.
  EXPECT_THROW(k->fit(model, {{"ignored_columns", Value::list({Value("x1"), Value("x2"), Value("regime")})}}), std::exception);
  const std::vector<std::string> kept = frames_left();
  ASSERT_EQ(kept.size(), 1u);
  qiro::remove(qiro::QiroFrame::get(kept[0]));
  EXPECT_FALSE(k->lumex());
  EXPECT_EQ(k->parms().size(), 1u);
  // A parameter the training takes itself fails after the upload too.
  EXPECT_THROW(k->fit(model, {{"y", Value("pred")}}), vennelcore::TypeError);
  EXPECT_FALSE(k->lumex());
  EXPECT_EQ(frames_left().size(), 1u);
  for (const std::string& id : frames_left()) qiro::remove(qiro::QiroFrame::get(id));
}

TEST_F(LumexBackend, BackendTypeWordsAreNeitherTextNorObjectTypes) {
  // Numbers parsed as categorical levels: an "Enum" column whose values are numbers.
  const std::string csv = root() + "/levels.csv";
  std::ofstream(csv) << "x,y,w,z\n1,1,1,5\n2,1,0,6\n3,1,2,5\n4,1,1,5\n";
  const qiro::QiroFrame f = qiro::import_file(
      csv, true, {{"column_types", Value::list({Value("Numeric"), Value("Enum"), Value("Numeric"), Value("Numeric")})}});
  ASSERT_EQ(f.type(1), "Enum");
  auto model = std::make_shared<InterpretableModel>(lumex_, "m", ModelArgs{.data = f});
  auto k = surrogate::KLime::instantiate(surrogate::KLimeBackend::QIRO, {{"response_column", Value("y")}});
  EXPECT_EQ(vennelcore::test_support::message_of<vennelcore::ValueError>([&] { k->fit(model); }),
            "Cannot run LUMEX on constant prediction column.Prediction column variance is: 0.0");
  // An integer weight column is a position in a backend frame: "w", where z is
  // 5 on every row of positive weight.
  EXPECT_EQ(vennelcore::test_support::message_of<vennelcore::ValueError>(
                [&] { k->fit(model, {{"response_column", Value("z")}, {"weight_column", Value(2)}}); }),
            "Weight column and response column creates constant target.Cannot proceed with surrogate DRF model.");
  EXPECT_FALSE(k->lumex());
  qiro::remove(f);
}

// The child half of the next test: loads the surrogate saved by its parent
// and writes its predictions.
TEST(LumexChild, LoadsAndPredicts) {
  const char* dir = std::getenv("LUMEX_CHILD_DIR");
  if (!dir) GTEST_SKIP() << "run by LumexBackend.SavedKlimeLoadsInAnotherProcess";
  vennelcore::InitOptions o;
  o.use_redis = false;
  o.working_dir = dir;
  vennelcore::init(o);
  const std::string d(dir);
  // Loading relies on an open connection, as every call after a connect does.
  utils::qiro_init(Value::dict({{Value("qiro_url"), Value("127.0.0.1")},
                                {Value("qiro_port"), Value(std::stoi(std::getenv("LUMEX_CHILD_PORT")))}}));
  auto k = surrogate::SurrogateModel::load<surrogate::KLimeQiro>(d + "/work", "klime_model");
  utils::qiro_init(k->lumex()->config);
  const auto p = k->predict(framekit::read_csv(d + "/rows.csv"));
  std::ofstream out(d + "/child_predictions.txt");
  out.precision(17);
  for (const double v : p) out << v << "\n";
}

TEST_F(LumexBackend, SavedKlimeLoadsInAnotherProcess) {
  const framekit::Frame data = linear_data(200, true);
  auto k = fitted_klime(lumex_, data, {{"response_column", Value("pred")}, {"max_k", Value(3)}});
  const std::string dir = k->save();
  EXPECT_EQ(dir, lumex_->work_dir + "/klime_model/klime");
  EXPECT_TRUE(fs::is_regular_file(dir + "/klime.pickle"));
  EXPECT_TRUE(fs::is_regular_file(lumex_->work_dir + "/klime_model/qiro-model/" + qiro::kSavedModelFile));
  EXPECT_EQ(k->save(), dir);  // a second save replaces both halves

  framekit::write_csv(data, root() + "/rows.csv");
  const auto expected = k->predict(data);
  ::setenv("LUMEX_CHILD_DIR", root().c_str(), 1);
  ::setenv("LUMEX_CHILD_PORT", std::to_string(port_).c_str(), 1);
  // The backend is this process's: the child gives its token.
  ::setenv("VENNEL_QIRO_TOKEN", vennelcore::interpretation::local_backend_token(backend_->address()).c_str(), 1);
  const auto r = vennelcore::system::run_command(
      {fs::read_symlink("/proc/self/exe").string(), "--gtest_filter=LumexChild.LoadsAndPredicts"}, {.timeout = 120});
  ::unsetenv("LUMEX_CHILD_DIR");
  ::unsetenv("LUMEX_CHILD_PORT");
  ::unsetenv("VENNEL_QIRO_TOKEN");
  ASSERT_TRUE(r.ok()) << r.out << r.err;
  std::ifstream in(root() + "/child_predictions.txt");
  std::vector<double> got;
  for (double v; in >> v;) got.push_back(v);
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) EXPECT_DOUBLE_EQ(got[i], expected[i]);
  // Each prediction left its prediction frame and column.
  const std::vector<std::string> kept = frames_left();
  EXPECT_EQ(kept.size(), 4u);
  for (const std::string& id : kept) qiro::remove(qiro::QiroFrame::get(id));

  // Moved elsewhere, the saved state still names the old work directory:
  // the backend model is not looked for outside the directory loaded from.
  const std::string moved = root() + "/moved";
  fs::create_directories(moved);
  fs::rename(lumex_->work_dir + "/klime_model", moved + "/klime_model");
  try {
    surrogate::SurrogateModel::load<surrogate::KLimeQiro>(moved, "klime_model");
    ADD_FAILURE() << "loaded a backend model from outside the work directory";
  } catch (const vennelcore::ValueError& e) {
    EXPECT_NE(std::string(e.what()).find("lies outside the work directory"), std::string::npos) << e.what();
  }
}

TEST_F(LumexBackend, LoadRefusesMissingAndForeignFiles) {
  const std::string w = root() + "/w";
  EXPECT_THROW(surrogate::SurrogateModel::load<surrogate::KLimeQiro>(w, "nothing"), vennelcore::FileNotFoundError);
  fs::create_directories(w + "/n/klime");
  vennelcore::storage::save_obj(Value::list({Value(1)}), w + "/n/klime/klime.pickle");
  try {
    surrogate::SurrogateModel::load<surrogate::KLimeQiro>(w, "n");
    ADD_FAILURE() << "a foreign object was loaded";
  } catch (const vennelcore::TypeError& e) {
    const std::string m = e.what();
    EXPECT_NE(m.find("KLimeQiro"), std::string::npos) << m;
    EXPECT_NE(m.find("Value"), std::string::npos) << m;
  }
}

TEST_F(LumexBackend, LocoOfALinearModel) {
  // One cluster: K-LIME is one linear model of x1 and x2.
  const framekit::Frame data = linear_data(120, false);
  qiro::QiroFrame train(data);
  auto estimator = std::make_shared<qiro::QiroKlimeEstimator>(qiro::Options{{"max_k", Value(1)}});
  estimator->train(Value("pred"), train);
  const qiro::QiroFrame codes_frame = estimator->predict(train);
  const framekit::Frame codes = codes_frame.as_data_frame();
  qiro::remove(codes_frame);
  qiro::remove(train);

  auto model = std::make_shared<InterpretableModel>(
      lumex_, "lin", ModelArgs{.data = data, .model = estimator, .data_backend = LumexDataBackend::PANDAS});
  explanation::LocoQiro loco(explanation::LocoBackend::QIRO, {{"replace_val", Value("median")}});
  const qiro::QiroFrame result = loco.explain(model, {{"replace_val", Value("mean")}});
  EXPECT_EQ(result.frame_id().rfind("loco_lin_", 0), 0u);
  const framekit::Frame out = result.as_data_frame();
  qiro::remove(result);
  EXPECT_EQ(loco.replace_val(), Value("median"));
  EXPECT_TRUE(loco.loco_frame_id().is_null());
  EXPECT_EQ(loco.name(), std::optional<std::string>("lin"));

  for (const char* x : {"x1", "x2"}) {
    const auto values = column(data, x);
    double mean = 0;
    for (const double v : values) mean += v;
    mean /= static_cast<double>(values.size());
    const auto rc = column(codes, std::string("rc_") + x);
    const auto loco_x = column(out, x);
    // The coefficient from one row's reason code: coef * x.
    const double coef = rc[0] / values[0];
    for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(loco_x[i], -coef * (values[i] - mean), 1e-9) << x;
  }
  EXPECT_NEAR(column(out, "predict")[0], column(codes, "predict_klime")[0], 1e-12);

  // A result frame named by the call; the explainer's own setting stays unset.
  const qiro::QiroFrame named = loco.explain(model, {{"loco_frame_id", Value("mine")}});
  EXPECT_EQ(named.frame_id(), "mine");
  EXPECT_TRUE(loco.loco_frame_id().is_null());
  qiro::remove(named);
}

TEST_F(LumexBackend, FailedCallsLeaveTheFrameTheyUploaded) {
  // An estimator never trained: LOCO fails after its data went up, and the
  // uploaded frame stays on the backend.
  auto untrained = std::make_shared<qiro::QiroKlimeEstimator>();
  auto model = std::make_shared<InterpretableModel>(
      lumex_, "u", ModelArgs{.data = linear_data(30, false), .model = untrained,
                             .data_backend = LumexDataBackend::PANDAS});
  explanation::LocoQiro loco;
  EXPECT_THROW(loco.explain(model), vennelcore::TypeError);
  EXPECT_FALSE(loco.name().has_value());
  std::vector<std::string> kept = frames_left();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(qiro::QiroFrame::get(kept[0]).nrows(), 30u);
  qiro::remove(qiro::QiroFrame::get(kept[0]));
  // A fitted K-LIME asked to predict nothing connects and stops there.
  auto k = fitted_klime(lumex_, linear_data(60, false), {{"response_column", Value("pred")}});
  EXPECT_THROW(k->predict(core::Data()), vennelcore::TypeError);
  // A prediction the backend refuses (no column x2) leaves the frame
  // uploaded for it.
  EXPECT_THROW(k->predict(numeric_frame({{"x1", {0.5}}})), std::exception);
  kept = frames_left();
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(qiro::QiroFrame::get(kept[0]).nrows(), 1u);
  qiro::remove(qiro::QiroFrame::get(kept[0]));
}

// A small forest trained on the backend on "pred" of `data`, as a model to interpret.
std::shared_ptr<InterpretableModel> forest_model(const std::shared_ptr<core::LUMEX>& lumex, const framekit::Frame& data) {
  qiro::QiroFrame train(data);
  auto forest = std::make_shared<qiro::QiroRandomForestEstimator>(
      qiro::Options{{"ntrees", Value(5)}, {"max_depth", Value(4)}, {"seed", Value(3)}});
  forest->train(Value("pred"), train);
  qiro::remove(train);
  return std::make_shared<InterpretableModel>(
      lumex, "rf", ModelArgs{.data = data, .model = forest, .data_backend = LumexDataBackend::PANDAS});
}

TEST_F(LumexBackend, LocoLeafRemovalOfAForest) {
  const framekit::Frame data = linear_data(150, true);
  const auto model = forest_model(lumex_, data);
  explanation::LocoQiro loco(explanation::LocoBackend::QIRO, {{"leaf_removal_method", Value(true)}});
  const qiro::QiroFrame result = loco.explain(model, {{"row_offset", Value(100)}});
  EXPECT_EQ(result.nrows(), 50u);
  EXPECT_EQ(result.columns(), (std::vector<std::string>{"predict", "x1", "x2", "regime"}));
  qiro::remove(result);
}

TEST_F(LumexBackend, LocoOfAForestReplacesOneFeatureAtATime) {
  // x2 is 1 in two rows of three, so its median is 1: a row where it is 1
  // already scores as it did, unless x1's replacement were still in place.
  std::vector<double> x1, x2, pred;
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> u(0, 1);
  for (int i = 0; i < 150; ++i) {
    x1.push_back(u(rng));
    x2.push_back(i % 3 == 0 ? 0.0 : 1.0);
    pred.push_back(2 * x1.back() + 3 * x2.back());
  }
  const framekit::Frame data = numeric_frame({{"x1", x1}, {"x2", x2}, {"pred", pred}});
  const auto model = forest_model(lumex_, data);
  explanation::LocoQiro loco(explanation::LocoBackend::QIRO, {{"replace_val", Value("median")}});
  const qiro::QiroFrame result = loco.explain(model);
  const framekit::Frame out = result.as_data_frame();
  qiro::remove(result);
  const auto loco_x1 = column(out, "x1"), loco_x2 = column(out, "x2");
  std::size_t moved = 0;
  for (std::size_t i = 0; i < x2.size(); ++i) {
    if (x2[i] == 1.0) {
      EXPECT_EQ(loco_x2[i], 0.0) << "row " << i;
    } else if (loco_x2[i] != 0.0) {
      ++moved;
    }
  }
  EXPECT_GT(moved, 40u);
  EXPECT_TRUE(std::any_of(loco_x1.begin(), loco_x1.end(), [](double v) { return v != 0.0; }));
}

// A text column of the uploaded table stays text on the backend, however its
// values look: zip codes are no numbers, and "007" and "7" are two levels.
TEST_F(LumexBackend, UploadedTextColumnsStayText) {
  using Texts = std::vector<std::optional<std::string>>;
  const framekit::Frame table({{"level", framekit::Column::from_strings(Texts{"007", "7", "007", "7"})},
                               {"zip", framekit::Column::from_strings(Texts{"01010", "02134", "10001", "94105"})},
                               {"x", framekit::Column::from_vector(std::vector<double>{1, 2, 3, 4})}});
  const qiro::QiroFrame f(table);
  const std::vector<std::string> types{f.type(0), f.type(1), f.type(2)};
  qiro::remove(f);
  EXPECT_EQ(types, (std::vector<std::string>{"Enum", "String", "Numeric"}));
}

// A column parsed as "Enum" keeps the texts of the file: "007" and "7" are two
// levels, and "1.50" is not written "1.5".
TEST_F(LumexBackend, ParsedLevelsAreTheFilesTexts) {
  const std::string csv = root() + "/codes.csv";
  std::ofstream(csv) << "code,x\n007,1\n7,2\n007,3\n1.50,4\n";
  const qiro::QiroFrame f =
      qiro::import_file(csv, true, {{"column_types", Value::list({Value("Enum"), Value("Numeric")})}});
  const Value reply = qiro::connection().get("3/DownloadDataset", {{"frame_id", Value(f.frame_id())}});
  qiro::remove(f);
  EXPECT_EQ(reply.get(Value("csv")).as_string(), "code,x\n007,1.0\n7,2.0\n007,3.0\n1.50,4.0\n");
}

}  // namespace
}  // namespace lumex
