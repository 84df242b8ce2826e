#pragma once
// The training stage of a scoring pass: one fold model per individual that
// needs a score and fold, fitted in the training pool from the individual's
// cached features, each writing its model-results file.

#include <cstdint>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"

namespace vennelcore::evolution {

struct TrainResult {
  core::Value check_tmp_data = core::Value::dict();  // (i, fold) -> gene plan
  core::Value model_results = core::Value::dict();   // (i, fold) -> summary record
  std::int64_t num_tasks = 0;
};

// Runs the stage; `a.p_train` is reused when given and replaced or emptied
// as the pass's `terminate_train` says.
TrainResult train(const core::Value& completed_work, ScorePopulationArgs& a, const core::Value& kwargs);

// The body of one training task: assembles the fold data, fits the fold
// model, writes the model-results file (predictions, importance, trees,
// feature descriptions, assembly time) and returns the seven-value summary
// (indiv_id, fold_id, dropped repeats, trees, feature count, total time,
// assembly time).
core::Value build_cv_model_subprocess(const core::Value& kwargs);

void train_result_func(core::Value out, const core::Value& res);

}  // namespace vennelcore::evolution
