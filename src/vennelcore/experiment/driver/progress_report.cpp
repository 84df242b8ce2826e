/*
 * Turns one report of a search or tuning run into a progress record, sends it through the task and
 * logs a summary. report_progress_rundriver drives the rest: it checks the best score, leaves
 * early on an abort, then builds the score table and the importance tables from the population.
 * Where the search keeps no individuals, the figures of the iteration record stand in for them.
 * The plot list and the highest shown model count belong to the caller and are updated through
 * pointers, so reports have to be made in order.
 */
#include "vennelcore/experiment/driver/progress_report.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/target/step.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/importance/long_form.h"
#include "vennelcore/models/training/model_factory.h"
#include "vennelcore/records/curves.h"
#include "vennelcore/records/experiment_records.h"
#include "vennelcore/transformers/base/target.h"

namespace vennelcore::experiment {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Searches again from the start after each removal, so an occurrence formed by joining the two
// remaining parts goes as well. "XGBoostModel" becomes "XGBoost".
std::string without_model(std::string name) {
  for (auto p = name.find("Model"); p != std::string::npos; p = name.find("Model")) name.erase(p, 5);
  return name;
}

// NaN and infinities become None here, whereas opt_value passes them on as numbers and gives None
// only for an absent value.
Value finite_or_none(double v) {
  return std::isfinite(v) ? Value(v) : Value();
}

Value opt_value(const std::optional<double>& v) {
  return v ? Value(*v) : Value();
}

// The class name of the model that scores `ind` ("XGBoostModel", ...).
std::string model_class(const evolution::Individual& ind) {
  const auto booster = ind.get_booster();
  return std::string(
      models::get_feature_evolution_model_type_from_booster(booster ? Value(*booster) : Value()).name);
}

// The 15 most important features of one individual: gains, names and
// descriptions (the names again without a description map).
records::RecordPtr importance_table(const evolution::Individual& ind) {
  const models::LongImportance imp = models::long_varimp(
      models::ImportanceView{.importance = ind.importance().get(), .feature_desc = ind.feature_desc().get()});
  Value::List gain, interaction, description;
  // Takes the leading rows as they come. Nothing is sorted here, so which features count as most
  // important rests on the order long_varimp returns.
  for (std::size_t i = 0; i < imp.size() && i < records::kMaxImportanceRows; ++i) {
    gain.emplace_back(imp.values[i]);
    interaction.emplace_back(imp.keys[i]);
    description.emplace_back(imp.descriptions ? (*imp.descriptions)[i] : imp.keys[i]);
  }
  return records::Record::make("VarImpTable",
                               {Value::list(std::move(gain)), Value::list(std::move(interaction)),
                                Value::list(std::move(description))});
}

// The scorer's display hint; a name the catalogue does not hold is its KeyError.
std::optional<std::string_view> limit_type_of(const std::string& score_f_name) {
  // An empty name is answered before the catalogue is asked, so a report without a scorer name
  // simply has no hint.
  if (score_f_name.empty()) return std::nullopt;
  return metrics::scorer_entry(score_f_name).limit_type;
}

// The class name of an individual's target step: the regression's
// transform kind, the label encoder of a classification, or "NoneType".
std::string target_step_class(const std::shared_ptr<transformers::TargetStep>& step) {
  if (!step) return "NoneType";
  // A transformer step that holds no transformer fails this test and, unless it is a label
  // encoder, ends up as the plain "TargetStep".
  if (const auto* t = dynamic_cast<const TargetTransformerStep*>(step.get()); t && t->transformer())
    return std::string(t->transformer()->name());
  if (dynamic_cast<const transformers::LabelEncoder*>(step.get())) return "LabelEncoder";
  return "TargetStep";
}

// Gives null when there is no id or it lies outside the population: with 8 members, only 0 to 7
// count. The pointer is borrowed from the record's population, and callers take null to mean that
// only the record's figures are known.
const evolution::Individual* best_of(const IterationRecord& rec) {
  const auto& pop = rec.population;
  if (!rec.best_id || *rec.best_id < 0 || *rec.best_id >= static_cast<std::int64_t>(pop.size()))
    return nullptr;
  return pop[static_cast<std::size_t>(*rec.best_id)].get();
}

}  // namespace

double progress_fraction(std::int64_t trained, std::int64_t to_train) {
  if (to_train <= 0) return 0.0;
  const double q = static_cast<double>(trained) / static_cast<double>(to_train);
  // The trained count may exceed the plan: 12 of 10 gives 1.2 and is reported as 1.
  return q < 1.0 ? q : 1.0;
}

std::vector<const evolution::Individual*> score_table_members(const evolution::Population& pop,
                                                              const evolution::Individual* best,
                                                              double best_score, bool maximize,
                                                              std::optional<std::string_view> limit_type) {
  std::vector<const evolution::Individual*> out;
  const bool rel_best = limit_type && *limit_type == "RelBest";
  for (const auto& x : pop) {
    if (!x || x.get() == best) continue;
    if (rel_best) {
      // A member without a score, or with NaN, passes neither test.
      const double s = x->score().value_or(kNaN);
      // The test is negated on purpose: asking for s <= 0.5 * best_score instead would let NaN in.
      // With a best of 0.8 and higher better, 0.5 stays and 0.3 goes; with a best of 2 and lower
      // better, 3.9 stays and 4.0 goes.
      if (!(maximize ? s > 0.5 * best_score : s < 2.0 * best_score)) continue;
    }
    out.push_back(x.get());
  }
  return out;
}

records::RecordPtr scores_table(const PlotList& plot_df, const ScoreHistory& best_scores,
                                const std::vector<std::string>& best_types) {
  // Four parallel columns: one position across the lists is one point, so every row has to add to
  // each of them.
  Value::List best, iteration, score, types;
  for (const auto& table : plot_df)
    for (const auto& row : table) {
      best.emplace_back(0);
      iteration.emplace_back(row.iter);
      score.emplace_back(row.score);
      types.emplace_back(row.model_type);
    }
  for (std::size_t i = 0; i < best_scores.size(); ++i) {
    best.emplace_back(1);
    iteration.emplace_back(static_cast<std::int64_t>(i));
    score.push_back(opt_value(best_scores[i]));
  }
  // The types of the history are appended on their own, so the columns match in length only when
  // best_types has one entry for each best score.
  for (const auto& t : best_types) types.emplace_back(t);
  return records::Record::make("ScoresTable",
                               {Value::list(std::move(best)), Value::list(std::move(iteration)),
                                Value::list(std::move(score)), Value::list(std::move(types))});
}

Value report_progress_rundriver(RundriverTask& task, const logging::LoggerArg& logger,
                                const ProgressInput& in) {
  // in.best must be set, although its default is null: it is read here before any check.
  const IterationRecord& rec = *in.best;
  const evolution::Individual* best = best_of(rec);
  const evolution::Population& pop = rec.population;
  // The best individual's score must be a number before anything is reported.
  const std::optional<double> best_score =
      best ? best->score() : (std::isnan(rec.best_score) ? std::nullopt : std::optional(rec.best_score));
  // Without an individual, a NaN figure has already been turned into an absent score, so the
  // message shows None for it; an infinite one is shown as the number it is.
  if (!best_score || !std::isfinite(*best_score))
    throw RuntimeError(core::pyformat(kInvalidBestScore, opt_value(best_score)));
  const ScoreHistory no_scores;
  const std::vector<std::string> no_types;
  // Copied because missing scores may be overwritten below, which must not reach the caller's
  // history. The types are only read, so a reference will do.
  ScoreHistory best_scores_copy = in.best_scores ? *in.best_scores : no_scores;
  const std::vector<std::string>& best_types_copy = in.best_types ? *in.best_types : no_types;
  // Leaves before the plot list and the shown count are touched, so an aborted report has no
  // effect on later ones.
  if (task.is_aborted()) return Value();

  const auto limit_type = limit_type_of(in.score_f_name);
  const auto members = score_table_members(pop, best, *best_score, in.maximize, limit_type);
  ScoreTable tmp;
  for (const auto* x : members) tmp.push_back({x->score().value_or(kNaN), model_class(*x), in.iter_num});
  // Under this hint a missing best score is plotted as NaN, a number, where it would otherwise be
  // None.
  if (limit_type && *limit_type == "CapPercentage")
    for (auto& s : best_scores_copy)
      if (!s) s = kNaN;
  // The first batch of the model and feature tuning plots without its first row.
  const bool drop_first = in.report_type.find(kParamFeatureTuningDesc) != std::string::npos &&
                          in.iter_num == 0 && pop.size() - (rec.best_prepended ? 1 : 0) > 1 && !tmp.empty();
  // The size test leaves a prepended best out: a population of two that includes one has a single
  // member of its own and keeps its row.
  if (drop_first) tmp.erase(tmp.begin());
  // Without a caller's list, the record holds this report's points alone; with one, the points of
  // all tables kept so far are sent again.
  PlotList local;
  PlotList& plot_df = in.plot_df ? *in.plot_df : local;
  plot_df.push_back(std::move(tmp));

  // Importance tables: the members the score table leaves out under
  // "RelBest" (every member but the best otherwise), the best one's last.
  Value::List importances;
  std::vector<std::string> model_types;
  const bool rel_best = limit_type && *limit_type == "RelBest";
  for (const auto& x : pop) {
    if (!x) continue;
    // A prepended best is kept out of the "Last Scored" list. A best that belongs to the batch is
    // named there, but its importance table still waits until after the loop.
    if (x.get() == best && rec.best_prepended) continue;
    model_types.push_back(model_class(*x));
    if (x.get() == best) continue;
    // The lookup compares addresses, which works because members points into this same population.
    if (rel_best && std::find(members.begin(), members.end(), x.get()) != members.end()) continue;
    importances.emplace_back(importance_table(*x));
  }
  if (best) importances.emplace_back(importance_table(*best));
  // Without a population the record's best model type stands in: "XGBoostModel" is shown as
  // "[XGBoost]".
  const std::string last_scored =
      pop.empty() ? "[" + without_model(rec.best_model_type) + "]" : records::model_type_list(model_types);
  std::int64_t shown = in.total_num_models_trained;
  // Raises the caller's maximum and the shown count together: with 45 shown before and 40 trained
  // now, both become 45.
  if (in.models_shown) *in.models_shown = shown = std::max(shown, *in.models_shown);
  const std::string message =
      core::pyformat("Scored %d/%d models on %d features.  Last Scored %s",
                     {Value(shown), Value(in.total_num_models_to_train), Value(in.total_num_features_created),
                      Value(last_scored)});
  logging::loggerinfo(logger, message);

  // Takes the maker of the empty record as a function, so that one is built only when the curve is
  // missing.
  auto curve = [](const records::RecordPtr& r, records::RecordPtr (*empty)()) { return r ? r : empty(); };
  // The best individual's deviation as it stands; a search without
  // individuals knows it only as a finite figure.
  const Value score_sd = best ? opt_value(best->score_sd()) : finite_or_none(rec.best_score_sd);
  // The values are matched to the record's fields by position, so their order matters; the best
  // score fills two neighbouring places.
  const records::RecordPtr record = records::Record::make(
      "RundriverProgress",
      {Value(message), Value(in.iter_num), Value(in.iterations),
       Value(progress_fraction(shown, in.total_num_models_to_train)),
       Value::list(std::move(importances)), Value(scores_table(plot_df, best_scores_copy, best_types_copy)),
       Value(*best_score), Value(*best_score), score_sd, Value(in.total_num_features_created),
       Value(curve(best ? best->roc() : nullptr, records::empty_roc)),
       Value(curve(best ? best->gains() : nullptr, records::empty_gain_lift)),
       Value(curve(best ? best->act_vs_pred() : nullptr, records::empty_act_vs_pred))});
  const Value data = records::to_maps(record->dump());
  send_progress(task, in.experiment_id, ValueMap{{"type", "rundriver"}, {"data", data}});
  logging::loggerinfo(logger, core::pyformat("Scores (%s, %s is better):",
                                             {Value(in.score_f_name), Value(in.maximize ? "more" : "less")}));
  // Every scored individual (the best one included), best first.
  std::vector<std::pair<double, double>> pairs;
  for (const auto& ind : pop) {
    const auto sc = ind ? ind->score() : std::nullopt;
    const auto sd = ind ? ind->score_sd() : std::nullopt;
    // NaN has to be kept out, since it would break the strict ordering std::sort needs.
    if (sc && sd && !std::isnan(*sc) && !std::isnan(*sd)) pairs.emplace_back(*sc, *sd);
  }
  if (pop.empty() && std::isfinite(rec.best_score) && std::isfinite(rec.best_score_sd))
    pairs.emplace_back(rec.best_score, rec.best_score_sd);
  // Pairs sort by score and then by deviation. Reversing for "more is better" turns ties around
  // too, so of two equal scores the one with the larger deviation comes first.
  std::sort(pairs.begin(), pairs.end());
  if (in.maximize) std::reverse(pairs.begin(), pairs.end());
  // Builds a quoted list such as ['0.81 +/- 0.02', '0.79 +/- 0.03'], or [] when nothing was
  // scored.
  std::string line = "[";
  for (std::size_t i = 0; i < pairs.size(); ++i)
    line += (i ? ", '" : "'") +
            core::pyformat("%.5g +/- %.5g", {Value(pairs[i].first), Value(pairs[i].second)}) + "'";
  logging::loggerinfo(logger, line + "]");
  if (best)
    logging::loggerdebug(
        logger, core::pyformat(kReportTargetTransform, Value(target_step_class(best->target_transformer))));
  logging::loggerinfo(
      logger, core::pyformat("Best individual with %s model has %d transformers creating %d features",
                             {Value(without_model(rec.best_model_type)), Value(rec.best_ntransformers),
                              Value(rec.best_nfeatures)}));
  // The genome's text is built only when the flag is on, as it is an argument of the guarded call.
  if (best && config::config().get_bool("debug_indiv"))
    logging::loggerdata(
        logger, core::pyformat(kReportBestGenome, {Value(static_cast<std::int64_t>(best->get_genome_len())),
                                                   Value(best->genome.repr())}));
  // The same map that was sent, so the caller can use the record without building it again.
  return data;
}

}  // namespace vennelcore::experiment
