#pragma once
// Call wrappers that attach tracing to a task where it is defined:
//
//   inline const TracedCallable fit_model = trace({"fit_model", fit_model_body});
//   fit_model.fn(args, kwargs);     // runs through traced_func
//
// A wrapper keeps the wrapped task's name, calls its body with the wrapped
// task first and then the call's own arguments, works on its own copy of
// the keyword map and lets every error through. `trace`, `tracemunge` and
// `tracetrans` also keep the process title (TitleScope).
//
// Tasks with typed arguments of their own go through `trace_call` and
// `debugextra_call` (below). The final pipeline's build and the search's
// model fits are traced for their marks and run report only: their trace
// events are sent by their callers. The transformer calls are traced by
// the transformers' own wrappers.

#include <optional>
#include <string>
#include <type_traits>

#include "vennelcore/logging/helpers.h"
#include "vennelcore/process/traced.h"

namespace vennelcore::process {

// traced_func, with "proc_type" "NORMAL" when the call gives none.
TracedCallable trace(TracedCallable func);
// The same, without "description" and with "uses_gpu" false.
TracedCallable tracemunge(TracedCallable func);
// tracedtrans_func (the transformer call tracing).
TracedCallable tracetrans(TracedCallable func);
// debugextra_func (marks under DEBUGEXTRA), logging to `logger`.
TracedCallable debugextra(TracedCallable func, logging::LoggerArg logger = nullptr);
// cprofile_func.
TracedCallable cprofile(TracedCallable func);
// traced_exception_func.
TracedCallable trace_exception(TracedCallable func);

// Calls `func`; on an ordinary error prints "Traced Exception: %s" through
// print_debug and rethrows the same error.
Value traced_exception_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs);

// With DEBUGEXTRA set (any value): "<name>:begin." to `logger` and the title
// T-<name>:begin before the call, "<name>:end." and T after a success,
// "<name>:exception." and T-<name>:exception after a failure.
Value debugextra_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs,
                      const logging::LoggerArg& logger = nullptr);

// `trace` around a task with typed arguments of its own: `body` runs under
// traced_func as `name` (the title marks, a run report at
// `debug_tvnmodel_level` 2 or more, trace events when `kwargs` holds a task
// and an experiment id), the title is set back after a normal return, and
// the body's result (a reference stays a reference) is handed back; its
// error comes back as traced_func raises it (a plain Exception raised from
// the body's error). `kwargs` is copied.
//
//   return trace_call("detect_types", {{"tmp_dir", Value(dir)}}, [&] { return detect(args); });
template <class F>
decltype(auto) trace_call(const std::string& name, const ValueMap& kwargs, F&& body) {
  using R = std::invoke_result_t<F&>;
  ValueMap own = kwargs;
  if constexpr (std::is_void_v<R>) {
    trace({name,
           [&](const Value::List&, ValueMap&) {
             body();
             return Value();
           }})
        .fn({}, own);
  } else if constexpr (std::is_reference_v<R>) {
    std::remove_reference_t<R>* out = nullptr;
    trace({name,
           [&](const Value::List&, ValueMap&) {
             out = &body();
             return Value();
           }})
        .fn({}, own);
    return static_cast<R>(*out);
  } else {
    std::optional<R> out;
    trace({name,
           [&](const Value::List&, ValueMap&) {
             out.emplace(body());
             return Value();
           }})
        .fn({}, own);
    return R(std::move(*out));
  }
}

// debugextra_func around a task with typed arguments of its own: `body`
// runs under the marks of `name` and its result is handed back.
//
//   return debugextra_call("validate_individuals", logger, [&] { return check(...); });
template <class F>
auto debugextra_call(const std::string& name, const logging::LoggerArg& logger, F&& body) {
  using R = std::invoke_result_t<F&>;
  ValueMap kwargs;
  if constexpr (std::is_void_v<R>) {
    debugextra_func({name, [&](const Value::List&, ValueMap&) {
                       body();
                       return Value();
                     }},
                    {}, kwargs, logger);
  } else {
    std::optional<R> out;
    debugextra_func({name, [&](const Value::List&, ValueMap&) {
                       out.emplace(body());
                       return Value();
                     }},
                    {}, kwargs, logger);
    return std::move(*out);
  }
}

// Runs `func` timed; after a success prints "Profile:" through print_debug
// and the call's entry (calls, total and cumulative seconds, name) on
// standard output. There is no call profiler in this engine, so the table
// holds the one call it measured.
Value cprofile_func(const TracedCallable& func, const Value::List& args, ValueMap& kwargs);

}  // namespace vennelcore::process
