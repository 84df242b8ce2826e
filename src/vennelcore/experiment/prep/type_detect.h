#pragma once
// Column type detection: which types each training column may take
// ("num", "cat", "date", "datetime", "text", "id"; not exclusive) and how
// many distinct values it holds, found on a row sample in batches of
// columns.

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// "num", "cat", "date", "datetime", "text", "id".
const std::vector<std::string>& all_column_types();

// One batch for the batch detector.
struct TypeBatchArgs {
  std::string df_path;
  std::vector<std::string> cols;
  // Per column of `cols`: counts as an integer column whatever its stored type.
  std::optional<std::vector<bool>> is_int_cols;
  bool num_as_cat = true;
  std::vector<std::string> types_to_detect;
  // The rest of the task's keyword map: the caller's further keywords, the
  // protection level, description and directory the task wrapper reads
  // and, while `trace_detect_types` is on, the caller's task handle. The
  // detector itself ignores them.
  ValueMap task_kwargs{};
};

// One batch's keyword map as its task receives it.
ValueMap type_batch_kwargs(const TypeBatchArgs& b);

struct TypeBatchResult {
  std::vector<std::string> cols;
  std::vector<std::vector<std::string>> cols_types;
  // -1 where no count was taken.
  std::vector<std::int64_t> cols_nuniques;
  // Text columns that read as dates in one format but hold a date the
  // engine cannot represent (before 1677-09-21 or after 2262-04-11), with
  // one such value: they get no date type.
  std::vector<std::pair<std::string, std::string>> out_of_range_dates;
};

// `_possible_type_detector_subprocess`: the candidate types of every column
// of one batch, read from the sample frame file. Uses one thread for the
// frame library for the rest of the process.
TypeBatchResult possible_type_detector(const TypeBatchArgs& args);

// Runs the batches of one detection: in worker processes, at most
// `max_workers` at a time, each stalled batch ended after `stall_time`
// seconds, or in the caller when `in_process`. Returns one result per
// batch (any order); raises a batch's failure after stopping the others.
// The default runs every batch in the caller, in order; the pool layer
// installs its own at start-up.
using TypeBatchRunner = std::function<std::vector<TypeBatchResult>(
    const std::vector<TypeBatchArgs>& batches, int max_workers, double stall_time, bool in_process,
    const logging::LoggerArg& logger)>;
void set_type_batch_runner(TypeBatchRunner runner);

struct DetectTypesArgs {
  logging::LoggerArg logger = nullptr;
  // A data file that import reads (a frame file in the driver's use).
  std::string df_path;
  std::vector<std::string> columns;
  bool num_as_cat = true;
  std::optional<std::set<std::string>> int_cols;
  std::optional<std::vector<std::string>> types_to_detect;
  // The worker count of the caller's own parallel context (default 1).
  std::optional<int> max_workers;
  // The tasks' directory (given on to them); `temporary_files_path` when absent.
  std::optional<std::string> tmp_dir;
  // Further keywords, handed on to every batch task unchanged (the task
  // handle only while `trace_detect_types` is on).
  ValueMap kwargs{};
  // When given, receives every batch's out-of-range date columns (sorted).
  std::vector<std::pair<std::string, std::string>>* out_of_range_dates = nullptr;
};

// Type name -> sorted (column, unique count) pairs, every type in use present.
using TypeDetection = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::int64_t>>>>;
using TypeNames = std::vector<std::pair<std::string, std::vector<std::string>>>;

// One run: sample, batches, merge. Only a run that succeeds removes its sample file.
TypeDetection detect_types_inner(const DetectTypesArgs& args);
// `onetask_trials` attempts (the first failure final under `hard_asserts`);
// none when no attempt runs.
std::optional<TypeDetection> detect_types_and_cardinality(const DetectTypesArgs& args);
// The same with names only.
std::optional<TypeNames> detect_types(const DetectTypesArgs& args);

}  // namespace vennelcore::experiment
