#include "vennelcore/worker/task.h"

#include <chrono>
#include <string_view>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/health/timed_sync.h"
#include "vennelcore/process/reap.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/worker/node_keys.h"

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

namespace {

// KEYS: the status hash and the node's running list; ARGV: a field of the
// hash and the task id. Returns the field's value and "done"'s ("" for
// none) and 1 when the id is on the list, else 0.
constexpr std::string_view kPollScript = R"lua(
local asked = redis.call('HGET', KEYS[1], ARGV[1]) or ''
local done = redis.call('HGET', KEYS[1], 'done') or ''
return {asked, done, redis.call('HEXISTS', KEYS[2], ARGV[2])}
)lua";

}  // namespace

void Task::follow_node_list() {
  node_list_ = running_tasks_key(processor_name);
}

std::optional<std::string> Task::read_status(std::string_view field) {
  if (node_list_.empty()) {
    const auto [asked, done] = rc().hmget2(task_hash, field, "done");
    if (!final_reported_ && done == "True") ended_elsewhere_ = true;
    return asked;
  }
  const std::vector<std::string> got =
      rc().eval(kPollScript, {task_hash, node_list_}, {std::string(field), std::to_string(cid)});
  if (got.size() != 3) throw RuntimeError("Redis: the status poll gave no triple");
  if (!final_reported_ && (got[1] == "True" || got[2] == "0")) ended_elsewhere_ = true;
  return got[0];
}

std::vector<std::string> Task::report_keys() const {
  std::vector<std::string> keys{task_hash, sync_chan};
  if (!node_list_.empty()) keys.push_back(node_list_);
  return keys;
}

bool Task::poll(std::string_view field, std::string_view setting, bool& flag, bool end_descendants) {
  bool fires = read_status(field) == "True";
  if (ended_elsewhere_) {
    // Nobody reads this run any more: it ends as an aborted one (the abort
    // poll ends its work processes).
    fires = true;
    is_aborted_ = true;
  }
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

bool Task::ended_elsewhere() {
  if (!ended_elsewhere_ && !final_reported_) read_status("done");
  return ended_elsewhere_;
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

namespace {

// The records of a task pushed in one step, unless another party has made
// the task's final report while this handle has made none (the task is done,
// or it is off the node's running list). KEYS: the status hash, the reply
// list and, for a task that follows it, the node's running list; ARGV: "1"
// when this handle made the final report, else "0", the task id, then the
// packed records. Returns 1 when they were pushed.
constexpr std::string_view kFlushScript = R"lua(
if ARGV[1] == '0' and (redis.call('HGET', KEYS[1], 'done') == 'True' or
                       (#KEYS > 2 and redis.call('HEXISTS', KEYS[3], ARGV[2]) == 0)) then
  return 0
end
for i = 3, #ARGV do redis.call('RPUSH', KEYS[2], ARGV[i]) end
return 1
)lua";

}  // namespace

void Task::flush() {
  if (buf_.empty()) return;
  if (ended_elsewhere_) {
    buf_.clear();
    return;
  }
  std::vector<std::string> args{final_reported_ ? "1" : "0", std::to_string(cid)};
  for (const auto& [code, payload] : buf_)
    args.push_back(Response{.cid = cid, .typ = code, .payload = payload}.pack());
  const std::vector<std::string> sent = rc().eval(kFlushScript, report_keys(), args);
  if (sent.empty() || sent.front() != "1") ended_elsewhere_ = true;
  buf_.clear();
}

namespace {

// One final report a task: the status fields are set and the buffered
// records with the final one pushed only while "done" is not yet "True", in
// one step of the server. A second report (a node taken for lost whose child
// ends after another node reported it Failed) sends nothing; nor does the
// report of a task that follows its node's running list and is off it (its
// node was claimed, and a new run of the id may own the hash by now). KEYS:
// the status hash, the reply list and, for a task that follows it, the
// node's running list; ARGV: the field set besides "done" (or ""), the task
// id, then the packed records.
constexpr std::string_view kFinalReportScript = R"lua(
if redis.call('HGET', KEYS[1], 'done') == 'True' then return 0 end
if #KEYS > 2 and redis.call('HEXISTS', KEYS[3], ARGV[2]) == 0 then return 0 end
if ARGV[1] ~= '' then redis.call('HSET', KEYS[1], ARGV[1], 'True') end
redis.call('HSET', KEYS[1], 'done', 'True')
for i = 3, #ARGV do redis.call('RPUSH', KEYS[2], ARGV[i]) end
return 1
)lua";

// A refused request's Failed: pushed always; the status fields are marked
// unless a running task of the same id owns the hash ("done" is "False").
// KEYS: the status hash and the reply list; ARGV: the packed record.
constexpr std::string_view kRefusalScript = R"lua(
if redis.call('HGET', KEYS[1], 'done') ~= 'False' then
  redis.call('HSET', KEYS[1], 'stopped', 'True')
  redis.call('HSET', KEYS[1], 'done', 'True')
end
redis.call('RPUSH', KEYS[2], ARGV[1])
return 1
)lua";

// A lost node's run reported by another node, in one step of the server:
// only while "done" is not "True" and no active node's running list holds
// the id. KEYS: the status hash, the reply list, the active list; ARGV: the
// task id, the packed record. The running lists are named after the nodes
// (node_keys.h).
constexpr std::string_view kLostReportScript = R"lua(
if redis.call('HGET', KEYS[1], 'done') == 'True' then return 0 end
for _, node in ipairs(redis.call('LRANGE', KEYS[3], 0, -1)) do
  if redis.call('HEXISTS', node .. ':tasks', ARGV[1]) == 1 then return 0 end
end
redis.call('HSET', KEYS[1], 'stopped', 'True')
redis.call('HSET', KEYS[1], 'done', 'True')
redis.call('RPUSH', KEYS[2], ARGV[2])
return 1
)lua";

}  // namespace

bool Task::final_report(Join event, const ValueMap& kwargs, std::string_view also_set) {
  buf_.emplace_back(static_cast<std::int64_t>(event), Value(kwargs));
  std::vector<std::string> args{std::string(also_set), std::to_string(cid)};
  for (const auto& [code, payload] : buf_)
    args.push_back(Response{.cid = cid, .typ = code, .payload = payload}.pack());
  const std::vector<std::string> sent = rc().eval(kFinalReportScript, report_keys(), args);
  buf_.clear();
  final_reported_ = true;
  return !sent.empty() && sent.front() == "1";
}

// The task's state is set with its final report, so whoever reads the
// report finds the task finished; the handle's own flags only once the
// report went out.
void Task::failed(const ValueMap& kwargs) {
  ValueMap payload = kwargs;
  if (before_failed_ && !final_reported_ && !ended_elsewhere()) before_failed_(payload);
  final_report(Join::Failed, payload, "stopped");
  is_stopped_ = true;
  is_done_ = true;
}

bool Task::failed_as_lost(const ValueMap& kwargs) {
  const std::string packed =
      Response{.cid = cid, .typ = static_cast<std::int64_t>(Join::Failed), .payload = Value(kwargs)}.pack();
  const std::vector<std::string> sent =
      rc().eval(kLostReportScript, {task_hash, sync_chan, kActiveWorkers}, {std::to_string(cid), packed});
  final_reported_ = true;
  return !sent.empty() && sent.front() == "1";
}

void Task::refused(const ValueMap& kwargs) {
  is_stopped_ = true;
  is_done_ = true;
  const std::string packed =
      Response{.cid = cid, .typ = static_cast<std::int64_t>(Join::Failed), .payload = Value(kwargs)}.pack();
  rc().eval(kRefusalScript, {task_hash, sync_chan}, {packed});
  final_reported_ = true;
}

void Task::aborted(const ValueMap& kwargs) {
  final_report(Join::Aborted, kwargs, "");
  is_aborted_ = true;
  is_done_ = true;
}

void Task::done(const ValueMap& kwargs) {
  final_report(Join::Done, kwargs, "");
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
  // Off this node's running list first: the node that pops it next runs it
  // under the same id.
  rc().transaction(
      {{"HDEL", running_tasks_key(processor_name), std::to_string(cid)}, {"LPUSH", task_q, pack(r.dump())}});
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
