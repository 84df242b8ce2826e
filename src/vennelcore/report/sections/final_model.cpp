/*
 * Loads the ensemble files of a finished experiment and turns them into the values and figures a
 * report template reads. The constructor runs the steps in a fixed order: the loaded files go into
 * one dictionary, _ensemble_json, and the later steps read from it instead of from disk.
 * Classification experiments get curve figures and confusion matrices, others get scatter figures
 * of actual against predicted values. Each figure is drawn to the images directory and then noted
 * in _plots with a path relative to the report. Errors are not caught here, so a missing required
 * file or a malformed score ends the construction.
 */
#include "vennelcore/report/sections/final_model.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <sstream>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/plot/performance.h"
#include "vennelcore/report/sections/experiment_overview.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

// The order matters: set_ensemble_artifacts stops at "ensemble.txt", so a JSON name placed after
// it would not be loaded. The names are also searched by substring in first_artifact, which makes
// words such as "roc", "gains" and "test" inside them part of the contract.
constexpr std::string_view kArtifacts[] = {
    "ensemble_model_description.json",
    "ensemble_fold_data.json",
    "ensemble_scores.json",
    "ensemble_model_params.json",
    "ensemble_roc_without_validation.json",
    "ensemble_roc_with_validation.json",
    "ensemble_roc_test.json",
    "ensemble_gains_without_validation.json",
    "ensemble_gains_with_validation.json",
    "ensemble_gains_test.json",
    "ensemble_confusion_matrix_without_validation.json",
    "ensemble_confusion_matrix_with_validation.json",
    "ensemble_confusion_matrix_test.json",
    "ensemble.txt",
};
// The trailing space belongs to the marker, so the text cut out after it starts at the description
// itself.
constexpr std::string_view kMarker = "Pipeline Description: ";
// These words do several jobs: they are matched inside artifact names and score column names, and
// they form figure names and the keys of _plots and _confusion_matrix. Changing one changes all of
// these together.
constexpr std::string_view kDataSets[] = {"validation", "test"};

// Lowers the whole text before raising its first letter, so "validation" becomes "Validation". The
// unsigned char casts are needed because the character functions are undefined for negative char
// values.
std::string title_of(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// The figures are written under _images_dir, but the report refers to them as "./images/", so that
// directory has to be reachable from the report under this name.
std::string relative_image(const std::string& file) {
  return "./images/" + file;
}

// Line ends of any convention read as one line feed.
std::string universal_newlines(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      out += '\n';
      // Skips the line feed of a "\r\n" pair so that it counts as one line end: "a\r\nb\rc"
      // becomes "a\nb\nc".
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

// A table of the ensemble files as the figures take it: each column's
// values in stored order, as numbers.
ColumnTable column_table(const Value& content, std::string_view what) {
  const JsonTable t = JsonTable::from_columns(content, what);
  ColumnTable out;
  for (const auto& [name, cells] : t.cols) {
    std::vector<double> v;
    for (const auto& c : cells) v.push_back(number_or_nan(c));
    out.emplace_back(name, std::move(v));
  }
  return out;
}

// The first word of a score cell, or no label for "N/A".
std::optional<std::string> score_label(const JsonTable& scores, const std::string& column,
                                       std::string_view metric) {
  // The scorer names are expected in a "Scorer" column, which set_roc_plots adds from the table's
  // index before calling this.
  const auto& scorer = scores.column("Scorer");
  const auto& cells = scores.column(column);
  std::optional<std::size_t> row;
  std::size_t hits = 0;
  for (std::size_t i = 0; i < scores.num_rows(); ++i)
    if (scorer[i].is_string() && scorer[i].as_string() == metric) {
      row = i;
      ++hits;
    }
  // The metric is compared as a whole, so "AUCPR" does not count as a hit for "AUC". No row or
  // several rows for a metric is an error, since there would be no single score to show.
  if (hits != 1)
    throw ValueError(pyformat(msg::kScorerRows, static_cast<std::int64_t>(hits), std::string(metric)));
  const Value& cell = cells[*row];
  if (!cell.is_string()) throw TypeError(pyformat(msg::kBadScoreCell, std::string(metric), cell));
  if (cell.as_string() == "N/A") return std::nullopt;
  // Reads up to the first white space, so a cell such as "0.85 +/- 0.01" gives the label "AUC:
  // 0.85". A cell with no word in it raises a ValueError.
  std::istringstream words(cell.as_string());
  std::string first;
  if (!(words >> first)) throw ValueError(pyformat(msg::kBadScoreCell, std::string(metric), cell));
  return std::string(metric) + ": " + first;
}

// A text read as a floating-point number, whole, or a ValueError naming it.
double float_of_text(const std::string& text) {
  char* end = nullptr;
  const double v = std::strtod(text.c_str(), &end);
  // An empty text needs its own test, because strtod then stops at the terminator just as it does
  // after a full read. A partly read text such as "0.5x" leaves end on the "x" and is refused.
  if (text.empty() || *end != '\0')
    throw ValueError("could not convert string to float: " + py_repr(Value(text)));
  return v;
}

// A gains cell as a floating-point number: null is not a number, a text
// must read as one.
double gains_number(const Value& v) {
  // Texts take the strict path, so "0.5" reads as 0.5 while an unreadable text raises an error
  // instead of becoming a gap in the curve.
  if (v.is_string()) return float_of_text(v.as_string());
  if (v.is_bool()) return v.as_bool() ? 1.0 : 0.0;
  return number_or_nan(v);
}

}  // namespace

// The span looks into a constant array with static storage, so it stays valid for the whole run.
std::span<const std::string_view> ensemble_artifact_names() {
  return kArtifacts;
}

FinalModelInformation::FinalModelInformation(RecordPtr experiment, std::optional<std::string> tmp_dir,
                                             std::string images_dir, std::string output_type,
                                             RecordPtr valid_data, RecordPtr test_data)
    : _experiment(std::move(experiment)),
      _tmp_dir(std::move(tmp_dir)),
      _images_dir(std::move(images_dir)),
      _output_type(std::move(output_type)),
      _valid_data(std::move(valid_data)),
      _test_data(std::move(test_data)) {
  // This has to come first, because the steps below read _ensemble_json. The model count must also
  // be set before set_final_model_details, which uses it to tell a single final model from an
  // ensemble fitted on folds.
  set_ensemble_artifacts();
  set_num_ensemble_models();
  set_final_model_string();
  set_performance_plots();
  set_final_model_desc();
  set_final_model_details();
}

// Collects into a local map and assigns the member at the end, so an error on the way leaves
// _ensemble_json as it was. An absent JSON file is skipped here and only matters to the steps that
// need it, while "ensemble.txt" is required.
void FinalModelInformation::set_ensemble_artifacts() {
  ValueMap out;
  for (const auto& name : kArtifacts) {
    if (name == "ensemble.txt") break;
    if (const auto path = experiment_file_if_any(*_experiment, name, _tmp_dir))
      out.set(Value(name), read_json_path(*path, name));
  }
  const auto txt = experiment_file_if_any(*_experiment, "ensemble.txt", _tmp_dir);
  if (!txt) throw ValueError(pyformat(msg::kFileNotFound, std::string("ensemble.txt")));
  const std::string text = universal_newlines(storage::read_file_bytes(*txt));
  const std::size_t at = text.find(kMarker);
  if (at == std::string::npos) throw ValueError(std::string(msg::kNoMarker));
  // Keeps what follows the first marker, up to the next marker or the end of the line, whichever
  // comes first. "Pipeline Description: A+B\nmore" gives "A+B". When either is not found, find
  // returns npos and substr keeps the whole rest.
  std::string rest = text.substr(at + kMarker.size());
  rest = rest.substr(0, rest.find(kMarker));
  rest = rest.substr(0, rest.find('\n'));
  out.set(Value("ensemble.txt"), Value(rest));
  _ensemble_json = Value::dict(std::move(out));
}

// For files a step cannot do without: an absent one raises a KeyError with its name. The reference
// points into _ensemble_json, so don't hold it across a change to that dictionary.
const Value& FinalModelInformation::artifact(std::string_view name) const {
  const Value* v = _ensemble_json.find(Value(name));
  if (!v) throw KeyError(pyformat(msg::kMissingEntry, std::string(name)));
  return *v;
}

// Matches by substring, and "validation" occurs in both the "with_validation" and the
// "without_validation" names. When both files are loaded, the one met first is returned. Callers
// take a null result as no data for that data set.
Value FinalModelInformation::first_artifact(std::string_view kind, std::string_view data_set) const {
  for (const auto& [k, v] : _ensemble_json.as_dict())
    if (contains(py_str(k), kind) && contains(py_str(k), data_set)) return v;
  return Value();
}

void FinalModelInformation::set_num_ensemble_models() {
  // The models of an ensemble fitted on folds; a model fitted any other way
  // (its description has a "Split Type" instead) counts 0.
  const Value& desc = artifact("ensemble_model_description.json");
  const Value* folds = desc.is_dict() ? desc.find(Value("Num Folds")) : nullptr;
  // Counts the entries of the "Num Folds" column, one per model, and does not add up the folds:
  // {"0": 5, "1": 5} gives 2. A missing or null column gives 0.
  const std::size_t rows = folds && !folds->is_null() ? folds->size() : 0;
  _num_ensemble_models = Value(static_cast<std::int64_t>(rows));
}

void FinalModelInformation::set_final_model_string() {
  const Value& desc = artifact("ensemble_model_description.json");
  const Value* type = desc.is_dict() ? desc.find(Value("Type")) : nullptr;
  if (!type || !type->is_dict())
    throw KeyError(pyformat(msg::kMissingMember, std::string("ensemble_model_description.json"), "Type"));
  // A vector of pairs instead of a map keeps the kinds in the order they first appear in the
  // description.
  std::vector<std::pair<std::string, std::int64_t>> kinds;
  for (const auto& [row, t] : type->as_dict()) {
    if (!t.is_string()) throw TypeError("a model type must be a text, not " + t.type_name());
    auto it =
        std::find_if(kinds.begin(), kinds.end(), [&](const auto& k) { return k.first == t.as_string(); });
    if (it == kinds.end()) {
      kinds.emplace_back(t.as_string(), 1);
    } else {
      ++it->second;
    }
  }
  std::string out;
  // Types A, A, B give "2 As, 1 B": the plural "s" is added for each count other than 1.
  for (std::size_t i = 0; i < kinds.size(); ++i)
    out += (i ? ", " : "") + std::to_string(kinds[i].second) + " " + kinds[i].first +
           (kinds[i].second != 1 ? "s" : "");
  _final_model_string = Value(out);
}

// The data set is part of both field names, so "roc" for "validation" uses "validation_filename"
// with "roc_validation" and "validation_relative_path" with "./images/roc_validation.png". The
// file name is kept without its extension.
void FinalModelInformation::record_plot(std::string_view key, std::string_view desc,
                                        const std::string& data_set, const std::string& figure) {
  const Value filename_key(data_set + "_filename"), path_key(data_set + "_relative_path");
  const Value path(relative_image(figure + ".png"));
  if (const Value* entry = _plots.find(Value(key))) {
    Value e = *entry;
    e.set(path_key, path);
    e.set(filename_key, Value(figure));
    return;
  }
  _plots.set(Value(key),
             Value::dict({{Value("desc"), Value(desc)}, {filename_key, Value(figure)}, {path_key, path}}));
}

void FinalModelInformation::set_performance_plots() {
  const auto params = field_record(*_experiment, "parameters", "ModelParameters");
  // An experiment without a parameters record takes the regression path too, and returns before
  // any confusion matrix is looked for.
  if (!(params && params->get("is_classification").truthy())) {
    set_regression_plots();
    return;
  }
  set_roc_plots();
  set_gains_lifts_plots();
  for (const auto& ds : kDataSets) {
    // A data set without a matrix gets no entry in _confusion_matrix, rather than an empty table.
    const Value cm = first_artifact("confusion_matrix", ds);
    if (!cm.is_null()) _confusion_matrix.set(Value(ds), format_confusion_matrix(cm, _output_type));
  }
}

void FinalModelInformation::set_roc_plots() {
  for (const auto& ds : kDataSets) {
    const Value roc = first_artifact("roc", ds);
    // Without a curve for this data set nothing below runs, so the scores file is needed only when
    // there is a curve to label.
    if (roc.is_null()) continue;
    const Value* doc = _ensemble_json.find(Value("ensemble_scores.json"));
    JsonTable scores = doc ? JsonTable::from_columns(*doc, "ensemble_scores.json") : JsonTable();
    // The index holds the scorer names. Copying it into a column lets score_label find a metric's
    // row by its name.
    std::vector<Value> names;
    for (const auto& i : scores.index) names.emplace_back(i);
    scores.set("Scorer", std::move(names));
    // Takes the first column whose name holds both "scores" and the data set's word. The added
    // "Scorer" column cannot match, as it does not contain "scores".
    std::optional<std::string> column;
    for (const auto& n : scores.names())
      if (!column && contains(n, "scores") && contains(n, ds)) column = n;
    if (!column) throw ValueError(pyformat(msg::kNoScoreColumn, std::string(ds)));
    const ColumnTable df = column_table(roc, "the ROC table");
    const std::string title = title_of(std::string(ds));
    const std::string roc_name = "roc_" + std::string(ds), pr_name = "pr_" + std::string(ds);
    // The label is worked out before drawing, so a bad AUC cell raises an error before the ROC
    // figure is written. An "N/A" score still gives a figure, only without a label.
    const auto auc = score_label(scores, *column, "AUC");
    plot_roc_curve(df, "False Positive Rate", "True Positive Rate", title,
                   storage::join_path(_images_dir, roc_name + ".png"), auc);
    record_plot("roc", "Receiving Operator Curve", std::string(ds), roc_name);
    const auto aucpr = score_label(scores, *column, "AUCPR");
    plot_aucpr_curve(df, "Recall", "Precision", title, storage::join_path(_images_dir, pr_name + ".png"),
                     aucpr);
    record_plot("pr", "Precision Recall Curve", std::string(ds), pr_name);
  }
}

void FinalModelInformation::set_gains_lifts_plots() {
  struct Kind {
    std::string_view key, desc, prefix, y;
    bool lift;
  };
  // The y names must match columns of the gains table, where the "gains" figure reads the column
  // "gain". The prefix forms the file name, as in "k-s_test.png".
  static constexpr Kind kKinds[] = {
      {.key = "lift", .desc = "Cumulative Lift", .prefix = "lift_", .y = "lift", .lift = true},
      {.key = "gains", .desc = "Cumulative Gains", .prefix = "gains_", .y = "gain", .lift = false},
      {.key = "k-s", .desc = "Kolmogorov\u2013Smirnov", .prefix = "k-s_", .y = "k-s", .lift = false},
  };
  for (const auto& ds : kDataSets) {
    const Value gains = first_artifact("gains", ds);
    if (gains.is_null()) continue;
    const JsonTable t = JsonTable::from_columns(gains, "the gains table");
    ColumnTable df;
    std::vector<double> q;
    // The quantiles come from the row labels, which are texts, so a label that is not a number
    // raises a ValueError.
    for (const auto& label : t.index) q.push_back(float_of_text(label));
    df.emplace_back("quantile", std::move(q));
    for (const auto& [name, cells] : t.cols) {
      std::vector<double> v;
      for (const auto& c : cells) v.push_back(gains_number(c));
      df.emplace_back(name, std::move(v));
    }
    const std::string title = title_of(std::string(ds));
    for (const auto& k : kKinds) {
      const std::string figure = std::string(k.prefix) + std::string(ds);
      const std::string path = storage::join_path(_images_dir, figure + ".png");
      // Only the lift figure has its own drawing function; gains and Kolmogorov–Smirnov share
      // plot_gains and differ in the column they read.
      if (k.lift) {
        plot_lift(df, "quantile", std::string(k.y), title, path);
      } else {
        plot_gains(df, "quantile", std::string(k.y), title, path);
      }
      record_plot(k.key, k.desc, std::string(ds), figure);
    }
  }
}

// Both records are required, and a missing one raises an error. A record with no predictions just
// skips its figure. Actual values beyond the number of predictions are ignored.
void FinalModelInformation::set_regression_plots() {
  for (const auto& ds : kDataSets) {
    const auto rec = field_record(*_experiment, ds == "validation" ? "valid_act_vs_pred" : "test_act_vs_pred",
                                  "ActVsPred");
    if (!rec) throw AttributeError("'NoneType' object has no attribute 'dump'");
    const Value& predicted = rec->get("predicted");
    const Value& actual = rec->get("actual");
    if (!predicted.is_sequence()) throw KeyError("'predicted'");
    const std::size_t n = predicted.size();
    if (n == 0) continue;
    // Row i pairs the i-th prediction with the i-th actual value: fewer
    // actual values than predictions is a broken record, not missing points.
    if (actual.size() < n) throw IndexError(std::string(msg::kListIndex));
    // Cells that are not numbers are kept as NaN rather than dropped, so both vectors stay n long
    // and the pairs stay aligned.
    std::vector<double> p, a;
    for (std::size_t i = 0; i < n; ++i) {
      p.push_back(number_or_nan(predicted.at(static_cast<std::int64_t>(i))));
      a.push_back(number_or_nan(actual.at(static_cast<std::int64_t>(i))));
    }
    const std::string figure = "actual_vs_predicted_" + std::string(ds);
    plot_act_vs_pred({{"predicted", p}, {"actual", a}}, "predicted", "actual", title_of(std::string(ds)),
                     storage::join_path(_images_dir, figure + ".png"));
    record_plot("actpred", "Actual vs Predicted", std::string(ds), figure);
  }
}

}  // namespace vennelcore::report
