/*
 * Runs type-detection and schema batches as tasks of a small job pool. A runner encodes each batch
 * as a keyword map and submits it under a task name; in the worker the registered task decodes the
 * map, calls the detector or schema maker and returns a Value. Type-detection results come back
 * through the pool's processor, which decodes them into a list, while schema tasks return null.
 * The keys of the maps and the task names are plain strings shared by both sides, so each must be
 * changed at both ends together.
 */
#include "vennelcore/experiment/driver/pool_runners.h"

#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/scoring/stage_pool.h"
#include "vennelcore/evolution/search/preview.h"
#include "vennelcore/experiment/driver/preview_task.h"
#include "vennelcore/experiment/prep/schema_capture.h"
#include "vennelcore/experiment/prep/type_detect.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/system/proctitle.h"

namespace vennelcore::experiment {
namespace {

Value texts(const std::vector<std::string>& v) {
  Value::List l;
  for (const auto& s : v) l.emplace_back(s);
  return Value(std::move(l));
}

std::vector<std::string> texts_of(const Value& v) {
  std::vector<std::string> out;
  for (const Value& x : v.as_list()) out.push_back(x.as_string());
  return out;
}

// Seeds widen to signed 64 bits so that large ones stay positive: 4294967295 travels as itself,
// not as -1.
Value seeds(const std::vector<std::uint32_t>& v) {
  Value::List l;
  for (const std::uint32_t s : v) l.emplace_back(static_cast<std::int64_t>(s));
  return Value(std::move(l));
}

// Narrowing is lossless for what seeds() wrote. An integer from elsewhere would wrap modulo 2^32,
// so 4294967296 would become seed 0.
std::vector<std::uint32_t> seeds_of(const Value& v) {
  std::vector<std::uint32_t> out;
  for (const Value& x : v.as_list()) out.push_back(static_cast<std::uint32_t>(x.as_int()));
  return out;
}

Value encode(const TypeBatchArgs& b) {
  return Value(type_batch_kwargs(b));
}

// Each key is looked up with at(), so the sender has to write is_int_cols even when there are no
// flags; null then stands for their absence.
TypeBatchArgs decode_type_batch(const Value& kw) {
  const ValueMap& m = kw.as_dict();
  TypeBatchArgs b{.df_path = m.at(Value("df_path")).as_string(),
                  .cols = texts_of(m.at(Value("cols"))),
                  .is_int_cols = std::nullopt,
                  .num_as_cat = m.at(Value("num_as_cat")).as_bool(),
                  .types_to_detect = texts_of(m.at(Value("types_to_detect")))};
  // Null leaves the optional unset, which stays distinct from an empty list of flags.
  if (!m.at(Value("is_int_cols")).is_null()) {
    std::vector<bool> flags;
    for (const Value& f : m.at(Value("is_int_cols")).as_list()) flags.push_back(f.as_bool());
    b.is_int_cols = std::move(flags);
  }
  return b;
}

// Each entry of cols_types is itself a list, so it travels as a list of lists. Each out-of-range
// pair becomes a two-element list, which decode_type_result reads by positions 0 and 1.
Value encode(const TypeBatchResult& r) {
  Value::List types, counts;
  for (const auto& t : r.cols_types) types.push_back(texts(t));
  for (std::int64_t n : r.cols_nuniques) counts.emplace_back(n);
  Value::List out_of_range;
  for (const auto& [c, v] : r.out_of_range_dates) out_of_range.push_back(Value::list({Value(c), Value(v)}));
  return Value(ValueMap{{Value("cols"), texts(r.cols)},
                        {Value("cols_types"), Value(std::move(types))},
                        {Value("cols_nuniques"), Value(std::move(counts))},
                        {Value("out_of_range_dates"), Value(std::move(out_of_range))}});
}

TypeBatchResult decode_type_result(const Value& v) {
  const ValueMap& m = v.as_dict();
  TypeBatchResult r;
  r.cols = texts_of(m.at(Value("cols")));
  for (const Value& t : m.at(Value("cols_types")).as_list()) r.cols_types.push_back(texts_of(t));
  for (const Value& n : m.at(Value("cols_nuniques")).as_list()) r.cols_nuniques.push_back(n.as_int());
  // This key alone is looked up with find: a result map without it decodes to an empty list of
  // dates.
  if (const Value* found = m.find(Value("out_of_range_dates")))
    for (const Value& p : found->as_list())
      r.out_of_range_dates.emplace_back(p.as_list().at(0).as_string(), p.as_list().at(1).as_string());
  return r;
}

// An unset max_workers is written as null, which schema_maker_task turns back into an unset
// optional; writing 0 instead would arrive as a real worker count.
Value encode(const SchemaBatch& b) {
  return Value(ValueMap{{Value("col_list"), texts(b.col_list)},
                        {Value("train_dt_path"), Value(b.train_dt_path)},
                        {Value("dest_path_list"), texts(b.dest_path_list)},
                        {Value("raw_col_list"), texts(b.raw_col_list)},
                        {Value("max_workers"), b.max_workers ? Value(*b.max_workers) : Value()},
                        {Value("tmp_dir"), Value(b.tmp_dir)},
                        {Value("seed_list"), seeds(b.seed_list)}});
}

Value type_detector_task(const pools::TaskCall& call) {
  return encode(possible_type_detector(decode_type_batch(call.kwargs)));
}

Value schema_maker_task(const pools::TaskCall& call) {
  const ValueMap& m = call.kwargs.as_dict();
  const Value& w = m.at(Value("max_workers"));
  column_schema_maker_subprocess({.col_list = texts_of(m.at(Value("col_list"))),
                                  .train_dt_path = m.at(Value("train_dt_path")).as_string(),
                                  .dest_path_list = texts_of(m.at(Value("dest_path_list"))),
                                  .raw_col_list = texts_of(m.at(Value("raw_col_list"))),
                                  .max_workers = w.is_null() ? std::nullopt : std::optional<int>(w.as_int()),
                                  .seed_list = seeds_of(m.at(Value("seed_list")))});
  // Null is enough here, since run_schema_batches gives its pool no processor to read results.
  return Value();
}

// These names are how submissions find their function. Schema batches name theirs directly as the
// function, while type batches pass theirs as the first argument of "traced_func".
constexpr pools::TaskEntry kExperimentTasks[] = {
    VZ_TASK("_possible_type_detector_subprocess", type_detector_task),
    VZ_TASK("column_schema_maker_subprocess", schema_maker_task),
    VZ_TASK("experiment_preview_core", experiment_preview_task),
};

// Returns the results in the order the pool hands them over, not in the order of the batches, so a
// caller has to match them by their column names and not by index.
std::vector<TypeBatchResult> run_type_batches(const std::vector<TypeBatchArgs>& batches, int max_workers,
                                              double stall_time, bool /*in_process*/,
                                              const logging::LoggerArg& logger) {
  // Declared before the pool because the processor writes to it by reference: locals are destroyed
  // in reverse order, so the list outlives the pool.
  std::vector<TypeBatchResult> results;
  auto pool = pools::small_job_pool(
      {.logger = logger,
       .max_workers = max_workers,
       .processor = {.name = "add_to_list",
                     .fn = [&](Value, const Value& r) { results.push_back(decode_type_result(r)); }},
       .shutdown = true,
       .terminate = true,
       .kill = true,
       .stalled_time_ref = stall_time});
  // Each batch's worker is titled after the caller, with the position of
  // the batch's first column.
  const std::string title = system::get_proctitle();
  // The same submissions are made twice, first all with justcount set and then all without it.
  // Both passes have to walk the same batches, and lo restarts at 0 in each so that the titles
  // agree too.
  for (bool justcount : {true, false}) {
    // Queued at once and collected at the end (the detected lists are
    // sorted afterwards, so the order the batches end in does not matter).
    std::int64_t lo = 0;
    for (const TypeBatchArgs& b : batches) {
      Value kwargs = encode(b);
      // A live task handle has no form that crosses to a pool's task (the
      // in-process pool sends each call through the same encoding): the
      // batches of a pool run untraced.
      kwargs.as_dict().erase(Value("task"));
      // The wrapper "traced_func" is the submitted function, and the task to run is the one
      // element of its args. With the title "run" and lo at 3, the worker's title is "run_lo3_".
      pools::submit_queued(*pool, {.logger = logger,
                                   .function = "traced_func",
                                   .out = Value::dict(),
                                   .justcount = justcount,
                                   .args = Value::tuple({Value("_possible_type_detector_subprocess")}),
                                   .kwargs = kwargs,
                                   .proctitle = title + core::pyformat("_lo%d_", lo),
                                   .proctitle_sub = title});
      // Advances by the batch's column count: batches of 3, 3 and 2 columns get the positions 0, 3
      // and 6.
      lo += static_cast<std::int64_t>(b.cols.size());
    }
  }
  // The list may be returned only after finish, because the processor fills it while results are
  // being collected.
  pool->finish(std::nullopt, evolution::kStageCollectPoll);
  return results;
}

void run_schema_batches(const std::vector<SchemaBatch>& batches, int max_workers, bool /*in_process*/,
                        const logging::LoggerArg& logger) {
  auto pool = pools::small_job_pool(
      {.logger = logger, .max_workers = max_workers, .shutdown = true, .terminate = true, .kill = true});
  // The same two passes as in run_type_batches, but without a wrapper or worker titles.
  for (bool justcount : {true, false}) {
    for (const SchemaBatch& b : batches)
      pools::submit_queued(*pool, {.logger = logger,
                                   .function = "column_schema_maker_subprocess",
                                   .justcount = justcount,
                                   .kwargs = encode(b)});
  }
  pool->finish(std::nullopt, evolution::kStageCollectPoll);
}

}  // namespace

void register_experiment_tasks() {
  pools::register_tasks(kExperimentTasks);
}

void install_pool_runners() {
  // Registration comes before the runners are set, so a batch can't be submitted under a name this
  // process has not registered.
  register_experiment_tasks();
  set_type_batch_runner(run_type_batches);
  set_schema_batch_runner(run_schema_batches);
}

}  // namespace vennelcore::experiment
