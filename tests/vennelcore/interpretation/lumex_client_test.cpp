#include "vennelcore/interpretation/lumex_client.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "framekit/file/frame_file.h"
#include "test_paths.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/interpretation/result_frames.h"
#include "vennelcore/interpretation/rundriver.h"
#include "vennelcore/interpretation/scripted_server.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/records/interpretation_progress.h"

namespace vennelcore::interpretation {
namespace {

namespace fs = std::filesystem;
using scripted::Call;
using scripted::ScriptedServer;

// A task that records its progress maps and turns stopped on request.
class ClientRecordingTask final : public experiment::RundriverTask {
 public:
  void sync(const std::string& key, const Value& progress) override {
    std::lock_guard lock(mu);
    synced.push_back(key + " " + core::py_json_dumps(progress));
    if (stop_after_lumex > 0 && progress.get(Value("type")) == Value("lumex") && --stop_after_lumex == 0) stop = true;
  }
  void flush() override {}
  bool is_stopped() override { return stop; }
  std::string type_name() const override { return "RecordingTask"; }
  std::string repr() const override { return "<RecordingTask>"; }

  std::mutex mu;
  std::vector<std::string> synced;
  std::atomic<bool> stop{false};
  int stop_after_lumex = 0;
};

std::string job(const std::string& status, double progress, const std::string& dest = "",
                const std::string& exception = "") {
  return R"({"jobs": [{"status": ")" + status + R"(", "progress": )" + core::py_str(Value(progress)) +
         R"(, "progress_msg": "working", "dest": {"name": ")" + dest + R"("}, "exception": )" +
         (exception.empty() ? std::string("null") : core::py_json_quote(exception)) + R"(, "stacktrace": "at x"}]})";
}

void write_text(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// The committed transcript of `name`; VENNEL_UPDATE_GOLDEN=1 rewrites it from `actual`.
std::string golden(const std::string& name, const std::string& actual) {
  const std::string file = std::string(VENNEL_TEST_DATA_DIR) + "/interpretation/" + name;
  if (std::getenv("VENNEL_UPDATE_GOLDEN")) std::ofstream(file) << actual;
  std::ifstream in(file);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string read_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The backend side of one interpretation, as a script: the parse and model
// jobs end at once, the interpretation job runs for one poll and then ends,
// and its result CSV files appear in the directory the request names.
class Script {
 public:
  // The interpretation job's end: its exception text (none: it succeeds),
  // and whether it leaves its K-LIME frame.
  std::string exception;
  bool klime = true;
  // The first forest's importance table, names column first.
  std::string varimp = R"(["x1", "c.top_10_levels", "x2"], [3, 2, 1])";
  // Whether the forest's archive is written where the request names.
  bool artifact = true;

  std::pair<int, std::string> operator()(const Call& c) {
    const std::string key = c.method + " " + c.path;
    if (key == "GET 3/ImportFiles") return {200, R"({"destination_frames": ["nfs://data.csv"]})"};
    if (key == "POST 3/ParseSetup") {
      return {200, R"({"destination_frame": "data.hex", "parse_type": "CSV", "separator": 44, "number_columns": 4,
                 "single_quotes": false, "column_names": ["x1", "id", "price", "model_pred"],
                 "column_types": ["Numeric", "UUID", "Numeric", "Numeric"], "check_header": 0, "chunk_size": 4096})"};
    }
    if (key == "POST 3/Parse") return {200, R"({"job": {"key": {"name": "job_parse"}, "dest": {"name": "frame1"}}})"};
    if (key == "GET 3/Jobs/job_parse") return {200, job("DONE", 1.0, "frame1")};
    if (key == "GET 3/Frames/frame1") return {200, R"({"frames": [{"rows": 21}]})"};
    if (key == "POST 3/ModelBuilders/drf") return {200, R"({"job": {"key": {"name": "job_drf"}, "dest": {"name": "model1"}}})"};
    if (key == "GET 3/Jobs/job_drf") return {200, job("DONE", 1.0, "model1")};
    if (key == "GET 99/Models.vexo/model1") {
      if (artifact) write_text(*form_field(c.fields, "dir"), "forest");
      return {200, "{}"};
    }
    if (key == "GET 3/Frames/frame1/columns/x1/summary" || key == "GET 3/Frames/frame1/columns/x2/summary") {
      return {200, R"({"frames": [{"columns": [{"type": "int", "mean": 1.5}]}]})"};
    }
    if (key == "GET 3/Frames/frame1/columns/c/summary") return {200, R"({"frames": [{"columns": [{"type": "enum"}]}]})"};
    if (key == "GET 3/Models/model1") {
      return {200, R"({"models": [{"output": {"variable_importances": {"data": [)" + varimp + "]}}}]}"};
    }
    if (key == "POST 3/InterpretModel/") {
      const std::string dir = *form_field(c.fields, "vennel_tmp_dir");
      write_text(dir + "/aggregatedFrame.csv", "model_pred,x1\n0.7,1\n0.2,2\n0.5,3\n");
      if (klime) {
        fs::create_directories(dir + "/klimeFrame.csv");
        write_text(dir + "/klimeFrame.csv/part-2.csv",
                   "rc_x1,rc_Intercept,cluster_klime,predict_klime,model_pred,pred_actual\n-0.5,0.25,1,-0.25,0.2,0\n");
        write_text(dir + "/klimeFrame.csv/part-1.csv",
                   "rc_x1,rc_Intercept,cluster_klime,predict_klime,model_pred,pred_actual\n0.5,0.25,0,0.75,0.7,1\n");
        write_text(dir + "/klimeFrame.csv/.crc", "ignored");
      }
      write_text(dir + "/dtPathsFrame.csv", "a\n1\n2\n");
      write_text(dir + "/modelpredsFrame.csv", "model_pred\n0.7\n0.2\n");
      return {200, R"({"key": {"name": "job_interp"}, "dest": {"name": "interp1"}})"};
    }
    if (key == "GET 3/Jobs/job_interp") {
      return {200, ++interp_polls == 1 ? job(cancelled ? "CANCELLED" : "RUNNING", 0.5, "interp1")
                                       : job(cancelled ? "CANCELLED" : exception.empty() ? "DONE" : "FAILED", 1.0,
                                             "interp1", exception)};
    }
    if (key == "GET 3/InterpretModel/interp1") return {200, R"({"currentJob": "job_sub"})"};
    if (key == "POST 3/Jobs/job_sub/cancel" || key == "POST 3/Jobs/job_interp/cancel") {
      cancelled = true;
      return {200, "{}"};
    }
    if (key == "GET 3/Jobs/job_sub") return {200, job("CANCELLED", 0.3, "sub")};
    if (c.method == "DELETE") return {200, "{}"};
    return {404, R"({"msg": "no such thing"})"};
  }

 private:
  int interp_polls = 0;
  bool cancelled = false;
};

class LumexClientTest : public vennelcore::test_support::EngineTest {
 protected:
  LumexClientTest() : EngineTest("vz_interp_client_") {}

  QiroTimeouts fast() const {
    QiroTimeouts t;
    t.connect_s = 5;
    t.request_s = 10;
    t.job_s = 30;
    t.poll_s = 0.01;
    return t;
  }

  LumexRunRequest run_request(ClientRecordingTask* task) {
    LumexRunRequest r;
    r.task = task;
    r.df = framekit::Frame({{"x1", framekit::Column::from_vector(std::vector<double>{1, 2})},
                            {"id", framekit::Column::from_strings({"a", "b"})},
                            {"model_pred", framekit::Column::from_vector(std::vector<double>{0.7, 0.2})}});
    r.tmp_dir = path("lumex");
    fs::create_directories(r.tmp_dir);
    r.job_key = "abc";
    r.orig_file_path = path("data.csv");
    r.target = "price";
    r.idx_of_target = 2;
    r.cols_to_ignore = {"id"};
    r.num_classes = 2;
    r.seed = 1234;
    r.id_columns = {"id"};
    return r;
  }
};

TEST_F(LumexClientTest, ARunSendsTheGoldenRequestsAndConvertsTheResultFrames) {
  Script script;
  ScriptedServer server([&](const Call& c) { return script(c); });
  ClientRecordingTask task;
  QiroLumexClient client(server.address(), fast());
  LumexRunRequest r = run_request(&task);
  const std::string tmp = r.tmp_dir;
  const QiroLumex out = client.load_and_lumex_dataset(r);
  EXPECT_EQ(out.interpret_job_key, "interp1");
  EXPECT_EQ(out.frame, "frame1");
  EXPECT_FALSE(client.track_keys.empty());  // deleted, and still recorded
  const std::string sent = server.transcript(dir_.string(), "<dir>");
  EXPECT_EQ(sent, golden("client_run_requests.txt", sent));

  // The aggregated frame sorted on the prediction; the part files bound in
  // path order; the sources gone; the missing LOCO frame only a warning.
  const auto agg = framekit::open_frame_file(tmp + "/agg_frame.bin");
  EXPECT_EQ(agg.column("model_pred").get(0).as_double(), 0.2);
  EXPECT_EQ(agg.column("model_pred").get(2).as_double(), 0.7);
  const auto klime = framekit::open_frame_file(tmp + "/klime_frame.bin");
  EXPECT_EQ(klime.column("model_pred").get(0).as_double(), 0.7);
  EXPECT_FALSE(fs::exists(tmp + "/klimeFrame.csv"));
  EXPECT_FALSE(fs::exists(tmp + "/aggregatedFrame.csv"));
  EXPECT_FALSE(fs::exists(tmp + "/loco_frame.bin"));
  EXPECT_TRUE(fs::exists(tmp + "/dtpaths_frame.bin"));
  EXPECT_EQ(read_text(tmp + "/klime_frame_formatted.csv"),
            "id,name_1,contrib_1,name_2,contrib_2,cluster_klime,predict_klime,model_pred,pred_actual\n"
            "a,x1,0.5,Intercept,0.25,0,0.75,0.7,1\n"
            "b,Intercept,0.25,x1,-0.5,1,-0.25,0.2,0\n");

  // Progress: the jobs' scale, the interpretation's records, the file report.
  std::lock_guard lock(task.mu);
  const auto has = [&](const std::string& s) {
    return std::find(task.synced.begin(), task.synced.end(), s) != task.synced.end();
  };
  EXPECT_TRUE(has(R"(interp1 {"type": "lumex", "data": {"progress": 0.5, "msg": "working", "done": false}})"));
  EXPECT_TRUE(has(std::string(R"(interp1 {"type": "lumex", "data": {"progress": 0.99, "msg": ")") +
                  std::string(records::kLumexFinishingMessage) + R"(", "done": true}})"));
  EXPECT_TRUE(has(
      R"(abc {"type": "lime_rc_csv_path", "data": {"export_csv_path": "lumex_experiment_abc/klime_frame_formatted.csv"}})"));
}

// Identifier columns of data whose rows are not the K-LIME frame's would put
// other rows' ids beside the reason codes: no formatted file, and the run
// fails after its clean-up.
TEST_F(LumexClientTest, IdColumnsOfOtherRowsThanTheKlimeFrameWriteNoReasonCodes) {
  Script script;
  ScriptedServer server([&](const Call& c) { return script(c); });
  QiroLumexClient client(server.address(), fast());
  LumexRunRequest r = run_request(nullptr);
  r.df = framekit::Frame({{"x1", framekit::Column::from_vector(std::vector<double>{1, 2, 3})},
                          {"id", framekit::Column::from_strings({"c", "a", "b"})},
                          {"model_pred", framekit::Column::from_vector(std::vector<double>{0.5, 0.7, 0.2})}});
  const std::string tmp = r.tmp_dir;
  EXPECT_THROW(client.load_and_lumex_dataset(r), InvalidDataError);
  EXPECT_FALSE(fs::exists(tmp + "/klime_frame_formatted.csv"));
}

// The messages of one logger, in the order they were logged.
class RunLines : public logging::Handler {
 public:
  std::vector<std::string> lines;

 protected:
  void emit(const logging::LogRecord& r, const std::string&) override { lines.push_back(r.message); }
};

TEST_F(LumexClientTest, TheRunDriverLogsItsSettingsRunsTestDataOnThePredictionAndNamesThePage) {
  set("qiro_ip", Value("10.1.2.3"));
  for (const bool with_task : {true, false}) {
    Script script;
    ScriptedServer server([&](const Call& c) { return script(c); });
    ClientRecordingTask task;
    const LumexRunRequest run = run_request(&task);
    const auto logger = std::make_shared<logging::Logger>("rundriver_lines", nullptr);
    logger->set_level(1);
    const auto kept = std::make_shared<RunLines>();
    logger->add_handler(kept);
    RundriverRequest r;
    r.task = with_task ? &task : nullptr;
    r.tmp_dir = run.tmp_dir;
    r.logger = logger;
    r.workflow_key = "abc";
    r.df = run.df;  // no "price": test data
    r.orig_file_path = run.orig_file_path;
    r.target = "price";
    r.cols_to_ignore = {"id"};
    r.num_classes = 2;
    r.id_columns = {"id"};
    r.address = server.address();
    r.timeouts = fast();
    run_lumex_rundriver(r);
    std::vector<std::string> expected = {"Starting LUMEX for experiment: abc",
                                         "Response is missing. LUMEX running on test data.",
                                         "LUMEX will ignore ['id']",
                                         "Nfolds for LUMEX is: 0",
                                         "Using raw features for LUMEX...",
                                         "LUMEX will run with LIME method: k-LIME",
                                         "Analyzing cardinality for all columns in training dataset...",
                                         "target indices: {'raw_frame': 2}"};
    if (with_task) {
      expected.push_back(
          "Load LUMEX page at: http://10.1.2.3:12345/static/lumex/lumex.html?interpret_key=interp1");
    }
    std::vector<std::string> got;
    for (const auto& l : kept->lines) {
      const bool run_line = l.find("LUMEX") != std::string::npos || l.rfind("target indices", 0) == 0 ||
                            l.rfind("Analyzing", 0) == 0;
      if (run_line) got.push_back(l);
    }
    EXPECT_EQ(got, expected) << with_task;
    // The prediction stands in for the missing response, with one class.
    const auto calls = server.calls();
    const auto interpret =
        std::find_if(calls.begin(), calls.end(), [](const Call& c) { return c.path == "3/InterpretModel/"; });
    ASSERT_NE(interpret, calls.end());
    EXPECT_EQ(form_field(interpret->fields, "isClassification"), "false");
    EXPECT_EQ(form_field(interpret->fields, "response_variable"), "model_pred");
  }
}

// A client made without an address takes the backend's as the settings
// stood at start-up.
TEST_F(LumexClientTest, TheDefaultAddressIsTheOneOfStartUp) {
  const std::string at_start = "http://" + config::config().get_string("qiro_ip") + ":" +
                               core::py_str(config::config().get("qiro_port"));
  set("qiro_ip", Value("10.9.9.9"));
  set("qiro_port", Value(1));
  EXPECT_EQ(QiroLumexClient().address(), at_start);
}

// The clean-up deletes every recorded key in order, duplicates included,
// and keeps the list: a second clean-up sends the same requests; a failing
// delete ends it, the keys after it not sent.
TEST_F(LumexClientTest, CleanupDeletesEveryRecordedKeyAndKeepsTheList) {
  std::string failing;
  ScriptedServer server([&](const Call& c) -> std::pair<int, std::string> {
    if (!failing.empty() && c.path == "3/DKV/" + failing) return {500, R"({"msg": "no"})"};
    return {200, "{}"};
  });
  QiroLumexClient client(server.address(), fast());
  client.cleanup();
  EXPECT_TRUE(server.calls().empty());
  client.track_keys = {"a", "b", "a"};
  client.cleanup();
  client.cleanup();
  EXPECT_EQ(server.transcript(),
            "DELETE 3/DKV/a\nDELETE 3/DKV/b\nDELETE 3/DKV/a\n"
            "DELETE 3/DKV/a\nDELETE 3/DKV/b\nDELETE 3/DKV/a\n");
  client.track_keys = {"x", "y", "z"};
  failing = "y";
  const std::size_t before = server.calls().size();
  EXPECT_THROW(client.cleanup(), QiroClientException);
  const auto calls = server.calls();
  ASSERT_EQ(calls.size(), before + 2);
  EXPECT_EQ(calls[before].path, "3/DKV/x");
  EXPECT_EQ(calls[before + 1].path, "3/DKV/y");
  EXPECT_EQ(client.track_keys, (std::vector<std::string>{"x", "y", "z"}));
}

// The interpretation job is followed until it ends, however long it runs:
// the job time limit bounds only the waits after a cancel.
TEST_F(LumexClientTest, TheInterpretationJobIsFollowedWithoutATimeLimit) {
  Script script;
  ScriptedServer server([&](const Call& c) { return script(c); });
  ClientRecordingTask task;
  QiroTimeouts t = fast();
  t.job_s = 0;
  QiroLumexClient client(server.address(), t);
  const QiroLumex out = client.load_and_lumex_dataset(run_request(&task));
  EXPECT_EQ(out.interpret_job_key, "interp1");
}

TEST_F(LumexClientTest, AStopDuringTheInterpretationCancelsBothJobsCleansUpOnceAndFails) {
  Script script;
  ScriptedServer server([&](const Call& c) { return script(c); });
  ClientRecordingTask task;
  task.stop_after_lumex = 1;
  QiroLumexClient client(server.address(), fast());
  LumexRunRequest r = run_request(&task);
  const std::string tmp = r.tmp_dir;
  try {
    client.load_and_lumex_dataset(r);
    FAIL() << "a stopped interpretation returned";
  } catch (const QiroClientException& e) {
    EXPECT_EQ(std::string(e.what()), msg::kInterpretCancelled);
  }
  EXPECT_FALSE(client.track_keys.empty());  // deleted, and still recorded
  const std::string sent = server.transcript(dir_.string(), "<dir>");
  EXPECT_EQ(sent, golden("client_stop_requests.txt", sent));
  EXPECT_FALSE(fs::exists(tmp + "/klime_frame.bin"));
}

// A stop during a training's parse cancels the parse, and the training goes
// on with the cancelled frame: here the backend no longer has it, so the
// frame's summary fails the call, before the frame is tracked or a model
// is started.
TEST_F(LumexClientTest, AStopDuringAParseGoesOnWithTheCancelledFrame) {
  std::atomic<bool> cancelled{false};
  ScriptedServer server([&](const Call& c) -> std::pair<int, std::string> {
    const std::string key = c.method + " " + c.path;
    if (key == "GET 3/ImportFiles") return {200, R"({"destination_frames": ["nfs://d.csv"]})"};
    if (key == "POST 3/ParseSetup") {
      return {200,
              R"({"destination_frame": "d.hex", "parse_type": "CSV", "separator": 44, "number_columns": 2,
                 "single_quotes": false, "column_names": ["x", "y"], "column_types": ["Numeric", "Numeric"],
                 "check_header": 0, "chunk_size": 4096})"};
    }
    if (key == "POST 3/Parse") return {200, R"({"job": {"key": {"name": "jp"}, "dest": {"name": "fr"}}})"};
    if (key == "POST 3/Jobs/jp/cancel") {
      cancelled = true;
      return {200, "{}"};
    }
    if (key == "GET 3/Jobs/jp") return {200, job(cancelled ? "CANCELLED" : "RUNNING", 0.5, "fr")};
    if (key == "GET 3/Frames/fr") return {404, R"({"msg": "Object 'fr' not found"})"};
    if (c.method == "DELETE") return {200, "{}"};
    return {404, R"({"msg": "no such thing"})"};
  });
  ClientRecordingTask task;
  task.stop = true;
  TrainRequest t;
  t.tree_algo = "drf";
  t.fp = "/d.csv";
  t.target = "y";
  t.idx = 1;
  t.num_classes = 1;
  t.task = &task;
  QiroLumexClient client(server.address(), fast());
  try {
    (void)client.qiro_load_and_train(t);
    FAIL() << "a stopped training returned";
  } catch (const QiroClientException& e) {
    EXPECT_NE(std::string(e.what()).find("Object 'fr' not found"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(cancelled);
  EXPECT_TRUE(client.track_keys.empty());
  const auto calls = server.calls();
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const Call& x) { return x.method == "GET" && x.path == "3/Frames/fr"; }),
            1);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                          [](const Call& x) { return x.path.rfind("3/ModelBuilders/", 0) == 0; }),
            0);
  EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& x) { return x.method == "DELETE"; }), 0);
}

TEST_F(LumexClientTest, AFailedJobOrAMissingKlimeFrameFailsTheRunAfterItsCleanUp) {
  struct Case {
    std::string exception;
    bool klime;
    std::string message;
  };
  const std::vector<Case> cases = {
      {.exception = "x Zero models produced in k-LIME grid search! Not enough data to create y", .klime = true,
       .message = std::string(msg::kNotEnoughData)},
      {.exception = "Zero models produced in k-LIME grid search!", .klime = true, .message = std::string(msg::kZeroModels)},
      {.exception = "boom", .klime = true, .message = "Job failed: boom\nat x"},
      {.exception = "", .klime = false,
       .message = "The interpretation job wrote no K-LIME frame; missing result frames: klimeFrame, locoFrame"},
  };
  for (const auto& c : cases) {
    fs::remove_all(path("lumex"));
    Script script;
    script.exception = c.exception;
    script.klime = c.klime;
    ScriptedServer server([&](const Call& call) { return script(call); });
    QiroLumexClient client(server.address(), fast());
    try {
      client.load_and_lumex_dataset(run_request(nullptr));
      FAIL() << c.message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_FALSE(client.track_keys.empty()) << c.message;  // deleted, and still recorded
    const auto calls = server.calls();
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](const Call& x) { return x.method == "DELETE"; }), 2)
        << c.message;
  }
}

TEST_F(LumexClientTest, TheParseRequestCorrectsTypesAndAlwaysChecksTheHeader) {
  Script script;
  ScriptedServer server([&](const Call& c) { return script(c); });
  const QiroLumexClient client(server.address(), fast());
  const Form req = client.load_qiro3_dataset("/d.csv", {0}, 1, 2);
  ASSERT_EQ(req.size(), 11u);
  const std::vector<std::string> order = {"source_frames", "delete_on_done", "destination_frame", "parse_type",
                                          "separator",     "number_columns", "single_quotes",     "column_names",
                                          "column_types",  "check_header",   "chunk_size"};
  for (std::size_t i = 0; i < order.size(); ++i) EXPECT_EQ(req[i].first, order[i]);
  // One class: the target keeps its guessed type; the listed column is Enum, the UUID String.
  EXPECT_EQ(core::py_json_dumps(req[8].second), R"(["Enum", "String", "Numeric", "Numeric"])");
  EXPECT_EQ(req[9].second, Value(1));
  // Two classes: the target is Enum; a listed UUID column is Enum, not String.
  EXPECT_EQ(core::py_json_dumps(client.load_qiro3_dataset("/d.csv", {1}, 2, 2)[8].second),
            R"(["Numeric", "Enum", "Enum", "Numeric"])");
  EXPECT_THROW(client.load_qiro3_dataset("/d.csv", {7}, 1, 2), IndexError);
}

TEST_F(LumexClientTest, BadInputAndBadBackendsGiveClearErrors) {
  Script script;
  ScriptedServer server([&](const Call& c) { return script(c); });
  ClientRecordingTask task;
  QiroLumexClient client(server.address(), fast());
  const auto message = [&](LumexRunRequest r) {
    try {
      client.load_and_lumex_dataset(std::move(r));
    } catch (const std::exception& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  {
    LumexRunRequest r = run_request(&task);
    // A variance of 4e-11 rounds to 0; 6e-11 does not.
    r.df.set_column("model_pred", framekit::Column::from_vector(std::vector<double>{0, std::sqrt(8e-11)}));
    EXPECT_EQ(message(r).rfind(msg::kConstantPrediction, 0), 0u);
    r.df.set_column("model_pred", framekit::Column::from_vector(std::vector<double>{0, std::sqrt(12e-11)}));
    r.task = nullptr;
    EXPECT_NE(message(r).rfind(msg::kConstantPrediction, 0), 0u);
  }
  {
    LumexRunRequest r = run_request(&task);
    r.df.set_column("w", framekit::Column::from_strings({"1", "2"}));
    r.weight_col = "w";
    EXPECT_EQ(message(r), msg::kWeightString);
  }
  {
    LumexRunRequest r = run_request(&task);
    r.df = framekit::Frame({{"model_pred", framekit::Column::from_vector(std::vector<double>{0.5, 0.5, 0.9})},
                            {"w", framekit::Column::from_vector(std::vector<double>{1, 2, 0})}});
    r.weight_col = "w";
    // Only the row of weight 0 differs.
    EXPECT_EQ(message(r), msg::kWeightConstant);
  }
  const std::size_t passing_run = server.calls().size();
  EXPECT_GT(passing_run, 0u);
  {
    LumexRunRequest r = run_request(&task);
    r.df.set_column("w", framekit::Column::from_strings({"1", "2"}));
    r.weight_col = "w";
    (void)message(r);
  }
  EXPECT_EQ(server.calls().size(), passing_run) << "the checks come before any request";

  EXPECT_THROW(client.get("3/Nothing"), QiroClientException);
  try {
    client.get("3/Nothing");
  } catch (const QiroClientException& e) {
    EXPECT_EQ(std::string(e.what()), R"(Qiro-3 request GET 3/Nothing failed with HTTP status 404: {"msg": "no such thing"})");
  }
  try {
    (void)reply_first(client.get("3/Frames/frame1"), "columns", "3/Frames/frame1");
    FAIL();
  } catch (const QiroClientException& e) {
    EXPECT_EQ(std::string(e.what()), R"(Qiro-3 reply to 3/Frames/frame1 lacks the field "columns")");
  }
  // A port nobody listens on: the error names the address.
  QiroTimeouts t = fast();
  t.connect_s = 0.5;
  const QiroClient dead("http://127.0.0.1:9", t);
  try {
    dead.get("3/Cloud");
    FAIL();
  } catch (const QiroClientException& e) {
    EXPECT_NE(std::string(e.what()).find("Qiro-3 backend at http://127.0.0.1:9 did not answer GET 3/Cloud"),
              std::string::npos);
  }
  // An address with a credential: the error names it masked.
  const QiroClient dead_user("http://bob:S3cret@127.0.0.1:9", t);
  try {
    dead_user.get("3/Cloud");
    FAIL();
  } catch (const QiroClientException& e) {
    EXPECT_NE(std::string(e.what()).find("Qiro-3 backend at http://**********@127.0.0.1:9 did not answer"),
              std::string::npos)
        << e.what();
  }
}

// A busy answer (503: a connection over the address's cap, turned away
// before any handler ran) is asked again; one that stays busy is the error.
TEST(QiroClientBusy, ABusyAnswerIsAskedAgainUntilTheRetriesRunOut) {
  std::atomic<int> busy_left{2};
  ScriptedServer server([&](const Call& c) -> std::pair<int, std::string> {
    if (c.path == "3/Always") return {503, "busy"};
    if (busy_left.fetch_sub(1) > 0) return {503, "busy"};
    return {200, R"({"ok": 1})"};
  });
  const QiroClient client(server.address(), QiroTimeouts{});
  EXPECT_EQ(client.post_form("3/Once", {}).get(Value("ok")), Value(1));
  EXPECT_EQ(server.calls().size(), 3u);
  try {
    client.get("3/Always");
    FAIL();
  } catch (const QiroClientException& e) {
    EXPECT_EQ(std::string(e.what()), "Qiro-3 request GET 3/Always failed with HTTP status 503: busy");
  }
  EXPECT_EQ(server.calls().size(), 3u + 6u);
}

TEST(InterpretationFormat, ReasonCodesSortDescendingWithMissingValuesLast) {
  const framekit::Frame orig({{"rc_a", framekit::Column::from_vector(std::vector<double>{1, std::nan("")})},
                              {"rc_b", framekit::Column::from_vector(std::vector<double>{2, 3})},
                              {"cluster_klime", framekit::Column::from_vector(std::vector<int64_t>{0, 1})},
                              {"predict_klime", framekit::Column::from_vector(std::vector<double>{3, 3})},
                              {"model_pred", framekit::Column::from_vector(std::vector<double>{3, 3})},
                              {"pred_actual", framekit::Column::from_vector(std::vector<double>{1, 0})}});
  const auto f = format_rc_lime(orig);
  const std::vector<std::string> names = {"name_1", "contrib_1", "name_2", "contrib_2", "cluster_klime",
                                          "predict_klime", "model_pred", "pred_actual"};
  EXPECT_EQ(f.names(), names);
  EXPECT_EQ(f.column("name_1").str(0), "b");
  EXPECT_EQ(f.column("name_1").str(1), "b");
  EXPECT_EQ(f.column("name_2").str(1), "a");
  EXPECT_TRUE(f.column("contrib_2").is_na(1));
  EXPECT_THROW(format_rc_lime(orig.select({"rc_a", "model_pred"})), KeyError);
  // Fewer rows than blocks: empty blocks give nothing, not an error.
  EXPECT_EQ(format_rc_lime(orig.rows(framekit::Slice{0, 0})).nrows(), 0u);
}


// The second pass's class-coverage test and the checks' texts of a variance.
// One surrogate training against a backend whose frame size, target mean
// and guessed column types each case sets.
TEST_F(LumexClientTest, ASurrogateTrainingBalancesClassesSizesLeavesAndChecksItsColumns) {
  int rows = 20;
  std::string mean = "0.95";
  std::string types = R"(["String", "String", "Numeric"])";
  ScriptedServer server([&](const Call& c) -> std::pair<int, std::string> {
    const std::string key = c.method + " " + c.path;
    if (key == "GET 3/ImportFiles") return {200, R"({"destination_frames": ["nfs://d.csv"]})"};
    if (key == "POST 3/ParseSetup") {
      return {200,
              R"({"destination_frame": "d.hex", "parse_type": "CSV", "separator": 44, "number_columns": 3,
                 "single_quotes": false, "column_names": ["s", "t", "a/b c"], "column_types": )" +
                  types + R"(, "check_header": 0, "chunk_size": 4096})"};
    }
    if (key == "POST 3/Parse") return {200, R"({"job": {"key": {"name": "jp"}, "dest": {"name": "fr"}}})"};
    if (key == "GET 3/Jobs/jp") return {200, job("DONE", 1.0, "fr")};
    if (key == "GET 3/Frames/K" || key == "GET 3/Frames/fr") {
      return {200, R"({"frames": [{"rows": )" + std::to_string(rows) + "}]}"};
    }
    if (key == "GET 3/Frames/K/columns/a/b c/summary") {  // as the server decodes it
      return {200, R"({"frames": [{"columns": [{"type": "int", "mean": )" + mean + "}]}]}"};
    }
    if (c.method == "POST" && c.path.rfind("3/ModelBuilders/", 0) == 0) {
      return {200, R"({"job": {"key": {"name": "jm"}, "dest": {"name": "m1"}}})"};
    }
    if (key == "GET 3/Jobs/jm") return {200, job("DONE", 1.0, "m1")};
    if (c.method == "DELETE") return {200, "{}"};
    return {404, R"({"msg": "no such thing"})"};
  });
  std::size_t from = 0;  // the first call of the case under test
  const auto field = [&](const std::string& path, const std::string& name) {
    const auto calls = server.calls();
    for (std::size_t i = from; i < calls.size(); ++i) {
      const Call& c = calls[i];
      if (c.path == path) return form_field(c.fields, name).value_or("<absent>");
    }
    return std::string("<no call>");
  };
  TrainRequest t;
  t.tree_algo = "gbm";
  t.frame_key = "K";
  t.target = "a/b c";
  t.num_classes = 2;

  // An existing frame: no import and no parse; its key is still recorded.
  // The balancing bounds are open, and a weight or a text mean turns it off.
  const struct {
    const char* mean;
    const char* weight;
    int rows;
    const char* balance;
    const char* min_rows;
  } cases[] = {
      {.mean = "0.95", .weight = "", .rows = 20, .balance = "true", .min_rows = "1"},
      {.mean = "0.05", .weight = "", .rows = 21, .balance = "true", .min_rows = "10"},
      {.mean = "0.9", .weight = "", .rows = 20, .balance = "false", .min_rows = "1"},
      {.mean = "0.1", .weight = "", .rows = 20, .balance = "false", .min_rows = "1"},
      {.mean = "\"0.95\"", .weight = "", .rows = 20, .balance = "false", .min_rows = "1"},
      {.mean = "0.95", .weight = "w", .rows = 20, .balance = "false", .min_rows = "1"},
  };
  for (const auto& c : cases) {
    QiroLumexClient client(server.address(), fast());
    mean = c.mean;
    rows = c.rows;
    t.weight_column = c.weight;
    from = server.calls().size();
    const DrfRun run = client.qiro_load_and_train(t);
    SCOPED_TRACE(std::string(c.mean) + " " + c.weight);
    EXPECT_EQ(run.frame_key, "K");
    EXPECT_EQ(client.track_keys, (std::vector<std::string>{"K", "m1"}));
    EXPECT_EQ(field("3/ModelBuilders/gbm", "balance_classes"), c.balance);
    EXPECT_EQ(field("3/ModelBuilders/gbm", "min_rows"), c.min_rows);
    EXPECT_EQ(field("3/ModelBuilders/gbm", "model_id"), "lumex_gbm_K");
    EXPECT_EQ(field("3/ImportFiles", "path"), "<no call>");
  }

  // Only text columns besides the target: refused after the setup, before
  // any parse, nothing recorded. The setup's types decide, not the given ones.
  t.fp = "/d.csv";
  t.idx = 2;  // the target, Enum for two classes
  t.parse_types = core::parse_py_json(R"(["Numeric", "Numeric", "Numeric"])");
  QiroLumexClient client(server.address(), fast());
  from = server.calls().size();
  EXPECT_THROW(client.qiro_load_and_train(t), InvalidDataError);
  EXPECT_TRUE(client.track_keys.empty());
  EXPECT_EQ(field("3/Parse", "column_types"), "<no call>");
  // One numeric column, ignored: still none to train on.
  types = R"(["Numeric", "String", "Numeric"])";
  t.cols_to_ignore = {"s"};
  EXPECT_THROW(client.qiro_load_and_train(t), InvalidDataError);
  // The same column usable: the parse carries the given types.
  t.cols_to_ignore.clear();
  t.tree_algo = "drf";
  (void)client.qiro_load_and_train(t);
  EXPECT_EQ(field("3/Parse", "column_types"), R"(["Numeric", "Numeric", "Numeric"])");
  EXPECT_EQ(client.track_keys, (std::vector<std::string>{"fr", "m1"}));

  // A stop seen once the model job has ended: every recorded key is deleted
  // in order, the new ones last, and stays recorded.
  ClientRecordingTask task;
  task.stop = true;
  t.task = &task;
  t.fp.clear();
  from = server.calls().size();
  try {
    (void)client.qiro_load_and_train(t);
    FAIL() << "a stopped training returned";
  } catch (const QiroClientException& e) {
    EXPECT_EQ(std::string(e.what()), msg::kJobCancelled);
  }
  std::vector<std::string> deleted;
  const auto calls = server.calls();
  for (std::size_t i = from; i < calls.size(); ++i) {
    if (calls[i].method == "DELETE") deleted.push_back(calls[i].path);
  }
  EXPECT_EQ(deleted, (std::vector<std::string>{"3/DKV/fr", "3/DKV/m1", "3/DKV/K", "3/DKV/m1"}));
  EXPECT_EQ(client.track_keys.size(), 4u);
}

TEST_F(LumexClientTest, AClusterColumnLosesItsLevelsSuffixAndMustBeCategorical) {
  Script script;
  ScriptedServer server([&](const Call& c) { return script(c); });
  QiroLumexClient client(server.address(), fast());
  LumexRunRequest r = run_request(nullptr);
  r.cluster_col = "x1.top_12_levels";
  try {
    client.load_and_lumex_dataset(r);
    FAIL() << "a numeric cluster column was taken";
  } catch (const InvalidDataError& e) {
    EXPECT_EQ(std::string(e.what()), msg::kNonCategoricalCluster);
  }
  EXPECT_EQ(server.calls().back().path, "3/Frames/frame1/columns/x1/summary");
  EXPECT_TRUE(server.calls()[server.calls().size() - 2].path.rfind("99/Models.vexo/", 0) == 0)
      << "the check comes after the forest's archive";
  const struct {
    const char* name;
    const char* clean;
  } cases[] = {{.name = "a.top_3_levels.b", .clean = "a.b"},
               {.name = "a.top_levels", .clean = "a.top_levels"},
               {.name = "a.top_1_levels.top_22_levels", .clean = "a"}};
  for (const auto& c : cases) EXPECT_EQ(strip_level_suffix(c.name), c.clean);
}

// The walk down the importance table: a categorical entry fails for its
// own and the next one is binned; a table used up ends it with a warning.

// Twelve rows: x1 rising, x2 falling, and the model's prediction.
framekit::Frame twelve_rows_of_two_features() {
  std::vector<double> x1, x2, pred;
  for (int i = 0; i < 12; ++i) {
    x1.push_back(i);
    x2.push_back(100 - 3 * i);
    pred.push_back(0.05 * i);
  }
  return framekit::Frame({{"x1", framekit::Column::from_vector(x1)},
                          {"x2", framekit::Column::from_vector(x2)},
                          {"model_pred", framekit::Column::from_vector(pred)}});
}

TEST_F(LumexClientTest, TheBinningWalkSkipsWhatCannotBeBinnedUntilTheTableRunsOut) {
  for (const std::int64_t qbin_count : {2, 5}) {
    Script script;
    ScriptedServer server([&](const Call& c) { return script(c); });
    ClientRecordingTask task;
    QiroLumexClient client(server.address(), fast());
    LumexRunRequest r = run_request(&task);
    r.df = twelve_rows_of_two_features();
    r.id_columns.clear();
    r.cols_to_ignore.clear();
    r.qbin_count = qbin_count;
    const auto logger = std::make_shared<logging::Logger>("binning_walk_lines", nullptr);
    logger->set_level(1);
    const auto kept = std::make_shared<RunLines>();
    logger->add_handler(kept);
    r.logger = logger;
    client.load_and_lumex_dataset(r);
    SCOPED_TRACE(qbin_count);
    std::vector<std::string> summaries;
    for (const auto& c : server.calls()) {
      if (c.path.find("/columns/") != std::string::npos) summaries.push_back(c.path);
    }
    EXPECT_EQ(summaries, (std::vector<std::string>{"3/Frames/frame1/columns/x1/summary",
                                                   "3/Frames/frame1/columns/c/summary",
                                                   "3/Frames/frame1/columns/x2/summary"}));
    std::lock_guard lock(task.mu);
    EXPECT_NE(std::find(task.synced.begin(), task.synced.end(),
                        R"(abc {"type": "binning_update", "data": ["x1", "x2"]})"),
              task.synced.end());
    const auto logged = [&](const std::string& line) {
      return std::find(kept->lines.begin(), kept->lines.end(), line) != kept->lines.end();
    };
    EXPECT_TRUE(std::any_of(kept->lines.begin(), kept->lines.end(), [](const std::string& l) {
      return l.rfind("Quantile binning failed for c.top_10_levels with error: ", 0) == 0;
    }));
    EXPECT_EQ(logged(std::string(msg::kCouldNotBinAll)), qbin_count == 5);
  }
}

// Requested columns after the walk: one already binned is logged and not cut
// again, one that fails is warned about, the rest are binned after the walk's.
TEST_F(LumexClientTest, RequestedColumnsAreBinnedOnceAfterTheWalkOrFallBack) {
  int runs = 0;
  for (const bool use_raw_features : {true, false, true}) {
    Script script;
    const bool without_archive = use_raw_features && ++runs == 2;
    script.artifact = !without_archive;
    ScriptedServer server([&](const Call& c) { return script(c); });
    QiroLumexClient client(server.address(), fast());
    LumexRunRequest r = run_request(nullptr);
    r.df = twelve_rows_of_two_features();
    r.id_columns.clear();
    r.cols_to_ignore.clear();
    r.qbin_count = use_raw_features ? 1 : 0;
    r.qbin_cols = {"x2", "nope", "x1", "x2"};
    r.use_raw_features = use_raw_features;
    r.orig_file_path = path("in/data.csv.bak");
    const auto logger = std::make_shared<logging::Logger>("requested_bins_lines", nullptr);
    logger->set_level(1);
    const auto kept = std::make_shared<RunLines>();
    logger->add_handler(kept);
    r.logger = logger;
    const std::string tmp = r.tmp_dir;
    fs::remove_all(tmp + "/drf_vexo.zip");
    if (without_archive) {
      // The first forest's archive is gone before the second pass: a failure.
      EXPECT_THROW(client.load_and_lumex_dataset(r), fs::filesystem_error);
      continue;
    }
    client.load_and_lumex_dataset(r);
    SCOPED_TRACE(use_raw_features);
    const auto count = [&](const std::string& line) {
      return std::count(kept->lines.begin(), kept->lines.end(), line);
    };
    if (!use_raw_features) {
      EXPECT_EQ(count(std::string(msg::kBinningFailed)), 1);
      EXPECT_FALSE(fs::exists(tmp + "/data-quantile.csv"));
      EXPECT_EQ(std::count_if(kept->lines.begin(), kept->lines.end(),
                              [](const std::string& l) { return l.find("requested") != std::string::npos; }),
                0);
      continue;
    }
    EXPECT_EQ(count("Attempting to bin requested variable: x2"), 1);
    EXPECT_EQ(count("Feature: x1 already binned"), 1);
    EXPECT_EQ(count("Feature: x2 already binned"), 1);
    EXPECT_TRUE(std::any_of(kept->lines.begin(), kept->lines.end(), [](const std::string& l) {
      return l.rfind("Quantile binning requested column: nope failed with error: ", 0) == 0;
    }));
    EXPECT_EQ(count("Sucessfully binned 2 variables"), 1);
    EXPECT_EQ(count(std::string(msg::kBinningFailed)), 0);
    // The base name is cut at its first ".csv" (the export turns the file
    // into its frame file); the walk's column comes first.
    std::string imported;
    for (const auto& c : server.calls()) {
      if (c.path == "3/ImportFiles") imported = form_field(c.fields, "path").value_or("");
    }
    EXPECT_EQ(fs::path(imported).filename(), "data-quantile.csv");
    EXPECT_EQ(framekit::open_frame_file(tmp + "/qtile_train.bin").names(),
              (std::vector<std::string>{"x1", "x2", "model_pred", "x1_lumex_qtile", "x2_lumex_qtile"}));
  }
}

TEST(InterpretationSampleChecks, AMissingResponseIsOneMoreValueAndVariancesReadBack) {
  const auto twoclass = framekit::Column::from_vector(std::vector<double>{0, 1, 1});
  const auto with_na = framekit::Column::from_vector(std::vector<double>{0, 1, std::nan("")});
  EXPECT_EQ(response_value_count(twoclass), 2u);
  EXPECT_EQ(response_value_count(with_na), 3u) << "a sample with a missing response is drawn again";
  EXPECT_EQ(response_value_count(framekit::Column::from_strings({"a", "a"})), 1u);
  // One non-missing value: no variance, and no failure of the constant checks.
  EXPECT_TRUE(std::isnan(sample_variance(framekit::Column::from_vector(std::vector<double>{2, std::nan("")}))));
  const struct {
    double v;
    const char* text;
  } cases[] = {{.v = 0.0, .text = "0.0"}, {.v = 0.25, .text = "0.25"}, {.v = 3e-11, .text = "3e-11"},
               {.v = std::nan(""), .text = "nan"}};
  for (const auto& c : cases) EXPECT_EQ(variance_text(c.v), c.text);
}

}  // namespace
}  // namespace vennelcore::interpretation
