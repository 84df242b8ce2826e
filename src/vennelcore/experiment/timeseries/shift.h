#pragma once
// Whether a second frame (validation or test data) is drawn from another
// distribution than the training frame: adversarial models learn to tell
// the training rows (label 1) from the second frame's rows (label 0) on one
// half of each and are scored by the AUC of their predicted 0/1 labels (the
// balanced accuracy) on the other half, on all columns at once or one
// column at a time (then the most telling columns are dropped,
// always leaving `drop_features_distribution_shift_min_features`).
//
// Every fit uses a model of its own, built from the template (class, context
// and parameters); the GPU slots of a per-column model are released after
// its prediction. The "_shift" title is set back however the scoring ends.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/logging/core.h"
#include "vennelcore/models/base/main_model.h"
#include "vennelcore/models/importance/tables.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

struct ShiftModelTemplate {
  std::string class_name = "XGBoostModel";
  std::shared_ptr<system::RundriverRuntimeContext> context{};
  ValueMap params{};
  std::unique_ptr<models::MainModel> build() const;
};

struct ImbalanceResult {
  bool has_significant_difference = false;
  std::string message;
  std::optional<models::FullImportance> imp_features;
  std::vector<std::string> drop_features;
};

class TrainTestImbalanceDetector {
 public:
  // `train_X` is row-sampled to at most `aux_threshold_data_size_large`
  // cells; `columns` none: every column of it.
  TrainTestImbalanceDetector(ShiftModelTemplate model, const framekit::Frame& train_X, bool per_column = true,
                             std::optional<std::vector<std::string>> columns = std::nullopt,
                             bool check_reduced_features = false, std::int64_t seed = 1, int n_jobs = 1,
                             bool verbose = false);

  ImbalanceResult is_there_imbalance(const framekit::Frame& test_X, std::optional<std::string> name1 = std::nullopt,
                                     std::optional<std::string> name2 = std::nullopt,
                                     const std::shared_ptr<logging::Logger>& logger = nullptr) const;

  double auc_detect_threshold() const { return auc_detect_threshold_; }
  double auc_drop_threshold() const { return auc_drop_threshold_; }
  const std::vector<std::string>& columns() const { return columns_; }
  const framekit::Frame& train_X() const { return train_X_; }

 private:
  ImbalanceResult is_there_imbalance_body(const framekit::Frame& test_X,
                                          const std::optional<std::string>& name1,
                                          const std::optional<std::string>& name2,
                                          const std::shared_ptr<logging::Logger>& logger) const;

  double auc_detect_threshold_;
  double auc_drop_threshold_;
  ShiftModelTemplate model_;
  std::vector<std::string> columns_;
  framekit::Frame train_X_;
  bool verbose_;
  int n_jobs_;
  bool per_column_;
  bool check_reduced_features_;
  std::int64_t seed_;
};

// The frame's rows sampled to at most `aux_threshold_data_size_large` cells
// (sorted positions drawn without replacement from the process generator).
framekit::Frame sample_to_cell_limit(const framekit::Frame& X);

}  // namespace vennelcore::experiment
