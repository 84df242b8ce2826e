#pragma once
// Call tracing of transformer methods and munging calls.
//
// By default these go through process control: tracetrans marks the process
// title with the class and method ("-begin", "-end", "-exception") and keeps
// an attribute file of the receiver while the call runs; tracemunge runs the
// call through traced_func in the mode `proc_type` names. A runner installed
// here replaces either (tests, embedding hosts).
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

using TraceBody = std::function<void()>;
// What the attribute file of a traced call shows of its receiver.
using TracedFields = std::vector<std::pair<std::string, core::Value>>;
// Runs `body` as method `method` of transformer class `class_name`.
using TransTraceRunner = std::function<void(std::string_view class_name, std::string_view method,
                                            const TracedFields& fields, const TraceBody& body)>;
// Runs `body` as munging call `name` with the keyword map `kwargs`, which
// holds "proc_type".
using MungeTraceRunner =
    std::function<void(std::string_view name, const core::ValueMap& kwargs, const TraceBody& body)>;

// Empty functions restore the process-control defaults.
void set_trans_trace_runner(TransTraceRunner runner);
void set_munge_trace_runner(MungeTraceRunner runner);

// tracetrans: `body` through the installed runner; errors pass through.
// `kwargs` are the call's keyword arguments: process control reads their
// "tmp_dir", "experiment_id" and "proctitle" (where the attribute file goes,
// what the marked title starts from). The process title is set back to its
// value at entry after a normal return, not after an error.
void tracetrans(std::string_view class_name, std::string_view method, const TraceBody& body,
                const TracedFields& fields = {}, const core::ValueMap& kwargs = {});

// tracemunge: takes `proc_type` out of `kwargs` ("NORMAL" when absent),
// removes `description`, sets `uses_gpu` to false, and runs `body` (which
// reads the edited kwargs) through the installed runner. The process title
// is set back after a call that returns.
void tracemunge(std::string_view name, core::ValueMap& kwargs, const TraceBody& body);

}  // namespace vennelcore::transformers
