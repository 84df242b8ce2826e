#include "vennelcore/experiment/progress_report.h"

#include <cmath>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver_task.h"

namespace vennelcore::experiment {

namespace {

std::string without_model(std::string name) {
  for (auto p = name.find("Model"); p != std::string::npos; p = name.find("Model")) name.erase(p, 5);
  return name;
}

Value finite_or_none(double v) {
  return std::isfinite(v) ? Value(v) : Value();
}

}  // namespace

double progress_fraction(std::int64_t trained, std::int64_t to_train) {
  if (to_train <= 0) return 0.0;
  const double q = static_cast<double>(trained) / static_cast<double>(to_train);
  return q < 1.0 ? q : 1.0;
}

Value report_progress_rundriver(RundriverTask& task, const logging::LoggerArg& logger,
                                const ProgressInput& in) {
  const IterationRecord& best = *in.best;
  const std::string model = without_model(best.best_model_type);
  const std::string message =
      core::pyformat("Scored %d/%d models on %d features.  Last Scored %s",
                     {Value(in.total_num_models_trained), Value(in.total_num_models_to_train),
                      Value(in.total_num_features_created), Value("[" + model + "]")});
  logging::loggerinfo(logger, message);
  Value::List scores, types, iters;
  for (std::size_t i = 0; i < in.best_scores->size(); ++i) {
    const auto& s = (*in.best_scores)[i];
    scores.push_back(s && std::isfinite(*s) ? Value(*s) : Value());
    types.emplace_back(i < in.best_types->size() ? (*in.best_types)[i] : std::string());
    iters.emplace_back(static_cast<std::int64_t>(i));
  }
  ValueMap record{{"message", message},
                  {"iteration", in.iter_num},
                  {"max_iterations", in.iterations},
                  {"progress", progress_fraction(in.total_num_models_trained, in.total_num_models_to_train)},
                  {"importances", Value::list()},
                  {"scores", ValueMap{{"iteration", Value::list(std::move(iters))},
                                      {"score", Value::list(std::move(scores))},
                                      {"model_types", Value::list(std::move(types))}}},
                  {"score", finite_or_none(best.best_score)},
                  {"score_mean", finite_or_none(best.best_score)},
                  {"score_sd", finite_or_none(best.best_score_sd)},
                  {"total_features", in.total_num_features_created},
                  {"roc", Value()},
                  {"gains", Value()},
                  {"act_vs_pred", Value()}};
  send_progress(task, in.experiment_id, ValueMap{{"type", "rundriver"}, {"data", record}});
  logging::loggerinfo(logger, core::pyformat("Scores (%s, %s is better):",
                                             {Value(in.score_f_name), Value(in.maximize ? "more" : "less")}));
  if (std::isfinite(best.best_score) && std::isfinite(best.best_score_sd))
    logging::loggerinfo(
        logger,
        "['" + core::pyformat("%.5g +/- %.5g", {Value(best.best_score), Value(best.best_score_sd)}) + "']");
  else
    logging::loggerinfo(logger, "[]");
  logging::loggerinfo(
      logger, core::pyformat("Best individual with %s model has %d transformers creating %d features",
                             {Value(model), Value(best.best_ntransformers), Value(best.best_nfeatures)}));
  return Value(record);
}

}  // namespace vennelcore::experiment
