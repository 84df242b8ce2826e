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
#include "vennelcore/worker/lost_nodes.h"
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
  // Waits (5 s at most) until task `id` is on `node`'s running list.
  void wait_until_running(const std::string& node, const std::string& id) {
    for (int i = 0; i < 200 && !rc_->hget(node + ":tasks", id); ++i) std::this_thread::sleep_for(25ms);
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

  auto one = [&](const std::string& key) {
    auto r = replies(key, 1);
    EXPECT_EQ(r.size(), 1u) << key;
    return r.empty() ? Response{} : r[0];
  };
  EXPECT_EQ(one("kbytes").payload.get("err").as_string(), "Bad request");
  const Response json = one("kjson");
  EXPECT_EQ(json.typ, 3);
  EXPECT_EQ(json.payload.get("err").as_string(), "Bad request");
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

// A node killed without its clean-up leaves its name on the active list and
// its running tasks; its hash expires. A live node reports those tasks.
TEST_F(ServiceNode, ALostNodesUnfinishedTasksAreReportedFailed) {
  rc_->rpush("VAZ_ACTIVE_WORKERS", {"VAZ_NODE:77"});
  rc_->hset("VAZ_NODE:77:tasks", "41", "klost");
  rc_->hset("VAZ_NODE:77:tasks", "42", "kended");
  rc_->hset("task:41", "done", "False");
  rc_->hset("task:42", "done", "True");
  rc_->incr("ID:VAZ_NODE_CTR");  // the live node is then VAZ_NODE:2
  auto node =
      std::make_unique<TaskProcessor>("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node->listen(); });
  const auto lost = replies("klost", 1);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].typ, 3);
  EXPECT_EQ(lost[0].payload.get("error").as_string(), "worker node lost");
  EXPECT_EQ(lost[0].payload.get("key").as_string(), "klost");
  EXPECT_EQ(rc_->hget("task:41", "done"), "True");
  EXPECT_TRUE(replies("kended", 0).empty());
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1), std::vector<std::string>{"VAZ_NODE:2"});
  EXPECT_FALSE(rc_->exists("VAZ_NODE:77:tasks"));

  // The live node's own keys carry a time limit, and a running task is on
  // its list until its end is reported.
  const long long ttl = rc_->ttl("VAZ_NODE:2");
  EXPECT_GT(ttl, 0);
  EXPECT_LE(ttl, 30);
  push_request(5, "kslow", "sleep", R"({"seconds": 1.5})");
  wait_until_running("VAZ_NODE:2", "5");
  EXPECT_EQ(rc_->hget("VAZ_NODE:2:tasks", "5"), "kslow");
  ASSERT_EQ(replies("kslow", 1).size(), 1u);
  node->children().wait_idle();
  EXPECT_FALSE(rc_->hget("VAZ_NODE:2:tasks", "5"));
  node->request_stop();
  loop.join();
  EXPECT_TRUE(node_keys().empty());
}

// A lost node's run and a new run of its task id: a request that repeats
// the id after the node's keys expired, before anybody reported the loss,
// has the loss reported first and then runs to its Done, whoever looks for
// lost nodes later; a loss found only once a new run of the id holds it
// leaves that run alone.
TEST_F(ServiceNode, ALostNodesReportNeverEndsANewRunOfItsTaskId) {
  auto node =
      std::make_unique<TaskProcessor>("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop([&] { node->listen(); });
  ASSERT_EQ(active_nodes(1), std::vector<std::string>{"VAZ_NODE:1"});
  const auto other_node_looks = [&] {
    report_lost_nodes(std::make_shared<system::RedisClient>(redis_->client()), "VAZ_NODE:99");
  };
  const auto final_of = [&](const std::string& key) {
    for (int i = 0; i < 200; ++i) {
      const auto r = replies(key, 0);
      if (!r.empty() && r.back().typ != 1 && r.back().typ != 2) return r.back().typ;
      std::this_thread::sleep_for(50ms);
    }
    return std::int64_t{0};
  };

  // VAZ_NODE:77 died running task 41; its hash is gone.
  rc_->rpush("VAZ_ACTIVE_WORKERS", {"VAZ_NODE:77"});
  rc_->hset("VAZ_NODE:77:tasks", "41", "kold");
  rc_->hset("task:41", "done", "False");
  push_request(41, "knew", "sleep", R"({"seconds": 1.5})");
  wait_until_running("VAZ_NODE:1", "41");
  ASSERT_EQ(rc_->hget("VAZ_NODE:1:tasks", "41"), "knew");
  // The loss went out before the new run began.
  const auto old = replies("kold", 0);
  EXPECT_EQ(old.size(), 1u);
  if (!old.empty()) {
    EXPECT_EQ(old[0].payload.get("error").as_string(), "worker node lost");
  }
  other_node_looks();
  EXPECT_EQ(final_of("knew"), 5);
  EXPECT_EQ(replies("kold", 0).size(), 1u);

  // VAZ_NODE:78 is found lost holding task 42 only after a new run took it.
  push_request(42, "knew2", "sleep", R"({"seconds": 1.5})");
  wait_until_running("VAZ_NODE:1", "42");
  ASSERT_EQ(rc_->hget("VAZ_NODE:1:tasks", "42"), "knew2");
  rc_->rpush("VAZ_ACTIVE_WORKERS", {"VAZ_NODE:78"});
  rc_->hset("VAZ_NODE:78:tasks", "42", "kold2");
  other_node_looks();
  EXPECT_FALSE(rc_->exists("VAZ_NODE:78:tasks"));
  EXPECT_EQ(final_of("knew2"), 5);
  EXPECT_TRUE(replies("kold2", 0).empty());
  node->children().wait_idle();
  node->request_stop();
  loop.join();
}

// A task id runs once across the live nodes: a request that repeats a
// running task's id, on the same node or another, is refused on its own
// reply list; neither it nor a bad request of that id touches the running
// task's status, and the running task's Done arrives. Once it has ended the
// id is free again.
TEST_F(ServiceNode, ARunningTaskIdIsRefusedAndTheRunKeepsItsReport) {
  set("worker_node_max_children", 2);
  TaskProcessor one("q", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop_one([&] { one.listen(); });
  active_nodes(1);
  TaskProcessor two("q2", std::make_shared<system::RedisClient>(redis_->client()), 0);
  std::thread loop_two([&] { two.listen(); });
  ASSERT_EQ(active_nodes(2), (std::vector<std::string>{"VAZ_NODE:1", "VAZ_NODE:2"}));

  push_request(601, "kA", "sleep", R"({"seconds": 3})");
  wait_until_running("VAZ_NODE:1", "601");
  ASSERT_EQ(rc_->hget("VAZ_NODE:1:tasks", "601"), "kA");
  push_request(601, "kB", "ok", "{}");
  rc_->rpush("q2", {pack(Request{.cid = 601, .key = "kC", .func = "ok", .payload = "{}"}.dump())});
  push_request(601, "kD", "ok", "{nope");
  for (const char* key : {"kB", "kC"}) {
    const auto r = replies(key, 1);
    ASSERT_EQ(r.size(), 1u) << key;
    EXPECT_EQ(r[0].typ, 3) << key;
    EXPECT_EQ(r[0].payload.get("error").as_string(),
              "Task 601 is already running on VAZ_NODE:1: a request may not reuse the id of a running task")
        << key;
  }
  const auto bad = replies("kD", 1);
  ASSERT_EQ(bad.size(), 1u);
  EXPECT_EQ(bad[0].payload.get("err").as_string(), "Bad request");
  EXPECT_EQ(rc_->hget("task:601", "done"), "False");
  EXPECT_EQ(rc_->hget("task:601", "stopped"), "False");
  const auto ran = replies("kA", 1);
  ASSERT_EQ(ran.size(), 1u);
  EXPECT_EQ(ran[0].typ, 5);
  one.children().wait_idle();

  rc_->rpush("q2", {pack(Request{.cid = 601, .key = "kE", .func = "ok", .payload = "{}"}.dump())});
  const auto again = replies("kE", 1);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_EQ(again[0].typ, 5);
  two.children().wait_idle();
  one.request_stop();
  two.request_stop();
  loop_one.join();
  loop_two.join();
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
  // The task still running was ended and reported before the node left.
  const auto ended = replies("ks1", 0);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].typ, 3);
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
// on its own queue, whose keys live 3 s: a node can be stopped or killed.
class ServiceNodes : public ServiceNode {
 protected:
  testing::Child start_node(const std::string& queue, const std::vector<std::string>& more_env = {}) {
    std::vector<std::string> env = {
        "TORVANE_REDIS_IP=127.0.0.1", "TORVANE_REDIS_PORT=" + std::to_string(redis_->port),
        "TORVANE_MASTER_REDIS_PASSWORD=" + redis_->password, "TORVANE_DATA_DIRECTORY=" + dir_.string(),
        "TORVANE_WORKER_NODE_KEYS_TTL=3", "TORVANE_DISK_LIMIT_GB=0"};
    env.insert(env.end(), more_env.begin(), more_env.end());
    const auto before = rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1).size();
    testing::Child c = testing::spawn({std::filesystem::read_symlink("/proc/self/exe").string(), "test-node", queue},
                                      dir_ / (queue + ".out"), env);
    for (int i = 0; i < 400 && rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1).size() <= before; ++i)
      std::this_thread::sleep_for(25ms);
    return c;
  }
  // Waits until `node` runs task `cid`.
  bool runs(const std::string& node, std::int64_t cid) {
    for (int i = 0; i < 400; ++i) {
      if (rc_->hget(node + ":tasks", std::to_string(cid))) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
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
  // The processes whose parent is `parent` (a node's request processes).
  static std::vector<pid_t> children_of(pid_t parent) {
    std::vector<pid_t> out;
    for (const auto& e : std::filesystem::directory_iterator("/proc")) {
      const std::string name = e.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(e.path() / "stat");
      const std::string stat((std::istreambuf_iterator<char>(in)), {});
      const auto paren = stat.rfind(')');
      if (paren == std::string::npos) continue;
      std::istringstream fields(stat.substr(paren + 1));
      std::string state;
      pid_t ppid = 0;
      if (fields >> state >> ppid && ppid == parent) out.push_back(std::stoi(name));
    }
    return out;
  }
  static void kill_node(testing::Child& c, int sig) {
    ::kill(c.pid, sig);
    if (sig == SIGKILL) {
      ::waitpid(c.pid, nullptr, 0);
      c.pid = -1;
    }
  }
};

// A node that cannot renew its keys (stopped) is reported lost by the other
// node. Its request process runs on: it finds its task reported and ends
// its run at once, with no record after the Failed and nothing uploaded.
// When the node runs again it removes the task's folder and rejoins the
// active list, so that its later death is reported too.
TEST_F(ServiceNodes, AStoppedNodeIsReportedOnceRejoinsAndItsLaterDeathIsReported) {
  namespace fs = std::filesystem;
  testing::S3Server s3;
  if (!s3.skip_reason.empty()) GTEST_SKIP() << s3.skip_reason;
  set("master_minio_address", s3.endpoint());
  set("master_minio_access_key_id", std::string(testing::S3Server::kAccessKey));
  set("master_minio_secret_access_key", std::string(testing::S3Server::kSecretKey));
  {
    std::string csv = "x1,x2,x3,y\n";
    for (int i = 0; i < 3000; ++i)
      csv += fmt::format("{},{},{},{}\n", i * 37 % 101, i * 13 % 29, i * 7 % 53,
                         (i * 37 % 101 + i * 7 % 53) % 3);
    std::ofstream(dir_ / "upload.csv") << csv;
    ObjectStore store(object_store_settings());
    store.make_bucket("ab12cd");
    store.fput_object("ab12cd", "train.csv", dir_ / "upload.csv");
    fs::remove(dir_ / "upload.csv");
  }
  const std::vector<std::string> store_env = {"TORVANE_MASTER_MINIO_ADDRESS=" + s3.endpoint(),
                                              std::string("TORVANE_MASTER_MINIO_ACCESS_KEY_ID=") +
                                                  testing::S3Server::kAccessKey,
                                              std::string("TORVANE_MASTER_MINIO_SECRET_ACCESS_KEY=") +
                                                  testing::S3Server::kSecretKey};
  testing::Child a = start_node("qa", store_env);
  testing::Child b = start_node("qb");
  ASSERT_TRUE(active("VAZ_NODE:1"));
  ASSERT_TRUE(active("VAZ_NODE:2"));
  const Value params = Value::dict({{"train_data", "/srv/data/ab12cd/train.csv"},
                                    {"target", "y"},
                                    {"classification", true},
                                    {"accuracy", 7},
                                    {"time_tolerance", 7},
                                    {"interpretability", 5},
                                    {"disable_gpus", true}});
  rc_->rpush("qa", {pack(Request{.cid = 1, .key = "kstop", .func = "rundriver",
                                 .payload = core::py_json_dumps(params)}.dump())});
  ASSERT_TRUE(runs("VAZ_NODE:1", 1));
  // The run is under way.
  const fs::path folder = dir_ / "vennel_experiment_kstop";
  {
    const auto started = replies("kstop", 3);
    std::string seen;
    for (const auto& r : started) seen += core::py_json_dumps(r.payload) + "\n";
    ASSERT_GT(started.size(), 2u) << seen << std::ifstream(dir_ / "qa.out").rdbuf();
  }
  ASSERT_TRUE(fs::exists(folder));

  kill_node(a, SIGSTOP);
  std::vector<Response> lost;
  for (int i = 0; i < 400; ++i) {
    lost = replies("kstop", 0);
    if (!lost.empty() && lost.back().typ != 2 && lost.back().typ != 1) break;
    std::this_thread::sleep_for(50ms);
  }
  ASSERT_FALSE(lost.empty());
  EXPECT_EQ(lost.back().typ, 3);
  EXPECT_EQ(lost.back().payload.get("error", Value("")).as_string(), "worker node lost");
  EXPECT_FALSE(active("VAZ_NODE:1"));
  // The master runs the task again at once, under the same id elsewhere: the
  // new run resets the status hash, which the old run must leave alone.
  rc_->hmset("task:1", {{"done", "False"}, {"aborted", "False"}, {"stopped", "False"}});
  // The request process ends its run while its node is still stopped: its
  // work processes go and the run's log archive is written. An upload would
  // follow within seconds.
  const std::vector<pid_t> request = children_of(a.pid);
  ASSERT_EQ(request.size(), 1u);
  const fs::path archive = folder / "vennel_experiment_logs_kstop.zip";
  for (int i = 0; i < 1200 && !(fs::exists(archive) && children_of(request[0]).empty()); ++i)
    std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(archive));
  EXPECT_TRUE(children_of(request[0]).empty());
  std::this_thread::sleep_for(5s);
  EXPECT_EQ(replies("kstop", 0).size(), lost.size());
  EXPECT_EQ(s3.object_names("experiments"), std::vector<std::string>{});

  kill_node(a, SIGCONT);
  for (int i = 0; i < 200 && !active("VAZ_NODE:1"); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_TRUE(active("VAZ_NODE:1"));
  for (int i = 0; i < 200 && fs::exists(folder); ++i) std::this_thread::sleep_for(25ms);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_EQ(replies_after("kstop", 1000ms).size(), lost.size());
  EXPECT_EQ(s3.object_names("experiments"), std::vector<std::string>{});
  EXPECT_EQ(rc_->hget("task:1", "done"), "False");
  EXPECT_EQ(rc_->ttl("task:1"), -1);

  rc_->rpush("qa", {pack(Request{.cid = 2, .key = "kdie", .func = "sleep", .payload = "{}"}.dump())});
  ASSERT_TRUE(runs("VAZ_NODE:1", 2));
  kill_node(a, SIGKILL);
  const auto died = replies("kdie", 1);
  ASSERT_EQ(died.size(), 1u);
  EXPECT_EQ(died[0].typ, 3);
  EXPECT_EQ(died[0].payload.get("error").as_string(), "worker node lost");
  EXPECT_FALSE(rc_->exists("VAZ_NODE:1:tasks"));
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1), std::vector<std::string>{"VAZ_NODE:2"});
}

// With no other node alive nobody reports a dead node's task until a node
// starts: the new node reports it at once.
// Its task's folder (user data) stays until then too: the new node removes
// it as it starts, and only it.
TEST_F(ServiceNodes, ALoneNodesDeathIsReportedByTheNextNodeToStart) {
  namespace fs = std::filesystem;
  testing::Child a = start_node("qa");
  rc_->rpush("qa", {pack(Request{.cid = 3, .key = "klone", .func = "sleep_in_folder",
                                 .payload = R"({"seconds": 30})"}.dump())});
  ASSERT_TRUE(runs("VAZ_NODE:1", 3));
  const fs::path folder = dir_ / "vennel_experiment_klone";
  for (int i = 0; i < 200 && !fs::exists(folder / "user_data"); ++i) std::this_thread::sleep_for(25ms);
  ASSERT_TRUE(fs::exists(folder / "user_data"));
  fs::create_directories(dir_ / "vennel_experiment_kmine" / "keep");
  kill_node(a, SIGKILL);
  EXPECT_TRUE(replies_after("klone", 4500ms).empty());
  EXPECT_TRUE(fs::exists(folder / "user_data"));
  testing::Child b = start_node("qb");
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_FALSE(fs::exists(dir_ / ".vennel_task_claims" / "vennel_experiment_klone"));
  EXPECT_TRUE(fs::exists(dir_ / "vennel_experiment_kmine" / "keep"));
  const auto lost = replies("klone", 1);
  ASSERT_EQ(lost.size(), 1u);
  EXPECT_EQ(lost[0].payload.get("error").as_string(), "worker node lost");
  EXPECT_EQ(rc_->lrange("VAZ_ACTIVE_WORKERS", 0, -1), std::vector<std::string>{"VAZ_NODE:2"});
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
  claim("vennel_experiment_dead", fmt::format("{}\n{}\n1\n", host, gone));
  claim_task_folder(dir_ / "vennel_experiment_live");
  claim("vennel_experiment_away", fmt::format("{}-other\n{}\n1\n", host, gone));
  // Our own pid with another start time: a reused pid.
  claim("vennel_experiment_reused", fmt::format("{}\n{}\n1\n", host, ::getpid()));
  claim("outside", fmt::format("{}\n{}\n1\n", host, gone));
  claim("vennel_experiment_link", fmt::format("{}\n{}\n1\n", host, gone));

  EXPECT_EQ(sweep_dead_task_folders(dir_), 2u);
  EXPECT_FALSE(fs::exists(dir_ / "vennel_experiment_dead"));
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
