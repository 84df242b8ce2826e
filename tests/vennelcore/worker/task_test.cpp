// The task handle, the node counter, the statistics publisher and the queue
// log handler against a real redis-server on 127.0.0.1.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <vector>

#include "servers.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/engine_test.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/pools/mppool.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/worker/log_handler.h"
#include "vennelcore/worker/stats.h"
#include "vennelcore/worker/task.h"
#include "vennelcore/worker/wire.h"

namespace vennelcore::worker {
namespace {

TEST(TaskHandle, NamesAndFreshState) {
  Task t(42, "abc", "ok", ValueMap{{"a", 1}}, "VAZ_NODE:1");
  EXPECT_EQ(t.task_hash, "task:42");
  EXPECT_EQ(t.sync_chan, "intercom:abc-sync");
  EXPECT_EQ(t.task_q, "tq");
  EXPECT_TRUE(t.isMultinode());
  // Nothing buffered: a flush asks no server and makes no client.
  t.flush();
  EXPECT_FALSE(t.has_client());
}

// A pool hands its worker a fresh handle of the same request (no client,
// nothing buffered), which crosses the process boundary in its object form.
TEST(TaskHandle, APoolWorkersCopyCrossesInItsObjectForm) {
  auto t = std::make_shared<Task>(42, "abc", "ok", ValueMap{{"a", 1}}, "VAZ_NODE:1");
  const Value kwargs = pools::sanitize_fork_kwargs(
      Value::dict({{"task", Value(std::static_pointer_cast<core::ValueObject>(t))}}));
  const auto copy = std::dynamic_pointer_cast<Task>(kwargs.get("task").as_object());
  ASSERT_TRUE(copy);
  EXPECT_NE(copy, t);
  const Value crossed =
      storage::loads_envelope<Value>(storage::decode_envelope(storage::dumps_obj(kwargs), "task"), "task");
  const auto there = std::dynamic_pointer_cast<Task>(crossed.get("task").as_object());
  ASSERT_TRUE(there);
  EXPECT_EQ(core::py_repr(there->to_value()), core::py_repr(copy->to_value()));
  EXPECT_EQ(there->task_hash, "task:42");
  EXPECT_EQ(there->sync_chan, "intercom:abc-sync");
  EXPECT_FALSE(there->has_client());
}

TEST(NodeStats, CpuIsTheMeanTimesTheFactorCapped) {
  struct Case {
    std::vector<double> per;
    double factor;
    double cpu;
  };
  const Case cases[] = {
      {.per = {10, 20, 30, 40}, .factor = 1.0, .cpu = 25.0},
      {.per = {10, 20, 30, 40}, .factor = 2.0, .cpu = 50.0},
      {.per = {60, 70, 80, 90}, .factor = 2.0, .cpu = 100.0},
      {.per = {}, .factor = 1.0, .cpu = 0.0},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(node_cpu(c.per, c.factor), c.cpu);
}

class NodeReadingsTest : public test_support::EngineTest {
 protected:
  NodeReadingsTest() : EngineTest("vz_worker_readings_test_") {}
};

TEST_F(NodeReadingsTest, PercentagesHaveOneDecimal) {
  // Two readings: the first covers the time since boot, the second the moment between.
  for (int i = 0; i < 2; ++i) {
    const NodeReadings r = read_node();
    EXPECT_FALSE(r.per_cpu.empty());
    for (double v : r.per_cpu) EXPECT_EQ(v, core::py_round(v, 1)) << v;
    EXPECT_EQ(r.mem, core::py_round(r.mem, 1)) << r.mem;
    EXPECT_GT(r.mem, 0.0);
  }
}

class ServiceRedis : public test_support::EngineTest {
 protected:
  ServiceRedis() : EngineTest("vz_worker_redis_test_") {}
  void SetUp() override {
    EngineTest::SetUp();
    redis_ = std::make_unique<testing::RedisServer>();
    if (!redis_->skip_reason.empty()) GTEST_SKIP() << redis_->skip_reason;
    set("redis_ip", std::string("127.0.0.1"));
    set("redis_port", redis_->port);
    set("master_redis_password", redis_->password);
    rc_ = std::make_unique<system::RedisClient>(redis_->client());
  }
  std::vector<Response> replies(const std::string& key) {
    std::vector<Response> out;
    for (const auto& b : rc_->lrange("intercom:" + key + "-sync", 0, -1)) {
      auto r = Response::unpack(b);
      EXPECT_TRUE(r);
      if (r) out.push_back(*r);
    }
    return out;
  }
  std::unique_ptr<testing::RedisServer> redis_;
  std::unique_ptr<system::RedisClient> rc_;
};

TEST_F(ServiceRedis, NodeNumbersCountUpAndABrokenCounterFails) {
  EXPECT_EQ(guid(*rc_, "VAZ_NODE_CTR"), "1");
  EXPECT_EQ(guid(*rc_, "VAZ_NODE_CTR"), "2");
  rc_->set("ID:broken", "abc");
  // Resetting would hand out "1" a second time.
  EXPECT_THROW(guid(*rc_, "broken"), RuntimeError);
  EXPECT_EQ(rc_->get("ID:broken"), "abc");
}

TEST_F(ServiceRedis, ReportsReachTheReplyListAndTheHash) {
  Task t(5, "k1", "ok", ValueMap{}, "VAZ_NODE:1");
  t.init_db();
  t.sync_kwargs(ValueMap{});
  t.sync_kwargs(ValueMap{{"n", 2}});
  // A flush is one RPUSH per record; Failed is one RPUSH, then one HSET for
  // "stopped" and one for "done".
  // (The first record left at once by the time rule; the second waits,
  // unless a second passed in between.)
  const auto waiting = static_cast<long long>(t.buffered());
  auto before = testing::command_counts(redis_->port, redis_->password);
  t.flush();
  auto after = testing::command_counts(redis_->port, redis_->password);
  using Counts = std::map<std::string, long long>;
  EXPECT_EQ(testing::commands_between(before, after), (waiting == 0 ? Counts{} : Counts{{"rpush", waiting}}));
  before = testing::command_counts(redis_->port, redis_->password);
  t.failed(ValueMap{{"error", "bad"}});
  after = testing::command_counts(redis_->port, redis_->password);
  EXPECT_EQ(testing::commands_between(before, after),
            (std::map<std::string, long long>{{"hset", 2}, {"rpush", 1}}));
  const auto r = replies("k1");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].typ, 2);
  EXPECT_TRUE(r[0].payload.is_dict() && r[0].payload.empty());
  EXPECT_EQ(r[1].payload.get("n").as_int(), 2);
  EXPECT_EQ(r[2].typ, 3);
  EXPECT_EQ(r[2].payload.size(), 1u);
  EXPECT_EQ(r[2].cid, 5);
  EXPECT_EQ(rc_->hget("task:5", "stopped"), "True");
  EXPECT_EQ(rc_->hget("task:5", "done"), "True");
  EXPECT_EQ(rc_->hget("task:5", "aborted"), "False");
  const Value flags = t.to_value();
  EXPECT_TRUE(flags.get("_is_stopped").as_bool());
  EXPECT_TRUE(flags.get("_is_done").as_bool());
  EXPECT_FALSE(flags.get("_is_aborted").as_bool());
  EXPECT_TRUE(t.final_reported());
  EXPECT_EQ(t.buffered(), 0u);
  // The status hash stays: a later look still finds the task done.
  EXPECT_EQ(rc_->ttl("task:5"), -1);
}

// A final report that cannot reach the server keeps its record buffered and
// leaves the handle's flags as they were: the task is not taken for ended.
TEST_F(ServiceRedis, AFinalReportThatFailsSetsNoFlag) {
  Task t(6, "k2", "ok", ValueMap{}, "VAZ_NODE:1");
  t.init_db();
  redis_.reset();
  for (auto report : {&Task::done, &Task::aborted, &Task::failed}) {
    EXPECT_ANY_THROW((t.*report)(ValueMap{{"error", "x"}}));
    const Value v = t.to_value();
    EXPECT_FALSE(v.get("_is_stopped").as_bool());
    EXPECT_FALSE(v.get("_is_aborted").as_bool());
    EXPECT_FALSE(v.get("_is_done").as_bool());
  }
  EXPECT_FALSE(t.final_reported());
  EXPECT_EQ(t.buffered(), 3u);
}

// A poll is one HGET of its own field: "done" set to "True" (the task
// reported finished by whoever) makes no poll fire, and the handle's later
// records still go out.
TEST_F(ServiceRedis, APollReadsOnlyItsOwnField) {
  set("prob_abort_early", 0.0);
  set("prob_finish_early", 0.0);
  Task t(31, "kdone", "ok", ValueMap{}, "VAZ_NODE:7");
  t.init_db();
  rc_->hset("task:31", "done", "True");
  t.flush();  // nothing buffered
  auto before = testing::command_counts(redis_->port, redis_->password);
  EXPECT_FALSE(t.is_stopped());
  auto after = testing::command_counts(redis_->port, redis_->password);
  // The read and the first poll's Ping (the time rule sends it at once).
  EXPECT_EQ(testing::commands_between(before, after),
            (std::map<std::string, long long>{{"hget", 1}, {"rpush", 1}}));
  before = after;
  EXPECT_FALSE(t.is_aborted());
  after = testing::command_counts(redis_->port, redis_->password);
  EXPECT_EQ(testing::commands_between(before, after), (std::map<std::string, long long>{{"hget", 1}}));
  t.sync_kwargs(ValueMap{{"n", 1}});
  t.aborted(ValueMap{{"key", "kdone"}});
  const auto r = replies("kdone");
  ASSERT_EQ(r.size(), 3u);
  EXPECT_EQ(r[0].typ, 1);
  EXPECT_EQ(r[1].typ, 2);
  EXPECT_EQ(r[2].typ, 4);
}

// Done and Aborted write no status: after `done` the hash's "done" still
// reads "False", so `is_done` answers false and the handle takes that
// answer. Nothing bars later calls: a record pushed after a final report,
// and a later Failed, are sent.
TEST_F(ServiceRedis, DoneLeavesTheHashAndLaterReportsStillGoOut) {
  Task t(6, "k2", "ok", ValueMap{}, "VAZ_NODE:1");
  t.init_db();
  t.done(ValueMap{{"key", "k2"}});
  for (const char* field : {"done", "aborted", "stopped"})
    EXPECT_EQ(rc_->hget("task:6", field), "False") << field;
  EXPECT_TRUE(t.to_value().get("_is_done").as_bool());
  EXPECT_FALSE(t.is_done());
  EXPECT_FALSE(t.to_value().get("_is_done").as_bool());
  EXPECT_TRUE(t.is_stopped());  // sticky after done, though "stopped" reads "False"
  t.sync_kwargs(ValueMap{{"after", "done"}});
  t.flush();
  t.failed(ValueMap{{"error", "late"}});
  std::vector<std::int64_t> codes;
  for (const auto& r : replies("k2")) codes.push_back(r.typ);
  // Done, the first poll's Ping, the Sync, the Failed.
  EXPECT_EQ(codes, (std::vector<std::int64_t>{5, 1, 2, 3}));
  EXPECT_EQ(rc_->hget("task:6", "done"), "True");
  EXPECT_EQ(rc_->hget("task:6", "stopped"), "True");
  EXPECT_TRUE(t.is_done());

  Task u(7, "k2b", "ok", ValueMap{}, "VAZ_NODE:1");
  u.init_db();
  u.aborted(ValueMap{});
  for (const char* field : {"done", "aborted", "stopped"})
    EXPECT_EQ(rc_->hget("task:7", field), "False") << field;
}

TEST_F(ServiceRedis, IsDoneReadsExactlyTrueAndACloneStartsFresh) {
  Task t(6, "k2", "ok", ValueMap{}, "VAZ_NODE:1");
  t.init_db();
  t.done(ValueMap{{"key", "k2"}});
  for (const char* text : {"true", "1", "TRUE", "False"}) {
    rc_->hset("task:6", "done", text);
    EXPECT_FALSE(t.is_done()) << text;
  }
  rc_->hset("task:6", "done", "True");
  EXPECT_TRUE(t.is_done());
  auto clone = t.clone_task();
  EXPECT_FALSE(clone->final_reported());
  EXPECT_FALSE(clone->has_client());
  EXPECT_EQ(clone->buffered(), 0u);
  const Value fresh = clone->to_value();
  for (const char* flag : {"_is_done", "_is_stopped", "_is_aborted"})
    EXPECT_FALSE(fresh.get(flag).as_bool()) << flag;
}

TEST_F(ServiceRedis, PollsPingOnceInTenSecondsAndStickWhenTheyFire) {
  Task t(8, "k3", "ok", ValueMap{}, "VAZ_NODE:1");
  t.init_db();
  EXPECT_FALSE(t.is_aborted());
  EXPECT_FALSE(t.is_stopped());
  t.flush();
  auto r = replies("k3");
  ASSERT_EQ(r.size(), 1u);  // one Ping for both polls
  EXPECT_EQ(r[0].typ, 1);
  EXPECT_TRUE(r[0].payload.is_null());

  rc_->hset("task:8", "stopped", "true");
  EXPECT_FALSE(t.is_stopped());
  rc_->hset("task:8", "stopped", "True");
  EXPECT_TRUE(t.is_stopped());
  rc_->hset("task:8", "stopped", "False");
  EXPECT_TRUE(t.is_stopped());

  t.flush();
  EXPECT_EQ(replies("k3").size(), 1u);

  // The injected early finish fires on every poll at 1 and never at 0.
  // (An abort would also end this process's children, the test's servers.)
  Task u(18, "k3b", "ok", ValueMap{}, "VAZ_NODE:1");
  u.init_db();
  set("prob_finish_early", 0.0);
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(u.is_stopped());
  set("prob_finish_early", 1.0);
  EXPECT_TRUE(u.is_stopped());
}

// Each poll whose field is not set takes one draw of the process's generator,
// also at a setting of 0, and fires when the setting is above it.
TEST_F(ServiceRedis, APollThatFindsNoFlagTakesOneProcessDraw) {
  Task t(19, "k3c", "ok", ValueMap{}, "VAZ_NODE:1");
  t.init_db();
  set("prob_abort_early", 0.0);
  set("prob_finish_early", 0.0);
  auto& rng = core::process_rng();
  rng.seed(123);
  std::vector<double> draws;
  for (int i = 0; i < 4; ++i) draws.push_back(rng.python().random());
  rng.seed(123);
  EXPECT_FALSE(t.is_stopped());
  EXPECT_FALSE(t.is_aborted());
  EXPECT_EQ(rng.python().random(), draws[2]);
  // A set field takes no draw.
  rc_->hset("task:19", "stopped", "True");
  EXPECT_TRUE(t.is_stopped());
  EXPECT_EQ(rng.python().random(), draws[3]);
  // Strictly above the draw: at the draw's own value the poll does not fire.
  Task u(20, "k3d", "ok", ValueMap{}, "VAZ_NODE:1");
  u.init_db();
  rng.seed(123);
  set("prob_finish_early", draws[0]);
  EXPECT_FALSE(u.is_stopped());
  set("prob_finish_early", std::nextafter(draws[1], 1.0));
  EXPECT_TRUE(u.is_stopped());
}

TEST_F(ServiceRedis, ReturnToQueuePushesToTheHeadWithSeenBy) {
  rc_->rpush("tq", {"older"});
  Task t(9, "k4", "rundriver", ValueMap{{"disable_gpus", false}}, "VAZ_NODE:4");
  t.init_db();
  // One LPUSH and nothing else: no record, no status, no other key.
  const auto before = testing::command_counts(redis_->port, redis_->password);
  t.return_to_queue();
  const auto after = testing::command_counts(redis_->port, redis_->password);
  EXPECT_EQ(testing::commands_between(before, after), (std::map<std::string, long long>{{"lpush", 1}}));
  EXPECT_TRUE(t.returned());
  t.return_to_queue();
  const auto q = rc_->lrange("tq", 0, -1);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[2], "older");
  auto second = Request::unpack(q[0]);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->cid, 9);
  EXPECT_EQ(second->key, "k4");
  EXPECT_EQ(second->func, "rundriver");
  EXPECT_EQ(second->payload, "{\"disable_gpus\": false, \"seen_by\": [\"VAZ_NODE:4\", \"VAZ_NODE:4\"]}");
  EXPECT_EQ(replies("k4").size(), 0u);
}

TEST_F(ServiceRedis, ValueFormCrossesWithoutTheClient) {
  Task t(10, "k5", "ok", ValueMap{{"x", "y"}}, "VAZ_NODE:5");
  t.init_db();
  ASSERT_TRUE(t.has_client());
  auto back = Task::from_value(t.to_value());
  EXPECT_FALSE(back->has_client());
  EXPECT_EQ(back->params.at("x").as_string(), "y");
  back->done(ValueMap{});
  EXPECT_EQ(replies("k5").size(), 1u);
}

TEST_F(ServiceRedis, StatsKeepOnlyTheLatestCycleAndDeleteEmptyLists) {
  NodeReadings r;
  r.per_cpu = {10.0, 20.0, 30.0, 40.0};
  r.total_gpus = 0;
  r.gpu_mems = Value::list({0});
  r.gpu_types = Value::list({0});
  r.gpu_usages = Value::list();
  r.mem = 12.5;
  rc_->rpush("VAZ_NODE:1:gpu_usages", {"old"});
  publish_stats(*rc_, "VAZ_NODE:1", r);
  r.per_cpu = {1.0, 2.0, 3.0, 4.0};
  publish_stats(*rc_, "VAZ_NODE:1", r);
  EXPECT_EQ(rc_->lrange("VAZ_NODE:1:cpu_usages", 0, -1),
            (std::vector<std::string>{"4.0", "3.0", "2.0", "1.0"}));
  EXPECT_EQ(rc_->lrange("VAZ_NODE:1:gpu_mems", 0, -1), (std::vector<std::string>{"0"}));
  EXPECT_EQ(rc_->exists("VAZ_NODE:1:gpu_usages"), 0);
  EXPECT_EQ(rc_->hget("VAZ_NODE:1", "cpu"), "2.5");
  EXPECT_EQ(rc_->hget("VAZ_NODE:1", "mem"), "12.5");
  EXPECT_EQ(rc_->hget("VAZ_NODE:1", "total_disk"), "0");
  EXPECT_TRUE(rc_->hget("VAZ_NODE:1", "last_modified"));
}

TEST_F(ServiceRedis, LogHandlerPublishesEachRecordAndSurvivesAServerThatIsGone) {
  logging::RedisLogTarget target{.redis_ip = "127.0.0.1",
                                 .redis_port = redis_->port,
                                 .password = redis_->password,
                                 .channel = "intercom:e1-log",
                                 .node_name = "VAZ_NODE:3"};
  testing::Subscriber sub(redis_->port, redis_->password, target.channel);
  RedisLogHandler h(target);
  h.set_level(logging::log_levels::DATA);
  logging::LogRecord rec;
  rec.levelno = logging::log_levels::DEBUG;
  rec.message = "hello";
  h.handle(rec);
  // A DATA record goes out like any other, at level 9, in its turn.
  rec.levelno = logging::log_levels::DATA;
  rec.message = "First 5 rows of training data:\n  x1  y\n0 1 0 1 Yes No";
  h.handle(rec);
  rec.levelno = logging::log_levels::INFO;
  rec.message = "after";
  h.handle(rec);
  const auto got = sub.messages(3, 3000);
  ASSERT_EQ(got.size(), 3u);
  const Value first = unpack(got[0]);
  EXPECT_EQ(first.get("level").as_int(), 10);
  EXPECT_EQ(first.get("msg").as_string(), "hello");
  EXPECT_EQ(first.get("node_name").as_string(), "VAZ_NODE:3");
  const Value data = unpack(got[1]);
  EXPECT_EQ(data.get("level").as_int(), 9);
  EXPECT_EQ(data.get("msg").as_string(), "First 5 rows of training data:\n  x1  y\n0 1 0 1 Yes No");
  EXPECT_EQ(data.get("node_name").as_string(), "VAZ_NODE:3");
  const Value next = unpack(got[2]);
  EXPECT_EQ(next.get("level").as_int(), 20);
  EXPECT_EQ(next.get("msg").as_string(), "after");

  // A server that is gone: the record never reaches the channel, the call returns.
  RedisLogHandler gone(logging::RedisLogTarget{
      .redis_ip = "127.0.0.1", .redis_port = 1, .password = "", .channel = "c", .node_name = ""});
  EXPECT_NO_THROW(gone.handle(rec));
}

}  // namespace
}  // namespace vennelcore::worker
