#include "vennelcore/records/trace_records.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/records/experiment_records.h"

namespace vennelcore::records {

namespace {

constexpr std::array<std::string_view, 3> kLeftOut = {"task", "experiment_id", "genes_collection"};
constexpr std::size_t kMaxListedMembers = 5;

bool is_scalar(const Value& v) {
  return v.is_null() || v.is_bool() || v.is_number() || v.is_string();
}

// A member one level down: scalars stay, containers are only named.
Value reduce_member(const Value& v) {
  if (is_scalar(v)) return v;
  if (v.is_sequence()) return Value("(list)");
  if (v.is_dict()) return Value("(dict)");
  return Value(v.type_name());
}

Value reduce_argument(const Value& v) {
  if (is_scalar(v)) return v;
  if (v.is_sequence()) {
    if (v.size() > kMaxListedMembers) return Value("(list)");
    Value::List out;
    for (const Value& member : v.as_sequence()) out.push_back(reduce_member(member));
    return Value::list(std::move(out));
  }
  if (v.is_dict()) {
    ValueMap out;
    for (const auto& [key, member] : v.as_dict()) out.set(key, reduce_member(member));
    return Value(std::move(out));
  }
  return Value(v.type_name());
}

}  // namespace

std::string trace_event_name(std::string_view description_or_function) {
  std::string name(description_or_function);
  std::replace(name.begin(), name.end(), '_', ' ');
  return name;
}

std::int64_t trace_timestamp_ns(double seconds_since_epoch) {
  return static_cast<std::int64_t>(std::trunc(seconds_since_epoch * 1e9));
}

Value reduce_trace_args(const ValueMap& kwargs) {
  ValueMap out;
  for (const auto& [key, value] : kwargs) {
    if (key.is_string() &&
        std::find(kLeftOut.begin(), kLeftOut.end(), std::string_view(key.as_string())) != kLeftOut.end()) {
      continue;
    }
    out.set(key, reduce_argument(value));
  }
  return Value(std::move(out));
}

RecordPtr make_trace_event(std::string_view description_or_function, std::string_view ph, std::int64_t ts_ns,
                           std::int64_t ppid, std::int64_t pid, std::int64_t tid, Value args) {
  if (ph != "B" && ph != "E") throw ValueError("a trace mark's phase is \"B\" or \"E\"");
  return Record::make("TraceEvent", {Value(trace_event_name(description_or_function)), Value(ph),
                                     Value(ts_ns), Value(ppid), Value(pid), Value(tid), std::move(args)});
}

Value trace_progress_message(const RecordPtr& event) {
  RecordPtr progress = Record::make("TraceProgress", {Value::list({Value(event)})});
  return progress_message(kTypeTraceEvents, *progress);
}

}  // namespace vennelcore::records
