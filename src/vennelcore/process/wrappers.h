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
// Where later work must wrap: with `trace` the experiment phases and checks
// (make_final_scoring_pipeline, create_scoring_pipelines, detect_types,
// detect_types_and_cardinality, get_cols_to_drop_due_to_max_orig_cols_selected,
// suggest_pipeline, pop_tournament, pop_mutate), the steps of the search
// (assemble_data, munge, train, score, score_population_cleanup,
// get_population, get_population_DL2, get_population_FS, get_population_ML),
// get_date_format_and_stats, TrainTestImbalanceDetector.is_there_imbalance,
// the model methods calc_varimp, fit_model and make_preds, and
// parallel_transform; with `tracemunge` the pipeline wrapper's transform and
// fit_transform; with `tracetrans` the fit_transform of toVector,
// DenseTransformer, ExpandTransformer, SmartTextTransformer,
// WeightOfEvidenceTransformer, NumToCatTETransformer, ClusterTETransformer,
// DatesTransformer, DatePolarTransformer, ELMTransformer, MyLabelEncoderF,
// MiniMonotonicityBinTransformer, MonotonicityBinTransformer,
// ClusterDistTransformer, OutOfRangeImputer, OHETransformer,
// SortedLETransformer, LexiLabelEncoder, TextClustDistTransformer and
// TargetTransformer, and the feature union's fit_transform_or_transform;
// with `debugextra` cleanup_dead_genes, simple_score_individual,
// validate_individuals and save_genes_times_gains.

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
