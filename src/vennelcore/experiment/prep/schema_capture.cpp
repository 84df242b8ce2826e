/*
 * Turns the columns of a stored training frame into schema records by way of temporary files. An
 * attempt gives each column its own result path, cuts the columns into batches, hands these to the
 * installed runner or a plain loop, then loads the files in column order and deletes them. The
 * retry loop around it starts each attempt from scratch with fewer or equally many workers. The
 * runner is process-wide state behind a mutex, so it has to be installed before the capture that
 * should use it.
 */
#include "vennelcore/experiment/prep/schema_capture.h"

#include <cmath>
#include <filesystem>
#include <mutex>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/logging/funnels.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/storage/remove.h"
#include "vennelcore/storage/value.h"
#include "vennelcore/system/console.h"
#include "vennelcore/utils/thread_counts.h"

namespace vennelcore::experiment {
namespace {

std::mutex& runner_mutex() {
  static std::mutex m;
  return m;
}
// Empty until one is installed, which selects the in-process loop; access it only with
// runner_mutex() held.
SchemaBatchRunner& runner() {
  static SchemaBatchRunner r;
  return r;
}

void run_in_process(const std::vector<SchemaBatch>& batches) {
  for (const SchemaBatch& b : batches) column_schema_maker_subprocess(b);
}

// The seed of a column's sample draw: the capture's seed and the column's
// name mixed (FNV-1a over the name, then a splitmix64 finaliser).
std::uint32_t column_sample_seed(std::int64_t seed, const std::string& name) {
  std::uint64_t h = 1469598103934665603ULL;
  // Unsigned bytes keep non-ASCII names from being sign-extended, which would make the seed depend
  // on the platform's char.
  for (const unsigned char ch : name) h = (h ^ ch) * 1099511628211ULL;
  std::uint64_t z = h ^ (static_cast<std::uint64_t>(seed) + 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  z ^= z >> 31;
  return static_cast<std::uint32_t>(z);
}

}  // namespace

void set_schema_batch_runner(SchemaBatchRunner r) {
  std::lock_guard lock(runner_mutex());
  runner() = std::move(r);
}

std::size_t schema_batch_size(std::size_t n, int max_workers) {
  const std::size_t w = std::min<std::size_t>(n, static_cast<std::size_t>(std::max(1, max_workers)));
  // Zero only when there are no columns, since the worker count is raised to at least 1; it would
  // be the divisor below.
  if (w == 0) throw ZeroDivisionError(std::string(kNoColumnsToCapture));
  // 9 columns with 6 workers give ceil(1.5) = 2 per batch; 1000 with 4 give 250, cut to 100.
  const auto per = static_cast<std::size_t>(std::ceil(static_cast<double>(n) / static_cast<double>(w)));
  return std::min<std::size_t>(per, 100);
}

std::vector<records::RecordPtr> capture_dataframe_schema_inner(const CaptureSchemaArgs& args,
                                                               int max_workers) {
  // No directory for the result files is a missing extra, not the working directory.
  if (args.tmp_dir.empty()) throw KeyError("tmp_dir");
  if (!std::filesystem::exists(args.train_dt_path))
    throw AssertionError(std::string(kTrainingFileNotFoundCapture));
  const std::vector<std::string>& raw = args.raw_columns ? *args.raw_columns : args.columns;
  if (raw.size() != args.columns.size()) throw AssertionError(std::string());
  const bool in_process = config::config().get_bool("use_dummy_pool_capture_schema");
  const std::size_t n = args.columns.size();
  const std::size_t batch_size = schema_batch_size(n, max_workers);
  const std::size_t nbatches = (n + batch_size - 1) / batch_size;
  // Rounding up can leave fewer batches than workers: 9 columns in twos make 5 batches, so 5
  // workers, not 6. The schema maker divides the process's threads by this number.
  const int effective_workers = std::max(1, static_cast<int>(std::min<std::size_t>(max_workers, nbatches)));

  // The only link between a column and its record. A failed attempt leaves
  // the files its batches wrote; the next one draws new names.
  std::vector<std::string> paths;
  std::vector<SchemaBatch> batches;
  SchemaBatch batch;
  for (std::size_t i = 0; i < n; ++i) {
    const std::string path =
        (std::filesystem::path(args.tmp_dir) / ("cdf_" + logging::uuid4_text())).string();
    batch.col_list.push_back(args.columns[i]);
    batch.raw_col_list.push_back(raw[i]);
    batch.dest_path_list.push_back(path);
    // Without a seed the list stays empty, which the schema maker reads as the process generator.
    if (args.seed) batch.seed_list.push_back(column_sample_seed(*args.seed, args.columns[i]));
    paths.push_back(path);
    if (batch.col_list.size() == batch_size || i + 1 == n) {
      batch.train_dt_path = args.train_dt_path;
      batch.tmp_dir = args.tmp_dir;
      batch.max_workers = effective_workers;
      batches.push_back(std::move(batch));
      // A moved-from batch has unspecified contents, so the next one starts from a fresh object.
      batch = SchemaBatch{};
    }
  }
  SchemaBatchRunner r;
  {
    std::lock_guard lock(runner_mutex());
    // Copied so that the lock is not held while the batches run.
    r = runner();
  }
  if (r && !in_process) {
    r(batches, effective_workers, in_process, args.logger);
  } else {
    run_in_process(batches);
  }
  std::vector<records::RecordPtr> out;
  out.reserve(n);
  for (const std::string& p : paths)
    out.push_back(records::Record::load("TrainingColumn", storage::load_obj<Value>(p)));
  // Deleted in a second pass, so a failed load leaves every file in place.
  for (const std::string& p : paths) storage::remove(p);
  return out;
}

std::optional<std::vector<records::RecordPtr>> capture_dataframe_schema(const CaptureSchemaArgs& args) {
  const auto trials = config::config().get_int("onetask_trials") * 4;
  const int max_workers0 = utils::max_threads();
  for (std::int64_t trial = 0; trial < trials; ++trial) {
    // With 8 threads the attempts get 8, 4, 2, 2, then 1 workers.
    const int max_workers =
        std::max(1, static_cast<int>(static_cast<double>(max_workers0) / static_cast<double>(1 + trial)));
    try {
      return capture_dataframe_schema_inner(args, max_workers);
    } catch (const std::exception& e) {
      // Any error of an attempt, the frame library's included, is retried;
      // interrupts and exit requests pass.
      system::printflush_debug(logging::current_exception_text());
      if (trial == trials - 1 || config::config().get_bool("hard_asserts")) {
        system::printflush_debug(core::pyformat(kCaptureFailed, py_str_of_error(e)));
        throw;
      }
      system::printflush_debug(core::pyformat(kCaptureRetry, py_str_of_error(e)));
    }
  }
  // Reached only when the trial count is zero or negative, as the last attempt returns or
  // rethrows.
  return std::nullopt;
}

}  // namespace vennelcore::experiment
