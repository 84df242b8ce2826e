#pragma once
// The final model report is written by the report layer, above this one:
// it installs its writer here at start-up, and the final pipeline calls it
// once, after the scores. Without a writer the call does nothing.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/experiment/final/counts.h"
#include "vennelcore/experiment/final/stacked_report.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/confusion.h"
#include "vennelcore/metrics/gains.h"
#include "vennelcore/models/base/main_model.h"

namespace vennelcore::experiment {

using FinalShape = std::pair<std::int64_t, std::int64_t>;

// The per-fold scores of a final model validated on its own folds: one
// column per scorer, in scorer order, each holding one "%.5g +/- %.5g" text
// per fold, in fold order.
struct FoldScoreTable {
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> cells;  // by column, then fold
};

// What the report reads; the score maps (scorer name to value, in scorer
// order) are the final pipeline's own and the report may add to them.
struct EnsembleReportInputs {
  logging::LoggerArg logger{};
  std::vector<evolution::IndividualPtr> population;
  std::string tmp_dir;
  models::MainModel* model = nullptr;  // the fitted final model
  // The final model's rule files (RuleFit models), the report's first step;
  // a failure ends the report. Empty: the final model has none to write.
  std::function<void()> write_rule_files;
  // The final model's class when `model` is one of its parts (a stacked
  // ensemble's base model); empty: the model's own.
  std::string model_class_name;
  // A stacked final model's base models: described one row each in place
  // of `model`, whose own description stands for a single final model.
  std::optional<StackedReport> stacked;
  bool classification = false;
  std::optional<std::string> time_column;
  evolution::IndividualPtr best_individual;
  std::optional<std::string> holdout_preds_path;
  std::optional<FinalFoldSets> ensemble_folds;
  std::int64_t ensemble_level = 0;
  std::vector<std::string> scorers;
  std::string score_f_name;
  std::optional<FoldScoreTable> fold_data;
  std::vector<double> fold_scores, fold_sds;
  std::optional<FinalShape> valid_shape;
  std::optional<double> valid_score, valid_sd;
  std::optional<metrics::RocData> valid_roc;
  std::optional<metrics::GainLiftData> valid_gains;
  std::optional<metrics::CurveTable> valid_cms, valid_cm_stats;
  ValueMap* valid_score_dict = nullptr;
  ValueMap* valid_sd_dict = nullptr;
  std::optional<FinalShape> test_shape;
  std::optional<double> test_score, test_sd;
  std::optional<metrics::RocData> test_roc;
  std::optional<metrics::GainLiftData> test_gains;
  std::optional<metrics::CurveTable> test_cms, test_cm_stats;
  ValueMap* test_score_dict = nullptr;
  ValueMap* test_sd_dict = nullptr;
  std::optional<int> accuracy, time_tolerance, interpretability;
};

using EnsembleReportFn = std::function<void(EnsembleReportInputs&)>;
void set_ensemble_report(EnsembleReportFn fn);  // empty: no report
void output_ensemble_info(EnsembleReportInputs& inputs);

}  // namespace vennelcore::experiment
