#pragma once
// Small frame and feature-name helpers of batch munging, and the column
// names of a model's predictions.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/column.h"
#include "framekit/frame/frame.h"

namespace vennelcore::evolution {

// Deletes from X, in place, every listed column it has; returns X.
framekit::Frame& dt_cols_soft_drop(framekit::Frame& X, const std::vector<std::string>& cols_to_drop);

// The importance threshold below which a feature is pruned at an
// interpretability level, from `varimp_threshold_at_interpretability_10`
// (read at every call).
double get_varimp_threshold(double interpretability);

// A new frame with the missing entries of each named column replaced by its
// value; KeyError for a name the frame lacks (X is not changed).
framekit::Frame replace_missing(const framekit::Frame& X,
                                const std::map<std::string, framekit::Scalar>& replacement_per_col);

// Names of a prediction's columns: the target (regression), one per class
// ("<target>.<label>"), one for two-class margins ("margin_<target>.<second
// label>"), or contributions ("contrib_<feature>", "contrib_bias", with
// ".<label>" per class for three or more classes). AssertionError "Need
// column names of transformed data" for contributions without features.
std::vector<std::string> preds_columns(
    const std::string& target, const std::optional<std::vector<std::string>>& labels,
    bool output_margin = false,
    const std::optional<std::vector<std::string>>& transformed_columns = std::nullopt,
    bool pred_contribs = false);

}  // namespace vennelcore::evolution
