#include "vennelcore/report/writer/validation_sections.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/metrics/registry.h"
#include "vennelcore/report/messages.h"

namespace vennelcore::report {

namespace {

using experiment::EnsembleReportInputs;

std::string file_tag(const std::string& s) {
  std::string out = s;
  std::replace(out.begin(), out.end(), ' ', '_');
  return out;
}

Value number(double v, bool whole) {
  return whole && std::isfinite(v) ? Value(static_cast<std::int64_t>(v)) : Value(v);
}

// A count of the threshold statistics as a 32-bit integer: the fraction of
// a count averaged over folds is dropped.
Value count32(double v) {
  if (!std::isfinite(v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    return Value(v);
  return Value(static_cast<std::int64_t>(static_cast<std::int32_t>(v)));
}

Value label_value(const metrics::RowLabel& label) {
  return std::holds_alternative<std::string>(label) ? Value(std::get<std::string>(label))
                                                    : Value(std::get<std::int64_t>(label));
}

// The sidecar key of a number: its shortest decimal text.
std::string number_key(const Value& v) {
  return v.is_double() ? py_repr(Value(v.as_double())) : py_str(v);
}

// `table` with `key_column` made the sidecar's row key and dropped, and
// "index" dropped.
Table keyed_by(Table table, const std::string& key_column) {
  table.drop("index");
  const auto it = std::find(table.columns.begin(), table.columns.end(), key_column);
  const auto j = static_cast<std::size_t>(it - table.columns.begin());
  table.row_keys.clear();
  for (const auto& r : table.rows) table.row_keys.push_back(number_key(r[j]));
  table.drop(key_column);
  return table;
}

double checked_number(const Value& v) {
  if (!v.is_number()) throw TypeError(std::string(msg::kScoreNotNumber));
  return v.as_double();
}

const Value& mapped(const ValueMap& map, const std::string& name) {
  const Value* v = map.find(Value(name));
  if (!v) throw KeyError(name);
  return *v;
}

std::string score_cell(const std::optional<double>& score, const std::optional<double>& sd) {
  if (!score || !sd) throw TypeError(std::string(msg::kScoreNotNumber));
  return score_pm(*score, *sd);
}

// One column of score cells: from the maps when `use_maps`, else only the
// experiment scorer's from `score` and `sd`.
std::vector<Value> score_column(const EnsembleReportInputs& in, bool use_maps, const ValueMap* scores,
                                const ValueMap* sds, const std::optional<double>& score,
                                const std::optional<double>& sd) {
  std::vector<Value> cells;
  for (const auto& name : in.scorers) {
    if (use_maps) {
      if (!scores->find(Value(name))) {
        cells.emplace_back("N/A");
        continue;
      }
      if (!sds) throw KeyError(name);
      // Both are looked up before either is checked: a missing deviation is
      // reported as missing even beside a score that is not a number.
      const Value& s = mapped(*scores, name);
      const Value& d = mapped(*sds, name);
      cells.emplace_back(score_pm(checked_number(s), checked_number(d)));
    } else {
      cells.emplace_back(name == in.score_f_name ? Value(score_cell(score, sd)) : Value("N/A"));
    }
  }
  return cells;
}

std::vector<std::string> split_all(const std::string& s, const std::string& sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p; (p = s.find(sep, start)) != std::string::npos; start = p + sep.size())
    out.push_back(s.substr(start, p - start));
  out.push_back(s.substr(start));
  return out;
}

std::string erase_all(std::string s, const std::string& what) {
  for (std::size_t p; (p = s.find(what)) != std::string::npos;) s.erase(p, what.size());
  return s;
}

// The sidecar of the score table: each "score +/- deviation" column becomes
// a score column and a deviation column at the end, and the scorer is the
// row key.
Table score_sidecar(const Table& t) {
  Table side;
  std::vector<std::size_t> kept, split;
  for (std::size_t j = 1; j < t.columns.size(); ++j)
    (t.columns[j].find("standard deviation") == std::string::npos ? kept : split).push_back(j);
  for (const std::size_t j : kept) side.columns.push_back(t.columns[j]);
  for (const std::size_t j : split) {
    side.columns.push_back(erase_all(t.columns[j], " +/- standard deviation"));
    side.columns.push_back(erase_all(t.columns[j], "scores +/- "));
  }
  for (const auto& r : t.rows) {
    std::vector<Value> row;
    for (const std::size_t j : kept) row.push_back(r[j]);
    for (const std::size_t j : split) {
      const std::string cell = r[j].as_string();
      const bool pair = split_all(cell, " +/-").size() == 2;
      row.emplace_back(pair ? split_all(cell, " +/-")[0] : cell);
      row.emplace_back(pair ? split_all(cell, "+/- ")[1] : cell);
    }
    side.add_row(std::move(row));
    side.row_keys.push_back(r[0].as_string());
  }
  return side;
}

}  // namespace

DataNames validation_names(bool no_holdout_final_ensemble) {
  if (no_holdout_final_ensemble) return {"without_validation", std::string(msg::kValidWithout)};
  return {"with_validation", std::string(msg::kValidWith)};
}

void fold_split_section(ReportWriter& w, const EnsembleReportInputs& in) {
  if (!in.fold_data) return;
  const experiment::FoldScoreTable& data = *in.fold_data;
  Table t;
  t.columns = {"Fold", "Train rows", "Validation rows", "Validation score"};
  t.columns.insert(t.columns.end(), data.columns.begin(), data.columns.end());
  if (in.ensemble_folds) {
    std::size_t k = 0;
    for (const auto& set : *in.ensemble_folds)
      for (const auto& [train, valid] : set) {
        if (k >= in.fold_scores.size() || k >= in.fold_sds.size())
          throw IndexError(std::string(msg::kFoldScoreMissing));
        std::vector<Value> row{Value(static_cast<std::int64_t>(k)),
                               Value(static_cast<std::int64_t>(train.size())),
                               Value(static_cast<std::int64_t>(valid.size())),
                               Value(score_pm(in.fold_scores[k], in.fold_sds[k]))};
        for (const auto& name : in.scorers) {
          const auto c = std::find(data.columns.begin(), data.columns.end(), name);
          if (c == data.columns.end()) throw KeyError(name);
          const auto& cells = data.cells.at(static_cast<std::size_t>(c - data.columns.begin()));
          if (k >= cells.size()) throw IndexError(std::string(msg::kFoldScoreMissing));
          row.emplace_back(cells[k]);
        }
        t.add_row(std::move(row));
        ++k;
      }
  }
  t.insert_index();
  w.section(t, "_fold_data");
}

void roc_section(ReportWriter& w, const std::optional<metrics::CurveTable>& cms, const DataNames& names) {
  if (!cms || cms->empty()) return;
  static constexpr std::pair<std::string_view, std::string_view> kCols[] = {
      {"p", "Probability Threshold"},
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
  t.columns.push_back("index");
  std::vector<const std::vector<double>*> cols;
  for (const auto& [src, name] : kCols) {
    t.columns.emplace_back(name);
    cols.push_back(&cms->col(src));  // KeyError for a missing column
  }
  for (std::size_t i = 0; i < cms->rows(); ++i) {
    std::vector<Value> row{label_value(cms->index[i])};
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const double v = cols[c]->at(i);
      const bool count = c >= 1 && c <= 4;
      row.push_back(count ? count32(v) : number(v, c == 0 && cms->is_integral("p")));
    }
    t.add_row(std::move(row));
  }
  w.text(pyformat(msg::kRocTitle, Value(names.description)));
  w.section(t, "");
  w.sidecar(keyed_by(t, "Probability Threshold"), "_roc_" + file_tag(names.tag));
}

void gains_section(ReportWriter& w, const std::optional<metrics::GainLiftData>& gains, const DataNames& names) {
  if (!gains || gains->quantiles.empty()) return;
  const metrics::GainLiftData& g = *gains;
  const std::size_t n = g.quantiles.size();
  for (const auto* v : {&g.gains, &g.lifts, &g.cum_right, &g.cum_wrong})
    if (v->size() != n) throw ValueError(std::string(msg::kGainsLengths));
  const double max_right = *std::max_element(g.cum_right.begin(), g.cum_right.end());
  const double max_wrong = *std::max_element(g.cum_wrong.begin(), g.cum_wrong.end());
  Table t;
  t.columns = {"quantile", "gain", "lift", "k-s"};
  for (std::size_t i = 0; i < n; ++i)
    t.add_row({number(g.quantiles[i], g.integral), number(g.gains[i], g.integral),
               number(g.lifts[i], g.integral), Value(g.cum_right[i] / max_right - g.cum_wrong[i] / max_wrong)});
  t.insert_index();
  w.text(pyformat(msg::kGainsTitle, Value(names.description)));
  w.section(t, "");
  w.sidecar(keyed_by(t, "quantile"), "_gains_" + file_tag(names.tag));
}

void confusion_section(ReportWriter& w, const std::optional<metrics::RocData>& roc,
                       const std::optional<metrics::CurveTable>& stats, const DataNames& names) {
  if (!roc || !roc->argmax_cm || roc->argmax_cm->matrix.empty()) return;
  const metrics::ConfusionMatrixData& cm = *roc->argmax_cm;
  if (cm.labels.size() != cm.matrix.size()) throw ValueError(std::string(msg::kMatrixLabels));
  // The sidecar: one member per predicted class, each keyed by actual class.
  Table side;
  side.columns = cm.labels;
  for (std::size_t i = 0; i < cm.matrix.size(); ++i) {
    std::vector<Value> row;
    for (const double v : cm.matrix[i]) row.push_back(number(v, cm.integral));
    side.add_row(std::move(row));
    side.row_keys.push_back(cm.labels[i]);
  }
  // The text shows the actual classes as a first column under an empty header.
  Table shown = side;
  shown.columns.insert(shown.columns.begin(), "");
  for (std::size_t i = 0; i < shown.rows.size(); ++i) shown.rows[i].insert(shown.rows[i].begin(), Value(cm.labels[i]));
  w.text(pyformat(msg::kCmTitle, Value(names.description)));
  w.section(shown, "");
  w.sidecar(side, "_confusion_matrix_" + file_tag(names.tag));
  w.text(pyformat(msg::kCmStatsTitle, Value(names.description)));
  if (!stats) {
    w.text(std::string(msg::kNoStats));
    return;
  }
  Table s;
  s.columns = stats->columns;
  for (std::size_t i = 0; i < stats->rows(); ++i) {
    std::vector<Value> row;
    for (std::size_t j = 0; j < stats->cols(); ++j)
      row.push_back(stats->argmax_row && i == 0 ? Value("argmax")
                                                : number(stats->data[j].at(i), stats->is_integral(stats->columns[j])));
    s.add_row(std::move(row));
    s.row_keys.push_back(py_str(label_value(stats->index[i])));
  }
  Table shown_stats = s;
  shown_stats.columns.insert(shown_stats.columns.begin(), "");
  for (std::size_t i = 0; i < shown_stats.rows.size(); ++i)
    shown_stats.rows[i].insert(shown_stats.rows[i].begin(), label_value(stats->index[i]));
  w.section(shown_stats, "");
  w.sidecar(s, "_confusion_matrix_stats_" + file_tag(names.tag));
}

void score_section(ReportWriter& w, EnsembleReportInputs& in, bool no_holdout_final_ensemble,
                   const std::optional<double>& valid_score, const std::optional<double>& valid_sd,
                   const std::string& valid_description) {
  std::string valid_title = pyformat(msg::kEnsembleTitle, Value(valid_description));
  if (!in.valid_shape && no_holdout_final_ensemble && valid_score) {
    valid_title = std::string(msg::kBestIndividualTitle);
    VZ_ASSERT(in.valid_score_dict && in.valid_sd_dict, "the best individual's score needs the score maps");
    in.valid_score_dict->set(in.score_f_name, *valid_score);
    in.valid_sd_dict->set(in.score_f_name, valid_sd ? Value(*valid_sd) : Value());
  }
  Table t;
  t.columns.push_back("Scorer");
  std::vector<std::vector<Value>> columns;
  if (in.valid_score_dict || valid_score) {
    t.columns.push_back(valid_title);
    columns.push_back(score_column(in, in.valid_score_dict != nullptr, in.valid_score_dict, in.valid_sd_dict,
                                   valid_score, valid_sd));
  }
  const bool test_maps = in.test_score_dict && !in.test_score_dict->empty();
  if (test_maps || in.test_score) {
    t.columns.emplace_back(msg::kTestTitle);
    columns.push_back(score_column(in, test_maps, in.test_score_dict, in.test_sd_dict, in.test_score, in.test_sd));
  }
  if (columns.empty()) return;
  t.columns.emplace_back("Optimized");
  t.columns.emplace_back("Better score is");
  for (std::size_t i = 0; i < in.scorers.size(); ++i) {
    const std::string& name = in.scorers[i];
    std::vector<Value> row{Value(name)};
    for (const auto& c : columns) row.push_back(c[i]);
    row.emplace_back(name == in.score_f_name ? "*" : "");
    row.emplace_back(metrics::scorer_entry(name).maximize ? "higher" : "lower");
    t.add_row(std::move(row));
  }
  w.section(t, "", false);
  w.sidecar(score_sidecar(t), "_scores");
}

}  // namespace vennelcore::report
