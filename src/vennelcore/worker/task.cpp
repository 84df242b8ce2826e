#include "vennelcore/worker/task.h"

#include <chrono>
#include <optional>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/health/timed_sync.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::worker {

namespace {

double task_now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

constexpr double kPingInterval = 10.0;
constexpr double kPushInterval = 1.0;

}  // namespace

std::shared_ptr<system::RedisClient> get_redis_client() {
  auto& c = config::config();
  return std::make_shared<system::RedisClient>(
      system::RedisClient::connect(c.get_string("redis_ip"), static_cast<int>(c.get_int("redis_port")),
                                   c.get_string("master_redis_password")));
}

Task::Task(std::int64_t cid_, std::string key_, std::string method_, ValueMap params_,
           std::string processor_name_, std::shared_ptr<system::RedisClient> rc)
    : cid(cid_),
      method(std::move(method_)),
      key(std::move(key_)),
      params(std::move(params_)),
      processor_name(std::move(processor_name_)),
      sync_chan("intercom:" + key + "-sync"),
      task_hash("task:" + std::to_string(cid)),
      rc_(std::move(rc)) {}

system::RedisClient& Task::rc() {
  if (!rc_) rc_ = get_redis_client();
  return *rc_;
}

void Task::init_db() {
  rc().hmset(task_hash, {{"done", "False"}, {"aborted", "False"}, {"stopped", "False"}});
}

std::shared_ptr<Task> Task::clone_task() const {
  return std::make_shared<Task>(cid, key, method, params, processor_name);
}

bool Task::is_done() {
  const auto v = rc().hget(task_hash, "done");
  is_done_ = v && *v == "True";
  return is_done_;
}

bool Task::poll(std::string_view field, std::string_view setting, bool& flag, bool end_descendants) {
  const auto asked = rc().hget(task_hash, field);
  bool fires = asked && *asked == "True";
  if (!fires) {
    // The setting first, then one draw of the process's generator (every
    // such poll takes one, also at 0).
    const double p = config::config().get_double(setting);
    fires = p > core::process_rng().python().random();
  }
  if (fires) {
    flag = true;
    if (end_descendants)
      process::terminate_or_kill_pids(std::nullopt, {.kill_children = true, .terminate = true, .kill = true});
    return true;
  }
  maybe_ping();
  return flag;
}

bool Task::is_aborted() {
  return poll("aborted", "prob_abort_early", is_aborted_, true);
}

bool Task::is_stopped() {
  return poll("stopped", "prob_finish_early", is_stopped_, false);
}

void Task::maybe_ping() {
  if (task_now_seconds() - last_ping_ > kPingInterval) {
    push(Join::Ping, Value());
    last_ping_ = task_now_seconds();
  }
}

void Task::sync(const std::string& key_, const Value& progress) {
  sync_kwargs(ValueMap{{"key", key_}, {"progress", progress}});
}

void Task::sync_kwargs(ValueMap kwargs) {
  health::wrap_sync([&] { push(Join::Sync, Value(std::move(kwargs))); });
}

void Task::push(Join event, Value payload) {
  buf_.emplace_back(static_cast<std::int64_t>(event), std::move(payload));
  // At most one flush a second from here; final reports and explicit
  // flushes send the rest.
  const double now = task_now_seconds();
  if (now - last_push_ > kPushInterval) {
    last_push_ = now;
    flush();
  }
}

void Task::flush() {
  if (buf_.empty()) return;
  // The buffer goes only once every record is out: a flush that fails
  // part-way sends them all again next time.
  for (const auto& [code, payload] : buf_)
    rc().rpush(sync_chan, {Response{.cid = cid, .typ = code, .payload = payload}.pack()});
  buf_.clear();
}

// Push and flush first: a report that cannot go out sets no flag.
void Task::failed(const ValueMap& kwargs) {
  ValueMap payload = kwargs;
  if (before_failed_ && !final_reported_) before_failed_(payload);
  push(Join::Failed, Value(std::move(payload)));
  flush();
  final_reported_ = true;
  is_stopped_ = true;
  is_done_ = true;
  rc().hset(task_hash, "stopped", "True");
  rc().hset(task_hash, "done", "True");
}

void Task::aborted(const ValueMap& kwargs) {
  push(Join::Aborted, Value(kwargs));
  flush();
  final_reported_ = true;
  is_aborted_ = true;
  is_done_ = true;
}

void Task::done(const ValueMap& kwargs) {
  push(Join::Done, Value(kwargs));
  flush();
  final_reported_ = true;
  is_stopped_ = true;
  is_done_ = true;
}

void Task::return_to_queue() {
  Value* seen = params.find("seen_by");
  if (!seen) {
    params.set("seen_by", Value::list());
    seen = params.find("seen_by");
  }
  seen->append(processor_name);
  const Request r{.cid = cid, .key = key, .func = method, .payload = core::py_json_dumps(Value(params))};
  rc().lpush(task_q, {pack(r.dump())});
  returned_ = true;
}

Value Task::to_value() const {
  Value::List buf;
  for (const auto& [code, payload] : buf_) buf.push_back(Value::list({code, payload}));
  return Value::dict({{"cid", cid},
                      {"key", key},
                      {"method", method},
                      {"params", Value(params)},
                      {"processor_name", processor_name},
                      {"task_q", task_q},
                      {"_last_ping", last_ping_},
                      {"_last_push", last_push_},
                      {"_is_aborted", is_aborted_},
                      {"_is_stopped", is_stopped_},
                      {"_is_done", is_done_},
                      {"_buf", Value::list(std::move(buf))}});
}

std::shared_ptr<Task> Task::from_value(const Value& v) {
  auto t =
      std::make_shared<Task>(v.get("cid").as_int(), v.get("key").as_string(), v.get("method").as_string(),
                             v.get("params").as_dict(), v.get("processor_name").as_string());
  t->assign_fields(v);
  return t;
}

void Task::assign_fields(const Value& v) {
  cid = v.get("cid").as_int();
  key = v.get("key").as_string();
  method = v.get("method").as_string();
  params = v.get("params").as_dict();
  processor_name = v.get("processor_name").as_string();
  sync_chan = "intercom:" + key + "-sync";
  task_hash = "task:" + std::to_string(cid);
  task_q = v.get("task_q").as_string();
  last_ping_ = v.get("_last_ping").as_double();
  last_push_ = v.get("_last_push").as_double();
  is_aborted_ = v.get("_is_aborted").as_bool();
  is_stopped_ = v.get("_is_stopped").as_bool();
  is_done_ = v.get("_is_done").as_bool();
  buf_.clear();
  for (const Value& e : v.get("_buf").as_sequence()) buf_.emplace_back(e.at(0).as_int(), e.at(1));
}

void Task::save(cereal::PortableBinaryOutputArchive& ar) const {
  ar(cereal::base_class<core::ValueObject>(this), to_value());
}

void Task::load(cereal::PortableBinaryInputArchive& ar) {
  Value v;
  ar(cereal::base_class<core::ValueObject>(this), v);
  assign_fields(v);
}

}  // namespace vennelcore::worker

VZ_REGISTER_TYPE(vennelcore::worker::Task, "Task")
