#pragma once
// The final pipeline called with what the experiment driver holds: the
// cleaned frame files, the problem and the search's best individual and
// final population. Prepares the final pipeline's inputs (the training
// frame with the validation rows appended, the fold of the validation rows,
// the targets, the unfitted pipeline file) and runs it; the frame it makes
// for that is removed when the call ends, on success or failure.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/column.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/final/pipeline.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

struct FinalInputs {
  std::shared_ptr<system::RundriverRuntimeContext> context;
  logging::LoggerArg logger{};
  std::string experiment_id, tmp_dir;
  evolution::IndividualPtr best_individual;
  std::vector<evolution::IndividualPtr> population;  // empty: the best individual alone
  // The search's last population: the data columns its genes read are the
  // final model's inputs. Empty: those of `population`.
  std::vector<evolution::IndividualPtr> input_population;
  std::string train_dt_path;
  std::optional<std::string> valid_dt_path, test_dt_path;
  // The test target and weights when the test file holds neither (the
  // driver's); none: the test file's own target and weight columns, if any.
  std::optional<framekit::Column> orig_test_y, test_w;
  std::string target;
  std::optional<std::string> weight_column;
  std::int64_t num_classes = 1;
  std::vector<std::string> labels;
  bool classification = false;
  // The frames' target holds the label codes 0..K-1 (the driver's cleaned
  // frames): they are turned back into the labels for the final pipeline.
  bool target_is_codes = false;
  std::string score_f_name;
  bool maximize = false;
  int accuracy = 5, time_tolerance = 5, interpretability = 5;
  std::int64_t seed = 1234;
  std::optional<std::string> time_column;
  // The time-series record of a lag-based time-series run (none otherwise):
  // the single final model gets out-of-time holdout predictions.
  std::shared_ptr<const genes::TimeSeriesGeneInfo> tsgi = nullptr;
  Value genes_collection = Value::dict();
  Value param = Value();  // none: the best individual's parameters
  // The ensemble the driver asked for: 0 is the single model; at 1 to 4 the
  // base models are fitted on `num_ensemble_folds` folds (without separate
  // validation data).
  std::int64_t ensemble_level = 0;
  std::optional<std::int64_t> num_ensemble_folds;
  // The base models' splits of the training rows, as the driver's
  // validation scheme made them (grouped by a fold column, for one); none:
  // random folds of the final pipeline's own. Unused with validation data.
  std::optional<FinalFoldSets> ensemble_folds;
  FinalProgressFn progress;
  std::shared_ptr<RundriverTask> task;
  // The unfitted pipeline is already in the experiment directory.
  bool unfitted_written = false;
};

// "unfitted_pipeline.pickle" in `tmp_dir`: the best individual's pipeline
// before fitting, announced, and the features it leaves out named at DATA
// level. Returns the file's path.
std::string export_unfitted_pipeline(evolution::Individual& best, const std::string& tmp_dir, std::int64_t seed,
                                     const std::shared_ptr<system::RundriverRuntimeContext>& context,
                                     const logging::LoggerArg& logger);

FinalPipelineResult fit_final_pipeline(const FinalInputs& in);

}  // namespace vennelcore::experiment
