/*
 * Gathers an experiment's parameters, its configuration overrides and selected internal settings,
 * and renders each group as a two-column table. The constructor dumps the parameter record into
 * _params and then parses the override text found there into _config_overrides; the three table
 * methods only read these and the values passed in. Missing entries read as null throughout, so an
 * absent setting gives an empty value and not an exception. Overrides are kept as parsed and
 * masked only on the way out, in the table and in the getters.
 */
#include "vennelcore/report/sections/parameters_information.h"

#include <cmath>

#include "vennelcore/config/config.h"
#include "vennelcore/config/convert.h"
#include "vennelcore/config/masking.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

// Gives the same null for a missing key and for a map that is not a dict, so callers need no check
// of their own. The result is a reference, either into the map or to the shared static null, and
// must not outlive the map.
const Value& entry(const Value& map, std::string_view key) {
  static const Value none;
  if (!map.is_dict()) return none;
  const Value* v = map.find(Value(key));
  return v ? *v : none;
}

// "{:,}" of a count; an absent count stays absent.
Value count_text(const Value& v) {
  if (v.is_null()) return v;
  return Value(core::format_thousands(v));
}

bool is_off(const Value& time_col) {
  return time_col.is_string() && time_col.as_string() == "[OFF]";
}

// Splits the pairs into two parallel vectors, so row order and column lengths stay in step.
ReportTable two_columns(std::string_view first, const std::vector<std::pair<Value, Value>>& rows) {
  std::vector<Value> keys, values;
  for (const auto& [k, v] : rows) {
    keys.push_back(k);
    values.push_back(v);
  }
  return ReportTable({{std::string(first), keys}, {"Value", values}});
}

bool masked(std::string_view key) {
  // Keeps the snapshot in a local, so the null test and the lookup use the same one.
  const auto snapshot = config::config().snapshot();
  return snapshot && snapshot->is_masked(key);
}

// An override's value as the report shows it: a credential setting's as the
// mask, any other's with the secrets of its texts (a JVM setting's
// passwords, a URL's user and password) masked.
Value shown_override(const Value& key, const Value& value) {
  return masked(py_str(key)) ? Value(msg::kMaskedValue) : config::shown_texts(value);
}

}  // namespace

ParametersInformation::ParametersInformation(Value internal_args, RecordPtr experiment, RecordPtr train_data,
                                             Value num_tuning_models_, Value num_ensemble_models,
                                             std::string output_type)
    : _internal_args(std::move(internal_args)),
      _experiment(std::move(experiment)),
      _train_data(std::move(train_data)),
      num_tuning_models(std::move(num_tuning_models_)),
      _num_ensemble_models(std::move(num_ensemble_models)),
      _output_type(std::move(output_type)) {
  // set_overrides reads the text out of _params, so set_parameters must run before it.
  set_parameters();
  set_overrides();
}

void ParametersInformation::set_parameters() {
  const auto params = field_record(*_experiment, "parameters", "ModelParameters");
  // A missing parameter record is an error and not an empty section, since everything below
  // depends on _params.
  if (!params) throw AttributeError("'NoneType' object has no attribute 'dump'");
  Value p = params->dump();
  const Value& period = params->get("time_period_in_seconds");
  // "time_unit" is derived and added to the dump only when a period is set. Otherwise the key is
  // absent, and the "time period" row of the internal table reads null through entry.
  if (!period.is_null()) p.set(Value("time_unit"), Value(get_time_unit(period)));
  _params = p;
}

void ParametersInformation::set_overrides() {
  const Value& text = entry(_params, "config_overrides");
  // Override text that is absent or not a string is parsed as empty text.
  const std::string toml = text.is_string() ? text.as_string() : std::string();
  _config_overrides = Value::dict(config::parse_toml_ordered(toml, "config_overrides"));
}

Value ParametersInformation::get_user_defined_parameters() const {
  std::vector<std::pair<Value, Value>> rows;
  const bool off = is_off(entry(_params, "time_col"));
  for (const auto& [key, value] : _params.as_dict()) {
    const std::string k = py_str(key);
    // These keys are not shown as user parameters: the first is the raw period, the second was
    // added by set_parameters, and the overrides have their own table.
    if (k == "time_period_in_seconds" || k == "time_unit" || k == "config_overrides") continue;
    // With the time column off, the settings that depend on it are left out, while the "time_col"
    // row itself stays and shows "[OFF]".
    if (off && (k == "time_groups_columns" || k == "num_prediction_periods" || k == "num_gap_periods"))
      continue;
    rows.emplace_back(key, value);
  }
  return format_table(two_columns("Parameter", rows), _output_type);
}

Value ParametersInformation::get_config_overrides_table() const {
  std::vector<std::pair<Value, Value>> rows;
  // Masks each value as its row is built, so the formatted table never holds the raw one.
  for (const auto& [key, value] : _config_overrides.as_dict())
    rows.emplace_back(key, shown_override(key, value));
  return format_table(two_columns("Parameter", rows), _output_type);
}

Value ParametersInformation::get_internal_parameters_table() const {
  const Value& max_rows = entry(_internal_args, "max_rows");
  const Value& rows_count = _train_data->get("row_count");
  // True only when both counts are numbers and the data has strictly more rows than the limit:
  // with a limit of 1000, 1001 rows count as filtered and 1000 do not. A missing limit gives
  // false.
  const bool filtered =
      max_rows.is_number() && rows_count.is_number() && rows_count.as_double() > max_rows.as_double();
  Value ensemble = _num_ensemble_models;
  // A count held as a double is cut to a whole number before formatting, so 3.0 is shown as 3.
  // Integers and null pass through unchanged.
  if (ensemble.is_double()) ensemble = Value(static_cast<std::int64_t>(std::trunc(ensemble.as_double())));
  // The order of these thirteen rows matters, because the two removals below work by position.
  // Keep the target transform row at index 1 and the four rows that depend on the time column at
  // the end.
  std::vector<std::pair<Value, Value>> rows = {
      {Value("data filtered"), Value(filtered)},
      {Value("tune target transform"), entry(_internal_args, "auto_tune_target_transform")},
      {Value("number of feature engineering iterations"), count_text(entry(_internal_args, "iterations"))},
      {Value("number of models trained per iteration"), count_text(entry(_internal_args, "num_individuals"))},
      {Value("early stopping rounds"), count_text(entry(_internal_args, "early_stopping_rounds"))},
      {Value("monotonicity constraint"), entry(_internal_args, "monotonicity_constraints")},
      {Value("number of model tuning model combinations"), count_text(num_tuning_models)},
      {Value("number of base learners in ensemble"), count_text(ensemble)},
      {Value("time column"), entry(_params, "time_col")},
      {Value("time group columns"), entry(_params, "time_groups_columns")},
      {Value("time period"), entry(_params, "time_unit")},
      {Value("number of prediction periods"), entry(_params, "num_prediction_periods")},
      {Value("number of gap periods"), entry(_params, "num_gap_periods")},
  };
  // Drops "tune target transform" for classification. Being near the front, this does not affect
  // which rows are last, so the next line still cuts the right ones.
  if (entry(_params, "is_classification").truthy()) rows.erase(rows.begin() + 1);
  // Cuts the time group, time period, prediction and gap rows, and keeps "time column" with its
  // "[OFF]". Thirteen rows become nine, or eight when the classification row is gone too.
  if (is_off(entry(_params, "time_col"))) rows.resize(rows.size() - 4);
  return format_table(two_columns("Internal Parameter", rows), _output_type);
}

namespace {

using P = ParametersInformation;
constexpr Getter<P> kParamGetters[] = {
    {.name = "_internal_args", .get = [](const P& p) { return p._internal_args; }},
    {.name = "_experiment", .get = [](const P& p) { return p._experiment ? Value(p._experiment) : Value(); }},
    {.name = "_train_data", .get = [](const P& p) { return p._train_data ? Value(p._train_data) : Value(); }},
    {.name = "num_tuning_models", .get = [](const P& p) { return p.num_tuning_models; }},
    {.name = "_num_ensemble_models", .get = [](const P& p) { return p._num_ensemble_models; }},
    {.name = "_output_type", .get = [](const P& p) { return Value(p._output_type); }},
    {.name = "_params",
     .get =
         [](const P& p) {
           // The override text may name a credential: shown masked.
           Value out = p._params.deep_copy();
           // The lookup is in the deep copy, so replacing the text below leaves _params with the
           // original that set_overrides parses.
           const Value& text = entry(out, "config_overrides");
           if (text.is_string())
             out.set(Value("config_overrides"), Value(config::mask_override_text(text.as_string())));
           return out;
         }},
    {.name = "_config_overrides",
     .get =
         [](const P& p) {
           // The attribute keeps what the text says; credentials never leave it unmasked.
           ValueMap out;
           // Uses the same masking as get_config_overrides_table, so the attribute and the table
           // agree on what is hidden.
           for (const auto& [k, v] : p._config_overrides.as_dict())
             out.set(k, shown_override(k, v));
           return Value::dict(std::move(out));
         }},
};
// C++ has no zero-length arrays, so this holds one placeholder element, and the methods below take
// a span of length 0 over it to declare that they have no arguments.
constexpr std::string_view kNoArgs[] = {""};
constexpr Method<P> kParamMethods[] = {
    {.name = "get_user_defined_parameters",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const P& p, const std::vector<Value>&) { return p.get_user_defined_parameters(); }},
    {.name = "get_config_overrides_table",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const P& p, const std::vector<Value>&) { return p.get_config_overrides_table(); }},
    {.name = "get_internal_parameters_table",
     .args = std::span<const std::string_view>(kNoArgs, 0),
     .call = [](const P& p, const std::vector<Value>&) { return p.get_internal_parameters_table(); }},
};

}  // namespace

const std::span<const Getter<P>> P::kGetters = kParamGetters;
const std::span<const Method<P>> P::kMethods = kParamMethods;

}  // namespace vennelcore::report
