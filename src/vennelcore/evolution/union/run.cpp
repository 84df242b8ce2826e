// One run of the feature union: preparation and spill, per-gene dispatch
// with the feature cache, collection and column assembly, clean-up.
#include <fmt/format.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <source_location>
#include <variant>

#include "framekit/file/frame_file.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/process_rng.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/feature_union.h"
#include "vennelcore/evolution/union/files.h"
#include "vennelcore/evolution/union/gene_output.h"
#include "vennelcore/evolution/union/gene_task.h"
#include "vennelcore/evolution/union/messages.h"
#include "vennelcore/evolution/union/spill.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/dummypool.h"
#include "vennelcore/pools/job_pools.h"
#include "vennelcore/pools/pool_support.h"
#include "vennelcore/pools/row_block_thread.h"
#include "vennelcore/pools/task_seeds.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/throttle.h"
#include "vennelcore/process/traced.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/transformers/base/frame_archive.h"
#include "vennelcore/transformers/base/trace.h"

namespace vennelcore::evolution {

namespace {

using transformers::DescMap;

// What one slot of the run holds: the frame, descriptions and pipeline bytes
// of a gene answered in place, or the files of a gene answered from the
// cache or by a task.
struct Slot {
  std::optional<framekit::Frame> frame;
  std::optional<DescMap> desc;
  std::optional<std::string> pipeline_bytes;
  std::optional<GeneFiles> files;
  // The pipeline file this run's task reads (and, when fitting, rewrites):
  // the run's own, since another run of the same gene may be writing the
  // cache's at the same time.
  std::string task_pipeline;
  // The gene's key in the cache (its action and its key), and the
  // generation of the data it reads.
  std::string cache_key;
  std::string generation;
  bool computed = false;  // by a task of this run
};

std::string description_of(const transformers::FrameTransformer& t) {
  // Class names are ASCII: lowered without a locale call per letter.
  std::string d(t.class_name());
  for (char& c : d)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (d.find("transformer") == std::string::npos) d += "_transformer";
  return d;
}

Value string_list_value(const std::vector<std::string>& v) {
  Value::List l;
  l.reserve(v.size());
  for (const std::string& s : v) l.emplace_back(s);
  return Value::list(std::move(l));
}

std::string set_text(const std::set<std::string>& s) {
  if (s.empty()) return "set()";
  std::string out = "{";
  bool first = true;
  for (const std::string& n : s) {
    if (!first) out += ", ";
    first = false;
    out += core::py_repr_string(n);
  }
  return out + "}";
}

std::string g5(double v) {
  return fmt::format("{:.5g}", v);
}

// Seconds between two looks at the running gene tasks while the run waits
// for them: a gene's result is taken within this time of its end.
constexpr double kCollectPoll = 0.005;

// The description of the pool a run makes, which its tasks' seeds start
// from: a pool is described by the function that constructs it, which for
// the in-process pool is std::make_unique and for a small job pool the
// run's own (`here`).
std::string run_pool_description(bool in_process_pool, std::string_view here) {
  if (!in_process_pool) return pools::detail::function_name_of(here);
  static const std::string made = std::make_unique<pools::dummypool>(pools::PoolArgs{})->description;
  return made;
}

// Removes the run's files on the way out, however the run ends.
struct RunCleanup {
  bool active = true;
  std::vector<std::string> paths;
  ~RunCleanup() {
    if (!active) return;
    for (const std::string& p : paths) storage::remove(p);
  }
};

}  // namespace

framekit::Frame MyFeatureUnion::fit_transform_or_transform(std::string_view operation, const UnionInput& X,
                                                           const transformers::Target& y,
                                                           std::optional<std::int64_t> drop_type,
                                                           transformers::FitParams fit_params) {
  framekit::Frame out;
  transformers::FitParams call_kwargs = fit_params;
  // A union run for scoring may start where the temporary files' folder
  // does not exist and no folder is named; its trace then writes beside the
  // run's own files (the system's temporary folder), so that the attribute
  // file cannot fail the prediction.
  const Value* named = call_kwargs.find("tmp_dir");
  if ((named == nullptr || named->is_null()) && !call_kwargs.contains("experiment_id") &&
      process::diagnostics_dir().empty()) {
    std::error_code ec;
    if (!std::filesystem::is_directory(config::load_time().temporary_files_path, ec))
      call_kwargs.set("tmp_dir", Value(std::filesystem::temp_directory_path().string()));
  }
  transformers::tracetrans(
      class_name(), "fit_transform_or_transform",
      [&] { out = run_genes(operation, X, y, drop_type, std::move(fit_params)); }, traced_fields(),
      call_kwargs);
  return out;
}

framekit::Frame MyFeatureUnion::run_genes(std::string_view operation, const UnionInput& X,
                                          const transformers::Target& y,
                                          std::optional<std::int64_t> drop_type,
                                          transformers::FitParams fit_params) {
  auto& cfg = config::config();
  if (operation != kFitTransform && operation != kTransform)
    throw ValueError(fmt::format(fmt::runtime(union_messages::kBadOperation), operation));
  const bool fitting = operation == kFitTransform;
  const std::string op(operation);
  last_run_ = RunCounts{};

  // 1-2. Tracing switches; the union's drop list for the tasks.
  if ((fitting && !cfg.get_bool("trace_final_fit_transform")) ||
      (!fitting && !cfg.get_bool("trace_final_transform")))
    fit_params.erase("task");
  fit_params.set("output_features_to_drop_more", string_list_value(*output_features_to_drop_more_));

  // 3-4. Input form and shape.
  const framekit::Frame* X_frame = std::get_if<framekit::Frame>(&X);
  const std::filesystem::path* X_file = std::get_if<std::filesystem::path>(&X);
  std::size_t nrows = 0, ncols = 0;
  if (X_frame) {
    nrows = X_frame->nrows();
    ncols = X_frame->ncols();
  } else {
    const framekit::Frame f = storage::open_dt(X_file->string());
    nrows = f.nrows();
    ncols = f.ncols();
  }
  VZ_ASSERT(nrows > 0, std::string(union_messages::kNoRows));
  VZ_ASSERT(ncols > 0, std::string(union_messages::kNoColumns));
  const double cells = static_cast<double>(nrows) * static_cast<double>(ncols);

  // 5-7. Stall reference, cache switch, directory and data identity.
  const double stalled_time_ref =
      cells / cfg.get_double("stalled_time_nrowscols_ref") * cfg.get_double("stalled_time_ref");
  const bool cache = cfg.get_bool("enable_cache_final_pipeline") && fit_params.contains("tmp_dir") &&
                     fit_params.contains("data_uuid");
  logging::loggerdebug(nullptr,
                       fmt::format(fmt::runtime(union_messages::kCaching), cache ? "enabled" : "disabled"));

  // 8-10. Classification, processing order, filter genes.
  is_tf_ = get_is_tf(operation);
  is_gpu_ = get_can_use_gpu(operation);
  const std::size_t len_trans = transformer_list_.size();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < len_trans; ++i)
    if (i >= is_tf_.size() || !is_tf_[i]) order.push_back(i);
  for (std::size_t i = 0; i < len_trans; ++i)
    if (i < is_tf_.size() && is_tf_[i]) order.push_back(i);
  auto is_filter = [](const PipelineEntry& e) { return e.trans->class_name() == "FilterTransformer"; };
  const auto num_filter =
      static_cast<std::int64_t>(std::count_if(transformer_list_.begin(), transformer_list_.end(), is_filter));

  // 11. Worker count, within the thread budget in force (the entry points
  // divided it among the caller's siblings already).
  const int budget = pools::current_thread_budget();
  std::int64_t max_workers =
      std::min<std::int64_t>(budget, static_cast<std::int64_t>(len_trans) - num_filter);
  if (fitting) {
    const bool text_target = y && (y->ltype() == framekit::LType::str || y->ltype() == framekit::LType::obj);
    VZ_ASSERT(y && !text_target, std::string(union_messages::kResponseNumeric));
  }
  if (n_jobs_ > 0) max_workers = std::min(max_workers, n_jobs_);
  // Tasks of the in-process pool run one after another, each with the whole
  // budget; workers run side by side and share it. A transform of a frame
  // in this process runs the genes here, with no pool.
  const bool in_process = cfg.get_bool("use_dummy_pool_final_munging") || pools::poolbaseclass_is_dummy();
  const bool keep_files = cache || cfg.get_bool("debug_final_feature_cache_files");
  const bool here = !fitting && transform_here_ && in_process && X_frame && !y && !keep_files &&
                    !cfg.get_bool("write_trans_timings") && !fit_params.contains("task") &&
                    (!drop_type || *drop_type != 2);
  const double scale = std::max(1.0, cfg.get_double("final_munging_memory_reduction_factor")) * cells /
                       cfg.get_double("performance_threshold_data_size_large");
  // Run here, the genes start no process: the fork thresholds (read from
  // the host) have nothing to restrict.
  max_workers = pools::scale_max_workers(max_workers, scale, /*forks=*/!here);
  max_workers = std::min<std::int64_t>(max_workers, budget);
  fit_params.set("max_workers", Value(max_workers));
  if (fitting)
    logging::loggerinfo(nullptr,
                        fmt::format(fmt::runtime(union_messages::kParallelWorkers), max_workers, op));
  // A "tmp_dir" given as None is a directory of no name: the first file the
  // run names in it (the input's spill, the target's, or a gene's files)
  // fails the run; nothing is written.
  if (const Value* t = fit_params.find("tmp_dir"); t && t->is_null() &&
      (X_frame || y || static_cast<std::int64_t>(len_trans) > num_filter))
    throw TypeError(std::string(union_messages::kNoneDirectory));
  // Each task raises its share to the floor itself (gene_task_threads).
  const int task_threads = in_process ? budget : pools::thread_share(budget, max_workers);
  if (here) {
    return transform_here(*X_frame, drop_type, std::move(fit_params), order, task_threads,
                          run_pool_description(cfg.get_bool("use_dummy_pool_final_munging"),
                                               std::source_location::current().function_name()));
  }
  const std::string entry_title = system::get_proctitle();
  struct TitleBack {
    std::string title;
    ~TitleBack() { system::set_proctitle(title); }
  } title_back{entry_title};
  RunCleanup cleanup;
  RunCleanup task_files;  // the tasks' own pipeline files, removed in any case
  std::filesystem::path tmp_dir;
  if (const Value* t = fit_params.find("tmp_dir"); t && !t->is_null()) {
    tmp_dir = t->as_string();
  } else {
    // No place of the caller's: the temporary files' folder, which keeps
    // what the run leaves for people to read (the timing log, debug copies),
    // or the system's when a model is scored where that folder does not
    // exist (a scorer started in another folder): no folder is made where
    // the process runs.
    const std::filesystem::path base = config::load_time().temporary_files_path;
    std::error_code ec;
    tmp_dir = std::filesystem::is_directory(base, ec) ? base : std::filesystem::temp_directory_path();
  }
  std::string data_uuid;
  if (const Value* d = fit_params.find("data_uuid"); d && !d->is_null()) {
    data_uuid = core::py_str(*d);
  } else {
    data_uuid = logging::uuid4_text();
  }
  cleanup.active = !keep_files;
  // Debug copies, kept for people to read after the run, reach the disk
  // before the run goes on. Every other file only needs to be visible whole
  // (the rename publishes it): the feature cache is read back only by this
  // experiment's processes on this host, and a cached entry is used only
  // once its files match the checksums its mark recorded and the frame file
  // its own, so an entry a host crash left incomplete is computed again,
  // never used. Tasks that run in this process hand their files over in
  // memory: never written when nobody else can see them, else written and
  // kept for the reads of this run.
  const RunFileKind file_kind =
      cfg.get_bool("debug_final_feature_cache_files") ? RunFileKind::durable : RunFileKind::scratch;
  std::optional<SpillClaims> claims;
  if (in_process) claims.emplace(keep_files ? SpillMode::write_through : SpillMode::memory);
  // With the cache on, a spill file an earlier run left is used as it is
  // when it holds this very frame; one that holds other content under the
  // same data identity (the early-stopping rows, then every held-out row,
  // of one model) is written again, so that no task reads another run's
  // rows.
  const auto spill = [&](const framekit::Frame& f, const std::string& path) {
    if (cache && frame_file_holds(path, f)) {
      if (claims) claims->hold_frame(path, f);
      return;
    }
    if (claims) {
      claims->claim_frame(path, f, file_kind);
    } else {
      write_run_frame(f, path, file_kind);
    }
  };

  // 14-17. Spills: the whole input frame and the target, each written once
  // per run (by rename). The content checksums of the columns a cached gene
  // reads, and the target's, make the data generation its entry must match.
  std::string X_path;
  std::optional<std::string> y_path;
  if (X_file) {
    X_path = X_file->string();
  } else {
    X_path = x_spill_path(tmp_dir, data_uuid, op).string();
    if (!keep_files) cleanup.paths.push_back(X_path);
  }
  if (y) {
    y_path = y_spill_path(tmp_dir, data_uuid, op).string();
    if (!keep_files) cleanup.paths.push_back(*y_path);
  }
  const auto write_spills = [&] {
    if (X_frame) spill(*X_frame, X_path);
    if (y) spill(framekit::Frame({*y}, {"y"}), *y_path);
  };
  // Worker processes take longer to start than the spills take to write.
  // With the cache off every gene but the filters needs them, so the pool
  // starts while the spills are written; no task is queued before both are
  // done.
  const bool start_early =
      !in_process && !cache && std::any_of(order.begin(), order.end(), [&](std::size_t i) {
        return !is_filter(transformer_list_[i]) && !(i < is_tf_.size() && is_tf_[i]);
      });
  std::future<void> spilling;
  if (start_early) {
    spilling = std::async(std::launch::async, write_spills);
  } else {
    write_spills();
  }
  // Only cached genes need the generations (their completion marks hold
  // them): each gene's, of the columns it reads and the target.
  std::optional<framekit::FrameFileInfo> X_info;
  std::string y_generation;
  if (cache) {
    try {
      X_info = framekit::read_frame_file_info(X_path);
    } catch (const std::exception&) {
      // An input that cannot be read matches no entry; its tasks report it.
    }
    if (y_path) y_generation = frame_file_generation(*y_path).value_or(logging::uuid4_text());
  }
  const auto generation_of = [&](const PipelineEntry& entry) {
    if (!X_info) return logging::uuid4_text();
    std::optional<std::vector<std::string>> cols;
    try {
      cols = gene_input_columns(*entry.trans, target_);
      if (cols->empty()) cols.reset();
    } catch (const Error&) {
      // Inputs not known before the fit: every column counts.
    }
    return gene_generation(*X_info, cols, target_, y_generation);
  };
  fit_params.set("proctitle", Value(entry_title));

  // 19. The pool (its share for the TensorFlow genes read from the host
  // only here: a run in this process makes none).
  const std::int64_t max_workers_tf = pools::get_max_workers_tf(max_workers);
  Value trans_info = Value::dict();
  pools::Processor processor{.name = "trans_info_assign", .fn = trans_info_assign};
  std::unique_ptr<pools::mppool> pool;
  if (cfg.get_bool("use_dummy_pool_final_munging")) {
    pool = std::make_unique<pools::dummypool>(pools::PoolArgs{.max_workers = max_workers,
                                                              .processor = processor,
                                                              .num_tasks = num_nontf_,
                                                              .shutdown = true,
                                                              .terminate = true,
                                                              .kill = true,
                                                              .stalled_time_ref = stalled_time_ref,
                                                              .max_workers_tf = max_workers_tf});
  } else {
    pool = pools::small_job_pool({.max_workers = max_workers,
                                  .processor = processor,
                                  .num_tasks = num_nontf_,
                                  .shutdown = true,
                                  .terminate = true,
                                  .kill = true,
                                  .stalled_time_ref = stalled_time_ref,
                                  .max_workers_tf = max_workers_tf});
  }

  if (spilling.valid()) {
    pool->initpool();
    spilling.get();
  }

  // Phase 2: per-gene dispatch.
  std::vector<Slot> slots(len_trans);
  RunCounts counts;
  counts.in_process = in_process;
  counts.max_workers = max_workers;
  const bool debug_print = cfg.get_bool("debug_print");
  for (const std::size_t s : order) {
    PipelineEntry& entry = transformer_list_[s];
    if (is_filter(entry)) {
      const std::vector<std::string> cols = entry.trans->input_feature_names();
      DescMap desc;
      bool drops_given = false;  // the tasks take the keywords as they are at each submission
      slots[s].frame = filter_gene(entry, X_frame ? X_frame->select(cols) : storage::open_dt(X_path, cols),
                                   op, drop_type, fit_params, desc, drops_given);
      slots[s].desc = std::move(desc);
      slots[s].pipeline_bytes = storage::dumps_obj(PipelineList{entry});
      counts.filter_hits += 1;
      continue;
    }
    slots[s].cache_key = gene_cache_key(entry.action, entry.key2);
    const std::string& gene_key = slots[s].cache_key;
    const std::string id = cache_uuid(cache, data_uuid, gene_key, op);
    if (cache && debug_print)
      logging::print_debug(fmt::format(fmt::runtime(union_messages::kMappingCache), entry.key2, s, id));
    const GeneFiles files = gene_files(tmp_dir, id);
    slots[s].files = files;
    const std::string short_id = data_uuid.substr(0, 5);
    if (cache) slots[s].generation = generation_of(entry);
    const GeneCacheCheck check = cache ? gene_cached(files, slots[s].generation, gene_key) : GeneCacheCheck{};
    if (check.state == GeneCacheCheck::State::bad) {
      logging::loggerwarning(
          nullptr, fmt::format(fmt::runtime(union_messages::kCacheBad), short_id, op, entry.key2, check.why));
      remove_gene_files(files);
    }
    if (check.state == GeneCacheCheck::State::hit) {
      logging::loggerdata(nullptr,
                          fmt::format(fmt::runtime(union_messages::kCacheHit), short_id, op, entry.key2));
      counts.cache_hits += 1;
      continue;
    }
    if (cache) {
      counts.cache_misses += 1;
      logging::loggerdata(nullptr,
                          fmt::format(fmt::runtime(union_messages::kCacheMiss), short_id, op, entry.key2));
      unmark_gene(files);
    }
    const std::string task_pipeline =
        std::filesystem::path(files.pipeline)
            .replace_extension(fmt::format(".{}.bin", logging::uuid4_text().substr(0, 10)))
            .string();
    slots[s].task_pipeline = task_pipeline;
    task_files.paths.push_back(task_pipeline);
    if (!keep_files) {
      cleanup.paths.push_back(files.dest.string());
      cleanup.paths.push_back(files.fdesc.string());
      cleanup.paths.push_back(files.pipeline.string());
    }
    if (claims) {
      claims->claim(files.dest.string());
      claims->claim(files.fdesc.string());
      claims->claim(task_pipeline);
    }
    if (!fitting) {
      // A union that was never fitted has no fitted gene to apply: its
      // entries' transformers are the unfitted ones the genes made.
      if (!fitted_transformers_) throw ValueError(std::string(union_messages::kNotFitted));
      VZ_ASSERT(s < fitted_transformers_->size(), "fitted_transformers shorter than transformer_list");
      write_run_bytes(task_pipeline, (*fitted_transformers_)[s]);
    } else {
      write_run_object(PipelineList{entry}, task_pipeline);
    }
    fit_params.set("description", Value(description_of(*entry.trans)));
    const bool trans_type_tf = (s < is_tf_.size() && is_tf_[s]) || (s < is_gpu_.size() && is_gpu_[s]);
    const GeneTaskArgs args{.operation = op,
                            .trans_type_tf = trans_type_tf,
                            .drop_type = drop_type,
                            .pipeline_path = task_pipeline,
                            .X_path = X_path,
                            .y_path = y_path,
                            .dest_path = files.dest.string(),
                            .trans_feature_desc_path = files.fdesc.string(),
                            .target = target_,
                            .threads = task_threads,
                            .in_process = in_process,
                            .scratch = file_kind == RunFileKind::scratch};
    // Queued at once: a union has one task per gene, a backlog the pool's
    // queue holds. Collecting between submissions (submit_tryget) would
    // wait on every running task before the next could start, so that the
    // workers would take their genes one after another.
    pool->submit({.function = std::string(kGeneTaskName),
                  .out = trans_info,
                  .args = encode_gene_task_args(args),
                  .kwargs = pools::sanitize_fork_kwargs(Value::dict(fit_params)),
                  .is_tf = trans_type_tf});
    slots[s].computed = true;
    counts.tasks += 1;
    if (cache)
      logging::loggerdata(nullptr,
                          fmt::format(fmt::runtime(union_messages::kCachingFor), short_id, op, entry.key2));
  }

  pool->finish(std::nullopt, kCollectPoll);
  pool.reset();
  // Each task's pipeline, as its task left it, becomes the gene's (published
  // to the cache, whole, before the mark that serves it).
  for (std::size_t s = 0; s < len_trans; ++s) {
    if (!slots[s].computed) continue;
    slots[s].pipeline_bytes = read_run_bytes(slots[s].task_pipeline);
    if (keep_files) write_run_bytes(slots[s].files->pipeline.string(), *slots[s].pipeline_bytes);
  }
  if (cache) {
    for (std::size_t s = 0; s < len_trans; ++s)
      if (slots[s].computed) mark_gene_done(*slots[s].files, slots[s].generation, slots[s].cache_key);
  }
  const ValueMap& info = trans_info.as_dict();
  for (const auto& [key, value] : info) {
    const Value::List& v = value.as_sequence();
    if (v.size() >= 4) counts.task_seconds += v[3].as_double();
  }
  if (cfg.get_bool("write_trans_timings")) {
    // A log that cannot be opened or written fails the run (after its
    // clean-up), as any other file of the run would.
    const std::string log_path = timing_log_path(tmp_dir, data_uuid, op).string();
    errno = 0;
    std::ofstream log(log_path, std::ios::trunc);
    if (!log) storage::raise_os_error(errno != 0 ? errno : EIO, log_path);
    const std::string header = fmt::format(fmt::runtime(union_messages::kTimingHeader), op);
    logging::loggerdebug(nullptr, header);
    log << header << "\n";
    for (const auto& [key, value] : info) {
      const Value::List& v = value.as_sequence();
      const std::string line =
          fmt::format(fmt::runtime(union_messages::kTimingLine), op, core::py_str(v.at(0)),
                      g5(v.at(2).as_double()), g5(v.at(3).as_double()), core::py_str(key));
      logging::loggerdebug(nullptr, line);
      log << line << "\n";
    }
    errno = 0;
    log.flush();
    if (!log) storage::raise_os_error(errno != 0 ? errno : EIO, log_path);
  }
  if (cache) {
    logging::loggerinfo(nullptr, fmt::format(fmt::runtime(union_messages::kCacheSummary), op,
                                             counts.filter_hits, counts.cache_hits, counts.cache_misses));
  }
  if (fitting) {
    for (const Slot& slot : slots) {
      const DescMap d = slot.desc ? *slot.desc : read_run_object<DescMap>(slot.files->fdesc.string());
      for (const auto& [name, text] : d) full_feature_desc_.set(name, text);
    }
    std::vector<std::string> fitted(len_trans);
    for (std::size_t s = 0; s < len_trans; ++s)
      fitted[s] = slots[s].pipeline_bytes ? *slots[s].pipeline_bytes
                                          : read_run_bytes(slots[s].files->pipeline.string());
    fitted_transformers_ = std::move(fitted);
    read_genes_.genes.clear();
  }
  std::vector<framekit::Frame> parts;
  parts.reserve(len_trans);
  for (std::size_t s = 0; s < len_trans; ++s)
    parts.push_back(slots[s].frame ? *slots[s].frame : read_run_frame(slots[s].files->dest.string()));
  framekit::Frame ret = bind_genes(std::move(parts), op, nrows, drop_type);
  last_run_ = counts;
  return ret;
}

framekit::Frame MyFeatureUnion::filter_gene(const PipelineEntry& entry, framekit::Frame X,
                                            const std::string& op, std::optional<std::int64_t> drop_type,
                                            transformers::FitParams& fit_params, DescMap& desc,
                                            bool& drops_given) {
  // The filter's own pruned outputs join the union's list, each once.
  std::vector<std::string>& drops = *output_features_to_drop_more_;
  const std::size_t had = drops.size();
  for (const std::string& n : entry.trans->output_features_to_drop().value_or(std::vector<std::string>{}))
    if (std::find(drops.begin(), drops.end(), n) == drops.end()) drops.push_back(n);
  if (!drops_given || drops.size() != had)
    fit_params.set("output_features_to_drop_more", string_list_value(drops));
  drops_given = true;
  // Descriptions are only made by a fit.
  if (op != kFitTransform) return genify_fix_X_munged_frame(op, entry.action, drop_type, std::move(X), drops);
  auto [frame, names] = genify_fix_X_munged(op, entry.action, drop_type, std::move(X), drops);
  set_feature_desc(op, *entry.trans, names, desc, drop_type, drops);
  return std::move(frame);
}

framekit::Frame MyFeatureUnion::bind_genes(std::vector<framekit::Frame> parts, std::string_view op,
                                           std::size_t nrows, std::optional<std::int64_t> drop_type) {
  for (std::size_t s = 0; s < parts.size(); ++s)
    if (parts[s].nrows() != nrows && parts[s].ncols() > 0)
      throw ValueError(fmt::format(fmt::runtime(union_messages::kRowsDiffer), transformer_list_[s].action,
                                   parts[s].nrows(), nrows));
  if (config::config().get_bool("hard_asserts")) {
    std::set<std::string> seen;
    for (const framekit::Frame& p : parts)
      for (const std::string& n : p.names())
        if (!seen.insert(n).second)
          throw AssertionError(fmt::format(fmt::runtime(union_messages::kDuplicateFeature), n, op));
  }
  std::vector<framekit::Frame> nonempty;
  nonempty.reserve(parts.size());
  for (framekit::Frame& p : parts)
    if (p.ncols() > 0) nonempty.push_back(std::move(p));
  framekit::Frame ret = nonempty.empty() ? framekit::Frame() : framekit::cbind(std::move(nonempty), true);
  transformed_features_ = ret.names();
  // No output may be one the union drops (nothing to look for when it drops none).
  if ((!drop_type || *drop_type != 0) && !output_features_to_drop_more_->empty()) {
    const std::set<std::string> drop_set(output_features_to_drop_more_->begin(),
                                         output_features_to_drop_more_->end());
    if (std::any_of(ret.names().begin(), ret.names().end(),
                    [&](const std::string& n) { return drop_set.count(n); })) {
      const std::set<std::string> ret_names(ret.names().begin(), ret.names().end());
      std::size_t not_dropped = 0;
      for (const std::string& n : ret_names) not_dropped += drop_set.count(n) ? 0 : 1;
      throw AssertionError(fmt::format(fmt::runtime(union_messages::kDropInconsistency), not_dropped,
                                       ret_names.size(), set_text(ret_names), set_text(drop_set)));
    }
  }
  return ret;
}

framekit::Frame MyFeatureUnion::transform_here(const framekit::Frame& X,
                                               std::optional<std::int64_t> drop_type,
                                               transformers::FitParams fit_params,
                                               const std::vector<std::size_t>& order, int task_threads,
                                               std::string_view pool_description) {
  const std::string op(kTransform);
  const std::size_t len_trans = transformer_list_.size();
  // What a task's keywords hold once the task wrapper has taken its own.
  fit_params.set("proctitle", Value(system::get_proctitle()));
  fit_params.erase("proc_type");
  fit_params.erase("QUIETFUNNEL");
  if (read_genes_.genes.size() != len_trans) read_genes_.genes.assign(len_trans, nullptr);
  // Every gene seeds the generators itself; the caller's come back once,
  // after the last gene, however the run ends. The pool would have drawn
  // each task's seed under the caller's state, which is what they all see.
  const core::ProcessRngGuard generators_back;
  pools::HeldStateTaskSeeds seeds(pool_description);
  const GeneRunSettings settings = gene_run_settings();
  RunCounts counts;
  counts.in_process = true;
  counts.max_workers = fit_params.find("max_workers")->as_int();
  std::vector<framekit::Frame> parts(len_trans);
  const Value description_key("description");
  std::vector<std::pair<std::string_view, Value>> descriptions;
  // Whether fit_params holds the union's drop list as it stands.
  bool drops_given = false;
  // fit_params' "description" value, once set.
  Value* description = nullptr;
  for (const std::size_t s : order) {
    const PipelineEntry& entry = transformer_list_[s];
    if (entry.trans->class_name() == "FilterTransformer") {
      DescMap desc;
      parts[s] = filter_gene(entry, X.select(entry.trans->input_feature_names()), op, drop_type, fit_params,
                             desc, drops_given);
      description = nullptr;
      counts.filter_hits += 1;
      continue;
    }
    if (!fitted_transformers_) throw ValueError(std::string(union_messages::kNotFitted));
    VZ_ASSERT(s < fitted_transformers_->size(), "fitted_transformers shorter than transformer_list");
    // A transformer that keeps a history may change as it transforms (a
    // lag window's memory given back after its first training rows): such
    // a gene is read afresh every time, as each task reads its own.
    std::shared_ptr<PipelineList> gene = read_genes_.genes[s];
    if (!gene) {
      gene =
          std::make_shared<PipelineList>(storage::load_obj_bytes<PipelineList>((*fitted_transformers_)[s]));
      if (std::none_of(gene->begin(), gene->end(),
                       [](const PipelineEntry& e) { return e.trans->keeps_history(); }))
        read_genes_.genes[s] = gene;
    }
    // Its rows are computed from the rows before them: a block of rows
    // scored apart from the others would get other values.
    if (!read_genes_.genes[s]) pools::refuse_on_row_block_thread("a gene that keeps a history");
    // The genes read their keywords and never change them: each sees the
    // run's, with its own description (made once per transformer class).
    const std::string_view class_name = entry.trans->class_name();
    auto known = std::find_if(descriptions.begin(), descriptions.end(),
                              [&](const auto& d) { return d.first == class_name; });
    if (known == descriptions.end())
      known = descriptions.insert(descriptions.end(), {class_name, Value(description_of(*entry.trans))});
    // Its slot is looked up again after a filter gene, which may add a key.
    if (!description) description = &fit_params[description_key];
    *description = known->second;
    const GeneHereArgs args{
        .drop_type = drop_type,
        .drops = *output_features_to_drop_more_,
        .target = target_,
        .threads = task_threads,
        .trans_type_tf = (s < is_tf_.size() && is_tf_[s]) || (s < is_gpu_.size() && is_gpu_[s]),
        .seed = seeds.next(),
        .settings = settings};
    parts[s] = transform_gene_here(*gene, X, args, fit_params);
    counts.here += 1;
  }
  framekit::Frame ret = bind_genes(std::move(parts), op, X.nrows(), drop_type);
  last_run_ = counts;
  return ret;
}

}  // namespace vennelcore::evolution
