// Whole remote experiments: the input in s3rver, a "rundriver" request on
// the node's queue, the reports on the reply list, the log on its channel
// (user data masked), the results in the bucket "experiments", nothing of
// the Redis password anywhere the node wrote, and an aborted run's single
// final report.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "servers.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/storage/zip_replace.h"
#include "vennelcore/worker/object_store.h"
#include "vennelcore/worker/processor.h"
#include "vennelcore/worker/wire.h"

namespace fs = std::filesystem;

namespace vennelcore::worker {
namespace {

namespace end_to_end_test {

using namespace std::chrono_literals;

std::string classification_csv(int rows) {
  std::string out = "x1,x2,y\n";
  for (int i = 0; i < rows; ++i) {
    const double x1 = (i * 37 % 101) / 101.0, x2 = (i * 13 % 29) / 29.0;
    out += std::to_string(x1) + "," + std::to_string(x2) + "," + (3 * x1 - x2 > 1 ? "yes" : "no") + "\n";
  }
  return out;
}

bool holds(const fs::path& p, const std::string& needle) {
  std::ifstream in(p, std::ios::binary);
  const std::string text((std::istreambuf_iterator<char>(in)), {});
  return text.find(needle) != std::string::npos;
}

bool is_final(const Response& r) {
  return r.typ == 3 || r.typ == 4 || r.typ == 5;
}

class ServiceEndToEnd : public test_support::EngineTest {
 protected:
  ServiceEndToEnd() : EngineTest("vz_worker_e2e_") {}
  void SetUp() override {
    EngineTest::SetUp();
    redis_ = std::make_unique<testing::RedisServer>();
    if (!redis_->skip_reason.empty()) GTEST_SKIP() << redis_->skip_reason;
    s3_ = std::make_unique<testing::S3Server>();
    if (!s3_->skip_reason.empty()) GTEST_SKIP() << s3_->skip_reason;
    set("redis_ip", std::string("127.0.0.1"));
    set("redis_port", redis_->port);
    set("master_redis_password", redis_->password);
    set("master_minio_address", s3_->endpoint());
    set("master_minio_access_key_id", std::string(testing::S3Server::kAccessKey));
    set("master_minio_secret_access_key", std::string(testing::S3Server::kSecretKey));
  }
  // Stages the training file "/srv/data/ab12cd/train.csv" in the store.
  void stage_training_file() {
    ObjectStore store(object_store_settings());
    store.make_bucket("ab12cd");
    std::ofstream(dir_ / "upload.csv") << classification_csv(200);
    store.fput_object("ab12cd", "train.csv", dir_ / "upload.csv");
    fs::remove(dir_ / "upload.csv");
  }
  static Value experiment_params() {
    return Value::dict({{"train_data", "/srv/data/ab12cd/train.csv"},
                        {"target", "y"},
                        {"classification", true},
                        {"dummy", true},
                        {"testing", true},
                        {"accuracy", 1},
                        {"time_tolerance", 1},
                        {"interpretability", 10},
                        {"disable_gpus", true}});
  }
  void push_rundriver(system::RedisClient& rc, std::int64_t cid, const std::string& key,
                      const Value& params = experiment_params()) {
    rc.rpush(
        "q",
        {pack(Request{.cid = cid, .key = key, .func = "rundriver", .payload = core::py_json_dumps(params)}
                  .dump())});
  }
  static std::vector<Response> replies_of(system::RedisClient& rc, const std::string& key) {
    std::vector<Response> out;
    for (const auto& b : rc.lrange("intercom:" + key + "-sync", 0, -1)) {
      if (auto r = Response::unpack(b)) out.push_back(*r);
    }
    return out;
  }
  // The replies of `key` once its final report came (or `polls` tenths of a
  // second passed), with the node stopped after its children went idle.
  static std::vector<Response> replies_when_final(system::RedisClient& rc, const std::string& key, int polls,
                                                  TaskProcessor& node, std::thread& loop) {
    std::vector<Response> replies;
    for (int i = 0; i < polls; ++i) {
      replies = replies_of(rc, key);
      if (!replies.empty() && is_final(replies.back())) break;
      std::this_thread::sleep_for(100ms);
    }
    node.children().wait_idle();
    node.request_stop();
    loop.join();
    return replies;
  }
  // The log files the node left in its data directory itself.
  std::vector<std::string> stray_logs() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      if (e.path().extension() == ".log") out.push_back(e.path().filename().string());
    }
    return out;
  }

  std::unique_ptr<testing::RedisServer> redis_;
  std::unique_ptr<testing::S3Server> s3_;
};

TEST_F(ServiceEndToEnd, RundriverStagesRunsUploadsAndReportsDone) {
  stage_training_file();
  ObjectStore store(object_store_settings());
  auto rc = redis_->client();
  testing::Subscriber log(redis_->port, redis_->password, "intercom:e2e1-log");
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  push_rundriver(rc, 77, "e2e1");

  const std::vector<Response> replies = replies_when_final(rc, "e2e1", 2400, node, loop);
  ASSERT_FALSE(replies.empty());
  ASSERT_EQ(replies.back().typ, 5) << core::py_json_dumps(replies.back().payload);
  bool notice = false;
  for (const auto& r : replies) {
    if (r.typ == 2 && r.payload.get("progress", Value()).is_dict() &&
        r.payload.get("progress").get("message", Value("")).as_string() == "Synchronizing data between nodes")
      notice = true;
    EXPECT_NE(r.typ, 3) << core::py_json_dumps(r.payload);
  }
  EXPECT_TRUE(notice);

  const Value progress = replies.back().payload.get("progress");
  EXPECT_EQ(progress.get("type").as_string(), "rundriver_result");
  const Value data = progress.get("data");
  int named = 0;
  for (const char* field : {"log_file_path", "pickle_path", "summary_path", "train_predictions_path",
                            "valid_predictions_path", "test_predictions_path", "unfitted_pipeline_path",
                            "fitted_model_path", "scoring_pipeline_path", "vexo_pipeline_path"}) {
    const Value* v = data.find(field);
    if (!v || !v->is_string() || v->as_string().empty()) continue;
    const std::string path = v->as_string();
    ASSERT_EQ(path.rfind("experiments/", 0), 0u) << field << " " << path;
    const fs::path copy = dir_ / ("object_" + std::to_string(named++));
    EXPECT_NO_THROW(store.fget_object("experiments", path.substr(12), copy)) << field << " " << path;
    EXPECT_FALSE(holds(copy, redis_->password)) << path;
  }
  EXPECT_GT(named, 0);
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_e2e1"));
  EXPECT_TRUE(fs::exists(dir_ / "ab12cd" / "train.csv"));
  // The logs stay beside the experiment's folder; their archive went up with it.
  std::vector<std::string> beside = stray_logs();
  std::sort(beside.begin(), beside.end());
  EXPECT_EQ(beside, (std::vector<std::string>{"vennel_experiment_e2e1.log",
                                              "vennel_experiment_e2e1_anonymized.log"}));

  const auto records = log.messages(1, 2000);
  ASSERT_FALSE(records.empty());
  const Value first = unpack(records.front());
  ASSERT_TRUE(first.is_dict());
  EXPECT_EQ(first.size(), 3u);
  EXPECT_TRUE(first.get("level").is_int());
  EXPECT_TRUE(first.get("msg").is_string());
  EXPECT_EQ(first.get("node_name").as_string(), "VAZ_NODE:1");
  for (const auto& m : records) EXPECT_EQ(m.find(redis_->password), std::string::npos);
  for (const auto& e : fs::recursive_directory_iterator(dir_)) {
    if (e.is_regular_file()) {
      EXPECT_FALSE(holds(e.path(), redis_->password)) << e.path();
    }
  }
}

TEST_F(ServiceEndToEnd, AnAbortedRunReportsAbortedAlone) {
  stage_training_file();
  auto rc = redis_->client();
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  // As a production run: its failures are reported, not raised.
  Value params = experiment_params();
  params.set("testing", false);
  push_rundriver(rc, 78, "e2e2", params);
  // The master aborts once the run has begun.
  bool aborted = false;
  for (int i = 0; i < 1200 && !aborted; ++i) {
    const auto replies = replies_of(rc, "e2e2");
    if (!replies.empty()) {
      rc.hset("task:78", "aborted", "True");
      aborted = true;
    }
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(aborted);
  node.children().wait_idle();
  node.request_stop();
  loop.join();
  std::vector<std::int64_t> finals;
  std::string payloads;
  for (const auto& r : replies_of(rc, "e2e2")) {
    if (!is_final(r)) continue;
    finals.push_back(r.typ);
    payloads += core::py_json_dumps(r.payload) + "\n";
  }
  EXPECT_EQ(finals, std::vector<std::int64_t>{4}) << payloads;
  // Aborted writes no status: the hash holds what the master set.
  EXPECT_EQ(rc.hget("task:78", "aborted"), "True");
  EXPECT_EQ(rc.hget("task:78", "done"), "False");
}

// A failed run's report names its logs archive and summary as objects in
// the store (they go up before the node removes the run's folder), the
// archive holds the run's two logs, a file the run never wrote (its best
// individual) is named by the empty text, and nothing else of the run is
// uploaded.
TEST_F(ServiceEndToEnd, AFailedRunsReportNamesItsLogsInTheStore) {
  stage_training_file();
  auto rc = redis_->client();
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  Value params = experiment_params();
  params.set("testing", false);
  params.set("target", "no_such_column");
  push_rundriver(rc, 79, "e2e3", params);
  const std::vector<Response> replies = replies_when_final(rc, "e2e3", 1200, node, loop);
  ASSERT_FALSE(replies.empty());
  ASSERT_EQ(replies.back().typ, 3) << core::py_json_dumps(replies.back().payload);
  const Value data = replies.back().payload.get("progress").get("data");
  std::vector<std::string> named;
  for (const char* field : {"log_file_path", "summary_path"}) {
    const std::string path = data.get(field).as_string();
    ASSERT_EQ(path.rfind("experiments/vennel_experiment_e2e3/", 0), 0u) << field << " " << path;
    named.push_back(path.substr(12));
    const fs::path copy = dir_ / (std::string(field) + ".copy");
    ObjectStore store(object_store_settings());
    EXPECT_NO_THROW(store.fget_object("experiments", named.back(), copy)) << path;
    EXPECT_GT(fs::file_size(copy), 0u) << path;
  }
  std::vector<std::string> logs;
  for (const std::string& entry : storage::zip_entry_names(dir_ / "log_file_path.copy"))
    if (entry.ends_with(".log")) logs.push_back(entry);
  EXPECT_EQ(logs, (std::vector<std::string>{"vennel_experiment_e2e3.log", "vennel_experiment_e2e3_anonymized.log"}));
  for (const char* field : {"pickle_path", "train_predictions_path", "test_predictions_path",
                            "unfitted_pipeline_path", "fitted_model_path"})
    EXPECT_TRUE(py_equal(data.get(field, Value()), Value()) || py_equal(data.get(field), Value(""))) << field;
  std::sort(named.begin(), named.end());
  EXPECT_EQ(s3_->object_names("experiments"), named);
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_e2e3"));
}

// The experiment directory of the key goes after Done also when it was
// there before the request: the run used it as it found it.
TEST_F(ServiceEndToEnd, AnExperimentDirectoryFoundInPlaceGoesAfterDone) {
  stage_training_file();
  fs::create_directories(dir_ / "vennel_experiment_e2e4");
  std::ofstream(dir_ / "vennel_experiment_e2e4" / "before.txt") << "made before the request\n";
  auto rc = redis_->client();
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  push_rundriver(rc, 80, "e2e4");
  const std::vector<Response> replies = replies_when_final(rc, "e2e4", 2400, node, loop);
  ASSERT_FALSE(replies.empty());
  ASSERT_EQ(replies.back().typ, 5) << core::py_json_dumps(replies.back().payload);
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_e2e4"));
  EXPECT_TRUE(fs::exists(dir_ / "ab12cd" / "train.csv"));
}

}  // namespace end_to_end_test

}  // namespace
}  // namespace vennelcore::worker
