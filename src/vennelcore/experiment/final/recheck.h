#pragma once
// Re-check of a finished experiment. On the original training data (and
// the test data when given) the saved unfitted feature pipeline is fitted
// again and its munging must be consistent (split sizes, the same columns on
// every side, the test target kept as given, a target without missing values
// and features that differ from the raw data); the stored fitted model
// scores the training data (margins, contributions) and the test data
// (predictions, margins, contributions) in workers; the fresh test
// predictions must agree with the ones the experiment stored. The target
// column never takes part in that comparison (it is dropped from the test
// data before scoring), and a result without stored predictions is reported
// as not compared, never as passed. Before all this, a final model that
// scores clearly worse than the best individual of the search is warned of.
// The files handed to the worker are removed once it has returned; after a
// failure they stay.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/driver/result.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/pools/task_registry.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

// The scores the ensemble check compares.
struct RecheckScores {
  std::string scorer;  // any case
  double valid_score = 0, valid_score_sd = 0;
  double best_score = 0, best_score_sd = 0;  // the best individual of the search
};

struct RecheckArgs {
  // The finished experiment's result record: its fitted model, unfitted
  // pipeline, temporary directory and stored test predictions. It is handed
  // whole to the worker as a file.
  RundriverReturn ret = {};
  std::optional<std::string> test_path = {};  // the test frame file (kept); none: no test data
  std::string target = {};
  std::optional<std::vector<std::string>> labels = {};
  // Above 1: every scoring run is a classification run.
  std::int64_t num_classes = 1;
  logging::LoggerArg logger{};
  // The munging checks and the training-data scoring need it; without it
  // only the test data are scored and compared.
  std::optional<std::string> train_path = {};  // the original training frame file (kept)
  std::optional<std::string> weight_column = {};
  // Re-coded 0..k-1 in the prepared training data, and the rows of a value
  // with fewer than `num_folds` rows dropped, as for the target's classes.
  std::optional<std::string> fold_column = {};
  std::optional<std::vector<std::string>> cols_to_group_by = {};
  bool allow_small_data = false;
  std::optional<RecheckScores> check_ensemble = {};  // none: no ensemble check
  // Training rows kept (down-sampled beyond it; at least `min_num_rows`),
  // none: all. Rows of a class with fewer than `num_folds` rows go.
  std::optional<std::int64_t> max_rows = {};
  std::int64_t seed = 1234;
  std::int64_t num_folds = 3;
  // The experiment's run-time context, handed to the down-sampling (which
  // samples an imbalanced binary target only with one); none by default.
  std::shared_ptr<system::RundriverRuntimeContext> context = {};
};

struct RecheckOutcome {
  bool compared = false;
  std::string message;
};

// Whether the munged test frame kept the test target: the present values of
// both, each in row order, agree position by position. Nothing to compare
// (no target on either side, rows dropped by the munging, or counts of
// present values that differ) counts as kept.
bool test_target_kept(const framekit::Frame& test_df, const framekit::Frame& test, const std::string& target);

// Whether the final model's score, moved one deviation in its favour,
// reaches the best individual's moved one deviation against it (a NaN
// anywhere: not good).
bool final_model_is_good(bool maximize, double valid, double valid_sd, double best, double best_sd);

// The re-check of a finished experiment from its result record, with its
// labels, and for the ensemble check its scores and the best individual's
// (read from the record's best-individual file).
struct RecheckResultArgs {
  std::string train_path;  // the original training frame file
  std::optional<std::string> test_path = {};
  std::string target;
  std::optional<std::string> weight_column = {};
  std::optional<std::string> fold_column = {};
  std::optional<std::vector<std::string>> cols_to_group_by = {};
  std::int64_t num_classes = 1;
  bool check_ensemble = true;
  bool allow_small_data = false;
  logging::LoggerArg logger{};
  std::optional<std::int64_t> max_rows = {};
  std::int64_t seed = 1234;
  std::int64_t num_folds = 3;
  std::shared_ptr<system::RundriverRuntimeContext> context = {};
};
RecheckArgs recheck_args(const RundriverReturn& ret, const RecheckResultArgs& a);

// The training data as the re-check uses them: at most the row limit
// (`min_num_rows` at least, down-sampled with `scorer` and the context),
// rows with a target only, no column that holds nothing, no class too rare
// for the folds, and the fold and group columns re-coded with no value too
// rare for the folds.
framekit::Frame recheck_training_data(framekit::Frame train, const RecheckArgs& a, const std::string& scorer);

// AssertionError on an inconsistent munging ("munged y has missing values",
// "munged train data is the same as original train data", or none for the
// split checks) or when the predictions disagree (from `check`).
// The munging checks and the scoring runs happen in a one-task worker
// ("check_ret_subprocess", registered with the final pipeline's tasks).
RecheckOutcome check_ret(const RecheckArgs& a);

// That worker's task entry: args (ret_path, target, weight_column,
// train_path, test_path, num_classes, labels, allow_small_data), the record
// read from its file at `ret_path`.
Value check_ret_task(const pools::TaskCall& call);

}  // namespace vennelcore::experiment
