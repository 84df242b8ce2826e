/*
 * Turns two JSON tables of feature importances from the experiment directory into report tables,
 * counts, importance charts and histograms. The constructor loads both tables first, since the
 * feature histograms take their names from the original features table. The const queries then
 * read those tables without changing them. Importance charts are drawn on first request and their
 * paths kept in `_plots`, while the template variable is built anew on each call from the current
 * `_template` and `_output_type`.
 */
#include "vennelcore/report/sections/final_features.h"

#include <algorithm>
#include <regex>

#include "framekit/frame/frame.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/plot/histograms.h"
#include "vennelcore/report/plot/importance.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

constexpr std::string_view kFeaturesFile = "ensemble_features.json";
constexpr std::string_view kOriginalFile = "features_orig.json";
constexpr std::string_view kImportance = "Relative Importance";

// The row labels of both JSON tables are the feature names. Copying them into a column lets them
// be selected, charted and edited like other values.
std::vector<Value> index_values(const JsonTable& t) {
  std::vector<Value> out;
  for (const auto& i : t.index) out.emplace_back(i);
  return out;
}

// An empty result means that no limit was given, which the callers keep apart from a count of 0.
std::optional<std::int64_t> count_of(const Value& v) {
  if (v.is_null()) return std::nullopt;
  return v.as_int();
}

// The rows a count keeps, as a data frame's head does (a negative count
// drops that many from the end).
std::size_t head_rows(std::int64_t k, std::size_t rows) {
  // With 8 rows, a count of 3 keeps 3, 20 keeps 8, -3 keeps 5 and -10 keeps 0. The signed type
  // matters: an unsigned `n + k` would wrap instead of going below zero.
  const auto n = static_cast<std::int64_t>(rows);
  return static_cast<std::size_t>(k >= 0 ? std::min(k, n) : std::max<std::int64_t>(n + k, 0));
}

// The two columns a chart reads, as a frame.
framekit::Frame chart_frame(const JsonTable& t, const std::string& label_col) {
  // An importance that is not a number becomes NaN and a null label stays null, so both columns
  // keep one entry for each table row and remain aligned.
  std::vector<double> imp;
  for (const auto& v : t.column(kImportance)) imp.push_back(number_or_nan(v));
  std::vector<std::optional<std::string>> labels;
  for (const auto& v : t.column(label_col))
    labels.push_back(v.is_null() ? std::nullopt : std::optional<std::string>(py_str(v)));
  return framekit::Frame({framekit::Column::from_vector(imp), framekit::Column::from_strings(labels)},
                         {std::string(kImportance), label_col});
}

}  // namespace

FinalFeaturesInformation::FinalFeaturesInformation(RecordPtr experiment, RecordPtr train_data,
                                                   std::optional<std::string> tmp_dir, std::string images_dir,
                                                   std::string output_type, logging::LoggerArg logger)
    : _experiment(std::move(experiment)),
      _train_data(std::move(train_data)),
      _tmp_dir(std::move(tmp_dir)),
      _images_dir(std::move(images_dir)),
      _output_type(std::move(output_type)),
      _logger(std::move(logger)) {
  // The two loads must precede set_feature_hist_plots, which sorts `_original_features`. A failure
  // there is logged and construction goes on; an error in any of the other three setters leaves
  // the constructor.
  set_features_table();
  set_original_features();
  set_feature_hist_plots();
  set_target_hist_plots();
}

void FinalFeaturesInformation::set_features_table() {
  JsonTable t =
      JsonTable::from_columns(read_experiment_json(*_experiment, kFeaturesFile, _tmp_dir), kFeaturesFile);
  t.column(kImportance);
  t.column("Description");
  // Copied before the sort, so that each name moves with its row.
  t.set("Feature", index_values(t));
  t = t.sort_descending(kImportance);
  std::vector<bool> original;
  for (auto& f : t.column("Feature")) f = Value(replace_all(f.as_string(), ":", ": "));
  for (auto& d : t.column("Description")) {
    // Gathered after the sort, so `original[i]` belongs to row `i` in the loop further down. A
    // null description counts as an original feature too.
    original.push_back(d.is_null() || (d.is_string() && contains(d.as_string(), "original")));
    if (d.is_string()) d = Value(replace_all(d.as_string(), "internal", "internal parameters"));
  }
  std::vector<Value> transformer;
  const auto& features = t.column("Feature");
  for (std::size_t i = 0; i < t.num_rows(); ++i)
    transformer.emplace_back(original[i] ? std::string("None") : transformer_name(features[i].as_string()));
  t.set("Transformer", std::move(transformer));
  _feature_importance = std::move(t);
}

// Loads the importances by original column. Besides feeding a chart and the histograms, the number
// of rows serves as the count of original features in get_num_transformed_features_survived.
void FinalFeaturesInformation::set_original_features() {
  JsonTable t =
      JsonTable::from_columns(read_experiment_json(*_experiment, kOriginalFile, _tmp_dir), kOriginalFile);
  t.set("Original Feature", index_values(t));
  _original_features = std::move(t);
}

Value FinalFeaturesInformation::get_feature_importance_formatted(const Value& num_features) const {
  JsonTable t =
      _feature_importance.select({"Feature", "Description", "Transformer", std::string(kImportance)});
  const auto k = count_of(num_features);
  // Both None and 0 keep every row here; other counts go through head_rows.
  if (k && *k != 0) t = t.head(head_rows(*k, t.num_rows()));
  return format_table(t.to_report(), _output_type);
}

std::int64_t FinalFeaturesInformation::get_num_original_features_used() const {
  const auto& tr = _feature_importance.column("Transformer");
  return std::count_if(tr.begin(), tr.end(),
                       [](const Value& v) { return v.is_string() && v.as_string() == "None"; });
}

// The complement of the count above, so the two always add up to the number of rows: of 20 rows
// with 6 marked "None", 14 are transformed.
std::int64_t FinalFeaturesInformation::get_num_transformed_features_used() const {
  return static_cast<std::int64_t>(_feature_importance.num_rows()) - get_num_original_features_used();
}

// Takes the feature total of the last progress record and subtracts the original ones: 120 in
// total with 25 rows in the original table gives 95. At least one progress record is needed, and
// the result is not held at zero.
std::int64_t FinalFeaturesInformation::get_num_transformed_features_survived() const {
  const auto progress = progress_records(*_experiment);
  if (progress.empty()) throw IndexError(std::string(msg::kFoldScoreMissing));
  const Value total = progress.back()->get("total_features");
  if (!total.is_number()) throw TypeError(std::string(msg::kScoreNotNumber));
  return total.as_int() - static_cast<std::int64_t>(_original_features.num_rows());
}

// The column also carries the "None" texts of the original features, which go into distinct_texts
// with the rest.
Value FinalFeaturesInformation::get_transformers_used() const {
  Value::List out;
  for (const auto& s : distinct_texts(_feature_importance.column("Transformer"))) out.emplace_back(s);
  return Value::list(std::move(out));
}

Value FinalFeaturesInformation::get_transformation_category(const std::string& pattern,
                                                            std::int64_t nrows) const {
  std::regex re;
  try {
    // The pattern comes from the caller, so a malformed one is reported as a ValueError that
    // quotes it instead of letting the regex library's own exception through.
    re = std::regex(pattern);
  } catch (const std::regex_error& e) {
    throw ValueError(pyformat(msg::kBadPattern, py_repr(Value(pattern)), std::string(e.what())));
  }
  const auto& tr = _feature_importance.column("Transformer");
  // The search matches anywhere in the name, so a pattern needs "^" to bind it to the start. `tr`
  // is a column of the very table being filtered, which is why row `i` means the same in both.
  const JsonTable hits = _feature_importance.filter(
      [&](std::size_t i) { return tr[i].is_string() && std::regex_search(tr[i].as_string(), re); });
  // No match gives None rather than an empty table, so a template can test for it.
  if (hits.num_rows() == 0) return Value();
  // Unlike in get_feature_importance_formatted, an `nrows` of 0 keeps no rows.
  const JsonTable t =
      hits.select({"Feature", "Transformer", "Description"}).head(head_rows(nrows, hits.num_rows()));
  return format_table(t.to_report(), _output_type);
}

std::string FinalFeaturesInformation::_get_feature_importance_plot(const Value& num_features) const {
  // "{suffix}" is still unfilled here. The plot function receives the path as a pattern, and the
  // path it returns is the one to use.
  const std::string path = storage::join_path(_images_dir, "final_feature_importance_{suffix}.png");
  // A copy: the chart adjusts the importance column of the frame it draws.
  framekit::Frame drawn = chart_frame(_feature_importance, "Description");
  return feature_importance_plot(drawn, std::string(kImportance),
                                 "Description", "Relative Feature Importance", count_of(num_features), path);
}

std::string FinalFeaturesInformation::_get_original_feature_importance_plot(const Value& num_features) const {
  const std::string path = storage::join_path(_images_dir, "original_feature_importance_{suffix}.png");
  // Draws from the original table, labelled by column name instead of by description.
  framekit::Frame drawn = chart_frame(_original_features, "Original Feature");
  return feature_importance_plot(drawn,
                                 std::string(kImportance), "Original Feature", "Relative Feature Importance",
                                 count_of(num_features), path);
}

// Serves both kinds of chart from one map. The count becomes part of the key, so 20 gives
// "feature_importance_plot_top_20" and None gives "feature_importance_plot_top_None", each drawn
// separately.
Value FinalFeaturesInformation::cached_plot(std::string_view key_pattern, const Value& num_features,
                                            bool final_features) const {
  const Value key(replace_all(std::string(key_pattern), "{}", py_str(num_features)));
  const Value* hit = _plots.find(key);
  std::string path;
  if (hit && !hit->is_null()) {
    // The text is copied out of the entry; a null entry counts as a miss and is drawn again.
    path = hit->as_string();
  } else {
    path = final_features ? _get_feature_importance_plot(num_features)
                          : _get_original_feature_importance_plot(num_features);
    _plots.set(key, Value(path));
  }
  // Done on each call and not stored, so a template set after the first drawing still takes
  // effect.
  return image_path_to_template_var(path, _template, _output_type);
}

Value FinalFeaturesInformation::get_feature_importance_plot(const Value& num_features) const {
  return cached_plot("feature_importance_plot_top_{}", num_features, true);
}

// Its key pattern must differ from the one above, or the two charts would answer for each other at
// the same count.
Value FinalFeaturesInformation::get_original_feature_importance_plot(const Value& num_features) const {
  return cached_plot("original_feature_importance_plot_top_{}", num_features, false);
}

void FinalFeaturesInformation::set_feature_hist_plots(std::int64_t num_features) {
  try {
    // Sorted first, so that the names reach the plot function with the most important ahead of the
    // rest.
    const JsonTable sorted = _original_features.sort_descending(kImportance);
    std::vector<std::string> names;
    for (const auto& v : sorted.column("Original Feature")) names.push_back(py_str(v));
    const auto pages = feature_hist_plots(dataset_columns(*_train_data), names, _images_dir, num_features);
    ValueMap info;
    for (const auto& [file, path] : pages) info.set(Value(file), Value(path));
    // Assigned only once all pages are in, so a failure on the way leaves the earlier value
    // untouched.
    _feature_hist_info = Value::dict(std::move(info));
  } catch (const std::exception&) {
    // Histograms are optional to the report: the error is logged and the caller carries on. The
    // text is taken inside the handler, while the exception is still current.
    logging::loggererror(_logger, logging::current_exception_text());
  }
}

// Draws the target column alone. Without parameters the column name becomes the text "None", and
// errors are not caught here as they are for the feature histograms.
void FinalFeaturesInformation::set_target_hist_plots() {
  const auto params = field_record(*_experiment, "parameters", "ModelParameters");
  const std::string target = params ? py_str(params->get("target_col")) : std::string("None");
  const auto pages = feature_hist_plots(dataset_columns(*_train_data), {target}, _images_dir, 1, true);
  ValueMap info;
  for (const auto& [file, path] : pages) info.set(Value(file), Value(path));
  _target_hist_info = Value::dict(std::move(info));
}

namespace {

using FF = FinalFeaturesInformation;

Value features_rec(const RecordPtr& r) {
  return r ? Value(r) : Value();
}

// Each read builds a new report table, so what a template receives is separate from the stored
// one.
Value frame(const JsonTable& t) {
  return Value(std::make_shared<ReportTable>(t.to_report()));
}

// `_logger` answers None whatever logger was passed in; the other entries give the member's value.
constexpr Getter<FF> kFeatureGetters[] = {
    {.name = "_experiment", .get = [](const FF& f) { return features_rec(f._experiment); }},
    {.name = "_train_data", .get = [](const FF& f) { return features_rec(f._train_data); }},
    {.name = "_tmp_dir", .get = [](const FF& f) { return f._tmp_dir ? Value(*f._tmp_dir) : Value(); }},
    {.name = "_images_dir", .get = [](const FF& f) { return Value(f._images_dir); }},
    {.name = "_output_type", .get = [](const FF& f) { return Value(f._output_type); }},
    {.name = "_feature_importance", .get = [](const FF& f) { return frame(f._feature_importance); }},
    {.name = "_original_features", .get = [](const FF& f) { return frame(f._original_features); }},
    {.name = "_template", .get = [](const FF& f) { return f._template; }},
    {.name = "_plots", .get = [](const FF& f) { return f._plots; }},
    {.name = "_feature_hist_info", .get = [](const FF& f) { return f._feature_hist_info; }},
    {.name = "_target_hist_info", .get = [](const FF& f) { return f._target_hist_info; }},
    {.name = "_logger", .get = [](const FF&) { return Value(); }},
};

// The fallback stands in only for an argument that was left out. An explicit None is kept, so a
// plot called with None gets no limit instead of the default of 20.
Value arg_or(const std::vector<Value>& a, std::size_t i, Value fallback) {
  return i < a.size() ? a[i] : fallback;
}

constexpr std::string_view kNumFeatures[] = {"num_features"};
constexpr std::string_view kTemplateArgs[] = {"template"};
constexpr std::string_view kCategoryArgs[] = {"string", "nrows"};

// `required` gives the number of arguments a call must have; the ones beyond it are read through
// arg_or with their defaults.
constexpr Method<FF> kFeatureMethods[] = {
    {.name = "get_feature_importance_formatted",
     .args = kNumFeatures,
     .call =
         [](const FF& f, const std::vector<Value>& a) {
           return f.get_feature_importance_formatted(arg_or(a, 0, Value()));
         },
     .required = 0},
    {.name = "get_num_original_features_used",
     .args = {},
     .call = [](const FF& f,
                const std::vector<Value>&) { return Value(f.get_num_original_features_used()); }},
    {.name = "get_num_transformed_features_survived",
     .args = {},
     .call = [](const FF& f,
                const std::vector<Value>&) { return Value(f.get_num_transformed_features_survived()); }},
    {.name = "get_num_transformed_features_used",
     .args = {},
     .call = [](const FF& f,
                const std::vector<Value>&) { return Value(f.get_num_transformed_features_used()); }},
    {.name = "get_transformers_used",
     .args = {},
     .call = [](const FF& f, const std::vector<Value>&) { return f.get_transformers_used(); }},
    {.name = "set_template",
     .args = kTemplateArgs,
     .call =
         [](const FF& f, const std::vector<Value>& a) {
           // Reached through a const object like the others; it has no result of its own and hands
           // None back.
           f.set_template(a.at(0));
           return Value();
         }},
    {.name = "get_original_feature_importance_plot",
     .args = kNumFeatures,
     .call =
         [](const FF& f, const std::vector<Value>& a) {
           return f.get_original_feature_importance_plot(arg_or(a, 0, Value(std::int64_t{20})));
         },
     .required = 0},
    {.name = "get_feature_importance_plot",
     .args = kNumFeatures,
     .call =
         [](const FF& f, const std::vector<Value>& a) {
           return f.get_feature_importance_plot(arg_or(a, 0, Value(std::int64_t{20})));
         },
     .required = 0},
    {.name = "get_transformation_category",
     .args = kCategoryArgs,
     .call =
         [](const FF& f, const std::vector<Value>& a) {
           // The pattern is turned into text whatever its type, and `nrows` defaults to 10 rows.
           return f.get_transformation_category(py_str(a.at(0)),
                                                arg_or(a, 1, Value(std::int64_t{10})).as_int());
         },
     .required = 1},
};

}  // namespace

// Views of the constant arrays above, which outlive every object of the class.
const std::span<const Getter<FF>> FF::kGetters = kFeatureGetters;
const std::span<const Method<FF>> FF::kMethods = kFeatureMethods;

}  // namespace vennelcore::report
