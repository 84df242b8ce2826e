#include "vennelcore/report/ensemble_report.h"

#include <cmath>
#include <filesystem>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/final_counts.h"
#include "vennelcore/experiment/target_step.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/models/catalogue.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/table.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"

namespace vennelcore::report {

namespace {

using experiment::EnsembleReportInputs;

// The report text, its sidecars and the files it wrote.
class ReportWriter {
 public:
  explicit ReportWriter(const std::string& tmp_dir)
      : report_path_((std::filesystem::path(tmp_dir) / msg::kReportFile).string()) {
    base_ = report_path_.substr(0, report_path_.size() - 4);  // without ".txt"
  }
  void text(const std::string& s) { text_ += s; }
  void section(const Table& t, const std::string& suffix, bool newline = true) {
    text_ += render_psql(t);
    if (newline) text_ += "\n";
    if (!suffix.empty()) sidecar(t, suffix);
  }
  void sidecar(const Table& t, const std::string& suffix) {
    storage::write_file_replace(base_ + suffix + ".json", sidecar_json(t));
  }
  void finish(const logging::LoggerArg& logger, const std::string& header) {
    logging::loggerdata(logger, header);
    Value::List lines;
    std::string body;
    std::size_t start = 0;
    for (;;) {
      const std::size_t nl = text_.find('\n', start);
      const std::string piece = text_.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
      lines.emplace_back(piece);
      body += piece + "\n";
      if (nl == std::string::npos) break;
      start = nl + 1;
    }
    logging::loggerdata(logger, Value::list(std::move(lines)));
    storage::write_file_replace(report_path_, header + body);
    storage::write_file_replace(base_ + "_description.txt", header);
  }

 private:
  std::string report_path_, base_, text_;
};

Value param_or_empty(const Value& params, std::string_view key) {
  if (params.is_dict())
    if (const Value* v = params.as_dict().find(Value(std::string(key)))) return *v;
  return Value("");
}

std::string without_model(std::string name) {
  for (std::size_t p; (p = name.find("Model")) != std::string::npos;) name.erase(p, 5);
  return name;
}

std::string family_of(const Value& special_parms) {
  std::string booster = "gbtree";
  if (special_parms.is_dict())
    if (const Value* b = special_parms.as_dict().find(Value("booster")); b && b->is_string())
      booster = b->as_string();
  const models::ModelClassInfo* info = models::model_class_for_booster(booster);
  return without_model(info ? std::string(info->name) : "XGBoostModel");
}

Value opt_bool(const std::optional<bool>& b) {
  return b ? Value(*b) : Value();
}

Value int_list(const std::optional<std::int64_t>& v) {
  Value::List l;
  if (v) l.emplace_back(*v);
  return Value::list(std::move(l));
}

// One row per single model; here the final model itself.
// The target transform's class name as the description table shows it.
std::string target_transformer_text(const evolution::IndividualPtr& best, bool classification) {
  if (classification) return "LabelEncoder";
  if (!best || !best->target_transformer) return "None";
  if (const auto* step =
          dynamic_cast<const experiment::TargetTransformerStep*>(best->target_transformer.get());
      step && step->transformer())
    return std::string(step->transformer()->name());
  return storage::object_type_name(best->target_transformer);
}

Table model_description(const models::MainModel& m, const std::string& holdout_type, std::int64_t num_folds,
                        const std::string& target_transformer) {
  const bool fold = holdout_type == "Fold";
  const std::string suffix = fold ? "[each fold]" : "";
  Table t;
  t.columns = {"Type",
               "Model Weight",
               "booster",
               "max_depth",
               "max_leaves",
               "subsample",
               "colsample_bytree",
               "tree_method",
               "grow_policy",
               "random_state",
               "learning rate",
               "Target Transformer",
               "Fitted features",
               "Fit iterations " + suffix,
               "Fit tree/step count " + suffix};
  t.columns.insert(t.columns.begin() + 1, fold ? "Num Folds" : "Split Type");
  const Value& p = m.params;
  const std::string booster =
      param_or_empty(p, "booster").is_string() ? param_or_empty(p, "booster").as_string() : "";
  const bool tree = booster == "gbtree" || booster == "dart" || booster == "lightgbm";
  const bool linear = booster == "gblinear";
  auto tp = [&](std::string_view key) { return tree ? param_or_empty(p, key) : Value(""); };
  auto tlp = [&](std::string_view key) { return tree || linear ? param_or_empty(p, key) : Value(""); };
  const auto names = m.feature_names_fit();
  t.add_row({Value(m.class_name()), fold ? Value(num_folds) : Value(holdout_type), Value(1),
             booster.empty() ? Value("") : Value(booster), tp("max_depth"), tp("max_leaves"), tp("subsample"),
             tp("colsample_bytree"), tp("tree_method"), tp("grow_policy"), tlp("random_state"),
             tlp("learning_rate"), Value(target_transformer),
             names ? Value(static_cast<std::int64_t>(names->size())) : Value(""), int_list(m.best_iterations),
             int_list(m.best_ntree_limit)});
  t.insert_index();
  return t;
}

Table model_params(const models::MainModel& m) {
  Table t;
  std::vector<Value> row;
  if (m.params.is_dict())
    for (const auto& [k, v] : m.params.as_dict()) {
      t.columns.push_back(k.is_string() ? k.as_string() : py_str(k));
      row.push_back(v.is_null() ? Value("") : v);
    }
  t.add_row(std::move(row));
  t.insert_index();
  return t;
}

Table extra_description(const std::vector<evolution::IndividualPtr>& population) {
  Table t;
  t.columns = {"Individual", "Model", "do_te", "num_as_cat", "interpretability"};
  for (std::size_t i = 0; i < population.size(); ++i) {
    const auto& ind = population[i];
    t.add_row({Value(static_cast<std::int64_t>(i)), Value(family_of(ind->special_parms())),
               opt_bool(ind->do_te), opt_bool(ind->num_as_cat),
               ind->interpretability ? Value(*ind->interpretability) : Value()});
  }
  return t;
}

std::string tag_of(const std::string& s) {
  std::string out = s;
  for (char& c : out)
    if (c == ' ') c = '_';
  return out;
}

void roc_section(ReportWriter& w, const metrics::CurveTable& cms, const std::string& tag,
                 const std::string& desc) {
  static const std::vector<std::pair<std::string, std::string>> kCols = {{"p", "Probability Threshold"},
                                                                         {"tp", "True Positives"},
                                                                         {"tn", "True Negatives"},
                                                                         {"fp", "False Positives"},
                                                                         {"fn", "False Negatives"},
                                                                         {"fpr", "False Positive Rate"},
                                                                         {"tpr", "True Positive Rate"},
                                                                         {"accuracy", "Accuracy"},
                                                                         {"precision", "Precision"},
                                                                         {"recall", "Recall"},
                                                                         {"f1", "F1"},
                                                                         {"mcc", "MCC"}};
  Table t;
  for (const auto& [src, name] : kCols)
    if (cms.has_col(src)) t.columns.push_back(name);
  for (std::size_t i = 0; i < cms.rows(); ++i) {
    std::vector<Value> row;
    for (const auto& [src, name] : kCols) {
      if (!cms.has_col(src)) continue;
      const double v = cms.col(src)[i];
      const bool count = src == "tp" || src == "tn" || src == "fp" || src == "fn";
      row.push_back(count && !std::isnan(v) ? Value(static_cast<std::int64_t>(v)) : Value(v));
    }
    t.add_row(std::move(row));
  }
  t.insert_index();
  w.text(pyformat(msg::kRocTitle, Value(desc)));
  w.section(t, "");
  Table side = t;
  side.drop("index");
  if (!side.columns.empty() && side.columns.front() == "Probability Threshold") {
    for (const auto& r : side.rows) side.row_keys.push_back(py_str(r.front()));
    side.drop("Probability Threshold");
  }
  w.sidecar(side, "_roc_" + tag_of(tag));
}

void gains_section(ReportWriter& w, const metrics::GainLiftData& g, const std::string& tag,
                   const std::string& desc) {
  Table t;
  t.columns = {"Quantile", "Cumulative Gain", "Cumulative Lift", "Cumulative Right", "Cumulative Wrong"};
  for (std::size_t i = 0; i < g.quantiles.size(); ++i) {
    auto at = [&](const std::vector<double>& v) { return i < v.size() ? Value(v[i]) : Value(); };
    t.add_row({at(g.quantiles), at(g.gains), at(g.lifts), at(g.cum_right), at(g.cum_wrong)});
  }
  w.text(pyformat(msg::kGainsTitle, Value(desc)));
  w.section(t, "_gains_" + tag_of(tag));
}

void cm_section(ReportWriter& w, const metrics::ConfusionMatrixData& cm,
                const std::optional<metrics::CurveTable>& stats, const std::string& tag,
                const std::string& desc) {
  Table t;
  t.columns.push_back("");
  for (const auto& l : cm.labels) t.columns.push_back(l);
  t.columns.push_back("Error");
  for (std::size_t i = 0; i < cm.matrix.size(); ++i) {
    std::vector<Value> row{Value(i < cm.labels.size() ? cm.labels[i] : std::to_string(i))};
    double total = 0, right = 0;
    for (std::size_t j = 0; j < cm.matrix[i].size(); ++j) {
      row.emplace_back(cm.integral ? Value(static_cast<std::int64_t>(cm.matrix[i][j]))
                                   : Value(cm.matrix[i][j]));
      total += cm.matrix[i][j];
      if (i == j) right = cm.matrix[i][j];
    }
    row.emplace_back(total > 0 ? Value(pyformat("%.4f (%d/%d)", Value((total - right) / total),
                                                Value(static_cast<std::int64_t>(total - right)),
                                                Value(static_cast<std::int64_t>(total))))
                               : Value(""));
    t.add_row(std::move(row));
    t.row_keys.push_back(i < cm.labels.size() ? cm.labels[i] : std::to_string(i));
  }
  w.text(pyformat(msg::kCmTitle, Value(desc)));
  w.section(t, "_confusion_matrix_" + tag_of(tag), false);
  w.text(pyformat(msg::kCmStatsTitle, Value(desc)));
  if (stats && !stats->empty()) {
    Table s;
    s.columns.push_back("");
    for (const auto& c : stats->columns) s.columns.push_back(c);
    for (std::size_t i = 0; i < stats->rows(); ++i) {
      const auto& label = stats->index[i];
      std::vector<Value> row{std::holds_alternative<std::string>(label)
                                 ? Value(std::get<std::string>(label))
                                 : Value(std::get<std::int64_t>(label))};
      for (std::size_t j = 0; j < stats->cols(); ++j) row.emplace_back(stats->data[j][i]);
      s.add_row(std::move(row));
      s.row_keys.push_back(py_str(row.empty() ? Value() : s.rows.back().front()));
    }
    w.section(s, "_confusion_matrix_stats_" + tag_of(tag));
  } else {
    w.text(std::string(msg::kNoStats));
  }
}

bool has_cm(const std::optional<metrics::RocData>& roc) {
  return roc && roc->argmax_cm && !roc->argmax_cm->matrix.empty();
}

void score_section(ReportWriter& w, EnsembleReportInputs& in, bool no_holdout,
                   const std::optional<double>& valid_score, const std::optional<double>& valid_sd,
                   const std::string& valid_desc) {
  Table t;
  t.columns.push_back("Scorer");
  std::vector<std::vector<Value>> cols(in.scorers.size());
  std::vector<std::string> titles;
  std::string vtitle = pyformat(msg::kEnsembleTitle, Value(valid_desc));
  if (!in.valid_shape && no_holdout && valid_score) {
    vtitle = std::string(msg::kBestIndividualTitle);
    if (in.valid_score_dict) in.valid_score_dict->set(in.score_f_name, *valid_score);
    if (in.valid_sd_dict) in.valid_sd_dict->set(in.score_f_name, valid_sd.value_or(std::nan("")));
  }
  auto cell = [](const ValueMap* scores, const ValueMap* sds, const std::string& name) {
    const Value* s = scores ? scores->find(Value(name)) : nullptr;
    if (!s) return Value("N/A");
    const Value* d = sds ? sds->find(Value(name)) : nullptr;
    return Value(score_pm(s->as_double(), d ? d->as_double() : std::nan("")));
  };
  bool any = false;
  std::vector<std::vector<Value>> data(in.scorers.size());
  if (in.valid_score_dict || valid_score) {
    t.columns.push_back(vtitle);
    for (std::size_t i = 0; i < in.scorers.size(); ++i) {
      const auto& name = in.scorers[i];
      if (in.valid_score_dict)
        data[i].push_back(cell(in.valid_score_dict, in.valid_sd_dict, name));
      else
        data[i].push_back(name == in.score_f_name
                              ? Value(score_pm(*valid_score, valid_sd.value_or(std::nan(""))))
                              : Value("N/A"));
    }
    any = true;
  }
  if ((in.test_score_dict && !in.test_score_dict->empty()) || in.test_score) {
    t.columns.push_back(std::string(msg::kTestTitle));
    for (std::size_t i = 0; i < in.scorers.size(); ++i) {
      const auto& name = in.scorers[i];
      if (in.test_score_dict && !in.test_score_dict->empty())
        data[i].push_back(cell(in.test_score_dict, in.test_sd_dict, name));
      else
        data[i].push_back(name == in.score_f_name
                              ? Value(score_pm(*in.test_score, in.test_sd.value_or(std::nan(""))))
                              : Value("N/A"));
    }
    any = true;
  }
  if (!any) return;
  t.columns.push_back("Optimized");
  t.columns.push_back("Better score is");
  for (std::size_t i = 0; i < in.scorers.size(); ++i) {
    const auto& name = in.scorers[i];
    std::vector<Value> row{Value(name)};
    for (auto& v : data[i]) row.push_back(v);
    row.emplace_back(name == in.score_f_name ? "*" : "");
    row.emplace_back(metrics::scorer_entry(name).maximize ? "higher" : "lower");
    t.add_row(std::move(row));
  }
  w.section(t, "", false);
  // The sidecar splits each "score +/- sd" column into a score and a deviation column.
  Table side;
  std::vector<std::size_t> split;
  for (std::size_t j = 0; j < t.columns.size(); ++j)
    if (t.columns[j].find("standard deviation") == std::string::npos)
      side.columns.push_back(t.columns[j]);
    else
      split.push_back(j);
  auto replace_all = [](std::string s, const std::string& what) {
    for (std::size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
    return s;
  };
  for (const std::size_t j : split) {
    side.columns.push_back(replace_all(t.columns[j], " +/- standard deviation"));
    side.columns.push_back(replace_all(t.columns[j], "scores +/- "));
  }
  for (std::size_t i = 0; i < in.scorers.size(); ++i) {
    std::vector<Value> row;
    for (std::size_t j = 0; j < t.columns.size(); ++j)
      if (std::find(split.begin(), split.end(), j) == split.end()) row.push_back(t.rows[i][j]);
    for (const std::size_t j : split) {
      const std::string c = t.rows[i][j].as_string();
      const std::size_t pm = c.find(" +/- ");
      if (pm == std::string::npos) {
        row.emplace_back(c);
        row.emplace_back(c);
      } else {
        row.emplace_back(c.substr(0, pm));
        row.emplace_back(c.substr(pm + 5));
      }
    }
    side.add_row(std::move(row));
  }
  w.sidecar(side, "_scores");
}

}  // namespace

void write_ensemble_report(EnsembleReportInputs& in) {
  VZ_ASSERT(in.model != nullptr, "the final model report needs the fitted final model");
  const models::MainModel& model = *in.model;
  bool no_holdout = false;
  std::optional<double> valid_score = in.valid_score, valid_sd = in.valid_sd;
  if (!valid_score) {
    no_holdout = true;
    if (in.best_individual && in.best_individual->score()) {
      valid_score = in.best_individual->score();
      valid_sd = in.best_individual->score_sd();
    }
  }
  const std::int64_t folds = experiment::num_final_folds(in.ensemble_folds);
  const std::int64_t nmodels = experiment::num_final_models(in.ensemble_level, std::nullopt, folds);
  std::string holdout_type, fold_str;
  if (in.time_column) {
    holdout_type = "None";
    fold_str = std::string(msg::kFoldTimeBased);
  } else if (no_holdout) {
    holdout_type = "None";
    fold_str = std::string(msg::kFoldNoHoldout);
  } else if (!in.valid_shape) {
    holdout_type = "Fold";
    fold_str = pyformat(msg::kFoldInternal, Value(folds));
  } else {
    holdout_type = "External";
    fold_str = std::string(msg::kFoldExternal);
  }
  ReportWriter w(in.tmp_dir);
  w.section(model_description(model, holdout_type, folds,
                              target_transformer_text(in.best_individual, in.classification)),
            "_model_description");
  const std::string header = pyformat(
      msg::kHeader, Value(model.class_name()), Value(in.ensemble_level),
      Value(static_cast<std::int64_t>(model.orig_cols ? model.orig_cols->size() : 0)),
      Value(static_cast<std::int64_t>(model.transformed_features ? model.transformed_features->size() : 0)),
      Value(nmodels), Value(fold_str), Value("."));
  w.section(model_params(model), "_model_params");
  w.section(extra_description(in.population), "_model_extra_description");
  const std::string valid_desc = std::string(no_holdout ? msg::kValidWithout : msg::kValidWith);
  const std::string valid_tag = no_holdout ? "without_validation" : "with_validation";
  if (in.valid_cms && !in.valid_cms->empty()) roc_section(w, *in.valid_cms, valid_tag, valid_desc);
  if (in.test_cms && !in.test_cms->empty()) roc_section(w, *in.test_cms, "test", "test");
  if (in.valid_gains && !in.valid_gains->quantiles.empty())
    gains_section(w, *in.valid_gains, valid_tag, valid_desc);
  if (in.test_gains && !in.test_gains->quantiles.empty()) gains_section(w, *in.test_gains, "test", "test");
  if (has_cm(in.valid_roc)) cm_section(w, *in.valid_roc->argmax_cm, in.valid_cm_stats, valid_tag, valid_desc);
  if (has_cm(in.test_roc)) cm_section(w, *in.test_roc->argmax_cm, in.test_cm_stats, "test", "test");
  score_section(w, in, no_holdout, valid_score, valid_sd, valid_desc);
  w.finish(in.logger, header);
}

void install_ensemble_report() {
  experiment::set_ensemble_report(write_ensemble_report);
}

}  // namespace vennelcore::report
