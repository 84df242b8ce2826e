/*
 * Runs the transformers of one gene over a frame and yields one munged result. The pool route goes
 * from the registered task through the tracing wrapper to decoded arguments, then reads pipeline
 * and columns from run files and writes result, descriptions and fitted pipeline back; the other
 * route does a transform in memory in the caller's thread. Both take each entry through the same
 * order: adjust the drop lists, pick the input columns, make the fault draws, run the transformer,
 * prefix and drop columns. That order has to stay equal in both, because the draws move the
 * generator that the transformers may use and the drop lists carry over between entries.
 */
#include "vennelcore/evolution/union/gene_task.h"

#include <fmt/format.h>
#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/fault_draw.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/evolution/union/gene_output.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/evolution/union/spill.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/process/traced.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/utilities.h"
#include "vennelcore/utils/model_libraries.h"

#include "framekit/base/thread_pool.h"

namespace vennelcore::evolution {

namespace {

// Seconds since the epoch from the system clock. The callers subtract two readings, so a clock
// adjustment in between shows up in the reported duration.
double wall_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// An absent text travels as a null Value, which text_or_none turns back into none; an empty string
// stays distinct from it.
Value opt_text(const std::optional<std::string>& s) {
  return s ? Value(*s) : Value();
}

std::optional<std::string> text_or_none(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_string();
}

// A keyword that is absent (null pointer) and one that is present but null both give an empty
// list.
std::vector<std::string> string_list(const Value* v) {
  std::vector<std::string> out;
  if (!v || v->is_null()) return out;
  for (const Value& x : v->as_sequence()) out.push_back(x.as_string());
  return out;
}

// Removes the listed piece files however the task ends.
struct PieceFiles {
  // A path is listed before its file is written, so a write that throws still gets its file
  // removed. The task declares this object ahead of the frames opened from the pieces, so those
  // frames are destroyed first.
  std::vector<std::string> paths;
  ~PieceFiles() {
    for (const std::string& p : paths) storage::remove(p);
  }
};

// The suffix keeps the piece files of one destination path apart from each other.
std::string short_suffix() {
  return logging::uuid4_text().substr(0, 5);
}

// Three draws per entry, whatever the settings say, so that the generator
// is in the same state for the transformer either way.
void inject_faults(bool in_process, const GeneRunSettings& s) {
  auto& rng = core::process_rng().numpy();
  // Draws lie in [0, 1) and the comparison is strict, so odds of 0 never fire and odds of 1 always
  // do. With odds 0.1, a draw of 0.05 fires and 0.3 does not.
  const double u1 = rng.random_sample();
  // The draw is made before in_process is looked at; a crash in the in-process case would take the
  // caller down with it.
  if (s.prob_segfault > u1 && !in_process) pools::segfault();
  const double u2 = rng.random_sample();
  // Sleeps four times the reference: a stalled_time_ref of 10 gives 40 seconds. The kill stall
  // below is drawn separately, so both can hit the same entry.
  if (s.prob_stall > u2) std::this_thread::sleep_for(std::chrono::duration<double>(4.0 * s.stalled_time_ref));
  const double u3 = rng.random_sample();
  if (s.prob_stall_kill > u3)
    std::this_thread::sleep_for(std::chrono::duration<double>(4.0 * s.stalled_time_kill_ref));
}

// The drop lists of one entry for the drop mode (none and 1 keep both).
void adjust_drops(std::optional<std::int64_t> drop_type, transformers::FrameTransformer& t,
                  std::vector<std::string>& drops) {
  if (!drop_type) return;
  // Mode 0 drops nothing: the shared list is emptied, which also holds for the later entries of
  // the gene, and so is the transformer's own list.
  if (*drop_type == 0) {
    drops.clear();
    t.set_output_features_to_drop(std::vector<std::string>{});
  } else if (*drop_type == 2) {
    // Mode 2 splits the work: names the transformer lists itself leave the shared list, and the
    // transformer gets them back without their prefix. Suppose own is {g_a, g_b}, drops is {g_a,
    // g_b, g_c}, the outputs are {a, b, c} and stripping turns g_a into a. Then drops becomes
    // {g_c} and the transformer's list becomes {a}, b being spared as the last match.
    const std::vector<std::string> own = t.output_features_to_drop().value_or(std::vector<std::string>{});
    std::vector<std::string> kept;
    for (const std::string& n : drops)
      if (std::find(own.begin(), own.end(), n) == own.end()) kept.push_back(n);
    drops = std::move(kept);
    std::vector<std::string> out_names;
    // On an Error out_names stays empty, so nothing matches below and the transformer is given an
    // empty drop list.
    try {
      out_names = t.output_feature_names();
    } catch (const Error&) {
      // No output names yet: nothing of the transformer's list is its own.
    }
    // Matches are kept in the order of the transformer's own list, and that order decides which
    // name is spared.
    std::vector<std::string> mine;
    for (const std::string& n : transformers::strip_geneid(own))
      if (std::find(out_names.begin(), out_names.end(), n) != out_names.end()) mine.push_back(n);
    if (!mine.empty()) mine.pop_back();  // the last one stays in the output
    t.set_output_features_to_drop(std::move(mine));
  }
}

// The frame a transformer that names no input besides the target reads:
// every column but the target (some transformers know their inputs only
// once fitted), so that the target never reaches a feature.
framekit::Frame without_target(const framekit::Frame& X, const std::optional<std::string>& target) {
  if (!target) return X;
  const std::vector<std::string> names = X.names();
  // A target that is not among the columns needs no selection, so the frame goes back unchanged.
  if (std::find(names.begin(), names.end(), *target) == names.end()) return X;
  std::vector<std::string> rest;
  for (const std::string& n : names)
    if (n != *target) rest.push_back(n);
  return X.select(rest);
}

// Test-time augmentation of a transformer that keeps a history of targets:
// with a target known on some rows and missing on others, the known rows are
// transformed with the state as fitted, then extend the history, and the
// other rows are transformed with the extended state. None when the plain
// transform applies (no history, no target, or a target complete or
// entirely missing). The history lasts for this task only.
std::optional<framekit::Frame> history_transform(transformers::FrameTransformer& t, const framekit::Frame& X,
                                                 const transformers::Target& y, const ValueMap& kwargs) {
  if (!y || !t.keeps_history()) return std::nullopt;
  // Row indices are collected in ascending order, so each part keeps the input's relative row
  // order; the position map below relies on it.
  std::vector<std::int64_t> known, missing;
  for (size_t i = 0; i < y->nrows(); ++i)
    (y->is_na(i) ? missing : known).push_back(static_cast<std::int64_t>(i));
  if (known.empty() || missing.empty()) return std::nullopt;
  logging::loggerinfo(nullptr,
                      fmt::format(fmt::runtime(union_messages::kUpdatingFittedState), t.class_name()));
  const framekit::Frame x_hist = X.rows(known), x_pred = X.rows(missing);
  // The target is wrapped in a one-column frame to select its rows with the same indices as
  // x_hist, which keeps the two aligned.
  const framekit::Column y_hist = framekit::Frame({*y}, {"y"}).rows(known).column(0);
  // This has to come before update_history: afterwards the state would contain the targets of the
  // very rows being transformed.
  const framekit::Frame H = t.transform(x_hist, std::nullopt, kwargs);
  t.update_history(x_hist, y_hist);
  const framekit::Frame P = t.transform(x_pred, std::nullopt, kwargs);
  // The position map assumes one output row per input row, and stacking the parts assumes the same
  // columns in the same order.
  if (H.nrows() != known.size() || P.nrows() != missing.size() || H.names() != P.names()) {
    throw AssertionError(
        fmt::format(fmt::runtime(union_messages::kWrongTtaRows), H.nrows() + P.nrows(), X.nrows()));
  }
  framekit::Frame both = framekit::rbind({H, P});
  // Back to input order: row r of the input sits at position pos[r] of both.
  std::vector<std::int64_t> pos(X.nrows());
  // With targets [5, NA, 7, NA], known is {0, 2} and missing is {1, 3}, so the stacked rows are
  // input rows 0, 2, 1, 3. The loops give pos = [0, 2, 1, 3], and selecting those rows restores
  // the order 0, 1, 2, 3.
  for (size_t k = 0; k < known.size(); ++k) pos[static_cast<size_t>(known[k])] = static_cast<std::int64_t>(k);
  for (size_t k = 0; k < missing.size(); ++k)
    pos[static_cast<size_t>(missing[k])] = static_cast<std::int64_t>(known.size() + k);
  return both.rows(pos);
}

// AssertionError on a column name that two of the entries' outputs share.
void check_distinct_names(const std::vector<framekit::Frame>& frames) {
  // One set serves all the frames, so a name repeated inside a single frame is caught as well.
  std::set<std::string> seen;
  for (const framekit::Frame& f : frames)
    for (const std::string& n : f.names())
      if (!seen.insert(n).second)
        throw AssertionError(fmt::format(fmt::runtime(union_messages::kDuplicateColName), n));
}

Value gene_task_body(const Value::List& args, ValueMap& kwargs) {
  const GeneTaskArgs a = decode_gene_task_args(Value::tuple(args));
  return fit_transform_subprocess(a, kwargs);
}

Value gene_task(const pools::TaskCall& call) {
  // Built once, on the first call, and shared by the later calls in this process.
  static const process::TracedCallable traced{.name = std::string(kGeneTaskName), .fn = gene_task_body};
  return process::traced_func(traced, call.args.as_sequence(), call.kwargs.as_dict());
}

constexpr pools::TaskEntry kUnionTasks[] = {
    VZ_TASK(kGeneTaskName, gene_task),
};

}  // namespace

std::vector<std::string> gene_input_columns(const transformers::FrameTransformer& t,
                                            const std::optional<std::string>& target) {
  std::vector<std::string> cols = t.input_feature_names();
  // Removes every occurrence of the target. If nothing is left, the empty result tells the callers
  // to read all columns but the target.
  if (target) std::erase(cols, *target);
  // Names mostly come sorted and distinct already: then they are kept as
  // they are.
  if (std::adjacent_find(cols.begin(), cols.end(), std::greater_equal<>()) == cols.end()) return cols;
  // Reached when some neighbouring pair has left >= right, meaning out of order or repeated. {b,
  // a, b} sorts to {a, b, b} and shrinks to {a, b}; unique removes adjacent repeats only, so the
  // sort must come first.
  std::sort(cols.begin(), cols.end());
  cols.erase(std::unique(cols.begin(), cols.end()), cols.end());
  return cols;
}

GeneRunSettings gene_run_settings() {
  auto& cfg = config::config();
  return {.prob_segfault = cfg.get_double("prob_segfault_final_pipeline"),
          .prob_stall = cfg.get_double("prob_stall_final_pipeline"),
          .prob_stall_kill = cfg.get_double("prob_stall_kill_final_pipeline"),
          .stalled_time_ref = cfg.get_double("stalled_time_ref"),
          .stalled_time_kill_ref = cfg.get_double("stalled_time_kill_ref"),
          .debug_print = cfg.get_bool("debug_print"),
          .hard_asserts = cfg.get_bool("hard_asserts")};
}

// The position of each value is the contract with decode_gene_task_args: a new argument has to be
// added at the same place in both, and the count checked there raised.
Value encode_gene_task_args(const GeneTaskArgs& a) {
  return Value::tuple({Value(a.operation), Value(a.trans_type_tf),
                       a.drop_type ? Value(*a.drop_type) : Value(), Value(a.pipeline_path), Value(a.X_path),
                       opt_text(a.y_path), Value(a.dest_path), Value(a.trans_feature_desc_path),
                       opt_text(a.target), Value(a.threads), Value(a.in_process), Value(a.scratch)});
}

GeneTaskArgs decode_gene_task_args(const Value& args) {
  const Value::List& v = args.as_sequence();
  // Checked before the indexing below, which reads v[0] to v[11].
  if (v.size() != 12)
    throw TypeError(fmt::format("{} takes 12 positional arguments, not {}", kGeneTaskName, v.size()));
  return {.operation = v[0].as_string(),
          .trans_type_tf = v[1].truthy(),
          .drop_type = v[2].is_null() ? std::nullopt : std::optional<std::int64_t>(v[2].as_int()),
          .pipeline_path = v[3].as_string(),
          .X_path = v[4].as_string(),
          .y_path = text_or_none(v[5]),
          .dest_path = v[6].as_string(),
          .trans_feature_desc_path = v[7].as_string(),
          .target = text_or_none(v[8]),
          .threads = static_cast<int>(v[9].as_int()),
          .in_process = v[10].truthy(),
          .scratch = v[11].truthy()};
}

int gene_task_threads(int share) {
  const int floor = static_cast<int>(config::config().get_int("min_dt_threads_final_munging"));
  // With a floor of 2 and 4 framekit threads, a share of 8 gives 4 and a share of 1 gives 2. The
  // floor is applied last, so it wins over both other limits.
  return std::max(floor, std::min(share, framekit::get_nthreads()));
}

Value fit_transform_subprocess(const GeneTaskArgs& a, ValueMap& kwargs) {
  // Holds the start time until the end of the task, where it is replaced by the elapsed seconds.
  double duration_outer = wall_seconds();
  auto& cfg = config::config();
  if (a.operation != kFitTransform && a.operation != kTransform)
    throw ValueError(fmt::format(fmt::runtime(union_messages::kBadOperation), a.operation));
  pools::ThreadBudget budget(pools::ThreadShare{gene_task_threads(a.threads)});
  logging::print_debug(fmt::format(fmt::runtime(union_messages::kFramekitThreads), framekit::get_nthreads(),
                                   "fit_transform_subprocess"));
  // A local copy shared by all entries: what adjust_drops removes for one entry stays removed for
  // the next, while the keyword map keeps its own list.
  std::vector<std::string> drops = string_list(kwargs.find("output_features_to_drop_more"));
  const bool fitting = a.operation == kFitTransform;
  // Applying a network or GPU gene runs on the CPU: the GPUs are left to
  // the fits.
  if (a.trans_type_tf && !fitting) utils::create_cpu_tf_session();
  PipelineList pipe = read_run_object<PipelineList>(a.pipeline_path);
  VZ_ASSERT(!pipe.empty(), std::string(union_messages::kAtLeastOneTransformer));
  transformers::Target y;
  // Without a target path y stays none, and a transform then skips the history route.
  if (a.y_path) y = read_run_frame(*a.y_path).column(0);
  const RunFileKind kind = a.scratch ? RunFileKind::scratch : RunFileKind::durable;

  const GeneRunSettings settings = gene_run_settings();
  const std::string dest_dir = std::filesystem::path(a.dest_path).parent_path().string();
  transformers::DescMap full_feature_desc;
  PieceFiles pieces;
  std::vector<framekit::Frame> kept;  // a single entry's output is kept, not spilled
  Value::List return_list;
  for (PipelineEntry& e : pipe) {
    VZ_ASSERT(e.trans != nullptr, "pipeline entry without a transformer");
    const double duration = wall_seconds();
    adjust_drops(a.drop_type, *e.trans, drops);
    const std::vector<std::string> cols = gene_input_columns(*e.trans, a.target);
    // Each entry reads the spilled input afresh, so entries work side by side on the same data and
    // never see each other's output.
    framekit::Frame X =
        cols.empty() ? without_target(read_run_frame(a.X_path), a.target) : read_run_frame(a.X_path, cols);
    inject_faults(a.in_process, settings);
    framekit::Frame raw;
    if (fitting) {
      raw = e.trans->fit_transform(X, y, kwargs);
      if (cfg.get_bool("debug_print"))
        logging::print_debug(fmt::format(fmt::runtime(union_messages::kFitTransformGenerated),
                                         names_text(e.trans->output_feature_names())));
      check_transformer_output(std::nullopt, e.trans, X, raw, std::nullopt, y, kwargs, dest_dir);
    } else if (auto tta = history_transform(*e.trans, X, y, kwargs)) {
      raw = std::move(*tta);
      if (cfg.get_bool("debug_print"))
        logging::print_debug(fmt::format(fmt::runtime(union_messages::kUpdateHistoryGenerated),
                                         names_text(e.trans->output_feature_names())));
    } else {
      // The target is withheld from a plain transform; on this operation y serves
      // history_transform alone.
      raw = e.trans->transform(X, std::nullopt, kwargs);
      if (cfg.get_bool("debug_print"))
        logging::print_debug(fmt::format(fmt::runtime(union_messages::kTransformGenerated),
                                         names_text(e.trans->output_feature_names())));
    }
    // The returned names date from before the removal, so they still line up by position with the
    // transformer's descriptions in set_feature_desc.
    auto [X_munged, X_munged_features] =
        genify_fix_X_munged(a.operation, e.action, a.drop_type, std::move(raw), drops);
    set_feature_desc(a.operation, *e.trans, X_munged_features, full_feature_desc, a.drop_type, drops);
    if (pipe.size() == 1) {
      kept.push_back(std::move(X_munged));
    } else {
      // With several entries each output goes to its own file, so the outputs need not pile up in
      // memory while later transformers run.
      pieces.paths.push_back(fmt::format("{}.{}.bin", a.dest_path, short_suffix()));
      storage::write_scratch_dataframe(X_munged, pieces.paths.back());
    }
    return_list.push_back(
        Value::list({Value(e.key), Value(e.action), Value(a.operation), Value(wall_seconds() - duration)}));
  }
  // The fitted transformers replace the pipeline at the path it was read from. A transform writes
  // nothing back, so its changes to histories and drop lists end with the task.
  if (fitting) write_run_object(pipe, a.pipeline_path);
  // Either kept holds the single output or the piece files hold them all, in pipeline order; the
  // result's columns follow that order.
  std::vector<framekit::Frame> frames = std::move(kept);
  for (const std::string& p : pieces.paths) frames.push_back(storage::open_dt(p));
  if (cfg.get_bool("hard_asserts")) check_distinct_names(frames);
  {
    framekit::Frame ret = frames.size() == 1 ? frames.front() : framekit::cbind(std::move(frames), true);
    frames.clear();
    // Written whole every time (by rename): a result left by an earlier,
    // possibly interrupted or other-data run is never kept.
    write_run_frame(ret, a.dest_path, kind);
  }
  write_run_object(full_feature_desc, a.trans_feature_desc_path);
  // The whole task's time goes on the first row and 0 on the others, so summing that field counts
  // it once: two entries in a 5 second task give 5 and 0.
  duration_outer = wall_seconds() - duration_outer;
  for (size_t i = 0; i < return_list.size(); ++i)
    return_list[i].as_list().push_back(i == 0 ? Value(duration_outer) : Value(0));
  return Value::list(std::move(return_list));
}

framekit::Frame transform_gene_here(PipelineList& gene, const framekit::Frame& X, const GeneHereArgs& a,
                                    ValueMap& kwargs) {
  VZ_ASSERT(!gene.empty(), std::string(union_messages::kAtLeastOneTransformer));
  // Seeding comes before the first fault draw, so the result depends on the given seed and not on
  // what the caller drew earlier.
  core::process_rng().seed(a.seed);
  const core::TaskAttemptScope attempt(0);
  pools::ThreadBudget budget(pools::ThreadShare{a.threads});
  if (a.trans_type_tf) utils::create_cpu_tf_session();
  // Only the drop modes 0 and 2 change the list: the others read the union's.
  std::vector<std::string> own_drops;
  // The union's list is shared and const, so modes 0 and 2 work on a copy. In the other modes
  // adjust_drops receives the empty own_drops and leaves it alone.
  const bool drops_change = a.drop_type && (*a.drop_type == 0 || *a.drop_type == 2);
  if (drops_change) own_drops = a.drops;
  const std::vector<std::string>& drops = drops_change ? own_drops : a.drops;
  // Captures by reference, so changes to own_drops carry from one entry to the next, as they do in
  // the pool task.
  const auto one = [&](PipelineEntry& e) {
    VZ_ASSERT(e.trans != nullptr, "pipeline entry without a transformer");
    adjust_drops(a.drop_type, *e.trans, own_drops);
    const std::vector<std::string> cols = gene_input_columns(*e.trans, a.target);
    // Passing true rules out the injected crash, since this runs in the caller's own process; the
    // draws and the stalls still happen.
    inject_faults(true, a.settings);
    framekit::Frame raw =
        e.trans->transform(cols.empty() ? without_target(X, a.target) : X.select(cols), std::nullopt, kwargs);
    if (a.settings.debug_print)
      logging::print_debug(fmt::format(fmt::runtime(union_messages::kTransformGenerated),
                                       names_text(e.trans->output_feature_names())));
    return genify_fix_X_munged_frame(kTransform, e.action, a.drop_type, std::move(raw), drops);
  };
  // Most genes are one transformer: its frame needs no list around it.
  if (gene.size() == 1) {
    framekit::Frame f = one(gene.front());
    if (a.settings.hard_asserts) check_distinct_names({f});
    return f;
  }
  std::vector<framekit::Frame> frames;
  frames.reserve(gene.size());
  // Entries run one after another in pipeline order, which fixes both the sequence of random draws
  // and the column order of the joined frame.
  for (PipelineEntry& e : gene) frames.push_back(one(e));
  if (a.settings.hard_asserts) check_distinct_names(frames);
  return framekit::cbind(std::move(frames), true);
}

void register_union_tasks() {
  pools::register_tasks(kUnionTasks);
}

}  // namespace vennelcore::evolution
