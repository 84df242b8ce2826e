// Model diagnostics of predictions files made by tests/tools/
// make_diagnostic_fixtures.py: ROC areas as scikit-learn's, the residual
// histogram as NumPy's, the rows of unseen classes dropped, the progress
// reports, the loess request against a scripted data server on 127.0.0.1,
// and the errors that name bad input.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/diagnostics/diagnostic.h"
#include "vennelcore/experiment/diagnostics/histogram.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/records/diagnostic_records.h"
#include "vennelcore/visual/vis_client.h"

namespace vennelcore::experiment {
namespace {

namespace fs = std::filesystem;
using records::RecordPtr;

// Collects progress reports as pairs of message and fraction, in the order they arrive, so a test
// can index them by position. The value handed to sync must hold both a "message" and a "progress"
// entry.
struct DiagnosticTask : logging::TaskHandle {
  std::vector<std::pair<std::string, double>> reports;
  void sync(const std::string& key, const Value& progress) override {
    // The key is the one given to empty_model_diagnostic in run(), so a diagnostic created under
    // another key cannot be used with this task without failing here.
    EXPECT_EQ(key, "d1");
    reports.emplace_back(progress.get("message").as_string(), progress.get("progress").as_double());
  }
  void flush() override {}
};

// Keeps the bare message of each log record and ignores the second argument, so that logged() can
// compare a whole message text with no prefix to allow for.
struct CapturedLines : logging::Handler {
  std::vector<std::string> messages;
  void emit(const logging::LogRecord& r, const std::string&) override { messages.push_back(r.message); }
};

// Fixture that gives each test its own copy of the predictions files, an experiment directory for
// model "m1", a logger whose messages are captured and a task that records progress. A test
// normally writes or picks a file, calls run(), and then reads the returned record together with
// task->reports and logged().
class Diagnostic : public test_support::EngineTest {
 protected:
  Diagnostic() : EngineTest("vz_diag_") {}
  void SetUp() override {
    // The base class is set up first, because the copies and the experiment directory below go
    // into dir_.
    EngineTest::SetUp();
    for (const char* f : {"binary.csv", "multiclass.csv", "regression.csv"})
      fs::copy_file(fs::path(VENNEL_TEST_DATA_DIR) / "diagnostics" / f, dir_ / f);
    // The directory carries the model key of run(). The loess tests look here for the exemplar
    // file, and the regression test expects it to be empty once the run is over.
    fs::create_directories(dir_ / "vennel_experiment_m1");
    std::ifstream in(VENNEL_TEST_DATA_DIR "/diagnostics/diagnostic_expected.json");
    expected = nlohmann::json::parse(in);
    logger = logging::get_logger("diagnostic_test");
    logger->set_level(9);
    logger->propagate = false;
    logger->add_handler(lines);
  }
  void TearDown() override {
    // The logger is fetched by name and can outlive the test, so the handler added in SetUp is
    // taken off again before the base class cleans up.
    logger->remove_handler(lines);
    EngineTest::TearDown();
  }
  // Runs the diagnostic on a file named relative to the data directory, starting from an empty
  // record for diagnostic "d1" and model "m1". Without a vis argument the function object is
  // empty, which means no loess request is made. Errors pass through to the caller, which the test
  // of unknown labels relies on.
  RecordPtr run(const std::string& file, Value labels, bool classification,
                const LoessRegressionFn& vis = {}) {
    return diagnostic_api(task, empty_model_diagnostic("d1", "m1"), file, labels, classification, vis,
                          logger);
  }
  static Value texts(std::initializer_list<const char*> v) {
    Value::List l;
    for (const char* s : v) l.emplace_back(s);
    return Value::list(std::move(l));
  }
  // Returns the first score with this scorer name, or nullptr if there is none. The tests
  // dereference the result at once, so they ask for scorers that the run is expected to produce.
  static const RecordPtr score_of(const RecordPtr& d, const std::string& name) {
    for (const Value& s : d->get("scores").as_sequence())
      if (records::as_record(s)->get("scorer").as_string() == name) return records::as_record(s);
    return nullptr;
  }
  // Keeps the order of the record, so that tests can check the sequence of scorers as well as
  // which ones ran.
  static std::vector<std::string> scorer_names(const RecordPtr& d) {
    std::vector<std::string> out;
    for (const Value& s : d->get("scores").as_sequence())
      out.push_back(records::as_record(s)->get("scorer").as_string());
    return out;
  }
  // The match is on the whole message, punctuation and counts included, not on a part of it.
  bool logged(const std::string& m) const {
    return std::find(lines->messages.begin(), lines->messages.end(), m) != lines->messages.end();
  }

  nlohmann::json expected;
  // GoogleTest builds a new fixture object for each test, so the reports and the captured lines
  // start out empty every time.
  std::shared_ptr<DiagnosticTask> task = std::make_shared<DiagnosticTask>();
  std::shared_ptr<CapturedLines> lines = std::make_shared<CapturedLines>();
  std::shared_ptr<logging::Logger> logger;
};

TEST_F(Diagnostic, BinaryScoresTheHigherLabelsColumnAndReportsInOrder) {
  const RecordPtr d = run("binary.csv", texts({"no", "yes"}), true);
  EXPECT_EQ(d->get("preds_csv_path").as_string(), path("binary.csv"));
  // The reference value was computed elsewhere from the same file, so the tolerance leaves room
  // for rounding but not for a different treatment of ties or of the positive class.
  EXPECT_NEAR(score_of(d, "AUC")->get("score").as_double(), expected["binary_auc"].get<double>(), 1e-12);
  EXPECT_EQ(scorer_names(d), (std::vector<std::string>{"GINI", "MCC", "F05", "F1", "F2", "ACCURACY",
                                                       "LOGLOSS", "AUC", "AUCPR"}));
  const RecordPtr roc = records::as_record(d->get("roc"));
  EXPECT_GT(roc->get("thresholds").size(), 2u);
  EXPECT_EQ(records::as_record(d->get("gains"))->get("quantiles").size(), 16u);
  // Eleven reports are one for the ROC, one for the gains and one for each of the nine scorers
  // listed above. The assertion stops the test here if there are fewer, since the lines below
  // index up to 10.
  ASSERT_EQ(task->reports.size(), 11u);
  EXPECT_EQ(task->reports[0], (std::pair<std::string, double>{"Retrieving ROC for diagnostics", 0.1}));
  EXPECT_EQ(task->reports[1],
            (std::pair<std::string, double>{"Retrieving cumulative gains for diagnostics", 0.2}));
  EXPECT_EQ(task->reports[2], (std::pair<std::string, double>{"Computing GINI score", 0.3}));
  // Scorer i, counted from 0, reports 0.3 + i * 0.7 / 9. GINI is scorer 0 at 0.3, and the last
  // one, AUCPR, is scorer 8 at 0.3 + 5.6 / 9, about 0.922. The fraction marks the start of a
  // scorer, so it stays below 1.
  EXPECT_DOUBLE_EQ(task->reports[10].second, 0.3 + (8 * 0.7) / 9);
  EXPECT_TRUE(logged("Computing scores on provided dataset"));
  EXPECT_TRUE(logged("Prediction scores computation has finished"));
  EXPECT_GE(d->get("scoring_duration").as_double(), 0.0);
}

TEST_F(Diagnostic, OneClassTestSetIsCodedByTheLabelsNotByItsOwnValues) {
  // Only "yes" rows, scored high for "yes": every decision is right. Coding
  // by the values present would call them the lower class, all wrong.
  std::ofstream(path("yes_only.csv"))
      << "no,yes,Actual\n0.1,0.9,yes\n0.2,0.8,yes\n0.3,0.7,yes\n0.5,0.5,maybe\n";
  // The fourth row, "maybe", is not among the labels and is dropped before scoring. The accuracy
  // below therefore rests on three rows, all "yes" with the higher score in the "yes" column.
  const RecordPtr d = run("yes_only.csv", texts({"no", "yes"}), true);
  EXPECT_DOUBLE_EQ(score_of(d, "ACCURACY")->get("score").as_double(), 1.0);
  EXPECT_TRUE(
      logged("Dropped 1 rows (out of 4 rows) with unseen class labels from the provided test dataset."));
}

// Two ways to end up with nothing to score: rows whose "Actual" is unknown or blank, and a file
// with a header but no rows. Both must end in the same error, which quotes the number of rows read
// and the labels asked for.
TEST_F(Diagnostic, ATestSetWithNoneOfTheLabelsSaysThatNoRowIsLeft) {
  std::ofstream(path("other.csv")) << "a,b,c,Actual\n0.2,0.3,0.5,x\n0.6,0.2,0.2,\n";
  std::ofstream(path("header_only.csv")) << "a,b,c,Actual\n";
  for (const char* file : {"other.csv", "header_only.csv"}) {
    // Making one side a std::string compares the characters; two const char* would be compared by
    // address.
    const std::string rows = file == std::string("other.csv") ? "2" : "0";
    try {
      run(file, texts({"a", "b", "c"}), true);
      // ADD_FAILURE records the miss and lets the loop go on to the other file, where FAIL would
      // leave the test.
      ADD_FAILURE() << file;
    } catch (const ValueError& e) {
      EXPECT_EQ(std::string(e.what()),
                "No row of the provided test dataset is left to compute the diagnostic from: none of its " +
                    rows + " rows has an \"Actual\" value among the labels ['a', 'b', 'c']")
          << file;
    }
  }
}

TEST_F(Diagnostic, MulticlassDropsUnseenAndMissingClassesWithAWarning) {
  const RecordPtr d = run("multiclass.csv", texts({"a", "b", "c"}), true);
  EXPECT_TRUE(
      logged("Dropped 2 rows (out of 10 rows) with unseen class labels from the provided test dataset."));
  // The plain "AUC" of a multiclass run is the micro average. The macro average comes as a scorer
  // of its own, MACROAUC, placed last, which makes ten scorers where a binary run has nine.
  EXPECT_NEAR(score_of(d, "AUC")->get("score").as_double(), expected["multiclass_auc_micro"].get<double>(),
              1e-12);
  EXPECT_EQ(scorer_names(d).back(), "MACROAUC");
  EXPECT_EQ(scorer_names(d).size(), 10u);
  const RecordPtr cm = records::as_record(records::as_record(d->get("roc"))->get("argmax_cm"));
  EXPECT_EQ(cm->get("labels").size(), 3u);
  ASSERT_EQ(cm->get("matrix").size(), 3u);
  // Each kept row falls into one cell of the 3 by 3 matrix, so the cells add up to the number of
  // kept rows. A dropped row that was still counted would make the total too large.
  double total = 0;
  for (const Value& row : cm->get("matrix").as_sequence())
    for (const Value& c : row.as_sequence()) total += c.as_double();
  EXPECT_EQ(total, expected["multiclass_kept_rows"].get<double>());
}

TEST_F(Diagnostic, ScoresFollowTheRecordsAlreadyThereAndNeedNoTask) {
  // The starting record already holds an R2 score of another model, "m0". It is dumped back to a
  // plain value because that is the form diagnostic_api takes.
  const RecordPtr init = records::Record::load("ModelDiagnostic", empty_model_diagnostic("d1", "m1"));
  records::append_model_score(*init, records::make_model_score("m0", "R2", 0.5, 0.4, 0.1));
  const RecordPtr d = diagnostic_api(nullptr, init->dump(), "multiclass.csv", texts({"a", "b", "c"}), true, {},
                                     logger);
  const std::vector<std::string> names = scorer_names(d);
  // One score that was there before plus the ten of a multiclass run. The old one keeps its place
  // at the front and its model key, while the new ones carry "m1".
  ASSERT_EQ(names.size(), 11u);
  EXPECT_EQ(names.front(), "R2");
  EXPECT_EQ(records::as_record(d->get("scores").as_sequence().front())->get("model_key").as_string(), "m0");
  EXPECT_EQ(names[1], "GINI");
  EXPECT_EQ(names.back(), "MACROAUC");
  EXPECT_EQ(score_of(d, "MACROAUC")->get("model_key").as_string(), "m1");
  EXPECT_GE(d->get("scoring_duration").as_double(), 0.0);
  // The fixture's task was not passed to this run, so it must have heard nothing.
  EXPECT_TRUE(task->reports.empty());
}

TEST_F(Diagnostic, RegressionHistogramAsNumpyAndRmsleWithoutValueForNegatives) {
  const RecordPtr d = run("regression.csv", Value::list({}), false);
  const RecordPtr h = records::as_record(d->get("residual_hist"));
  std::vector<std::string> ticks;
  for (const Value& t : h->get("ticks").as_sequence()) ticks.push_back(t.as_string());
  // The ticks are compared as text, so both the bin edges and the way they are written have to
  // agree with NumPy's and Python's.
  EXPECT_EQ(ticks, expected["regression_hist_ticks"].get<std::vector<std::string>>());
  std::vector<std::int64_t> counts;
  for (const Value& c : h->get("counts").as_sequence()) counts.push_back(c.as_int());
  EXPECT_EQ(counts, expected["regression_hist_counts"].get<std::vector<std::int64_t>>());
  // Over the exemplars of the plot, each once.
  double exemplar_sum = 0;
  const Value::List& ys = records::as_record(d->get("residual_plot"))->get("y_values").as_sequence();
  for (const Value& y : ys) exemplar_sum += y.as_double();
  EXPECT_NEAR(h->get("mean").as_double(), exemplar_sum / static_cast<double>(ys.size()), 1e-12);

  // Guards the check that follows: RMSLE has no value because of negative numbers in the data, so
  // a fixture without them would make the NaN expectation meaningless.
  ASSERT_TRUE(expected["regression_has_negative"].get<bool>());
  const RecordPtr rmsle = score_of(d, "RMSLE");
  for (const char* f : {"score", "score_mean", "score_sd"})
    EXPECT_TRUE(std::isnan(rmsle->get(f).as_double())) << f;
  // The missing value is confined to the scorer that cannot be computed. RMSE still has a number,
  // and the list keeps all ten scorers, RMSLE included.
  EXPECT_FALSE(std::isnan(score_of(d, "RMSE")->get("score").as_double()));
  EXPECT_EQ(scorer_names(d).size(), 10u);

  const RecordPtr plot = records::as_record(d->get("residual_plot"));
  EXPECT_EQ(plot->get("x_variable_name").as_string(), "Predicted");
  // An exemplar stands for one or more rows and carries their number in "counts". However the rows
  // are folded together, these numbers must add up to the 300 rows.
  std::int64_t members = 0;
  for (const Value& c : plot->get("counts").as_sequence()) members += c.as_int();
  EXPECT_EQ(members, 300);
  EXPECT_EQ(records::as_record(d->get("act_vs_pred"))->get("actual").size(),
            records::as_record(d->get("act_vs_pred"))->get("predicted").size());
  ASSERT_GE(task->reports.size(), 3u);
  EXPECT_EQ(task->reports[0], (std::pair<std::string, double>{"Computing actuals vs predicted", 0.1}));
  EXPECT_EQ(task->reports[1], (std::pair<std::string, double>{"Generating residuals plot", 0.2}));
  // The histogram reports the same fraction as the plot before it, so progress does not rise
  // between these two steps.
  EXPECT_EQ(task->reports[2], (std::pair<std::string, double>{"Generating residuals histogram", 0.2}));
  EXPECT_TRUE(logged("Computing actual vs predicted"));
  // No client: the loess curve stays as given and no file is left.
  EXPECT_EQ(records::as_record(d->get("residual_loess"))->get("x_values").size(), 0u);
  EXPECT_TRUE(fs::is_empty(dir_ / "vennel_experiment_m1"));
}

TEST_F(Diagnostic, ResidualMeanAndDeviationCountEachExemplarOnceTheHistogramEveryRow) {
  {
    // The inner scope closes the stream, which puts the rows on disk before run() opens the file.
    std::ofstream out(path("folded.csv"));
    out << "prediction,Actual\n";
    for (int i = 0; i < 9; ++i) out << "1.0,2.0\n";
    out << "10.0,21.0\n";
  }
  const RecordPtr d = run("folded.csv", Value::list({}), false);
  const RecordPtr plot = records::as_record(d->get("residual_plot"));
  // Nine equal rows with residual 2 - 1 = 1 fold into one exemplar, and the last row with residual
  // 21 - 10 = 11 makes the second.
  ASSERT_EQ(plot->get("counts").size(), 2u);
  EXPECT_EQ(plot->get("counts").as_sequence()[0].as_int(), 9);
  const RecordPtr h = records::as_record(d->get("residual_hist"));
  // The mean is (1 + 11) / 2 = 6 over the two exemplars; over all ten rows it would be (9 + 11) /
  // 10 = 2.
  EXPECT_DOUBLE_EQ(h->get("mean").as_double(), 6.0);
  // Both exemplars lie 5 from the mean, so the squares add up to 50. The result sqrt(50) shows a
  // divisor of n - 1 = 1; dividing by n = 2 would give 5.
  EXPECT_NEAR(h->get("std").as_double(), std::sqrt(50.0), 1e-12);
  std::int64_t rows = 0;
  for (const Value& c : h->get("counts").as_sequence()) rows += c.as_int();
  EXPECT_EQ(rows, 10);
  // A column between the prediction and "Actual" is not the actual value:
  // the residuals are those of "Actual", as the scores and curves take it.
  {
    std::ofstream out(path("middle.csv"));
    out << "prediction,weight,Actual\n";
    for (int i = 0; i < 9; ++i) out << "1.0,100.0,2.0\n";
    out << "10.0,100.0,21.0\n";
  }
  const RecordPtr m = run("middle.csv", Value::list({}), false);
  // With "weight" taken as the actual value the residuals would be 99 and 90, and the mean 94.5
  // instead of 6.
  EXPECT_DOUBLE_EQ(records::as_record(m->get("residual_hist"))->get("mean").as_double(), 6.0);
}

// A data server answering every post with one reply.
class OneReplyServer {
 public:
  // Returns once the server is accepting connections, so a client may call it straight away. The
  // handler captures this, so the object must stay where it was built, and it takes status and
  // body by value because it runs after the constructor has returned.
  OneReplyServer(int status, std::string body) {
    server_.Post(".*", [this, status, body](const httplib::Request& req, httplib::Response& res) {
      // httplib runs handlers on its own threads, so the list is changed under the lock. The tests
      // read it without the lock, but only after run() has returned and its request has been
      // answered.
      const std::lock_guard lock(m_);
      requests.push_back(nlohmann::json::parse(req.body));
      res.status = status;
      res.body = body;
    });
    // Binding apart from listening makes the port known before the thread starts, and letting the
    // system choose it keeps parallel test runs from colliding.
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~OneReplyServer() {
    // stop() makes listen_after_bind return, and only then can join() finish. Without the join,
    // destroying a running std::thread would terminate the process.
    server_.stop();
    thread_.join();
  }
  // The returned function shares ownership of the VisClient, so it can be copied and stays usable
  // after this call. It does not keep the server alive, so the server object must outlast the run.
  LoessRegressionFn client() const {
    auto c = std::make_shared<visual::VisClient>("http://127.0.0.1:" + std::to_string(port_));
    return [c](const std::string& frame, const std::string& x, const std::string& y) {
      return c->get_loess_regression(frame, x, y);
    };
  }
  std::vector<nlohmann::json> requests;

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::mutex m_;
};

TEST_F(Diagnostic, LoessFromTheDataServerReadsItsOwnExemplarFile) {
  OneReplyServer server(200,
                        R"({"x_variable_name": "prediction", "x_values": [1.0, 2.0], "y_variable_name": )"
                        R"("residual", "y_values": [0.5, 0.25], "predicted_values": [0.4, 0.3]})");
  const RecordPtr d = run("regression.csv", Value::list({}), false, server.client());
  EXPECT_EQ(records::as_record(d->get("residual_loess"))->get("x_values").size(), 2u);
  // One run sends exactly one request; the assertion also protects the indexing below.
  ASSERT_EQ(server.requests.size(), 1u);
  const auto& req = server.requests[0]["req"];
  EXPECT_EQ(req["graphic"]["type"], "loess_regression");
  // These names are the columns of the exemplar file, not the display name "Predicted" that the
  // residual plot carries.
  EXPECT_EQ(req["graphic"]["parameters"]["x_variable_name"], "prediction");
  EXPECT_EQ(req["graphic"]["parameters"]["y_variable_name"], "residual");
  const std::string uri = req["data"]["uri"];
  EXPECT_EQ(fs::path(uri).parent_path(), dir_ / "vennel_experiment_m1");
  EXPECT_EQ(fs::path(uri).extension(), ".agg");
  // After a successful fit the exemplar file is removed, so its path can be checked from the
  // request but the file itself is gone. A failed fit leaves it, as the next test shows.
  EXPECT_FALSE(fs::exists(uri));
}

TEST_F(Diagnostic, FailedLoessIsAWarningAndThePlotsStillCome) {
  // The reply has HTTP status 200, so the failure has to be recognised from the "error" entry in
  // the body.
  OneReplyServer server(200, R"({"error": "no fit"})");
  const RecordPtr d = run("regression.csv", Value::list({}), false, server.client());
  EXPECT_TRUE(logged("Loess regression for residuals failed: no fit."));
  EXPECT_EQ(records::as_record(d->get("residual_loess"))->get("x_values").size(), 0u);
  EXPECT_EQ(records::as_record(d->get("residual_hist"))->get("counts").size(), 23u);
  // The exemplar file the server was sent stays where it was read.
  ASSERT_EQ(server.requests.size(), 1u);
  const std::string uri = server.requests[0]["req"]["data"]["uri"];
  std::vector<fs::path> left;
  for (const auto& e : fs::directory_iterator(dir_ / "vennel_experiment_m1")) left.push_back(e.path());
  // Exactly one file may remain, and it must be the one named in the request.
  EXPECT_EQ(left, std::vector<fs::path>{fs::path(uri)});
  std::ifstream kept(uri);
  std::string header;
  std::getline(kept, header);
  EXPECT_EQ(header, "prediction,residual,members_count");
}

// Runs each bad input through diagnostic_api and looks for the text that tells the user what is
// wrong. The cases raise different kinds of error, so the common base class Error is caught.
TEST_F(Diagnostic, BadInputNamesWhatIsWrong) {
  std::ofstream(path("no_actual.csv")) << "p,q\n0.1,1\n";
  std::ofstream(path("one_column.csv")) << "yes,Actual\n0.9,yes\n";
  // Both "Actual" cells are blank, so the column exists and passes the check for it, yet no
  // residual can be computed.
  std::ofstream(path("no_values.csv")) << "prediction,Actual\n1.0,\n2.0,\n";
  // A sibling of dir_, reached once by a relative and once by an absolute path. The file really
  // exists, so the refusal is about its place and not about a missing file. Because it lies
  // outside dir_, the test removes it itself at the end.
  fs::create_directories(dir_.parent_path() / "vz_diag_outside");
  std::ofstream(dir_.parent_path() / "vz_diag_outside" / "p.csv") << "p,Actual\n1,1\n";
  struct Case {
    std::string file;
    Value labels;
    bool classification;
    std::string model_key;
    std::string message;
  };
  // Each entry is meant to fail for one reason. The case of binary.csv with model key "../m1", for
  // example, has a good file and good labels, so only the key can be refused.
  const std::vector<Case> cases = {
      {.file = "missing.csv",
       .labels = Value::list({}),
       .classification = false,
       .model_key = "m1",
       .message = "Path to predictions csv does not exist"},
      {.file = "../vz_diag_outside/p.csv",
       .labels = Value::list({}),
       .classification = false,
       .model_key = "m1",
       .message = "Path to predictions csv lies outside the data directory"},
      {.file = (dir_.parent_path() / "vz_diag_outside" / "p.csv").string(),
       .labels = Value::list({}),
       .classification = false,
       .model_key = "m1",
       .message = "lies outside the data directory"},
      {.file = "no_actual.csv",
       .labels = Value::list({}),
       .classification = false,
       .model_key = "m1",
       .message = "Provided dataset does not contain the target column"},
      {.file = "binary.csv",
       .labels = Value::list({}),
       .classification = true,
       .model_key = "m1",
       .message = "Classification problems require labels"},
      {.file = "one_column.csv",
       .labels = texts({"no", "yes"}),
       .classification = true,
       .model_key = "m1",
       .message =
           "need a score column for each label before \"Actual\" (['no', 'yes']), but the file has the "
           "columns ['yes', 'Actual']"},
      {.file = "binary.csv",
       .labels = texts({"no", "yes"}),
       .classification = true,
       .model_key = "../m1",
       .message = "../m1"},
      // The file is read and checked before the experiment directory is worked out.
      {.file = "no_actual.csv",
       .labels = Value::list({}),
       .classification = false,
       .model_key = "../m1",
       .message = "Provided dataset does not contain the target column"},
      {.file = "no_values.csv",
       .labels = Value::list({}),
       .classification = false,
       .model_key = "m1",
       .message = "Residuals of the predictions have no value"},
  };
  for (const Case& c : cases) {
    const Value init = empty_model_diagnostic("d1", c.model_key);
    try {
      diagnostic_api(nullptr, init, c.file, c.labels, c.classification, {}, logger);
      ADD_FAILURE() << c.file << ": no error";
    } catch (const Error& e) {
      // A partial match is enough, since messages may also carry paths or other details around the
      // expected text.
      EXPECT_NE(e.message().find(c.message), std::string::npos) << c.file << ": " << e.message();
    }
    // A failed call must leave the caller's starting record as it was, with no predictions path
    // filled in.
    EXPECT_EQ(init.get("preds_csv_path").as_string(), "") << c.file;
  }
  fs::remove_all(dir_.parent_path() / "vz_diag_outside");
}

TEST(ResidualHistogram, BinsTicksAndBarCounts) {
  using diagnostics::histogram;
  // Symmetric range although nothing is negative; the top value in the last bin.
  const std::vector<double> r{1, 2, 3, 4, 5};
  // Four bins of width 2.5 from -5 to 5. The values 1 and 2 fall in [0, 2.5), and 3, 4 and 5 in
  // the last bin, which includes its upper edge.
  const auto h = histogram(r, 4, -5, 5);
  EXPECT_EQ(h.counts, (std::vector<std::int64_t>{0, 0, 2, 3}));
  EXPECT_EQ(diagnostics::tick_texts(h.edges),
            (std::vector<std::string>{"-5.0", "-2.5", "0.0", "2.5", "5.0"}));
  // All residuals zero: NumPy widens the range by a half each way.
  const std::vector<double> z{0, 0, std::nan("")};
  // The range becomes -0.5 to 0.5, and both zeros land in the middle of the three bins. The NaN is
  // counted nowhere, so the counts add up to 2 and not 3.
  const auto hz = histogram(z, 3, 0, 0);
  EXPECT_EQ(hz.counts, (std::vector<std::int64_t>{0, 2, 0}));
  EXPECT_EQ(hz.edges.front(), -0.5);
  // Ticks are written as Python writes floats: an exponent below 0.0001 and from 1e16 on, plain
  // digits in between, and the sign of a negative zero kept.
  EXPECT_EQ(diagnostics::tick_texts({1e-05, 1e16, 0.0001, -0.0}),
            (std::vector<std::string>{"1e-05", "1e+16", "0.0001", "-0.0"}));
  // Pairs of row count and expected number of bars. One row and three rows both give 3, and from
  // there the number grows far more slowly than the rows.
  const std::vector<std::pair<std::size_t, std::int64_t>> bars = {
      {1, 3}, {3, 3}, {10, 6}, {100, 16}, {1000, 32}, {10000, 56}, {100000, 86}, {1000000, 122}};
  for (const auto& [rows, n] : bars) EXPECT_EQ(diagnostics::residual_bar_count(rows), n) << rows;
}

}  // namespace
}  // namespace vennelcore::experiment
