/*
 * Turns one IterationRecord and the running counters of ProgressInput into log lines and a value
 * map, sends the map through the task and returns the same map. The helpers above the reporting
 * function shorten the model name, replace non-finite numbers by null and build the importance
 * tables. The first log message is also stored in the map; the score list and the best-individual
 * line are logged only after the map has been sent. The pointers best, best_scores and best_types
 * are dereferenced without a check, so a caller must set all three.
 */
#include "vennelcore/experiment/progress_report.h"

#include <algorithm>
#include <cmath>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver_task.h"
#include "vennelcore/models/long_importance.h"

namespace vennelcore::experiment {

namespace {

// Each pass searches from the start again, so an occurrence that forms when the text closes up is
// removed as well: "TreeModel" becomes "Tree", and "MoModeldel" becomes "Model" and then an empty
// string.
std::string without_model(std::string name) {
  for (auto p = name.find("Model"); p != std::string::npos; p = name.find("Model")) name.erase(p, 5);
  return name;
}

// NaN and both infinities become a null Value, so the score fields filled through here hold either
// a finite number or null.
Value finite_or_none(double v) {
  return std::isfinite(v) ? Value(v) : Value();
}

// The 15 most important features of one individual: gains, names and
// descriptions (the names again without a description map).
Value importance_table(const evolution::Individual& ind) {
  const models::LongImportance imp = models::long_varimp(
      models::ImportanceView{.importance = ind.importance().get(), .feature_desc = ind.feature_desc().get()});
  Value::List gain, interaction, description;
  // Nothing is sorted here: the cut at 15 keeps the leading entries in the order long_varimp
  // returned them. The three lists grow together, so position i means the same feature in each;
  // with 4 features they hold 4 entries.
  for (std::size_t i = 0; i < imp.size() && i < 15; ++i) {
    gain.emplace_back(imp.values[i]);
    interaction.emplace_back(imp.keys[i]);
    description.emplace_back(imp.descriptions ? (*imp.descriptions)[i] : imp.keys[i]);
  }
  return Value(ValueMap{{"gain", Value::list(std::move(gain))},
                        {"interaction", Value::list(std::move(interaction))},
                        {"description", Value::list(std::move(description))}});
}

// The importance tables of the population, the best individual's last.
Value importance_tables(const IterationRecord& rec) {
  Value::List out;
  const auto& pop = rec.population;
  // best_id is used as an index into the population. A missing, negative or too large index leaves
  // this null, and then no table is moved to the end. With 4 individuals and best_id 1 the order
  // is 0, 2, 3, 1.
  const evolution::Individual* best =
      rec.best_id && *rec.best_id >= 0 && *rec.best_id < static_cast<std::int64_t>(pop.size())
          ? pop[static_cast<std::size_t>(*rec.best_id)].get()
          : nullptr;
  // Null slots are skipped, so there may be fewer tables than population slots.
  for (const auto& ind : pop)
    if (ind && ind.get() != best) out.push_back(importance_table(*ind));
  if (best) out.push_back(importance_table(*best));
  return Value::list(std::move(out));
}

}  // namespace

double progress_fraction(std::int64_t trained, std::int64_t to_train) {
  if (to_train <= 0) return 0.0;
  // The casts come before the division because an integer quotient would drop the fraction: 3 of
  // 10 gives 0.3, not 0.
  const double q = static_cast<double>(trained) / static_cast<double>(to_train);
  return q < 1.0 ? q : 1.0;
}

Value report_progress_rundriver(RundriverTask& task, const logging::LoggerArg& logger,
                                const ProgressInput& in) {
  const IterationRecord& best = *in.best;
  // The shortened name serves the log messages only; the record's model_types keep the strings as
  // they came.
  const std::string model = without_model(best.best_model_type);
  const std::string message =
      core::pyformat("Scored %d/%d models on %d features.  Last Scored %s",
                     {Value(in.total_num_models_trained), Value(in.total_num_models_to_train),
                      Value(in.total_num_features_created), Value("[" + model + "]")});
  logging::loggerinfo(logger, message);
  Value::List scores, types, iters;
  // best_scores sets the length of all three lists. With 3 scores and 2 types, the third type is
  // an empty string and the iterations are 0, 1, 2. A missing or non-finite score becomes null
  // instead of being dropped, so later entries keep their iteration number.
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
                  {"importances", importance_tables(best)},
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
  // The record goes in as a copy because it is needed again for the return value.
  send_progress(task, in.experiment_id, ValueMap{{"type", "rundriver"}, {"data", record}});
  logging::loggerinfo(logger, core::pyformat("Scores (%s, %s is better):",
                                             {Value(in.score_f_name), Value(in.maximize ? "more" : "less")}));
  // Every scored individual, best first.
  std::vector<std::pair<double, double>> pairs;
  for (const auto& ind : best.population) {
    const auto sc = ind ? ind->score() : std::nullopt;
    const auto sd = ind ? ind->score_sd() : std::nullopt;
    // NaN must stay out of the list: it breaks the strict ordering that std::sort requires.
    // Individuals without a score or a deviation are left out too.
    if (sc && sd && !std::isnan(*sc) && !std::isnan(*sd)) pairs.emplace_back(*sc, *sd);
  }
  // This fallback applies to an empty population only. If there are individuals but none has
  // usable scores, the list is logged as "[]".
  if (best.population.empty() && std::isfinite(best.best_score) && std::isfinite(best.best_score_sd))
    pairs.emplace_back(best.best_score, best.best_score_sd);
  // Pairs sort by score, then by deviation, and the reversal turns both round. On equal scores the
  // larger deviation therefore comes first when maximizing and the smaller one when minimizing.
  std::sort(pairs.begin(), pairs.end());
  if (in.maximize) std::reverse(pairs.begin(), pairs.end());
  std::string line = "[";
  // Two pairs give ['0.81 +/- 0.01', '0.8 +/- 0.02']; the separator is written before every entry
  // but the first.
  for (std::size_t i = 0; i < pairs.size(); ++i)
    line += (i ? ", '" : "'") +
            core::pyformat("%.5g +/- %.5g", {Value(pairs[i].first), Value(pairs[i].second)}) + "'";
  logging::loggerinfo(logger, line + "]");
  logging::loggerinfo(
      logger, core::pyformat("Best individual with %s model has %d transformers creating %d features",
                             {Value(model), Value(best.best_ntransformers), Value(best.best_nfeatures)}));
  return Value(record);
}

}  // namespace vennelcore::experiment
