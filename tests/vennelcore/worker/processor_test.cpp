// The node against a real redis-server: registration, the bad-input table,
// child processes (this binary in worker mode, with the test recipes),
// clean-up; then the `vennel node` program itself.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include <fmt/format.h>

#include "servers.h"
#include "test_paths.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/worker/object_store.h"
#include "vennelcore/worker/processor.h"
#include "vennelcore/worker/task_claims.h"
#include "vennelcore/worker/wire.h"

namespace vennelcore::worker {
namespace {

namespace processor_test {

using namespace std::chrono_literals;

class ServiceNode : public test_support::EngineTest {
 protected:
  ServiceNode() : EngineTest("vz_worker_node_test_") {}
  void SetUp() override {
    EngineTest::SetUp();
    redis_ = std::make_unique<testing::RedisServer>();
    if (!redis_->skip_reason.empty()) GTEST_SKIP() << redis_->skip_reason;
    set("redis_ip", std::string("127.0.0.1"));
    set("redis_port", redis_->port);
    set("master_redis_password", redis_->password);
    rc_ = std::make_unique<system::RedisClient>(redis_->client());
  }
  // The replies of `key`, waiting until there are `n` (or 20 s passed).
  std::vector<Response> replies(const std::string& key, std::size_t n) {
    std::vector<Response> out;
    for (int i = 0; i < 400; ++i) {
      out.clear();
      for (const auto& b : rc_->lrange("intercom:" + key + "-sync", 0, -1)) {
        if (auto r = Response::unpack(b)) out.push_back(*r);
      }
      if (out.size() >= n) break;
      std::this_thread::sleep_for(50ms);
    }
    return out;
  }
  void push(const std::string& bytes) { rc_->rpush("q", {bytes}); }
  void push_request(std::int64_t cid, const std::string& key, const std::string& func,
                    const std::string& payload) {
    push(pack(Request{.cid = cid, .key = key, .func = func, .payload = payload}.dump()));
  }
  std::vector<std::string> node_keys() { return rc_->keys("VAZ_NODE:*"); }
  // Waits (5 s at most) until `n` nodes are on the active list; returns the list.
  std::vector<std::string> active_nodes(std::size_t n) {
    for (int i = 0; i < 200 && rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1).size() < n; ++i)
      std::this_thread::sleep_for(25ms);
    return rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1);
  }
  // Waits (5 s at most) until `path` exists.
  static bool wait_for_path(const std::filesystem::path& path) {
    for (int i = 0; i < 200 && !std::filesystem::exists(path); ++i) std::this_thread::sleep_for(25ms);
    return std::filesystem::exists(path);
  }
  // Waits (5 s at most) until the node's hash holds the publisher's figures.
  bool wait_for_stats(const std::string& node) {
    for (int i = 0; i < 200 && !rc_->hget(node, "cpu"); ++i) std::this_thread::sleep_for(25ms);
    return rc_->hget(node, "cpu").has_value();
  }

  std::unique_ptr<testing::RedisServer> redis_;
  std::unique_ptr<system::RedisClient> rc_;
};

TEST_F(ServiceNode, ServesRecipesAnswersBadRequestsAndCleansUp) {
  auto node =
      std::make_unique<TaskProcessor>("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node->listen(); });
  ASSERT_EQ(active_nodes(1), std::vector<std::string>{"VAZ_NODE:1"});
  EXPECT_EQ(rc_->hget("VAZ_NODE:1", "have_gpus"), "False");

  push("not msgpack at all");
  push(pack(Value::dict({{"X", 1}, {"K", "kbytes"}, {"F", Value::bytes("ok")}, {"P", "{}"}})));
  push(pack(Value::dict({{"X", "x"}, {"K", "knoid"}, {"F", "ok"}, {"P", "{}"}})));
  push_request(2, "kjson", "ok", "{nope");
  push_request(3, "klist", "ok", "[1, 2]");
  push_request(4, "ktask", "ok", "{\"task\": 1}");
  push_request(5, "../../x", "ok", "{}");
  push_request(6, "kmissing", "nosuch", "{}");
  push_request(7, "kok", "ok", "{\"a\": 1}");
  push_request(8, "kraise", "raise", "{}");
  push_request(9, "kcrash", "crash", "{}");
  push_request(10, "kfinal", "done_then_raise", "{}");
  push_request(12, "kint", "interrupted", "{}");

  auto one = [&](const std::string& key) {
    auto r = replies(key, 1);
    EXPECT_EQ(r.size(), 1u) << key;
    return r.empty() ? Response{} : r[0];
  };
  EXPECT_EQ(one("kbytes").payload.get("err").as_string(), "Bad request");
  const Response json = one("kjson");
  EXPECT_EQ(json.typ, 3);
  EXPECT_EQ(json.payload.get("err").as_string(), "Bad request");
  // The hash is written right after the record goes out.
  for (int i = 0; i < 200 && rc_->hget("task:2", "done") != "True"; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_EQ(rc_->hget("task:2", "done"), "True");
  EXPECT_EQ(one("klist").typ, 3);
  EXPECT_EQ(one("ktask").typ, 3);
  EXPECT_EQ(one("../../x").typ, 3);
  EXPECT_EQ(one("kmissing").payload.get("error").as_string(), "Method not found: nosuch");
  const Response ok = one("kok");
  EXPECT_EQ(ok.typ, 5);
  EXPECT_EQ(ok.payload.get("echo").get("a").as_int(), 1);
  const Response raised = one("kraise");
  EXPECT_EQ(raised.typ, 3);
  EXPECT_EQ(raised.payload.get("key").as_string(), "kraise");
  EXPECT_EQ(raised.payload.get("error").as_string(), "recipe went wrong");
  const Response crashed = one("kcrash");
  EXPECT_EQ(crashed.typ, 3);
  EXPECT_NE(crashed.payload.get("error").as_string().find("ended by signal SIGKILL"), std::string::npos)
      << crashed.payload.get("error").as_string();
  node->children().wait_idle();
  // A recipe that reported Done and then raised is not reported again.
  const auto final_replies = replies("kfinal", 0);
  ASSERT_EQ(final_replies.size(), 1u);
  EXPECT_EQ(final_replies[0].typ, 5);
  // An interruption that leaves a run which reported nothing is reported
  // Failed once, by the node.
  const auto interrupted_replies = replies("kint", 0);
  ASSERT_EQ(interrupted_replies.size(), 1u);
  EXPECT_EQ(interrupted_replies[0].typ, 3);
  EXPECT_EQ(interrupted_replies[0].payload.get("error").as_string(), "Interrupted by SIGTERM");
  // Nothing was answered for the unreadable bytes, and the node still serves.
  push_request(11, "kagain", "ok", "{}");
  EXPECT_EQ(one("kagain").typ, 5);
  // A request without an integer id is dropped: no reply, no status of task 0.
  EXPECT_TRUE(replies("knoid", 0).empty());
  EXPECT_FALSE(rc_->hget("task:0", "done"));

  node->request_stop();
  loop.join();
  EXPECT_TRUE(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1).empty());
  EXPECT_TRUE(node_keys().empty());
}

// A node reports only its own tasks, and its keys have no time limit: a
// name left on the active list by a node that died (no hash, a task not done)
// is left alone.
TEST_F(ServiceNode, TheNodesKeysHaveNoTimeLimitAndAnotherNodesTasksAreLeftAlone) {
  rc_->rpush("VAZ_ACTIVE_WORKERS", {"VAZ_NODE:77"});
  rc_->hmset("task:41", {{"done", "False"}, {"aborted", "False"}, {"stopped", "False"}});
  rc_->incr("ID:VAZ_NODE_CTR");  // the live node is then VAZ_NODE:2
  auto node =
      std::make_unique<TaskProcessor>("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node->listen(); });
  ASSERT_EQ(active_nodes(2), (std::vector<std::string>{"VAZ_NODE:77", "VAZ_NODE:2"}));
  ASSERT_TRUE(wait_for_stats("VAZ_NODE:2"));
  std::this_thread::sleep_for(1500ms);
  for (const char* key : {"VAZ_NODE:2", "VAZ_NODE:2:cpu_usages"}) EXPECT_EQ(rc_->ttl(key), -1) << key;
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1),
            (std::vector<std::string>{"VAZ_NODE:77", "VAZ_NODE:2"}));
  EXPECT_EQ(rc_->hget("task:41", "done"), "False");
  EXPECT_TRUE(rc_->keys("intercom:*").empty());
  node->request_stop();
  loop.join();
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1), std::vector<std::string>{"VAZ_NODE:77"});
  EXPECT_TRUE(node_keys().empty());
}

// Task ids are the master's: a request that repeats the id of a running task
// runs too, and a bad request of that id marks the shared status hash
// stopped and done, as any Failed does. The running task still sends its
// own Done.
TEST_F(ServiceNode, ARepeatedTaskIdRunsAgainAndABadRequestMarksItsHash) {
  set("worker_node_max_children", 2);
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  active_nodes(1);
  push_request(601, "kA", "sleep", R"({"seconds": 2})");
  for (int i = 0; i < 200 && node.children().running() == 0; ++i) std::this_thread::sleep_for(25ms);
  push_request(601, "kB", "ok", "{}");
  const auto again = replies("kB", 1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].typ, 5);
  push_request(601, "kD", "ok", "{nope");
  const auto bad = replies("kD", 1);
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].payload.get("err").as_string(), "Bad request");
  // The hash is written right after the record goes out.
  for (int i = 0; i < 200 && rc_->hget("task:601", "done") != "True"; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_EQ(rc_->hget("task:601", "done"), "True");
  EXPECT_EQ(rc_->hget("task:601", "stopped"), "True");
  const auto ran = replies("kA", 1);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].typ, 5);
  node.children().wait_idle();
  node.request_stop();
  loop.join();
}

// The statistics end at their first failing cycle (here a command the
// server refuses) and are not taken up again, while the node goes on
// serving; the hash keeps the last complete cycle.
TEST_F(ServiceNode, TheStatisticsEndAtTheirFirstFailingCycleWhileTheNodeServes) {
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  ASSERT_EQ(active_nodes(1), std::vector<std::string>{"VAZ_NODE:1"});
  ASSERT_TRUE(wait_for_stats("VAZ_NODE:1"));
  // A text where the per-CPU list goes: that cycle's push is refused.
  rc_->del("VAZ_NODE:1:cpu_usages");
  rc_->set("VAZ_NODE:1:cpu_usages", "not a list");
  std::this_thread::sleep_for(2500ms);
  rc_->del("VAZ_NODE:1:cpu_usages");
  const auto last = rc_->hget("VAZ_NODE:1", "last_modified");
  ASSERT_TRUE(last);
  std::this_thread::sleep_for(2500ms);
  EXPECT_EQ(rc_->hget("VAZ_NODE:1", "last_modified"), last);
  EXPECT_EQ(rc_->exists("VAZ_NODE:1:cpu_usages"), 0);
  EXPECT_TRUE(rc_->hget("VAZ_NODE:1", "cpu"));
  push_request(1, "kserved", "ok", "{}");
  const auto served = replies("kserved", 1);
  ASSERT_EQ(served.size(), 1u);
  EXPECT_EQ(served[0].typ, 5);
  node.children().wait_idle();
  node.request_stop();
  loop.join();
  EXPECT_TRUE(node_keys().empty());
}

// A registration that fails raises and leaves what it wrote; a clean-up
// ends at its first failing command, leaving the keys of the steps after it.
TEST_F(ServiceNode, AFailedRegistrationLeavesItsNameAndAFailedCleanUpStepEndsTheCleanUp) {
  rc_->rpush("VAZ_NODE:1", {"not a hash"});
  {
    TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
    EXPECT_THROW(node.listen(), std::exception);
  }
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1), std::vector<std::string>{"VAZ_NODE:1"});

  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  ASSERT_EQ(active_nodes(2), (std::vector<std::string>{"VAZ_NODE:1", "VAZ_NODE:2"}));
  ASSERT_TRUE(wait_for_stats("VAZ_NODE:2"));
  // The active list is no list now: the first clean-up step is refused.
  rc_->del("VAZ_ACTIVE_WORKERS");
  rc_->set("VAZ_ACTIVE_WORKERS", "not a list");
  node.request_stop();
  loop.join();
  EXPECT_EQ(rc_->exists("VAZ_NODE:2"), 1);
  EXPECT_EQ(rc_->exists("VAZ_NODE:2:cpu_usages"), 1);
  rc_->del("VAZ_ACTIVE_WORKERS");
  node.cleanup();
  EXPECT_EQ(rc_->exists("VAZ_NODE:2"), 0);
  EXPECT_EQ(rc_->exists("VAZ_NODE:2:cpu_usages"), 0);
}

TEST_F(ServiceNode, RundriverRefusesWhatLeavesItsPlaceAndGivesGpuRequestsBack) {
  set("master_minio_address", std::string("127.0.0.1:1"));
  set("master_minio_secret_access_key", std::string("the-store-secret"));
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node.listen(); });
  static constexpr const char* kOwnFolder = "must name the request's own folder";
  struct Case {
    const char* key;
    const char* payload;
    const char* error_part;
    std::size_t replies = 1;  // a staging failure follows the staging notice
  };
  const Case cases[] = {
      {.key = "kid",
       .payload = R"({"experiment_id": "other"})",
       .error_part = "differs from the request key"},
      // The folder that is uploaded and removed must be the request's own.
      {.key = "ktmp", .payload = R"({"tmp_dir": "/etc"})", .error_part = kOwnFolder},
      {.key = "kdot", .payload = R"({"tmp_dir": "."})", .error_part = kOwnFolder},
      {.key = "kempty", .payload = R"({"tmp_dir": ""})", .error_part = kOwnFolder},
      {.key = "kstage", .payload = R"({"tmp_dir": "ab12cd"})", .error_part = kOwnFolder},
      {.key = "kother", .payload = R"({"tmp_dir": "vennel_experiment_kid"})", .error_part = kOwnFolder},
      {.key = "kup", .payload = R"({"tmp_dir": "vennel_experiment_kup/.."})", .error_part = kOwnFolder},
      {.key = "knum", .payload = R"({"tmp_dir": 5})", .error_part = kOwnFolder},
      {.key = "kown",
       .payload = R"({"tmp_dir": "vennel_experiment_kown/run", "train_data": "/srv/ab12cd/train.csv"})",
       .error_part = "Distribution of data failed:\n",
       .replies = 2},
      {.key = "kconf",
       .payload = R"({"config_overrides": "prob_abort_early = 1.0"})",
       .error_part = "may not change the setting prob_abort_early"},
      {.key = "kpath",
       .payload = R"({"train_data": "train.csv"})",
       .error_part = "Distribution of data failed:\n",
       .replies = 2},
      {.key = "kstore",
       .payload = R"({"train_data": "/srv/ab12cd/train.csv"})",
       .error_part = "Distribution of data failed:\n",
       .replies = 2},
  };
  std::int64_t cid = 20;
  for (const auto& c : cases) push_request(cid++, c.key, "rundriver", c.payload);
  push_request(cid++, "kgpu", "rundriver", R"({"disable_gpus": false})");
  for (const auto& c : cases) {
    const auto r = replies(c.key, c.replies);
    ASSERT_EQ(r.size(), c.replies) << c.key;
    EXPECT_EQ(r.back().typ, 3) << c.key;
    const std::string error = r.back().payload.get("error").as_string();
    EXPECT_NE(error.find(c.error_part), std::string::npos) << c.key << ": " << error;
    EXPECT_EQ(error.find("the-store-secret"), std::string::npos);
  }
  node.children().wait_idle();
  EXPECT_TRUE(replies("kgpu", 0).empty());
  const auto back = rc_->lrange("tq", 0, -1);
  ASSERT_EQ(back.size(), 1u);
  const auto request = Request::unpack(back[0]);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->key, "kgpu");
  EXPECT_EQ(request->payload, R"({"disable_gpus": false, "seen_by": ["VAZ_NODE:1"]})");
  EXPECT_FALSE(std::filesystem::exists(dir_ / "vennel_experiment_kgpu"));
  node.request_stop();
  loop.join();
}

TEST_F(ServiceNode, TimeOutEndsTheLoopAndStopsWaitingForRoom) {
  set("worker_node_max_children", 1);
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 2);
  push_request(1, "ks1", "sleep", "{\"seconds\": 30}");
  push_request(2, "ks2", "ok", "{}");
  const auto start = std::chrono::steady_clock::now();
  std::thread loop([&] { node.listen(); });
  for (int i = 0; i < 200 && node.children().running() == 0; ++i) std::this_thread::sleep_for(25ms);
  EXPECT_EQ(node.children().running(), 1u);
  // At the cap the node leaves the second request on the queue.
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(rc_->lrange("q", 0, -1).size(), 1u);
  node.request_stop();
  loop.join();
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_TRUE(node_keys().empty());
  // The task still running was ended and reported before `listen` returned.
  const auto ended = replies("ks1", 0);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].typ, 3);
}

// How the loop ended, for the program's status: the time-out asked for, a
// stop, or a failure (here the queue's key no list, so the pop is refused).
TEST_F(ServiceNode, TheLoopSaysHowItEnded) {
  {
    TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 1);
    EXPECT_EQ(node.listen(), ListenEnd::timed_out);
  }
  {
    TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
    ListenEnd end = ListenEnd::failed;
    std::thread loop([&] { end = node.listen(); });
    ASSERT_EQ(active_nodes(1).size(), 1u);
    node.request_stop();
    loop.join();
    EXPECT_EQ(end, ListenEnd::stopped);
  }
  rc_->set("q", "not a list");
  TaskProcessor node("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  EXPECT_EQ(node.listen(), ListenEnd::failed);
  EXPECT_TRUE(node_keys().empty());
}

TEST_F(ServiceNode, ThePopTimesOutWithItsMessage) {
  TaskProcessor node("tq", std::make_shared<system::RedisClient>(redis_->client()), 1);
  try {
    node.task_pop();
    ADD_FAILURE();
  } catch (const TimeoutError& e) {
    EXPECT_STREQ(e.what(), "Request to tq timed out after 1 seconds");
  }
}

TEST_F(ServiceNode, TheProgramServesUntilItsTimeOutOrSigint) {
  const std::string vennel = std::string(VENNEL_BINARY_DIR) + "/vennel";
  const std::vector<std::string> env = {
      "TORVANE_REDIS_IP=127.0.0.1", "TORVANE_REDIS_PORT=" + std::to_string(redis_->port),
      "TORVANE_MASTER_REDIS_PASSWORD=" + redis_->password, "TORVANE_DATA_DIRECTORY=" + dir_.string()};
  auto a = testing::spawn({vennel, "node", "--queue", "q", "--timeout", "3"}, dir_ / "a.out", env);
  auto b = testing::spawn({vennel, "node", "--queue", "q"}, dir_ / "b.out", env);
  std::vector<std::string> names;
  for (int i = 0; i < 400 && names.size() < 2; ++i) {
    names = rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1);
    std::this_thread::sleep_for(25ms);
  }
  ASSERT_EQ(names.size(), 2u);
  EXPECT_NE(names[0], names[1]);
  // The program's own recipe, in a request process of the program.
  push_request(1, "kprog", "rundriver", R"({"experiment_id": "other"})");
  const auto prog = replies("kprog", 1);
  ASSERT_EQ(prog.size(), 1u);
  EXPECT_NE(prog[0].payload.get("error").as_string().find("differs from the request key"), std::string::npos);

  int status = 0;
  ASSERT_EQ(waitpid(a.pid, &status, 0), a.pid);
  a.pid = -1;
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The time-out it was asked for ends it cleanly: its message, no call stack.
  {
    std::ifstream ain(dir_ / "a.out");
    const std::string aout((std::istreambuf_iterator<char>(ain)), {});
    EXPECT_NE(aout.find("Request to q timed out after 3 seconds\n"), std::string::npos) << aout;
    EXPECT_EQ(aout.find("Traceback"), std::string::npos) << aout;
  }
  ::kill(b.pid, SIGINT);
  ASSERT_EQ(waitpid(b.pid, &status, 0), b.pid);
  b.pid = -1;
  std::ifstream in(dir_ / "b.out");
  const std::string out((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(out.find("VENNELCORE listening for tasks..."), std::string::npos) << out;
  EXPECT_NE(out.find("Graceful exit."), std::string::npos) << out;
  EXPECT_TRUE(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1).empty());
  EXPECT_TRUE(node_keys().empty());
}

// Nodes of this binary in processes of their own ("test-node QUEUE"), each
// on its own queue: a node can be stopped or killed.
class ServiceNodes : public ServiceNode {
 protected:
  testing::Child start_node(const std::string& queue, const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> env = {"TORVANE_REDIS_IP=127.0.0.1",
                                    "TORVANE_REDIS_PORT=" + std::to_string(redis_->port),
                                    "TORVANE_MASTER_REDIS_PASSWORD=" + redis_->password,
                                    "TORVANE_DATA_DIRECTORY=" + dir_.string(), "TORVANE_DISK_LIMIT_GB=0"};
    env.insert(env.end(), more_env.begin(), more_env.end());
    const auto before = rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1).size();
    testing::Child c =
        testing::spawn({std::filesystem::read_symlink("/proc/self/exe").string(), "test-node", queue},
                       dir_ / (queue + ".out"), env);
    for (int i = 0; i < 400 && rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1).size() <= before; ++i)
      std::this_thread::sleep_for(25ms);
    return c;
  }
  bool active(const std::string& node) {
    const auto a = rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1);
    return std::find(a.begin(), a.end(), node) != a.end();
  }
  // The replies of `key` once `wait` has passed.
  std::vector<Response> replies_after(const std::string& key, std::chrono::milliseconds wait) {
    std::this_thread::sleep_for(wait);
    return replies(key, 0);
  }
  static void kill_node(testing::Child& c, int sig) {
    ::kill(c.pid, sig);
    if (sig == SIGKILL) {
      ::waitpid(c.pid, nullptr, 0);
      c.pid = -1;
    }
  }
};

// A stopped node keeps its place: nobody reports its task, whose request
// process runs on and sends its own Done; the node serves again once it
// runs again.
TEST_F(ServiceNodes, AStoppedNodeKeepsItsPlaceAndItsTaskReportsItself) {
  namespace fs = std::filesystem;
  testing::Child a = start_node("qa");
  testing::Child b = start_node("qb");
  ASSERT_TRUE(active("VAZ_NODE:1"));
  ASSERT_TRUE(active("VAZ_NODE:2"));
  rc_->rpush(
      "qa", {pack(Request{.cid = 1, .key = "kstop", .func = "sleep_in_folder", .payload = R"({"seconds": 3})"}
                      .dump())});
  ASSERT_TRUE(wait_for_path(dir_ / "vennel_experiment_kstop" / "user_data"));
  kill_node(a, SIGSTOP);
  const auto while_stopped = replies_after("kstop", 5000ms);
  ASSERT_EQ(while_stopped.size(), 1u);
  EXPECT_EQ(while_stopped[0].typ, 5);
  EXPECT_TRUE(active("VAZ_NODE:1"));
  EXPECT_TRUE(rc_->hget("VAZ_NODE:1", "ip"));
  kill_node(a, SIGCONT);
  rc_->rpush("qa", {pack(Request{.cid = 2, .key = "kafter", .func = "ok", .payload = "{}"}.dump())});
  const auto after = replies("kafter", 1);
  ASSERT_EQ(after.size(), 1u);
  EXPECT_EQ(after[0].typ, 5);
  EXPECT_EQ(replies("kstop", 0).size(), 1u);
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1), (std::vector<std::string>{"VAZ_NODE:1", "VAZ_NODE:2"}));
}

// A node killed outright leaves its name, its hash and its task's folder
// and logs (user data) behind, and nobody reports its task. The next node to
// start on its data directory removes the folder and the logs the task
// started, and only them: a log of an earlier run of the key stays.
TEST_F(ServiceNodes, AKilledNodesFolderGoesWhenTheNextNodeStarts) {
  namespace fs = std::filesystem;
  testing::Child a = start_node("qa");
  { std::ofstream(dir_ / "vennel_experiment_kpast_anonymized.log") << "an earlier run\n"; }
  for (const char* key : {"klone", "kpast"})
    rc_->rpush("qa", {pack(Request{.cid = 3, .key = key, .func = "sleep_in_folder", .payload = R"({"seconds": 30})"}
                               .dump())});
  const fs::path folder = dir_ / "vennel_experiment_klone";
  ASSERT_TRUE(wait_for_path(folder / "user_data"));
  ASSERT_TRUE(wait_for_path(dir_ / "vennel_experiment_kpast" / "user_data"));
  const std::vector<fs::path> logs = {dir_ / "vennel_experiment_klone.log",
                                      dir_ / "vennel_experiment_klone_anonymized.log",
                                      dir_ / "vennel_experiment_kpast.log"};
  for (const auto& log : logs) ASSERT_TRUE(wait_for_path(log)) << log;
  fs::create_directories(dir_ / "vennel_experiment_kmine" / "keep");
  { std::ofstream(dir_ / "vennel_experiment_kmine.log") << "mine\n"; }
  kill_node(a, SIGKILL);
  EXPECT_TRUE(replies_after("klone", 1500ms).empty());
  EXPECT_TRUE(fs::exists(folder / "user_data"));
  testing::Child b = start_node("qb");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_kpast"));
  for (const auto& log : logs) EXPECT_FALSE(fs::exists(log)) << log;
  EXPECT_TRUE(fs::exists(dir_ / "vennel_experiment_kpast_anonymized.log"));
  EXPECT_FALSE(fs::exists(dir_ / ".vennel_task_claims" / "vennel_experiment_klone"));
  EXPECT_TRUE(fs::exists(dir_ / "vennel_experiment_kmine" / "keep"));
  EXPECT_TRUE(fs::exists(dir_ / "vennel_experiment_kmine.log"));
  EXPECT_TRUE(replies_after("klone", 1500ms).empty());
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1), (std::vector<std::string>{"VAZ_NODE:1", "VAZ_NODE:2"}));
  EXPECT_TRUE(rc_->hget("VAZ_NODE:1", "ip"));
}

// The sweep removes only claimed folders of the layout whose owner is gone.
class TaskFolderSweep : public test_support::EngineTest {
 protected:
  TaskFolderSweep() : EngineTest("vz_worker_sweep_test_") {}
  void claim(const std::string& name, const std::string& text) {
    std::filesystem::create_directories(dir_ / ".vennel_task_claims");
    std::ofstream(dir_ / ".vennel_task_claims" / name) << text;
  }
};

TEST_F(TaskFolderSweep, OnlyFoldersOfGoneOwnersGo) {
  namespace fs = std::filesystem;
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  const pid_t gone = ::fork();
  if (gone == 0) ::_exit(0);
  ::waitpid(gone, nullptr, 0);
  for (const char* name : {"vennel_experiment_dead", "vennel_experiment_live", "vennel_experiment_away",
                           "vennel_experiment_reused", "outside", "vennel_experiment_free"})
    fs::create_directories(dir_ / name / "data");
  fs::create_directories(dir_ / "elsewhere" / "data");
  fs::create_directory_symlink(dir_ / "elsewhere", dir_ / "vennel_experiment_link");
  // A dead claim's logs go; a name it lists that is no log of its run stays.
  for (const char* log : {"vennel_experiment_dead.log", "vennel_experiment_live.log", "other.log"})
    std::ofstream(dir_ / log) << "x";
  claim("vennel_experiment_dead",
        fmt::format("{}\n{}\n1\nvennel_experiment_dead.log\nvennel_experiment_live.log\nother.log\n", host, gone));
  claim_task_folder(dir_ / "vennel_experiment_live");
  claim("vennel_experiment_away", fmt::format("{}-other\n{}\n1\n", host, gone));
  // Our own pid with another start time: a reused pid.
  claim("vennel_experiment_reused", fmt::format("{}\n{}\n1\n", host, ::getpid()));
  claim("outside", fmt::format("{}\n{}\n1\n", host, gone));
  claim("vennel_experiment_link", fmt::format("{}\n{}\n1\n", host, gone));

  EXPECT_EQ(sweep_dead_task_folders(dir_), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_dead"));
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_dead.log"));
  EXPECT_TRUE(fs::exists(dir_ / "vennel_experiment_live.log"));
  EXPECT_TRUE(fs::exists(dir_ / "other.log"));
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_reused"));
  // A link under a claimed name is no folder of the node's: it and its target stay.
  EXPECT_TRUE(fs::exists(dir_ / "elsewhere" / "data"));
  for (const char* kept : {"vennel_experiment_live", "vennel_experiment_away", "outside",
                           "vennel_experiment_free", "vennel_experiment_link"})
    EXPECT_TRUE(fs::exists(dir_ / kept / "data")) << kept;
  EXPECT_FALSE(fs::exists(dir_ / ".vennel_task_claims" / "vennel_experiment_dead"));
  EXPECT_TRUE(fs::exists(dir_ / ".vennel_task_claims" / "vennel_experiment_live"));
  release_task_folder(dir_ / "vennel_experiment_live");
  EXPECT_FALSE(fs::exists(dir_ / ".vennel_task_claims" / "vennel_experiment_live"));
}

}  // namespace processor_test

}  // namespace
}  // namespace vennelcore::worker
