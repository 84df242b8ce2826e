#pragma once
// The logistic variant of the shift check: each categorical column is
// one-hot encoded and scored by a logistic regression (the toolkit's
// defaults), every other column by a model built from the template, on
// adversarial halves of the training frame (label 1) and the second frame
// (label 0); the columns whose AUC exceeds `p_value` are kept on the
// detector. Without per-column scoring one model scores all columns at once.
//
// Categorical columns (the given ones, else the training frame's text
// columns) get codes shared by both frames, numbered over the training rows
// first; a category seen only in the second frame, or only in one half, is
// scored (it sets no indicator), not refused.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/experiment/timeseries/shift.h"
#include "vennelcore/learnkit/linear/lbfgs_logistic.h"
#include "vennelcore/models/importance/tables.h"

namespace vennelcore::experiment {

struct ImbalancedColumn {
  std::string name;
  std::string kind;  // "categorical" or "numeric"
  double auc = 0;
  bool operator==(const ImbalancedColumn&) const = default;
};

struct LogisticImbalanceResult {
  bool has_significant_difference = false;
  std::string message;
  std::optional<models::FullImportance> imp_features;
};

class TrainTestImbalanceDetectorv2 {
 public:
  // A non-empty `categoricals` turns per-column scoring on; `p_value` below 0
  // becomes 0.01. `columns` none: every column of the training frame.
  TrainTestImbalanceDetectorv2(ShiftModelTemplate model, const framekit::Frame& train_X, bool per_column = true,
                               bool check_reduced_features = false,
                               std::optional<std::vector<std::string>> columns = std::nullopt,
                               std::optional<std::vector<std::string>> categoricals = std::nullopt,
                               double p_value = 0.55, std::int64_t seed = 1, int n_jobs = 1, bool verbose = false);

  // `name`: the second frame in messages ("test" when none). AssertionError
  // naming the first column of `columns` (or of the given categoricals) the
  // second frame lacks.
  LogisticImbalanceResult is_there_imbalance(const framekit::Frame& test_X, std::optional<std::string> name = std::nullopt);

  // The last test's flagged columns, in column order. A test starts a new
  // list; one handed out earlier keeps its entries.
  std::shared_ptr<std::vector<ImbalancedColumn>> get_imbalanced_columns() const { return imbalanced_columns_; }

  const std::vector<std::string>& columns() const { return columns_; }
  const std::optional<std::vector<std::string>>& categoricals() const { return categoricals_; }
  bool per_column() const { return per_column_; }
  double p_value() const { return p_value_; }
  // The logistic model as the last categorical column left it.
  const learnkit::LbfgsLogisticRegression& logit_model() const { return logit_model_; }

 private:
  ShiftModelTemplate model_;
  learnkit::LbfgsLogisticRegression logit_model_;
  std::vector<std::string> columns_;
  std::optional<std::vector<std::string>> categoricals_;
  bool set_categoricals_ = false;
  framekit::Frame train_X_;
  double p_value_;
  bool verbose_;
  int n_jobs_;
  bool per_column_;
  bool check_reduced_features_;
  std::int64_t seed_;
  std::shared_ptr<std::vector<ImbalancedColumn>> imbalanced_columns_ = std::make_shared<std::vector<ImbalancedColumn>>();
};

}  // namespace vennelcore::experiment
