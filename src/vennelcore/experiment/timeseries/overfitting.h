#pragma once
// How far cross-validation scores can be trusted on a training set: boosters
// of nine tree depths are trained on a random half of the rows and scored by
// k-fold cross-validation inside it and on the other half; the Pearson
// correlation of the k-fold gains against the holdout gains (each depth
// against the round's base fits) is the score, and a low score advises
// switching off target encoding, interactions or every feature gene.
// Progress lines and the advice go to standard output.
//
// The parameter map a caller passes is written in place ("nthread",
// "objective", "num_class", "seed"); its "max_depth" is put back after the
// depth sweep. Without a map each detector gets a fresh default one. A frame
// above `aux_threshold_data_size_large` cells keeps a row sample; the sampled
// row numbers are kept, so a target of the frame's original length is taken
// through them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"

namespace vennelcore::experiment {

struct OverfittingScore {
  double correlation = 0;
  bool deactivate_target_encoding = false;
  bool deactivate_interractions = false;
  bool cancel_fe_genes_completely = false;
  std::string message;
};

class OverfittingThreatDetector {
 public:
  // `problem_type`: "regression", "binary" or "multiclass" (AssertionError
  // otherwise). `xgb_params`: a dict, none for the defaults.
  explicit OverfittingThreatDetector(const framekit::Frame& train_X,
                                     std::optional<std::vector<std::string>> columns = std::nullopt,
                                     std::int64_t rounds = 2, std::int64_t kfolds = 4, std::int64_t seed = 1,
                                     std::string problem_type = "regression",
                                     core::Value xgb_params = core::Value::none(), int n_jobs = 1,
                                     bool verbose = false);

  // One target value per stored row, or per row of the frame given at
  // construction (then taken through the sample). ValueError naming both
  // counts for any other length.
  OverfittingScore get_overfitting_score(const framekit::NdArray& target) const;

  static core::Value default_params();
  // The advice band of a correlation.
  static OverfittingScore advice(double correlation);

  const framekit::Frame& train_X() const { return train_X_; }
  const std::vector<std::string>& columns() const { return columns_; }
  // The rows of the given frame that were kept; none when it was kept whole.
  const std::optional<std::vector<std::int64_t>>& sampled_rows() const { return sampled_rows_; }
  std::int64_t rounds() const { return rounds_; }
  std::int64_t kfolds() const { return kfolds_; }
  const core::Value& xgb_params() const { return xgb_params_; }

 private:
  framekit::Frame train_X_;
  std::size_t given_rows_ = 0;
  std::optional<std::vector<std::int64_t>> sampled_rows_;
  std::vector<std::string> columns_;
  std::int64_t rounds_;
  std::int64_t kfolds_;
  std::int64_t seed_;
  std::string problem_type_;
  core::Value xgb_params_;
  int n_jobs_;
  bool verbose_;
};

}  // namespace vennelcore::experiment
