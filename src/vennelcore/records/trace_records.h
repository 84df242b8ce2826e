#pragma once
// Trace marks as the engine's task tracing reports them: one TraceEvent per
// begin or end of a traced step, sent one at a time in a TraceProgress.

#include <cstdint>
#include <string>
#include <string_view>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

// The step's name as shown: the description (or the function's name) with
// every underscore turned into a blank.
std::string trace_event_name(std::string_view description_or_function);
// Seconds since the epoch as integer nanoseconds, truncated.
std::int64_t trace_timestamp_ns(double seconds_since_epoch);
// The traced call's keyword arguments reduced to plain data: `task`,
// `experiment_id` and `genes_collection` left out; scalars kept; a list or
// tuple of at most five members and a map keep one more level, whose
// list-like and map members become "(list)" and "(dict)"; a longer list
// becomes "(list)"; anything else its type's name.
Value reduce_trace_args(const ValueMap& kwargs);

// `ph` is "B" (the step begins) or "E" (it ends); ValueError-kind otherwise.
RecordPtr make_trace_event(std::string_view description_or_function, std::string_view ph, std::int64_t ts_ns,
                           std::int64_t ppid, std::int64_t pid, std::int64_t tid, Value args);
// {"type": "trace_events", "data": {"trace_events": [the event's map]}}.
Value trace_progress_message(const RecordPtr& event);

}  // namespace vennelcore::records
