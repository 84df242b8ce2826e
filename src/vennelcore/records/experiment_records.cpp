/*
 * Turns plain structs and vectors into the records an experiment sends, through positional
 * Record::make calls, so the order of the values in each call must follow the field order of the
 * kind. A progress report takes finished scores and importance tables, so those are built first
 * and handed over in ProgressReport. Missing curves are replaced by empty records on the way. No
 * state is kept between calls; the path code depends on the working directory and on which files
 * exist.
 */
#include "vennelcore/records/experiment_records.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <set>
#include <system_error>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/records/curves.h"

namespace vennelcore::records {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNoDescription = "N/A";
constexpr std::string_view kWorkerArea = "experiments";

RecordPtr or_else(const RecordPtr& r, RecordPtr (*fallback)()) {
  return r ? r : fallback();
}

}  // namespace

Value progress_message(std::string_view type, const Record& record) {
  return Value::dict({{Value("type"), Value(type)}, {Value("data"), to_maps(record.dump())}});
}

std::string scorer_key(std::string_view scoring_function_name) {
  std::string key(scoring_function_name);
  // std::toupper is defined only for unsigned char values and EOF, so a negative char must be cast
  // first.
  for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Tested after the capitals are made, so the prefix goes whatever its case: "def_auc" becomes
  // "DEF_AUC" and then "AUC".
  if (key.starts_with("DEF_")) key.erase(0, 4);
  return key;
}

RecordPtr make_rundriver_init(std::string_view scoring_function_name) {
  return Record::make("RundriverInit", {Value(scorer_key(scoring_function_name))});
}

RecordPtr make_var_imp_table(std::vector<FeatureImportance> features, bool model_has_descriptions) {
  // Sorting must come before the cut below, or the rows kept would be the first ones given rather
  // than those with the highest gain.
  std::stable_sort(features.begin(), features.end(),
                   [](const FeatureImportance& a, const FeatureImportance& b) { return a.gain > b.gain; });
  if (features.size() > kMaxImportanceRows) features.resize(kMaxImportanceRows);
  Value::List gain;
  Value::List interaction;
  Value::List description;
  for (const FeatureImportance& f : features) {
    gain.emplace_back(f.gain);
    interaction.emplace_back(f.name);
    // The flag decides for the whole table: when it is false, a description set on a single
    // feature is ignored.
    if (!model_has_descriptions) {
      description.emplace_back(f.name);
    } else {
      description.emplace_back(f.description ? *f.description : std::string(kNoDescription));
    }
  }
  return Record::make("VarImpTable", {Value::list(std::move(gain)), Value::list(std::move(interaction)),
                                      Value::list(std::move(description))});
}

RecordPtr make_scores_table(const std::vector<ScoredPoint>& scored, const std::vector<double>& best_scores,
                            const std::vector<std::string>& best_model_types) {
  Value::List best;
  Value::List iteration;
  Value::List score;
  Value::List types;
  // With nothing scored, best and iteration get this one row while score still takes the whole
  // history below, so the columns can differ in length: best_scores {0.7, 0.8} gives best [1],
  // iteration [0] and score [0.7, 0.8].
  if (scored.empty()) {
    best.emplace_back(1);
    iteration.emplace_back(0);
  }
  for (const ScoredPoint& p : scored) {
    best.emplace_back(0);
    iteration.emplace_back(p.iteration);
    score.emplace_back(p.score);
    types.emplace_back(p.model_type);
  }
  for (std::size_t i = 0; i < best_scores.size(); ++i) {
    if (!scored.empty()) {
      best.emplace_back(1);
      iteration.emplace_back(static_cast<std::int64_t>(i));
    }
    score.emplace_back(best_scores[i]);
  }
  for (const std::string& t : best_model_types) types.emplace_back(t);
  return Record::make("ScoresTable", {Value::list(std::move(best)), Value::list(std::move(iteration)),
                                      Value::list(std::move(score)), Value::list(std::move(types))});
}

std::string model_type_list(const std::vector<std::string>& model_class_names) {
  // The set gives both the single mention and the order, which is by character code, so capitals
  // sort before small letters.
  std::set<std::string> names;
  for (std::string name : model_class_names) {
    // Searches again from the start until no "Model" is left. {"XGBoostModel", "GLMModel",
    // "GLMModel"} ends as "[GLM, XGBoost]", and an empty input as "[]".
    for (std::size_t at; (at = name.find("Model")) != std::string::npos;) name.erase(at, 5);
    names.insert(std::move(name));
  }
  std::string out = "[";
  bool first = true;
  for (const std::string& name : names) {
    if (!first) out += ", ";
    first = false;
    out += name;
  }
  return out + "]";
}

RecordPtr make_rundriver_progress(const ProgressReport& r) {
  if (!std::isfinite(r.score)) {
    throw ValueError(fmt::format("cannot report a best individual without a finite score (got {})",
                                 core::py_float_repr(r.score)));
  }
  // Unlike the curves, the scores table has no empty form to fall back on here, so null is
  // refused.
  if (!r.scores) throw ValueError("a progress report needs its scores table");
  // With nothing planned there is nothing left to do: report it as done
  // rather than dividing by zero.
  const double share =
      r.trainings_planned > 0
          ? std::min(1.0, static_cast<double>(r.models_trained) / static_cast<double>(r.trainings_planned))
          : 1.0;
  // The text shows the raw counts, so 12 trained of 10 planned reads "Scored 12/10" while share
  // stays at 1.0; 5 of 10 gives a share of 0.5.
  const std::string message =
      fmt::format("Scored {}/{} models on {} features.  Last Scored {}", r.models_trained,
                  r.trainings_planned, r.total_features, model_type_list(r.population_model_types));
  // The order must be kept, because best_importance_table takes the last entry as the best
  // individual's table.
  Value::List importances;
  for (const RecordPtr& table : r.importances) importances.emplace_back(table);
  return Record::make(
      "RundriverProgress",
      {Value(message), Value(r.iteration), Value(r.max_iterations), Value(share),
       Value::list(std::move(importances)), Value(r.scores), Value(r.score), Value(r.score),
       Value(r.score_sd), Value(r.total_features), Value(or_else(r.roc, empty_roc)),
       Value(or_else(r.gains, empty_gain_lift)), Value(or_else(r.act_vs_pred, empty_act_vs_pred))});
}

RecordPtr best_importance_table(const Value& progress) {
  RecordPtr record = read_record(progress, "RundriverProgress");
  // This refers to a value held inside the record, so record must stay alive while tables is in
  // use.
  const Value& tables = record->get("importances");
  if (!tables.is_sequence() || tables.empty()) return nullptr;
  return read_record(tables.at(-1), "VarImpTable");
}

Value relative_path_value(const std::optional<fs::path>& path, const fs::path& base) {
  if (!path) return Value();
  // Both sides are taken from the working directory first, so a relative
  // data directory (the default) and an absolute file still meet.
  std::error_code ec;
  // Once either absolute call fails, ec leaves rel empty and the original path is used below. Path
  // /d/exp/log.txt gives "exp/log.txt" for base /d and "../exp/log.txt" for base /d/run.
  const fs::path abs_path = fs::absolute(*path, ec).lexically_normal();
  const fs::path abs_base = ec ? base.lexically_normal() : fs::absolute(base, ec).lexically_normal();
  fs::path rel = ec ? fs::path() : abs_path.lexically_relative(abs_base);
  // Nothing in common to walk from: keep the path as it was rather than losing it.
  if (rel.empty()) rel = *path;
  return Value(rel.generic_string());
}

RecordPtr make_rundriver_result(const ResultInputs& in, const fs::path& base, ResultMaker maker) {
  const bool worker = maker == ResultMaker::worker;
  auto convert = [&](const std::optional<fs::path>& path) {
    Value rel = relative_path_value(path, base);
    // An unset path is a null value here and gets no prefix; a worker's "run1/log.txt" becomes
    // "experiments/run1/log.txt".
    if (worker && rel.is_string()) return Value(std::string(kWorkerArea) + "/" + rel.as_string());
    return rel;
  };
  // Files that may be missing: "" unless the file is there.
  auto existing = [&](const std::optional<fs::path>& path) {
    std::error_code ec;
    // A lookup that ends in an error counts as a missing file and gives "" rather than an
    // exception.
    if (!path || !fs::exists(*path, ec)) return Value("");
    return convert(path);
  };
  // These paths are already relative, so only the prefix is added. An unset one is null from the
  // driver but "" from a worker, and a worker's empty one gets no prefix.
  auto pipeline = [&](const std::optional<std::string>& path) {
    if (!worker) return path ? Value(*path) : Value();
    if (path && !path->empty()) return Value(std::string(kWorkerArea) + "/" + *path);
    return Value("");
  };
  Value labels = in.labels;
  // Only a sequence is turned into texts, so the null labels of a regression reach the record as
  // null.
  if (worker && labels.is_sequence()) {
    Value::List texts;
    for (const Value& label : labels.as_sequence()) texts.emplace_back(core::py_str(label));
    labels = Value::list(std::move(texts));
  }
  return Record::make("RundriverResult", {convert(in.log_file),
                                          convert(in.best_individual),
                                          existing(in.summary),
                                          existing(in.train_predictions),
                                          existing(in.valid_predictions),
                                          existing(in.test_predictions),
                                          convert(in.unfitted_pipeline),
                                          convert(in.fitted_model),
                                          pipeline(in.scoring_pipeline),
                                          pipeline(in.vexo_pipeline),
                                          in.valid_score,
                                          in.valid_score_sd,
                                          Value(or_else(in.valid_roc, empty_roc)),
                                          Value(or_else(in.valid_gains, empty_gain_lift)),
                                          Value(or_else(in.valid_act_vs_pred, empty_act_vs_pred)),
                                          in.test_score,
                                          in.test_score_sd,
                                          Value(or_else(in.test_roc, empty_roc)),
                                          Value(or_else(in.test_gains, empty_gain_lift)),
                                          Value(or_else(in.test_act_vs_pred, empty_act_vs_pred)),
                                          labels,
                                          in.ids_col});
}

}  // namespace vennelcore::records
