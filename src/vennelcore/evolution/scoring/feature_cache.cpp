#include "vennelcore/evolution/scoring/feature_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <set>

#include "framekit/file/frame_file.h"
#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/fault_draw.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/scoring/injected_failures.h"
#include "vennelcore/evolution/scoring/messages.h"
#include "vennelcore/evolution/scoring/seams.h"
#include "vennelcore/evolution/union/gene_output.h"
#include "vennelcore/logging/console.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/guards.h"
#include "vennelcore/pools/thread_budget.h"
#include "vennelcore/pools/worker.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/transformers/base/transformer.h"

namespace vennelcore::evolution {

namespace fs = std::filesystem;
using core::Value;

namespace {

bool is_file(const std::string& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

void unlink_quietly(const std::string& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

double now_seconds() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::string fill(std::string_view format, std::vector<Value> args) {
  return core::pyformat(format, args);
}

std::int64_t nanoseconds(const std::timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

std::optional<CacheFileStamp> stamp_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return storage::file_stamp_of(st);
}

// File times come from a coarse clock: a file changed within one tick of
// its check could keep the stamps it had. An entry is remembered as checked
// only when its files are older than this at the check, so that any later
// change shows in its stamps.
constexpr std::int64_t kSettledNanoseconds = 100'000'000;

bool settled(const CacheFileStamp& s, std::int64_t now_ns) {
  return now_ns - s.mtime_ns > kSettledNanoseconds && now_ns - s.ctime_ns > kSettledNanoseconds;
}

// Settled at the look that took the stamps.
bool settled(const CacheEntryStamps& s) {
  return settled(s.desc, s.looked_ns) && settled(s.train, s.looked_ns) && settled(s.valid, s.looked_ns) &&
         (!s.info || settled(*s.info, s.looked_ns));
}

// An entry's files as they were when it passed its check, and the gene key
// its record was matched against (none: the record was not read).
struct CheckedEntry {
  CacheEntryStamps stamps;
  std::optional<std::string> gene_key;
};

// Entries that passed their check in this process, by training-frame path:
// the search checks every entry it reuses at every iteration, and reading
// the column data back is the costly part.
struct CheckedEntries {
  std::mutex mu;
  std::map<std::string, CheckedEntry, std::less<>> entries;
};

CheckedEntries& checked_entries() {
  static CheckedEntries c;
  return c;
}

void forget_checked(const std::string& train_X_path) {
  auto& c = checked_entries();
  const std::lock_guard lock(c.mu);
  c.entries.erase(train_X_path);
}

std::string frame_kind_shape(const framekit::Frame& f) {
  return "(" + std::to_string(f.nrows()) + ", " + std::to_string(f.ncols()) + ")";
}

}  // namespace

std::optional<CacheEntryStamps> cache_entry_stamps(const CacheEntryPaths& p) {
  std::timespec now{};
  std::timespec_get(&now, TIME_UTC);
  const auto desc = stamp_of(p.feature_desc_path);
  const auto train = stamp_of(p.train_X_path);
  const auto valid = stamp_of(p.valid_X_path);
  if (!desc || !train || !valid) return std::nullopt;
  return CacheEntryStamps{.desc = *desc,
                          .train = *train,
                          .valid = *valid,
                          .info = stamp_of(p.info_path),
                          .looked_ns = nanoseconds(now)};
}

bool cache_entry_exists(const CacheEntryPaths& p) {
  return is_file(p.train_X_path) && is_file(p.valid_X_path) && is_file(p.feature_desc_path);
}

void remove_cache_entry(const CacheEntryPaths& p) {
  forget_checked(p.train_X_path);
  unlink_quietly(p.feature_desc_path);
  unlink_quietly(p.train_X_path);
  unlink_quietly(p.valid_X_path);
}

std::vector<std::string> load_feature_desc(const std::string& path) {
  const Value v = storage::load_obj_unsafe<Value>(path);
  std::vector<std::string> out;
  for (const Value& d : v.as_sequence()) out.push_back(d.as_string());
  return out;
}

bool cache_entry_valid(const CacheEntryPaths& p, const genes::Gene* gene) {
  return cache_entry_valid(p, gene, cache_entry_stamps(p));
}

bool cache_entry_valid(const CacheEntryPaths& p, const genes::Gene* gene,
                       const std::optional<CacheEntryStamps>& stamps, const std::string* gene_key) {
  if (!stamps) return false;
  const bool read_record = gene != nullptr && stamps->info.has_value();
  std::optional<std::string> key;
  if (read_record)
    key = gene_key != nullptr ? *gene_key : gene->key_no_random_state_or_output_features_to_drop();
  {
    auto& c = checked_entries();
    const std::lock_guard lock(c.mu);
    const auto it = c.entries.find(p.train_X_path);
    if (it != c.entries.end()) {
      if (it->second.stamps.same_files(*stamps) && (!read_record || it->second.gene_key == key)) return true;
      c.entries.erase(it);
    }
  }
  std::string why;
  try {
    const auto desc = load_feature_desc(p.feature_desc_path);
    // Opening a frame file reads its footer only; the column data are
    // checked against their checksums here, so that a damaged entry is
    // computed again instead of failing the stage that reads it.
    const framekit::FrameFileInfo t = framekit::verify_frame_file(p.train_X_path);
    const framekit::FrameFileInfo v = framekit::verify_frame_file(p.valid_X_path);
    if (t.names.size() == desc.size() && v.names == t.names) {
      bool same_gene = true;
      if (read_record) {
        const Value info = storage::load_obj<Value>(p.info_path);
        const genes::Gene stored = genes::Gene::from_value(info.at(1));
        same_gene = stored.key_no_random_state_or_output_features_to_drop() == *key;
      }
      if (same_gene) {
        // Remembered only when nothing changed under the check and the
        // files have settled (see kSettledNanoseconds).
        const auto after = cache_entry_stamps(p);
        if (after && after->same_files(*stamps) && settled(*stamps)) {
          auto& c = checked_entries();
          const std::lock_guard lock(c.mu);
          c.entries.insert_or_assign(p.train_X_path, CheckedEntry{.stamps = *stamps, .gene_key = key});
        }
        return true;
      }
      throw ValueError(std::string(scoring_messages::kCacheEntryOtherGene));
    }
    why = fill(scoring_messages::kCacheEntryShapes,
               {static_cast<std::int64_t>(t.names.size()), static_cast<std::int64_t>(v.names.size()),
                static_cast<std::int64_t>(desc.size())});
  } catch (const std::exception& e) {
    why = e.what();
  }
  logging::loggerwarning(nullptr, fill(scoring_messages::kBadCacheEntry, {p.train_X_path, why}));
  remove_cache_entry(p);
  // The record is written once per entry: a stale one would outlive the recomputation.
  unlink_quietly(p.info_path);
  return false;
}

namespace {

// The developers' crash switch of a gene worker: the worker ends itself
// before it computes the gene, as a worker that crashed in a transformer
// would. Never in the process that runs the search (the in-process pool),
// and set to 0 it draws nothing.
void inject_gene_worker_crash(const Value& kwargs) {
  const auto& cfg = config::config();
  if (pools::current_worker() == nullptr || !cfg.contains("prob_segfault_evolve_pipeline")) return;
  const double p = cfg.get_double("prob_segfault_evolve_pipeline");
  if (p <= 0) return;
  const Value tries = kwargs.get(Value("reduce_count"), Value(0));
  if (p > core::fault_injection_draw(tries.is_int() ? tries.as_int() : 0)) pools::segfault();
}

}  // namespace

int gene_job_threads(int floor) {
  return std::max(floor, pools::current_thread_budget());
}

Value cache_gene_subprocess(const Value& kwargs) {
  const auto tuning = static_cast<utils::TuneLevel>(kwargs.get("tuning").as_int());
  // The gene comes in the arguments, or in a file of its own for a large one.
  const Value* passed_gene = kwargs.find(Value("gene"));
  const std::optional<std::string> gene_path =
      passed_gene ? std::nullopt : std::optional<std::string>(kwargs.get("gene_path").as_string());
  const std::string tmp_dir = kwargs.get("tmp_dir").as_string();
  const std::int64_t indiv_id = kwargs.get("indiv_id").as_int();
  const std::int64_t fold_id = kwargs.get("fold_id").as_int();
  const std::string tt_name = kwargs.get("target_transformer_name").as_string();

  // Thread budget (framekit, OpenBLAS and the libraries), put back when the
  // job ends.
  const pools::ThreadBudget budget(pools::ThreadShare{
      gene_job_threads(static_cast<int>(config::config().get("min_dt_threads_munging").as_int()))});

  const double t0 = now_seconds();
  genes::Gene gene = genes::Gene::from_value(passed_gene ? storage::load_obj_bytes<Value>(passed_gene->as_bytes())
                                                         : storage::load_obj<Value>(*gene_path));
  const CacheEntryPaths p = cache_entry_paths(tuning, tmp_dir, gene, fold_id);

  if (!cache_entry_valid(p, &gene)) {
    inject_gene_worker_crash(kwargs);
    if (take_injected_failure(kwargs, kInjectGeneFailures, gene.class_name(), tmp_dir))
      throw RuntimeError(std::string(scoring_messages::kInjectedFailure) + gene.class_name());
    if (take_injected_failure(kwargs, kInjectGeneDataErrors, gene.class_name(), tmp_dir))
      throw InvalidDataError(std::string(scoring_messages::kInjectedFailure) + gene.class_name());
    std::vector<std::string> cols = gene.input_feature_names();
    std::sort(cols.begin(), cols.end());
    if (cols.empty()) throw AssertionError(fill(scoring_messages::kEmptyCols, {gene.str()}));
    // A gene without a seed of its own gets 42, as the union that builds
    // the final pipeline gives it, so that cached outputs match the fitted
    // pipeline's.
    auto base = gene.make_transformer(42, false, std::vector<std::string>{}, fs::path(tmp_dir));
    auto transformer = std::dynamic_pointer_cast<transformers::FrameTransformer>(base);
    if (!transformer)
      throw TypeError("transformer of gene " + gene.class_name() +
                      std::string(scoring_messages::kNotFrameTransformer));
    framekit::Frame train_X =
        storage::open_dt(get_data_path(tuning, tmp_dir, fold_id, std::nullopt, true), cols);
    framekit::Frame valid_X =
        storage::open_dt(get_data_path(tuning, tmp_dir, fold_id, std::nullopt, false), cols);
    if (train_X.ncols() == 0) throw AssertionError(fill(scoring_messages::kEmptyTrainCols, {gene.str()}));
    if (valid_X.ncols() == 0) throw AssertionError(fill(scoring_messages::kEmptyValidCols, {gene.str()}));
    const framekit::NdArray train_y =
        value_to_array(storage::load_obj<Value>(get_data_path(tuning, tmp_dir, fold_id, tt_name, true)));
    const framekit::Frame y_frame = framekit::to_frame(train_y, {"y"});
    // The job's further keywords reach the transformer; its six own
    // arguments (and a gene passed inline) do not.
    transformers::FitParams fit_params = kwargs.as_dict();
    for (const char* own :
         {"tuning", "gene_path", "gene", "tmp_dir", "indiv_id", "fold_id", "target_transformer_name"})
      fit_params.erase(Value(own));
    framekit::Frame train_X_t = transformer->fit_transform(train_X, y_frame.column(0), fit_params);
    framekit::Frame valid_X_t = transformer->transform(valid_X, std::nullopt, fit_params);
    if (train_X_t.ncols() != valid_X_t.ncols())
      throw AssertionError(fill(scoring_messages::kDifferentCols,
                                {frame_kind_shape(train_X_t), frame_kind_shape(valid_X_t), gene.str()}));
    check_transformer_output(gene.str(), transformer, train_X, train_X_t, valid_X, y_frame.column(0),
                             fit_params, fs::path(tmp_dir));
    const auto& colnames = train_X_t.names();
    if (std::set<std::string>(colnames.begin(), colnames.end()).size() != colnames.size())
      throw AssertionError(std::string(scoring_messages::kDuplicateColumns) +
                           std::string(transformer->class_name()));
    Value created = Value::list();
    for (const auto& c : colnames) created.append(c);
    const std::string cols_created = core::py_repr(created);
    const std::vector<std::string> feat_desc = transformer->feature_desc();
    if (feat_desc.size() != train_X_t.ncols())
      throw AssertionError(
          fill(scoring_messages::kFeatDescCount,
               {static_cast<std::int64_t>(feat_desc.size()), static_cast<std::int64_t>(train_X_t.ncols())}));
    // Another worker may have completed the entry meanwhile; the frames go
    // first and the descriptions last, each renamed into place, so that a
    // reader never sees a complete-looking entry with a partial file. The
    // entries die with the run (its end removes them, and the next run's
    // keys name other fold data), so they are never synced to disk: a
    // reader checks every entry before use and recomputes a damaged one.
    if (!cache_entry_exists(p)) {
      storage::write_scratch_dataframe(train_X_t, p.train_X_path);
      storage::write_scratch_dataframe(valid_X_t, p.valid_X_path);
      Value desc = Value::list();
      for (const auto& d : feat_desc) desc.append(d);
      storage::save_obj(desc, p.feature_desc_path);
    }
    const double munge_time = now_seconds() - t0;
    if (!is_file(p.info_path))
      storage::save_obj(Value::tuple({kwargs.get("description"), gene.to_value(), munge_time}), p.info_path);
    logging::print_debug(
        fill(scoring_messages::kTimingCreated,
             {munge_time, gene.key_no_random_state_or_output_features_to_drop(), cols_created}));
  }
  if (gene_path) unlink_quietly(*gene_path);
  return Value::tuple(
      {indiv_id, fold_id, gene.index(), p.train_X_path, p.valid_X_path, p.feature_desc_path, p.info_path});
}

}  // namespace vennelcore::evolution
