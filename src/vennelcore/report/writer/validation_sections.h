#pragma once
// The sections of the final model report that show how the final model was
// validated and how it scores: the fold split table, the ROC metrics, the
// gains and lift, the confusion matrices with their statistics, and the
// score table. Each appends to the report text and writes its sidecars;
// absent figures skip their section, and nothing here catches an error.

#include <optional>
#include <string>

#include "vennelcore/experiment/final/report_hook.h"
#include "vennelcore/report/writer/report_writer.h"

namespace vennelcore::report {

// The name and the title text of the validation data: with or without a
// holdout for the final model. The test data is "test" in both.
struct DataNames {
  std::string tag, description;
};
DataNames validation_names(bool no_holdout_final_ensemble);

// One row per fold of the final model: its row counts, the experiment
// scorer's score and the cells of `fold_data`. Skipped without `fold_data`.
void fold_split_section(ReportWriter& w, const experiment::EnsembleReportInputs& in);

// The threshold statistics; skipped when absent or without rows.
void roc_section(ReportWriter& w, const std::optional<metrics::CurveTable>& cms, const DataNames& names);

// Cumulative gains, lift and the Kolmogorov-Smirnov separation per
// quantile; skipped when absent or without quantiles.
void gains_section(ReportWriter& w, const std::optional<metrics::GainLiftData>& gains, const DataNames& names);

// The confusion matrix at the decision rule, then its statistics ("N/A"
// without them); skipped when the matrix is absent or has no rows.
void confusion_section(ReportWriter& w, const std::optional<metrics::RocData>& roc,
                       const std::optional<metrics::CurveTable>& stats, const DataNames& names);

// The validation and test score of every scorer; the last section. In the
// best-individual case the experiment scorer's entries of the validation
// maps are set to `valid_score` and `valid_sd`.
void score_section(ReportWriter& w, experiment::EnsembleReportInputs& in, bool no_holdout_final_ensemble,
                   const std::optional<double>& valid_score, const std::optional<double>& valid_sd,
                   const std::string& valid_description);

}  // namespace vennelcore::report
