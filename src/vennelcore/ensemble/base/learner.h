#pragma once
// The base-learner task of the stacked fit: one base model fitted on one
// fold in a worker. Everything it needs arrives as keyword entries and files
// (the training frame, the fold file, the unfitted model file); it writes the
// fitted model back to its model file, its predictions of the fold's
// held-out rows, its side files (".imp", ".feat", and for a linear model
// ".glmcoefs" and ".glmscalers") and its result file, and returns
// [key, result file path].
//
// Keyword entries read: "data_path", "fold_path", "model_path",
// "preds_path", "target", "weight_column", "num_classes", "key",
// "max_workers", "tmp_dir" (the working directory), "experiment_id"; the
// rest of the map goes on to the model's fit.

#include <cstdint>
#include <string>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/pools/task_registry.h"

namespace vennelcore::ensemble {

// The ".imp" file: the fold model's importance table, when it has one.
struct ImportanceFile {
  bool present = false;
  models::FullImportance table;
  template <class A>
  void serialize(A& ar) {
    ar(present, table);
  }
};

inline constexpr const char* kBaseLearnerTask = "build_cv_model_stacking_subprocess";

Value build_cv_model_stacking_subprocess(const pools::TaskCall& call);

// The thread count of one task: framekit's count in force, capped by the
// task's share of the host (max_threads / parent_max_workers, exact, then
// cut to its whole part, at least 1), raised to `min_threads`. The parent's
// count need not be whole (the stacked fit's share of the host).
int base_learner_threads(int current, int max_threads, double parent_max_workers, int min_threads);

// The worker counts of a stacked fit: the host's threads per caller worker,
// between 1 and 8 and not cut to a whole number (16 threads and 3 caller
// workers: 16/3), and the network tasks' count derived from it.
struct StackingWorkers {
  double max_workers = 1;
  double max_workers_tf = 1;
};
StackingWorkers stacking_workers(std::int64_t parent_max_workers, int max_threads);

// The whole count of network twin pools a pool of the stacked fit keeps for
// a fractional share: a pool finishes its oldest twin once it holds at least
// the share, which for a count of pools is at least the share rounded up
// (16/3 keeps up to 6). At least 1.
std::int64_t twin_pool_limit(double max_workers_tf);

// At most this many validation rows are kept for early stopping:
// `cells` / `ncols`, cut to an integer.
std::int64_t max_valid_rows(double cells, std::int64_t ncols);

// The data key of a fit: with the cache on, the first 20 hex digits of the
// MD5 of data_path + fold_path; off, a fresh UUID.
std::string stacking_data_uuid(const std::string& data_path, const std::string& fold_path, bool cache);

// The least and greatest target value as the debug lines show them,
// "lo...hi", each in the text form of the column's element type.
std::string target_range_text(const framekit::NdArray& y);

// A task's importance table as the debug output shows it: the "psql" text
// table of its columns (missing cells empty), one row per entry.
std::string importance_debug_text(const models::FullImportance& imp);

}  // namespace vennelcore::ensemble
