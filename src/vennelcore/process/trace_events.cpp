/*
 * Turns the begin and end marks of a piece of work into trace events and sends them through a task
 * handle. trace_simple and trace_point prepare a name and arguments and hand over to trace_helper,
 * which reduces the arguments to short, masked values, stamps time, process and thread, builds a
 * TraceEvent and syncs its dictionary before flushing. Without a task, or with DISABLETRACE
 * switched on, these two front ends send nothing.
 */
#include "vennelcore/process/trace_events.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/args.h"
#include "vennelcore/process/messages.h"

namespace vennelcore::process {

namespace {

constexpr std::array<std::string_view, 7> kFields = {"name", "ph", "ts", "ppid", "pid", "tid", "args"};
constexpr std::size_t kMaxListed = 5;

// A secret name is masked even with no settings loaded; is_masked is asked only once they exist.
// Keys that are not strings pass unmasked.
bool is_masked_key(const Value& key) {
  if (!key.is_string()) return false;
  const std::string& k = key.as_string();
  if (logging::is_secret_name(k)) return true;
  const auto& cfg = config::config();
  return cfg.has_settings() && cfg.is_masked(k);
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

TraceEvent::TraceEvent(Value name, Value ph, Value ts, Value ppid, Value pid, Value tid, Value args)
    : name_(std::move(name)),
      ph_(std::move(ph)),
      ppid_(std::move(ppid)),
      pid_(std::move(pid)),
      tid_(std::move(tid)),
      args_(std::move(args)) {
  if (!name_.is_null() && !name_.is_string())
    throw TypeError(pyformat(messages::kTraceEventType, "name", "str or None"));
  if (!ph_.is_null() && !ph_.is_string())
    throw TypeError(pyformat(messages::kTraceEventType, "ph", "str or None"));
  if (!args_.is_null() && !args_.is_dict())
    throw TypeError(pyformat(messages::kTraceEventType, "args", "dict or None"));
  if (!ts.is_number()) throw TypeError(pyformat(messages::kTraceEventType, "ts", "a number"));
  // Seconds become whole nanoseconds, the fraction cut off: 1.5 gives 1500000000. At present-day
  // epoch values a double steps by about 240 ns, so the last digits carry no meaning.
  ts_ = static_cast<std::int64_t>(std::trunc(ts.as_double() * 1000000000.0));
}

TraceEvent TraceEvent::load(const Value& d) {
  if (!d.is_dict()) throw TypeError(std::string(messages::kTraceEventLoadNone));
  for (const auto& [key, value] : d.as_dict()) {
    const bool known =
        key.is_string() && std::find(kFields.begin(), kFields.end(), key.as_string()) != kFields.end();
    if (!known) throw TypeError(pyformat(messages::kTraceEventUnexpected, py_repr(key)));
  }
  // Only presence is asked here: a null name passes, whereas a null ts is refused by the
  // constructor.
  for (std::string_view f : kFields) {
    if (!d.contains(Value(f))) throw TypeError(pyformat(messages::kTraceEventMissing, f));
  }
  auto get = [&](std::string_view f) { return d.get(Value(f)); };
  return TraceEvent(get("name"), get("ph"), get("ts"), get("ppid"), get("pid"), get("tid"), get("args"));
}

// ts goes out in nanoseconds, while the constructor takes seconds.
Value TraceEvent::dump() const {
  return Value::dict({{"name", name_},
                      {"ph", ph_},
                      {"ts", Value(ts_)},
                      {"ppid", ppid_},
                      {"pid", pid_},
                      {"tid", tid_},
                      {"args", args_}});
}

Value TraceEvent::make_event_dict() const {
  return Value::dict(
      {{"type", "trace_events"}, {"data", Value::dict({{"trace_events", Value::list({dump()})}})}});
}

std::string TraceEvent::repr() const {
  return py_repr(dump());
}

// Exact spellings only: "yES", "on" and an empty value count as off. The disable words count as
// on, so DISABLETRACE=disable does switch tracing off.
bool env_value_switch(const char* variable) {
  static constexpr std::array<std::string_view, 17> kOn = {
      "1",   "t",   "T",       "true",    "True",    "TRUE",     "y",        "Y",       "yes",
      "Yes", "YES", "disable", "Disable", "DISABLE", "disabled", "Disabled", "DISABLED"};
  const char* v = std::getenv(variable);
  return v != nullptr && std::find(kOn.begin(), kOn.end(), std::string_view(v)) != kOn.end();
}

// A variable set to an empty text or to 0 still counts as present.
bool env_presence_switch(const char* variable) {
  return std::getenv(variable) != nullptr;
}

Value make_args_serializable(int level, const Value& o) {
  if (o.is_null() || o.is_number() || o.is_string()) return o;
  if (o.is_sequence()) {
    // Depth and length are both capped, which bounds what a list adds to the event. In {"a":
    // [[1]]} the dict is level 0, the outer list 1 and the inner one 2, giving {"a": ["(list)"]};
    // six members collapse at any level.
    if (level >= 2 || o.size() > kMaxListed) return Value("(list)");
    Value::List out;
    for (const Value& member : o.as_sequence()) out.push_back(make_args_serializable(level + 1, member));
    return Value::list(std::move(out));
  }
  if (o.is_dict()) {
    if (level >= 2) return Value("(dict)");
    ValueMap out;
    const auto cfg = config::config().snapshot();
    for (const auto& [key, member] : o.as_dict()) {
      // Tested first, so a masked key hides its whole value, nested dicts included, before
      // anything looks inside.
      if (is_masked_key(key)) {
        out.set(key, Value(config::kMaskedValue));
      } else if (key.is_string() && member.is_string() && cfg->has_settings()) {
        // An override text shows the credentials it sets masked.
        out.set(key, cfg->printable(key.as_string(), member));
      } else {
        out.set(key, make_args_serializable(level + 1, member));
      }
    }
    return Value(std::move(out));
  }
  // Other objects are reduced to their type name, so their content never enters the event.
  return Value(o.type_name());
}

std::shared_ptr<logging::TaskHandle> task_of(const Value& v) {
  if (!v.is_object()) return nullptr;
  return std::dynamic_pointer_cast<logging::TaskHandle>(v.as_object());
}

void trace_helper(std::string_view trace_name, bool begin, const std::shared_ptr<logging::TaskHandle>& task,
                  const Value& experiment_id, const ValueMap& kwargs) {
  if (!task) return;
  // The kernel id of the calling thread, so the call has to come from the thread being traced.
  const long tid = static_cast<long>(::gettid());
  const long ppid = static_cast<long>(::getppid());
  const long pid = static_cast<long>(::getpid());
  Value args = make_args_serializable(0, Value(kwargs));
  args.erase(Value("genes_collection"));
  const TraceEvent event(Value(trace_name), Value(begin ? "B" : "E"), Value(now_seconds()), Value(ppid),
                         Value(pid), Value(tid), std::move(args));
  task->sync(experiment_id.is_null() ? std::string() : py_str(experiment_id), event.make_event_dict());
  if (begin) {
    task->flush();
  } else {
    task->flush_fast();
  }
}

void trace_simple(bool begin, const ValueMap& kwargs) {
  const Value* description = kwargs.find(Value("description"));
  // Comes before the switch and the task are looked at, so a missing description throws even when
  // tracing is off.
  if (description == nullptr || !description->is_string()) {
    throw ValueError(std::string(messages::kTraceSimpleDescription));
  }
  std::string name = description->as_string();
  std::replace(name.begin(), name.end(), '_', ' ');
  const Value* task_value = kwargs.find(Value("task"));
  const auto task = task_value ? task_of(*task_value) : nullptr;
  if (env_value_switch("DISABLETRACE") || !task) return;
  ValueMap rest;
  Value experiment_id;
  for (const auto& [key, value] : kwargs) {
    // Both travel outside the arguments: task is the channel, experiment_id a parameter of sync.
    // description stays in rest.
    if (key.is_string() && key.as_string() == "task") continue;
    if (key.is_string() && key.as_string() == "experiment_id") {
      experiment_id = value;
      continue;
    }
    rest.set(key, value);
  }
  trace_helper(name, begin, task, experiment_id, rest);
}

void trace_point(bool begin, const std::string& description, const std::shared_ptr<logging::TaskHandle>& task,
                 const Value& experiment_id, const ValueMap& args) {
  if (!task || env_value_switch("DISABLETRACE")) return;
  std::string name = description;
  std::replace(name.begin(), name.end(), '_', ' ');
  // Empty arguments are replaced by the description with its underscores kept, while the name
  // shows blanks: fit_model becomes "fit model".
  trace_helper(name, begin, task, experiment_id, args.empty() ? ValueMap{{Value("description"), Value(description)}} : args);
}

// Hands the result back through element 0 of the caller's container.
void assign_trivial(Value& out, Value res) {
  out.at(0) = std::move(res);
}

}  // namespace vennelcore::process
