#pragma once
// Out-of-time holdout predictions of a time-series experiment's single final
// model: its training rows are cut into time-ordered pairs of training and
// validation windows; on each pair a fresh copy of the model is fitted on
// the training window and predicts the validation window, split after
// split, while a time bank lasts. The predictions are written as the
// training set's holdout prediction files.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"
#include "vennelcore/experiment/final/pipeline.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/runtime_context.h"

namespace vennelcore::experiment {

// The remaining budget: minutes of the record (not above 0 means one day),
// spent split by split; a split that took longer than what is left stops
// the loop after it.
class HoldoutTimeBank {
 public:
  explicit HoldoutTimeBank(double minutes);
  // The budget in whole minutes, rounded up, as the progress text shows it.
  std::int64_t minutes_left() const;
  double seconds_left() const { return seconds_; }
  // Takes a split's seconds; false when less is left than that split took.
  bool spend(double elapsed);

 private:
  double seconds_;
};

struct TsHoldoutRequest {
  const genes::TimeSeriesGeneInfo* tsgi = nullptr;
  std::string model_type;
  Value param = Value::dict();
  // The final model's training rows (no target, no weights), their target and weights.
  const framekit::Frame* train_X = nullptr;
  const framekit::NdArray* train_y = nullptr;
  const std::optional<framekit::NdArray>* train_w = nullptr;
  std::int64_t num_classes = 1;
  bool classification = false;
  std::string tmp_dir, target;
  std::optional<std::vector<std::string>> labels;
  std::shared_ptr<system::RundriverRuntimeContext> context;
  logging::LoggerArg logger{};
  std::string unfitted_pipeline_path;
  ValueMap kwargs;
  FinalProgressFn progress;  // empty: no task handle
  // Seconds of a monotonic wall clock; empty: the steady clock.
  std::function<double()> clock;
};

// The two files written (csv, bin); none when the record is missing or its
// time bank is 0.
std::vector<std::string> make_ts_holdout_predictions(const TsHoldoutRequest& r);

}  // namespace vennelcore::experiment
