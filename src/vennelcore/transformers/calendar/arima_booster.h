#pragma once
// What the ARIMA regressor needs of the boosted-tree library: a model
// trained on a feature frame (its column names become the model's feature
// names, NaN cells are missing) under a parameter map in the library's
// training-call form, and its scores for new feature frames. The model
// family installs the library at start-up; without it the regressor cannot
// fit.
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"

namespace vennelcore::transformers {

class ArimaBooster {
 public:
  virtual ~ArimaBooster() = default;
  // One score per row, in row order; the library refuses other feature names.
  virtual std::vector<float> predict(const framekit::Frame& features) const = 0;
};

struct ArimaBoosterLibrary {
  // `params` is the regressor's map as it stands (rounds under "nrounds").
  std::function<std::shared_ptr<const ArimaBooster>(
      const framekit::Frame& features, std::span<const double> label,
      std::optional<std::span<const double>> weight, const core::Value& params)>
      train;
};

// Installed at start-up by the XGBoost family; cleared with an empty one.
void set_arima_booster_library(ArimaBoosterLibrary library);
std::shared_ptr<const ArimaBoosterLibrary> arima_booster_library();

}  // namespace vennelcore::transformers
