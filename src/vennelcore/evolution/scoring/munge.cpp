#include "vennelcore/evolution/scoring/munge.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/evolution/individual/drop_lists.h"
#include "vennelcore/evolution/scoring/feature_cache.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/scoring/paths.h"
#include "vennelcore/evolution/scoring/stage_pool.h"
#include "vennelcore/host/limits.h"
#include "vennelcore/pools/throttle.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/proctitle.h"
#include "vennelcore/transformers/base/catalogue.h"
#include "vennelcore/utils/names.h"

namespace vennelcore::evolution {

namespace fs = std::filesystem;
using core::Value;

namespace {

// Whether the target file `p` was written from the fold data at `data` as it
// is now: a regular file no older than it. A target file older than its
// fold's data was made from other rows (an earlier split, or a run of the
// directory that died), though its name, which says only fold and level, is
// the same.
bool munge_target_of_data(const std::string& p, const std::string& data) {
  struct stat t {};
  struct stat d {};
  if (::lstat(p.c_str(), &t) != 0 || !S_ISREG(t.st_mode)) return false;
  if (::stat(data.c_str(), &d) != 0) return true;  // nothing to compare: the reader fails on the data
  return std::make_pair(t.st_mtim.tv_sec, t.st_mtim.tv_nsec) >=
         std::make_pair(d.st_mtim.tv_sec, d.st_mtim.tv_nsec);
}

std::string munge_fill(std::string_view format, std::vector<Value> args) {
  return core::pyformat(format, args);
}

framekit::NdArray read_target_column(const std::string& path, const std::string& target) {
  const framekit::Frame f = storage::open_dt(path, std::vector<std::string>{target});
  return framekit::column_to_ndarray(f.column(0));
}

std::string gene_job_description(const genes::Gene& g) {
  std::string name = g.class_name();
  for (auto pos = name.find("Gene"); pos != std::string::npos; pos = name.find("Gene")) name.erase(pos, 4);
  return utils::camel_to_snake(name) + "_transformer";
}

std::int64_t munge_max_workers(const std::vector<std::int64_t>& train_shape,
                               const logging::LoggerArg& logger) {
  if (train_shape.size() < 2) throw TypeError(std::string(scoring_messages::kTrainShape));
  const double rel_size = static_cast<double>(train_shape[1]) * static_cast<double>(train_shape[0]) /
                          config::config().get("performance_threshold_data_size_large").as_double();
  std::int64_t mw = host::max_threads();
  if (rel_size > 1)
    mw = std::min<std::int64_t>(8, host::max_threads());
  else if (rel_size > 0.5)
    mw = std::min<std::int64_t>(16, host::max_threads());
  else if (rel_size > 0.1)
    mw = std::min<std::int64_t>(24, host::max_threads());
  if (mw != host::max_threads())
    logging::loggerdebug(logger, fmt::format(fmt::runtime(scoring_messages::kSavingMemory), mw));
  return mw;
}

// Removes every regular file of `tmp_dir` (or link to one) named like a
// gene file. Reads the directory's entries with their types, so that only
// the gene files' names are tested further: the directory holds every cache
// entry of the run.
void remove_left_over_gene_files(const std::string& tmp_dir) {
  DIR* d = ::opendir(tmp_dir.c_str());
  if (d == nullptr) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string_view name(e->d_name);
    if (!name.ends_with(kGeneFileSuffix)) continue;
    const std::string path = join_tmp(tmp_dir, name);
    bool regular = e->d_type == DT_REG;
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st {};
      regular = ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) ::unlink(path.c_str());
  }
  ::closedir(d);
}

// A gene whose stored form fits in this many bytes travels in its job's
// arguments; a larger one goes in a file beside its cache entry that the job
// reads and removes, so that no job's message grows large.
constexpr std::size_t kGeneInArgumentsBytes = 4096;

void pass_gene(Value& job, const genes::Gene& g, const std::string& train_X_path) {
  std::string envelope = storage::dumps_obj(g.to_value());
  if (envelope.size() <= kGeneInArgumentsBytes) {
    // The stored form itself, so that the gene is encoded once.
    job.set("gene", Value(core::Bytes{std::move(envelope)}));
    return;
  }
  const std::string gene_path = get_gene_path(train_X_path);
  storage::save_envelope(envelope, gene_path);
  job.set("gene_path", gene_path);
}

struct Trial {
  Value completed_work = Value::dict();
  std::int64_t total = 0;
};

}  // namespace

void cache_gene_output_func(Value out, const Value& res) {
  out.set(Value::tuple({res.at(0), res.at(1), res.at(2)}),
          Value::tuple({res.at(3), res.at(4), res.at(5), res.at(6)}));
}

std::string write_fold_targets(utils::TuneLevel tuning, const std::string& tmp_dir, const std::string& target,
                               std::int64_t fold_id, const Value& labels, Individual* ind) {
  const bool classification = !labels.is_null();
  const bool transform = !classification && ind->target_transformer != nullptr;
  const std::string name = classification ? std::string("LabelEncoder") : target_transformer_name(*ind);
  const std::string train_y_path = get_data_path(tuning, tmp_dir, fold_id, name, true);
  const std::string valid_y_path = get_data_path(tuning, tmp_dir, fold_id, name, false);
  const std::string tt_path = get_tt_path(train_y_path);
  const std::string train_X_path = get_data_path(tuning, tmp_dir, fold_id, std::nullopt, true);
  const std::string valid_X_path = get_data_path(tuning, tmp_dir, fold_id, std::nullopt, false);
  // All files of the fold are tested: targets without their fitted
  // transform are written again rather than failing every retry, and so are
  // targets of other fold data than the fold's own.
  const bool have = munge_target_of_data(train_y_path, train_X_path) &&
                    munge_target_of_data(valid_y_path, valid_X_path) &&
                    (!transform || munge_target_of_data(tt_path, train_X_path));
  if (have && transform) {
    try {
      ind->target_transformer = storage::load_obj<std::shared_ptr<transformers::TargetStep>>(tt_path);
      return name;
    } catch (const std::exception&) {
      // An unreadable stored transform is fitted and written again below.
    }
  } else if (have) {
    return name;
  }
  framekit::NdArray train_y = read_target_column(train_X_path, target);
  framekit::NdArray valid_y = read_target_column(valid_X_path, target);
  if (transform) {
    train_y = column_array(ind->target_transformer->fit_transform(array_column(train_y)));
    valid_y = column_array(ind->target_transformer->transform(array_column(valid_y)));
    storage::save_obj(ind->target_transformer, tt_path);
  }
  storage::save_obj(array_to_value(train_y), train_y_path);
  storage::save_obj(array_to_value(valid_y), valid_y_path);
  return name;
}

namespace {

// `proctitle` is the title the stage started under: every trial's job
// titles are built on it, not on whatever title an earlier trial's
// submissions left in place.
void run_trial(ScorePopulationArgs& a, const Value& kwargs, const std::string& proctitle,
               std::int64_t max_workers, std::int64_t max_workers_tf, int i_trial, int n_trials, Trial& t) {
  const double stalled = scaled_stall_time(*a.train_shape);
  auto p = make_stage_pool("use_dummy_pool_munging", false,
                           {.logger = a.logger,
                            .max_workers = max_workers,
                            .processor = {.name = "cache_gene_output_func", .fn = cache_gene_output_func},
                            .description = std::string("score population cache gene"),
                            .shutdown = true,
                            .terminate = true,
                            .kill = true,
                            .stalled_time_ref = stalled,
                            .max_workers_tf = max_workers_tf});
  t = Trial{};
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  Value mykwargs = Value::dict(kwargs.as_dict());
  if (!config::config().get("trace_fit_transform").truthy()) mykwargs.erase(Value("task"));
  std::string log_message(scoring_messages::kEngineering);
  std::set<std::string> submitted_work;
  // The counting pass names each entry's files and looks at them; the
  // submitting pass takes both from it rather than hashing every key and
  // reading every file's status again. The counting pass runs no job, and a
  // job of the submitting pass writes only its own entry, which the pass
  // does not check again (`submitted_work`).
  struct EntryLook {
    CacheEntryPaths paths;
    std::optional<CacheEntryStamps> stamps;
  };
  std::map<std::tuple<std::size_t, std::int64_t, std::int64_t>, EntryLook> entry_looks;
  // Each gene's key, made once for all its folds and both passes: nothing
  // changes a gene during the trial.
  std::map<std::pair<std::size_t, std::int64_t>, std::string> gene_keys;
  auto gene_key_of = [&gene_keys](std::size_t i, const genes::Gene& g) -> const std::string& {
    auto it = gene_keys.find({i, g.index()});
    if (it == gene_keys.end())
      it = gene_keys.emplace(std::make_pair(i, g.index()), g.key_no_random_state_or_output_features_to_drop())
               .first;
    return it->second;
  };
  // The stage writes no fold data: each fold's generation is read once.
  std::vector<std::string> generation;
  for (std::int64_t f = 0; f < a.num_validation_splits; ++f)
    generation.push_back(data_generation_id(a.tuning, tmp_dir, f));
  for (const bool justcount : {true, false}) {
    if (!justcount) {
      if (i_trial > 0) log_message = munge_fill(scoring_messages::kEngineeringTrial, {i_trial + 1, n_trials});
      logging::loggerinfo(a.logger, log_message + ".");
      submitted_work.clear();
    }
    std::set<std::string> counted;
    if (!justcount && !a.labels.is_null())
      for (std::int64_t f = 0; f < a.num_validation_splits; ++f)
        write_fold_targets(a.tuning, tmp_dir, *a.target, f, a.labels, nullptr);
    for (std::size_t i = 0; i < a.population.size(); ++i) {
      Individual& ind = *a.population[i];
      if (!needs_scoring(ind, a.always_rescore)) continue;
      std::vector<GenePtr> active;
      for (const GenePtr& g : ind.genome.iter_active()) active.push_back(g);
      if (justcount) t.total += static_cast<std::int64_t>(active.size());
      for (std::int64_t f = 0; f < a.num_validation_splits; ++f) {
        std::string tt_name = "LabelEncoder";
        if (!justcount && a.labels.is_null())
          tt_name = write_fold_targets(a.tuning, tmp_dir, *a.target, f, a.labels, &ind);
        if (active.empty()) throw AssertionError(std::string(scoring_messages::kNoActiveGenes));
        for (const auto& g : active) {
          const auto key = Value::tuple({static_cast<std::int64_t>(i), f, g->index()});
          if (is_filter_gene(*g)) {
            cache_gene_output_func(t.completed_work,
                                   Value::tuple({key.at(0), key.at(1), key.at(2),
                                                 get_data_path(a.tuning, tmp_dir, f, std::nullopt, true),
                                                 get_data_path(a.tuning, tmp_dir, f, std::nullopt, false),
                                                 Value::none(), Value::none()}));
            continue;
          }
          const auto where = std::make_tuple(i, f, g->index());
          auto known = entry_looks.find(where);
          if (known == entry_looks.end()) {
            CacheEntryPaths paths = cache_entry_paths_of_gene_key(a.tuning, tmp_dir, gene_key_of(i, *g), f,
                                                                  generation[static_cast<std::size_t>(f)]);
            std::optional<CacheEntryStamps> stamps = cache_entry_stamps(paths);
            known = entry_looks.emplace(where, EntryLook{.paths = std::move(paths), .stamps = std::move(stamps)})
                        .first;
          }
          const CacheEntryPaths& cp = known->second.paths;
          const auto record = Value::tuple({key.at(0), key.at(1), key.at(2), cp.train_X_path, cp.valid_X_path,
                                            cp.feature_desc_path, cp.info_path});
          // Jobs of transformers that run networks or may use a GPU are
          // throttled to the pool's TensorFlow worker count.
          const transformers::TransformerClassInfo* info =
              transformers::find_transformer_class(g->gene_class().transformer_name);
          const bool is_tf = info != nullptr && (info->flags.tensorflow || info->flags.can_use_gpu);
          if (justcount) {
            // The pool counts the jobs it will get: one per missing entry,
            // however many individuals share it, so that its progress lines
            // reach their total and it starts no more workers than jobs. A
            // job on a network transformer runs in a one-worker pool of its
            // own, which counts it when it is made.
            if (!is_tf && !known->second.stamps && counted.insert(cp.train_X_path).second)
              p->submit_tryget({.logger = a.logger,
                                .function = "traced_func",
                                .justcount = true,
                                .args = Value::tuple({Value("cache_gene_subprocess")})});
            continue;
          }
          if (submitted_work.count(cp.train_X_path) ||
              cache_entry_valid(cp, g.get(), known->second.stamps, &gene_key_of(i, *g))) {
            cache_gene_output_func(t.completed_work, record);
            continue;
          }
          Value job = Value::dict(mykwargs.as_dict());
          job.set("tuning", static_cast<std::int64_t>(a.tuning));
          pass_gene(job, *g, cp.train_X_path);
          job.set("indiv_id", static_cast<std::int64_t>(i));
          job.set("fold_id", f);
          job.set("random_state", a.seed);
          job.set("proc_type", "SUBPROCESS_NO_PROTECTION");
          job.set("target_transformer_name", tt_name);
          job.set("max_workers", max_workers);
          job.set("description", gene_job_description(*g));
          job.set("stalled_time_ref", stalled);
          submitted_work.insert(cp.train_X_path);
          const std::string title = proctitle + "-" + log_message + "_" +
                                    munge_fill("indiv%d", {static_cast<std::int64_t>(i)}) + "_" +
                                    munge_fill("fold_id%d", {f});
          pools::submit_queued(*p, {.logger = a.logger,
                             .function = "traced_func",
                             .out = t.completed_work,
                             .justcount = false,
                             .args = Value::tuple({Value("cache_gene_subprocess")}),
                             .kwargs = job,
                             .proctitle = title,
                             .proctitle_sub = proctitle,
                             .is_tf = is_tf});
        }
      }
    }
  }
  p->finish(std::nullopt, kStageCollectPoll);
  const auto have = static_cast<std::int64_t>(t.completed_work.size());
  const std::int64_t need = a.num_validation_splits * t.total;
  if (have != need) throw AssertionError(munge_fill(scoring_messages::kCacheInconsistent, {have, need}));
}

}  // namespace

Value munge(ScorePopulationArgs& a, const Value& kwargs) {
  const std::string proctitle = system::get_proctitle();
  for (auto& ind : a.population)
    if (needs_scoring(*ind, a.always_rescore)) wipe_output_features_to_drop(*ind);
  if (!a.train_shape) throw TypeError(std::string(scoring_messages::kTrainShape));
  const std::int64_t mw = munge_max_workers(*a.train_shape, a.logger);
  const std::vector<std::int64_t> max_workers_list{mw, mw, 1};
  std::vector<std::int64_t> tf_list;
  for (auto m : max_workers_list) tf_list.push_back(pools::get_max_workers_tf(m));
  Trial t;
  const int n = static_cast<int>(max_workers_list.size());
  for (int i = 0; i < n; ++i) {
    try {
      if (!kwargs.contains(Value("tmp_dir"))) throw KeyError("'tmp_dir'");
      run_trial(a, kwargs, proctitle, max_workers_list[i], tf_list[i], i, n, t);
      break;
    } catch (const std::exception&) {
      logging::loggerwarning(a.logger, logging::current_exception_text());
      const bool aborted = a.task_aborted && a.task_aborted();
      // Any error is tried again, one in the data too; the final line names
      // the number of trials planned, also when an abort ends them early.
      if (i == n - 1 || aborted || config::config().get("hard_asserts").truthy()) {
        const auto have = static_cast<std::int64_t>(t.completed_work.size());
        logging::loggerwarning(a.logger,
                               munge_fill(scoring_messages::kEngineeringFailed, {std::int64_t{n}, have, t.total}));
        throw;
      }
      logging::loggerwarning(
          a.logger, munge_fill(scoring_messages::kEngineeringAgain,
                               {i + 1, n - 1, static_cast<std::int64_t>(t.completed_work.size()), t.total}));
    }
  }
  remove_left_over_gene_files(kwargs.get("tmp_dir").as_string());
  std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>> keys;
  for (const auto& [k, v] : t.completed_work.as_dict())
    keys.emplace_back(k.at(0).as_int(), k.at(1).as_int(), k.at(2).as_int());
  std::sort(keys.begin(), keys.end());
  Value out = Value::dict();
  for (const auto& [i, f, g] : keys) {
    const Value key = Value::tuple({i, f, g});
    out.set(key, t.completed_work.get(key));
  }
  return out;
}

}  // namespace vennelcore::evolution
