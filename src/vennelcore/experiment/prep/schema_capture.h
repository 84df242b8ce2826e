#pragma once
// Captures the training schema of a stored training frame in parallel
// batches: the columns are cut into batches of at most 100, one schema-maker
// task runs per batch, each leaves one record file per column in `tmp_dir`,
// and the records are read back in column order.

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/experiment/prep/schema_maker.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/records/record.h"

namespace vennelcore::experiment {

// Runs the batches of one attempt: in worker processes with at most
// `max_workers` at a time, or, with `in_process`, one after another in the
// caller. Returns when every batch has ended; raises the first failure
// after stopping the others. The default runs every batch in-process, in
// order; the pool layer installs its own at start-up.
using SchemaBatchRunner = std::function<void(const std::vector<SchemaBatch>& batches, int max_workers,
                                             bool in_process, const logging::LoggerArg& logger)>;
void set_schema_batch_runner(SchemaBatchRunner runner);

struct CaptureSchemaArgs {
  logging::LoggerArg logger = nullptr;
  std::string train_dt_path;
  std::vector<std::string> columns;
  // The raw name of each column; the names themselves when absent.
  std::optional<std::vector<std::string>> raw_columns;
  // Directory of the temporary result files (the experiment's temporary directory).
  std::string tmp_dir;
  // With a seed, each column's sample values come from a generator of its
  // own, seeded from this seed and the column's name: the same schema
  // whatever the batches and the workers. None: the process generator.
  std::optional<std::int64_t> seed{};
};

// One attempt with `max_workers` workers. KeyError "tmp_dir" without a
// directory for the result files; the files are removed once all are read,
// and a failed attempt leaves those its batches wrote.
std::vector<records::RecordPtr> capture_dataframe_schema_inner(const CaptureSchemaArgs& args,
                                                               int max_workers);

// 4 x `onetask_trials` attempts, attempt t with max(1, max_threads() / (1 +
// t)) workers, each failure logged and retried (at once raised under
// `hard_asserts`, or after the last attempt). None when no attempt is made.
std::optional<std::vector<records::RecordPtr>> capture_dataframe_schema(const CaptureSchemaArgs& args);

// The batch plan: `batch_size` = min(ceil(n / min(n, max_workers)), 100).
std::size_t schema_batch_size(std::size_t ncolumns, int max_workers);

}  // namespace vennelcore::experiment
