// The final-model section's tables: the confusion matrices, the base
// models' description and parameter tables, the scores and the
// performance table.
#include <algorithm>
#include <cmath>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/experiment_overview.h"
#include "vennelcore/report/sections/final_model.h"
#include "vennelcore/report/tables/format_table.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

// Columns kept out of the per-model parameter tables. The names are compared exactly, so the
// trailing spaces in two of them must stay.
constexpr std::string_view kLeftOut[] = {"Fit iterations [each fold]",
                                         "Fit iterations ",
                                         "Fit tree/step count [each fold]",
                                         "Fit tree/step count ",
                                         "booster",
                                         "Fitted features",
                                         "Num Folds",
                                         "Target Transformer",
                                         "Model Weight",
                                         "Type",
                                         "Model Index",
                                         "random_state"};

// Expects the column names as stored: "random_state" matches, but "random state", as it would read
// after the renaming in set_final_model_desc, does not.
bool left_out(const std::string& name) {
  return std::find(std::begin(kLeftOut), std::end(kLeftOut), name) != std::end(kLeftOut);
}

// Model ids are compared through this text form with the ids returned by distinct_texts, so the
// two have to render a value alike, or a model would find no rows.
std::string model_tables_text_of(const Value& v) {
  return py_str(v);
}

}  // namespace

// The matrix must be square with the same labels on both sides, because the error of a class is
// read from the cell where its row meets the column of the same name. A matrix that is not raises
// a ValueError.
Value format_confusion_matrix(const Value& cm, std::string_view output_type) {
  const JsonTable t = JsonTable::from_columns(cm, "the confusion matrix");
  const auto labels = t.names();
  if (labels.size() != t.index.size())
    throw ValueError(pyformat(msg::kNotSquare, py_repr(Value(labels.size()))));
  std::vector<Value> errors;
  for (std::size_t i = 0; i < t.index.size(); ++i) {
    if (!t.has(t.index[i])) throw ValueError(pyformat(msg::kNotSquare, py_repr(Value(t.index[i]))));
    // The error is the share of the row outside its own class: a row of 45 correct and 5 wrong
    // gives 1 - 45/50 = 0.1. A row that adds up to 0 has no such share and shows "nan%", as does a
    // row with a cell that is not a number.
    double total = 0;
    for (const auto& [name, cells] : t.cols) total += number_or_nan(cells[i]);
    const double correct = number_or_nan(t.column(t.index[i])[i]);
    const double error = 1 - (total == 0 ? std::nan("") : correct / total);
    errors.emplace_back(std::isnan(error) ? std::string("nan%") : core::format_percent0(error));
  }
  JsonTable out;
  std::vector<Value> first;
  for (const auto& l : t.index) first.emplace_back("Actual: " + l);
  first.emplace_back("Actual: error");
  // The row labels are shown by the first column, so the index only needs the right length: one
  // entry per class plus one for the error row.
  out.index.resize(first.size());
  out.cols.emplace_back("", std::move(first));
  for (std::size_t j = 0; j < t.cols.size(); ++j) {
    std::vector<Value> cells = t.cols[j].second;
    // The extra cell brings each column to the length of the label column. The check that the
    // table is square ensures there is an error for each j.
    cells.push_back(errors.at(j));
    out.cols.emplace_back("Predicted: " + t.cols[j].first, std::move(cells));
  }
  return format_table(out.to_report(), output_type);
}

// Builds two parts: an overview table of all models, and for each model a sentence with its weight
// and a one-row table of its parameters.
void FinalModelInformation::set_final_model_desc() {
  const Value* doc = _ensemble_json.find(Value("ensemble_model_description.json"));
  JsonTable t = doc ? JsonTable::from_columns(*doc, "ensemble_model_description.json") : JsonTable();
  std::vector<Value> index;
  for (const auto& i : t.index) index.emplace_back(i);
  t.set("Model Index", index);
  std::vector<std::string> overview;
  // This list sets the column order of the overview. Columns the description lacks are left out
  // instead of raising an error.
  for (const char* c :
       {"Model Index", "Type", "Model Weight", "Num Folds", "Fitted features", "Target Transformer"})
    if (t.has(c)) overview.emplace_back(c);
  ValueMap learners;
  if (t.num_rows() > 0) {
    // "Type" is in the left-out list but is put first here by hand, so it opens each parameter
    // table and does not appear twice.
    std::vector<std::string> params = {"Type"};
    for (const auto& n : t.names())
      if (!left_out(n)) params.push_back(n);
    // Refers to the column inside t, so t must not be changed while the loop below reads the
    // weights.
    const auto& weight = t.column("Model Weight");
    t.column("Type");
    for (std::size_t i = 0; i < t.num_rows(); ++i) {
      const std::string sentence =
          pyformat("Model Index: %s has a weight of %s in the final ensemble", Value(t.index[i]), weight[i]);
      // The columns are chosen by their stored names and renamed only afterwards, so that
      // "max_depth" is found first and then shown as "max depth".
      JsonTable row = t.rows({i}).select(params);
      row.rename([](const std::string& n) { return replace_all(n, "_", " "); });
      learners.set(Value(t.index[i]),
                   Value::dict({{Value("string"), Value(sentence)},
                                {Value("params"), format_table(row.to_report(), _output_type)}}));
    }
  }
  _final_model_desc =
      Value::dict({{Value("overview"), format_table(t.select(overview).to_report(), _output_type)},
                   {Value("base_learners"), Value::dict(std::move(learners))}});
}

// Shows the parameters of each model either as one list of values, when its folds agree, or with
// one column per fold. Needs _num_ensemble_models to be set already.
void FinalModelInformation::set_final_model_details() {
  const Value* entry = _ensemble_json.find(Value("ensemble_model_params.json"));
  if (!entry) throw KeyError(pyformat(msg::kMissingEntry, std::string("ensemble_model_params.json")));
  Value content = *entry;
  // A final model not fitted on folds (no models counted) is shown as one
  // model: its model and fold numbers are set, replacing any stored.
  if (!_num_ensemble_models.is_number() || _num_ensemble_models.as_double() < 1) {
    // Both columns get the single row "0", so the grouping by model and fold below works the same
    // way for a single model.
    content.set(Value("model_id"), Value::dict({{Value("0"), Value("Final Model - Single Model")}}));
    content.set(Value("fold_id"), Value::dict({{Value("0"), Value(std::int64_t{0})}}));
  }
  const JsonTable t = JsonTable::from_columns(content, "ensemble_model_params.json");
  std::vector<std::string> model_ids = distinct_texts(t.column("model_id"));
  // Keeps "model_id" among the compared columns, so rows of different models never count as equal.
  // The fold number is left out, as it would make the folds of one model differ.
  std::vector<std::string> model_cols;
  for (const auto& n : t.names())
    if (n != "index" && n != "fold_id") model_cols.push_back(n);
  const auto row_text = [&](std::size_t i, const std::vector<std::string>& cols) {
    std::vector<std::string> out;
    for (const auto& c : cols) out.push_back(model_tables_text_of(t.column(c)[i]));
    return out;
  };
  // Collects the distinct parameter rows. The search is linear, which suits a table with one row
  // per model and fold.
  std::vector<std::vector<std::string>> seen;
  for (std::size_t i = 0; i < t.num_rows(); ++i) {
    auto r = row_text(i, model_cols);
    if (std::find(seen.begin(), seen.end(), r) == seen.end()) seen.push_back(std::move(r));
  }
  // Each model gives at least one distinct row, so equal counts mean that no model's parameters
  // vary between its folds. Two models with three identical folds each give 2 and 2; if one fold
  // differs, it is 3 against 2. A single such difference switches the tables of all models to the
  // layout by fold.
  const bool same = seen.size() == model_ids.size();
  const auto& ids = t.column("model_id");
  ValueMap detailed;
  for (const auto& id : model_ids) {
    const JsonTable rows = t.filter([&](std::size_t i) { return model_tables_text_of(ids[i]) == id; });
    JsonTable table;
    if (same) {
      std::vector<Value> names, values;
      for (const auto& c : model_cols) {
        names.emplace_back(c);
        // The first row can stand for the whole model because its rows are equal here. It exists,
        // as the id was taken from this same table.
        values.emplace_back(model_tables_text_of(rows.column(c)[0]));
      }
      names.emplace_back("nfolds");
      // Counts distinct fold numbers rather than rows, so a fold stored twice counts once.
      values.emplace_back(static_cast<std::int64_t>(distinct_texts(rows.column("fold_id")).size()));
      table.index.resize(names.size());
      table.cols.emplace_back("parameter", std::move(names));
      table.cols.emplace_back("value", std::move(values));
    } else {
      // Turns the table on its side: the parameters become rows and each fold becomes a column
      // headed by its number. The column headed "fold_id" therefore holds the parameter names.
      std::vector<Value> names;
      for (const auto& c : model_cols) names.emplace_back(c);
      table.index.resize(names.size());
      table.cols.emplace_back("fold_id", std::move(names));
      const auto& fold = rows.column("fold_id");
      for (std::size_t r = 0; r < rows.num_rows(); ++r) {
        std::vector<Value> values;
        for (const auto& c : model_cols) values.push_back(rows.column(c)[r]);
        table.cols.emplace_back(model_tables_text_of(fold[r]), std::move(values));
      }
    }
    detailed.set(Value(id), format_table(table.to_report(), _output_type));
  }
  // Without "fold_id" the folds of a model become equal rows, which the filter below merges. Two
  // models with three folds each give 2 rows here, against 6 when the fold number is kept.
  std::vector<std::string> obj_cols =
      same ? std::vector<std::string>{"model_id", "booster", "objective"}
           : std::vector<std::string>{"model_id", "fold_id", "booster", "objective"};
  const JsonTable objective_all = t.select(obj_cols);
  std::vector<std::vector<std::string>> kept;
  // Keeps the first of equal rows. The predicate remembers the rows it has accepted, so it relies
  // on being called once for each row, in order.
  const JsonTable objective = objective_all.filter([&](std::size_t i) {
    std::vector<std::string> r;
    // Compares representations rather than plain texts, so the number 1 and the text "1" remain
    // different values.
    for (const auto& c : obj_cols) r.push_back(py_repr(objective_all.column(c)[i]));
    if (std::find(kept.begin(), kept.end(), r) != kept.end()) return false;
    kept.push_back(std::move(r));
    return true;
  });
  // The single model's numbers stay in the loaded content, as the template reads them.
  _ensemble_json.set(Value("ensemble_model_params.json"), content);
  _details = Value::dict({{Value("detailed_params"), Value::dict(std::move(detailed))},
                          {Value("objective"), format_table(objective.to_report(), _output_type)}});
}

// Works on a fresh table at each call and leaves the loaded scores unchanged. The scorer names are
// copied from the index into a leading "Scorer" column.
Value FinalModelInformation::get_final_model_scores() const {
  const Value* doc = _ensemble_json.find(Value("ensemble_scores.json"));
  if (!doc) throw KeyError(pyformat(msg::kMissingEntry, std::string("ensemble_scores.json")));
  const JsonTable scores = JsonTable::from_columns(*doc, "ensemble_scores.json");
  JsonTable t;
  t.index = scores.index;
  std::vector<Value> names;
  for (const auto& i : scores.index) names.emplace_back(i);
  t.cols.emplace_back("Scorer", std::move(names));
  for (const auto& c : scores.cols) t.cols.push_back(c);
  // Prefers the first score column for the test data and falls back to the first score column of
  // any kind. With neither there is nothing to filter by, and a ValueError is raised.
  std::optional<std::string> column;
  for (const auto& n : t.names())
    if (!column && contains(n, "scores") && contains(n, "test")) column = n;
  for (const auto& n : t.names())
    if (!column && contains(n, "scores")) column = n;
  if (!column) throw ValueError(pyformat(msg::kNoScoreColumn, std::string("validation or test")));
  const auto& cells = t.column(*column);
  // Drops the scorers marked "N/A" in the chosen column only. A scorer with a test score stays
  // even if its validation cell is "N/A", and a null cell does not remove a row.
  const JsonTable kept =
      t.filter([&](std::size_t i) { return !(cells[i].is_string() && cells[i].as_string() == "N/A"); });
  return format_table(kept.to_report(), _output_type);
}

// Passes on only whether validation and test data were given, not the records themselves; the
// figures come from the experiment.
Value FinalModelInformation::get_performance_table() const {
  return performance_table(*_experiment, _valid_data != nullptr, _test_data != nullptr, _output_type);
}

namespace {

using FM = FinalModelInformation;

// Turns a null record pointer into an empty Value, so a template can test for data that was not
// given.
Value model_tables_rec(const RecordPtr& r) {
  return r ? Value(r) : Value();
}

// The names under which a template reads the section's fields. The constructor has filled them by
// then, so a getter only hands over a stored value.
constexpr Getter<FM> kModelGetters[] = {
    {.name = "_experiment", .get = [](const FM& f) { return model_tables_rec(f._experiment); }},
    {.name = "_tmp_dir", .get = [](const FM& f) { return f._tmp_dir ? Value(*f._tmp_dir) : Value(); }},
    {.name = "_images_dir", .get = [](const FM& f) { return Value(f._images_dir); }},
    {.name = "_output_type", .get = [](const FM& f) { return Value(f._output_type); }},
    {.name = "_ensemble_json", .get = [](const FM& f) { return f._ensemble_json; }},
    {.name = "_num_ensemble_models", .get = [](const FM& f) { return f._num_ensemble_models; }},
    {.name = "_final_model_string", .get = [](const FM& f) { return f._final_model_string; }},
    {.name = "_final_model_desc", .get = [](const FM& f) { return f._final_model_desc; }},
    {.name = "_plots", .get = [](const FM& f) { return f._plots; }},
    {.name = "_confusion_matrix", .get = [](const FM& f) { return f._confusion_matrix; }},
    {.name = "_details", .get = [](const FM& f) { return f._details; }},
    {.name = "_valid_data", .get = [](const FM& f) { return model_tables_rec(f._valid_data); }},
    {.name = "_test_data", .get = [](const FM& f) { return model_tables_rec(f._test_data); }},
};

// These tables are built when the template calls for them, not in the constructor, so an error in
// them appears at the call. Neither takes arguments, and the argument list is not looked at.
constexpr Method<FM> kModelMethods[] = {
    {.name = "get_final_model_scores",
     .args = {},
     .call = [](const FM& f, const std::vector<Value>&) { return f.get_final_model_scores(); }},
    {.name = "get_performance_table",
     .args = {},
     .call = [](const FM& f, const std::vector<Value>&) { return f.get_performance_table(); }},
};

}  // namespace

// The spans refer to the arrays above, which have static storage and therefore outlive each use of
// the spans. A new entry in an array is picked up here without further change.
const std::span<const Getter<FM>> FM::kGetters = kModelGetters;
const std::span<const Method<FM>> FM::kMethods = kModelMethods;

}  // namespace vennelcore::report
