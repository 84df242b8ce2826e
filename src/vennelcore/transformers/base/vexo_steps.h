#pragma once
// The scoring-pipeline ops of the preprocessing steps the numeric
// transformers share: casts, mean imputation, standard scaling and row
// normalisation. Each step reads the columns of `in`, appends its ops to
// `vexo` and returns the frame of the new columns (same names, in order).
#include <optional>
#include <string>
#include <vector>

#include "vennelcore/vexo/base/frame.h"
#include "vennelcore/vexo/base/writer.h"

namespace vennelcore::transformers {

// Each column of another type than `to` (and than `keep`, when given) cast
// to `to`; other columns are handed on as they are.
vexo::VexoFrame vexo_cast(vexo::VexoWriter& vexo, const vexo::VexoFrame& in, vexo::VexoType to,
                          std::optional<vexo::VexoType> keep = std::nullopt);
// A date column (a frame of one) as datetime64, read as the engine reads it:
// a datetime64 column as it is; a text column with "None" and empty texts
// made missing; any other column through its text form; then parsed with
// `format` (none: the runtime's inference), which the writer then holds for
// the text column the cast reads.
vexo::VexoFrame vexo_as_datetime(vexo::VexoWriter& vexo, const vexo::VexoFrame& one,
                                 const std::optional<std::string>& format);
// Mean imputation: the columns cast to float64 (unless every one is float32), then one
// FillNa per column with its statistic in the column's kind; a column whose
// statistic is NaN is left out, as the imputer leaves it out.
vexo::VexoFrame vexo_mean_impute(vexo::VexoWriter& vexo, const vexo::VexoFrame& in,
                                 const std::vector<double>& statistics);
// One Scale per column into a float64 column: (x - mean) / scale.
vexo::VexoFrame vexo_standard_scale(vexo::VexoWriter& vexo, const vexo::VexoFrame& in,
                                    const std::vector<double>& mean, const std::vector<double>& scale);
// Rows scaled to unit Euclidean length, as float64.
vexo::VexoFrame vexo_l2_normalize(vexo::VexoWriter& vexo, const vexo::VexoFrame& in);

}  // namespace vennelcore::transformers
