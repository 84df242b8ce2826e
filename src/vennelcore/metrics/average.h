#pragma once
// Averaging the per-fold tables of one curve into one table.
#include <optional>
#include <string_view>
#include <vector>

#include "vennelcore/metrics/curve_table.h"

namespace vennelcore::metrics {

// Tables with rows and with the row count of the first non-empty one take
// part. "average": the weighted cell mean by position, whatever the rows hold
// (the callers' ROC tables share one threshold list). "sample": a draw of as
// many rows as the first table has from all of them, from the process-wide
// generator. With two or more tables any other mode is a NotImplementedError
// (one table comes back as it is, whatever the mode). The inputs are never
// changed: an "argmax" threshold row is left out of the copies and
// put in front of the result. Callers of actual-versus-predicted tables use
// "sample": the mean of random samples row by row is no sample.
CurveTable average_curves(const std::vector<CurveTable>& curves, const std::vector<double>* weights = nullptr,
                          std::string_view mode = "average");

}  // namespace vennelcore::metrics
