#pragma once
// Trace events: the begin ("B") or end ("E") of a traced step, stamped with
// the wall clock (integer nanoseconds) and the process, parent process and
// thread it happened in, sent to the server through the task handle as
// {"type": "trace_events", "data": {"trace_events": [event]}}.

#include <cstdint>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/experiment.h"

namespace vennelcore::process {

class TraceEvent {
 public:
  // `name` and `ph` text or none, `ts` a number of seconds since the epoch,
  // `args` a dict or none (TypeError naming the argument otherwise);
  // `ppid`, `pid` and `tid` are taken as they are.
  TraceEvent(Value name, Value ph, Value ts, Value ppid, Value pid, Value tid, Value args);
  // From a dict holding exactly the seven argument names ("ts" in seconds).
  static TraceEvent load(const Value& d);

  const Value& name() const { return name_; }
  const Value& ph() const { return ph_; }
  std::int64_t ts() const { return ts_; }  // nanoseconds
  const Value& args() const { return args_; }

  // A fresh dict of the seven fields in order; "args" is the event's own dict.
  Value dump() const;
  // The progress map the server takes.
  Value make_event_dict() const;
  // The text form of dump().
  std::string repr() const;

 private:
  Value name_, ph_;
  std::int64_t ts_ = 0;
  Value ppid_, pid_, tid_, args_;
};

// The value switch of the tracing wrappers: on only for "1", "t", "T",
// "true", "True", "TRUE", "y", "Y", "yes", "Yes", "YES", "disable",
// "Disable", "DISABLE", "disabled", "Disabled", "DISABLED".
bool env_value_switch(const char* variable);
// A presence switch: on whenever the variable is set, also to "".
bool env_presence_switch(const char* variable);

// Bounded plain form of trace arguments: scalars stay; lists and tuples of at
// most five members and dicts expand while `level` is below 2, else
// "(list)" / "(dict)"; anything else becomes its type's name. Values under
// keys that name credentials (or are in `do_not_log_list`) are masked.
Value make_args_serializable(int level, const Value& o);

// The task handle held in a keyword map's "task" entry; null for none or a
// value that is not a handle.
std::shared_ptr<logging::TaskHandle> task_of(const Value& v);

// Sends one event named `trace_name` through `task` (nothing when null):
// sync(experiment_id, envelope), then flush() after a begin event or
// flush_fast() after an end event. `kwargs` become the event's args, without
// "genes_collection".
void trace_helper(std::string_view trace_name, bool begin, const std::shared_ptr<logging::TaskHandle>& task,
                  const Value& experiment_id, const ValueMap& kwargs = {});

// The switchable trace point: the name is `description` with "_" as blanks;
// nothing is sent when DISABLETRACE is on or `task` is missing. Every
// keyword but `task` and `experiment_id` goes into args. ValueError without
// a text description.
void trace_simple(bool begin, const ValueMap& kwargs);

// A trace point of a step the caller runs itself: named after `description`
// with "_" as blanks, its args `args` ({"description": description} when
// empty); nothing is sent when DISABLETRACE is on or `task` is null.
void trace_point(bool begin, const std::string& description, const std::shared_ptr<logging::TaskHandle>& task,
                 const Value& experiment_id, const ValueMap& args = {});

// The plain result processor of a pool: `res` into slot 0 of the list `out`
// (IndexError when it has none).
void assign_trivial(Value& out, Value res);

}  // namespace vennelcore::process
