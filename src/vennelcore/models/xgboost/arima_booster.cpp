/*
 * Gives the ARIMA transformers a gradient-boosted regressor through their library seam. Once
 * install_arima_booster has placed train in the seam, each training call renames the parameters,
 * fits an estimator and hands it back wrapped as an ArimaBooster. The wrapper owns the fitted
 * estimator and builds a new matrix from each frame it predicts. The metric history of the fit
 * serves only the debug lines.
 */
#include "vennelcore/models/xgboost/arima_booster.h"

#include <memory>
#include <span>
#include <vector>

#include "vennelcore/logging/console.h"
#include "vennelcore/models/xgboost/early_stopping.h"
#include "vennelcore/models/xgboost/estimator.h"
#include "vennelcore/transformers/calendar/arima_booster.h"

namespace vennelcore::models {
namespace {

using core::Value;
namespace tr = transformers;

class XgbArimaBooster final : public tr::ArimaBooster {
 public:
  explicit XgbArimaBooster(XgbEstimator est) : est_(std::move(est)) {}
  std::vector<float> predict(const framekit::Frame& features) const override {
    const framekit::NdArray p = est_.predict(XgbMatrix::from_frame(features));
    const auto v = p.values<float>();
    return {v.begin(), v.end()};
  }

 private:
  XgbEstimator est_;
};

// For example, {"nrounds": 50, "nthread": 4, "silent": 1} becomes {"n_estimators": 50, "n_jobs":
// 4, "verbosity": 0}. Verbosity is set after the loop, so it is 0 whatever the caller asked for.
Value estimator_params(const Value& params) {
  Value out = Value::dict();
  for (const auto& [key, value] : params.as_dict()) {
    const std::string& name = key.as_string();
    if (name == "silent" || name == "verbosity") continue;
    if (name == "nrounds") {
      out.as_dict().set(Value("n_estimators"), value);
    } else if (name == "nthread") {
      out.as_dict().set(Value("n_jobs"), value);
    } else if (name == "objective" && value.is_string() && value.as_string() == "reg:linear") {
      out.as_dict().set(key, Value("reg:squarederror"));
    } else {
      out.as_dict().set(key, value);
    }
  }
  out.as_dict().set(Value("verbosity"), Value(std::int64_t{0}));
  return out;
}

framekit::NdArray array_of(std::span<const double> v) {
  return framekit::NdArray::from_vector(std::vector<double>(v.begin(), v.end()));
}

std::shared_ptr<const tr::ArimaBooster> train(const framekit::Frame& features, std::span<const double> label,
                                              std::optional<std::span<const double>> weight,
                                              const Value& params) {
  XgbEstimator est = XgbEstimator::regressor(estimator_params(params));
  const XgbMatrix X = XgbMatrix::from_frame(features);
  const framekit::NdArray y = array_of(label);
  XgbFitArgs args;
  if (weight) {
    // The training rows are also the evaluation set, so they carry the same weights there;
    // otherwise the logged metrics would be unweighted while the fit is weighted.
    args.sample_weight = array_of(*weight);
    args.sample_weight_eval_set = {*args.sample_weight};
  }
  args.eval_set = {XgbEvalSet{.X = X, .y = y}};
  est.fit(X, y, args);
  const Value history = est.evals_result();
  // The estimator names its evaluation sets by position, so the single set given above is
  // "validation_0". Without that entry nothing is logged and the fit still counts.
  if (const Value* scores = history.as_dict().find(Value("validation_0"))) {
    std::vector<std::pair<std::string, const Value*>> metrics;
    std::size_t rounds = 0;
    for (const auto& [metric, values] : scores->as_dict()) {
      // The pointers refer into `history`, which has to outlive the logging loop below.
      metrics.emplace_back(metric.as_string(), &values);
      rounds = std::max(rounds, values.as_sequence().size());
    }
    // `rounds` is the longest series. With series of 3 and 2 values, the line of round 2 holds the
    // first metric alone.
    for (std::size_t i = 0; i < rounds; ++i) {
      std::vector<EvalScore> line;
      for (const auto& [metric, values] : metrics)
        if (i < values->as_sequence().size())
          line.push_back({.data = "train", .metric = metric, .value = values->as_sequence()[i].as_double()});
      logging::print_debug(format_eval_line(static_cast<std::int64_t>(i), line));
    }
  }
  return std::make_shared<XgbArimaBooster>(std::move(est));
}

}  // namespace

void install_arima_booster() {
  tr::set_arima_booster_library({.train = train});
}

}  // namespace vennelcore::models
