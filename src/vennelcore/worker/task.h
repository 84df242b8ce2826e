#pragma once
// The worker-side handle of one request: the recipe's only channel to the
// server. Reports leave as Response records on the reply list
// "intercom:" + key + "-sync"; the status hash "task:" + id says whether
// the task is done, aborted or stopped ("True" / "False").
//
// A handle crosses into the child process that runs the request as a plain
// value (`to_value`): its Redis client never crosses, and each process makes
// its own on first use.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <cereal/access.hpp>
#include <cereal/archives/portable_binary.hpp>

#include "vennelcore/core/value.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/system/redis_client.h"
#include "vennelcore/worker/wire.h"

namespace vennelcore::worker {

// A new client for `redis_ip`:`redis_port` with `master_redis_password`,
// the settings read at each call.
std::shared_ptr<system::RedisClient> get_redis_client();

class Task final : public experiment::RundriverTask {
 public:
  Task(std::int64_t cid, std::string key, std::string method, ValueMap params, std::string processor_name,
       std::shared_ptr<system::RedisClient> rc = nullptr);

  std::int64_t cid;
  std::string method;
  std::string key;
  ValueMap params;
  std::string processor_name;
  std::string task_q = "tq";
  std::string sync_chan;
  std::string task_hash;

  // The client, made on first use.
  system::RedisClient& rc();
  bool isMultinode() const override { return true; }

  // Sets "done", "aborted" and "stopped" of the status hash to "False".
  void init_db();
  // The same identity with a fresh state (no client, flags false, nothing buffered).
  std::shared_ptr<Task> clone_task() const;
  // HGET "done" == "True"; remembered in the handle.
  bool is_done() override;
  // Poll the hash's "aborted" / "stopped" (one HGET of that field). A poll
  // that fires is sticky; an abort also ends every descendant of this
  // process. A poll that does not fire sends a Ping when the last one is
  // more than 10 seconds old.
  bool is_aborted() override;
  bool is_stopped() override;

  // Progress: the keyword map {"key", "progress"} of the driver's reports.
  void sync(const std::string& key, const Value& progress) override;
  // The reporting calls with the caller's keyword map as payload. The three
  // final ones flush at once, then set the handle's flags; only `failed`
  // writes the status hash ("stopped", then "done", to "True"). Nothing bars
  // a later record: one pushed after a final report is still sent.
  void sync_kwargs(ValueMap kwargs);
  void failed(const ValueMap& kwargs) override;
  void aborted(const ValueMap& kwargs) override;
  void done(const ValueMap& kwargs) override;
  // Called with the payload of this handle's first Failed before it leaves
  // (the recipe uploads what the report names).
  void before_failed_report(std::function<void(ValueMap&)> hook) { before_failed_ = std::move(hook); }

  void push(Join event, Value payload);
  // One RPUSH per buffered record, oldest first; the buffer is emptied only
  // once all went out (a failed flush sends them all again next time).
  void flush() override;
  void flush_fast() override { flush(); }

  // Gives the request back: this node joins params["seen_by"] and the
  // request goes to the head of `task_q` (one LPUSH).
  void return_to_queue();

  // Whether this handle has sent Done, Failed or Aborted.
  bool final_reported() const { return final_reported_; }
  // Whether the request was given back with return_to_queue.
  bool returned() const { return returned_; }
  std::size_t buffered() const { return buf_.size(); }
  bool has_client() const { return rc_ != nullptr; }
  void drop_client() { rc_.reset(); }

  // The handle as a value (every field but the client) and back.
  Value to_value() const;
  static std::shared_ptr<Task> from_value(const Value& v);
  // A pool worker's handle: clone_task, which makes its own client there.
  std::shared_ptr<core::ValueObject> clone() const override { return clone_task(); }
  // The object form a pool sends to its worker: to_value's fields.
  void save(cereal::PortableBinaryOutputArchive& ar) const;
  void load(cereal::PortableBinaryInputArchive& ar);

  std::string type_name() const override { return "Task"; }
  std::string repr() const override { return "<Task " + std::to_string(cid) + " " + key + ">"; }

 private:
  friend class cereal::access;
  Task() = default;
  void assign_fields(const Value& v);
  bool poll(std::string_view field, std::string_view setting, bool& flag, bool end_descendants);
  void maybe_ping();

  std::shared_ptr<system::RedisClient> rc_;
  double last_ping_ = 0.0;
  double last_push_ = 0.0;
  bool is_aborted_ = false;
  bool is_stopped_ = false;
  bool is_done_ = false;
  bool final_reported_ = false;
  bool returned_ = false;
  std::function<void(ValueMap&)> before_failed_;
  std::vector<std::pair<std::int64_t, Value>> buf_;
};

}  // namespace vennelcore::worker

// The handle's own save and load, not the serialize every ValueObject matches.
CEREAL_SPECIALIZE_FOR_ALL_ARCHIVES(vennelcore::worker::Task, cereal::specialization::member_load_save);
