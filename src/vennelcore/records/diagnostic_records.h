#pragma once
// Typed builders of what the model diagnostic fills into a ModelDiagnostic.

#include <string>

#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"

namespace vennelcore::records {

// The residual plot of a regression: "Predicted" against "Residual", one
// point per exemplar with the number of rows it stands for. The three lists
// must have one entry per exemplar (ValueError-kind otherwise).
RecordPtr make_residual_plot(Value predictions, Value residuals, Value counts);
RecordPtr make_model_score(std::string model_key, std::string scorer, double score, double score_mean,
                           double score_sd);
// Sets the four fields of the ResidualHistogram a diagnostic holds.
void fill_residual_histogram(Record& histogram, Value ticks, Value counts, double mean, double std);
// Appends a score to the diagnostic's own `scores` list (a new list when it holds none).
void append_model_score(Record& diagnostic, const RecordPtr& score);

}  // namespace vennelcore::records
