#pragma once
// Call tracing of transformer methods and munging calls.
//
// Process control marks the process title around these calls (the class and
// method with "-begin", "-end", "-exception") and, for munging calls, runs
// them in the mode `proc_type` names. That layer installs its own runners at
// start-up; until then the calls run here, in this process, and the title
// read before a munging call is set back after it.
#include <functional>
#include <string_view>

#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

using TraceBody = std::function<void()>;
// Runs `body` as method `method` of transformer class `class_name`.
using TransTraceRunner =
    std::function<void(std::string_view class_name, std::string_view method, const TraceBody& body)>;
// Runs `body` as a munging call in mode `proc_type` ("NORMAL" by default).
using MungeTraceRunner = std::function<void(std::string_view proc_type, const TraceBody& body)>;

// Empty functions restore the in-process defaults.
void set_trans_trace_runner(TransTraceRunner runner);
void set_munge_trace_runner(MungeTraceRunner runner);

// tracetrans: `body` through the installed runner; errors pass through.
void tracetrans(std::string_view class_name, std::string_view method, const TraceBody& body);

// tracemunge: takes `proc_type` out of `kwargs` ("NORMAL" when absent),
// removes `description`, sets `uses_gpu` to false, and runs `body` (which
// reads the edited kwargs) through the installed runner. The process title
// is set back after a call that returns.
void tracemunge(core::ValueMap& kwargs, const TraceBody& body);

}  // namespace vennelcore::transformers
