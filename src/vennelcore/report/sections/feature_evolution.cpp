/*
 * Works out what the report says about the feature search, from the experiment record, the trace
 * events and the training data record. The constructor runs four setters that fill members the
 * templates read through the getter table. The algorithms setter reads the event list left by the
 * events setter, so those two must keep their order; the other two go back to the records. The top
 * features and the importance threshold are computed on each call and stored nowhere. Both result
 * tables leave through format_table in the form `_output_type` asks for.
 */
#include "vennelcore/report/sections/feature_evolution.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <numeric>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/evolution/union/munging_utils.h"
#include "vennelcore/genes/listings.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/json_table.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

constexpr std::string_view kStartMark = "Rundriver feature engineering";
constexpr std::string_view kEndMark = "make final scoring pipeline";
constexpr std::string_view kFitMark = "fit model";
constexpr std::string_view kColumnTypesFile = "experiment_column_types.json";

// A name that is not a text is an error rather than a non-match. The events setter names every
// event of the trace, so one bad name fails the construction even when it lies outside the
// evolution window.
std::string event_name(const records::Record& e) {
  const Value& n = e.get("name");
  if (!n.is_string()) throw TypeError("a trace event's name must be a text, not " + n.type_name());
  return n.as_string();
}

// Rounded to `places` and written shortest; None is no number.
std::string rounded(const Value& v, int places) {
  // A missing validation score or deviation therefore ends in TypeError, never in a cell with a
  // blank or "None" in it.
  if (!v.is_number()) throw TypeError(std::string(msg::kScoreNotNumber));
  return core::round_repr(v.as_double(), places);
}

}  // namespace

// Two kinds of absence are told apart: without a "param" dict the result is None or, with
// `require_param`, a TypeError; with the dict but no "booster" key it is None either way.
// Arguments that are not a dict count as having no "param".
Value event_booster(const records::Record& event, bool require_param) {
  const Value& args = event.get("args");
  const Value* param = args.is_dict() ? args.find(Value("param")) : nullptr;
  if (!param || !param->is_dict()) {
    if (require_param) throw TypeError(pyformat(msg::kEventNoParam, event.get("name")));
    return Value();
  }
  const Value* b = param->find(Value("booster"));
  return b ? *b : Value();
}

FeatureEvolutionInformation::FeatureEvolutionInformation(RecordPtr experiment,
                                                         std::vector<RecordPtr> trace_events,
                                                         RecordPtr train_data,
                                                         std::optional<std::string> tmp_dir,
                                                         std::string output_type)
    : _experiment(std::move(experiment)),
      _trace_events(std::move(trace_events)),
      _train_data(std::move(train_data)),
      _tmp_dir(std::move(tmp_dir)),
      _output_type(std::move(output_type)) {
  // Must come before the algorithms setter, which would otherwise walk an empty event list and
  // name no model.
  set_feature_evolution_events();
  set_feature_evolution_algos();
  set_feature_evolution_performance();
  set_feature_transformers_available();
}

void FeatureEvolutionInformation::set_feature_evolution_events() {
  // The two marks are looked for independently, each at its first match. With a start at 5 and an
  // end at 3 the loop below runs zero times and the list stays empty.
  std::optional<std::size_t> start, end;
  for (std::size_t i = 0; i < _trace_events.size(); ++i) {
    const std::string name = event_name(*_trace_events[i]);
    if (!start && contains(name, kStartMark)) start = i;
    if (!end && contains(name, kEndMark)) end = i;
  }
  std::vector<RecordPtr> out;
  // A trace without a start mark gives an empty list and no error, whether or not it has an end
  // mark.
  if (start) {
    if (!end) throw ValueError(std::string(msg::kNoEvolutionEnd));
    for (std::size_t i = *start; i < *end; ++i) {
      const auto& e = _trace_events[i];
      // Events with null arguments are left out here because event_booster would throw on them in
      // the next setter. Arguments that are present but lack a "param" dict still pass and raise
      // there.
      if (contains(event_name(*e), kFitMark) && !e->get("args").is_null()) out.push_back(e);
    }
  }
  _feature_evolution_events = std::move(out);
}

// Collects each booster once, in the order of first use, and only then turns the raw names into
// display names. Fits with "a", "b", "a" give the two raw names "a", "b".
void FeatureEvolutionInformation::set_feature_evolution_algos() {
  std::vector<std::string> raw;
  for (const auto& e : _feature_evolution_events) {
    // A "param" dict without "booster" comes back as None, so the check on the next line catches
    // it and reports it with a message of its own.
    const Value b = event_booster(*e, true);
    if (!b.is_string()) throw TypeError(pyformat(msg::kEventNoBooster, e->get("name")));
    if (std::find(raw.begin(), raw.end(), b.as_string()) == raw.end()) raw.push_back(b.as_string());
  }
  std::vector<std::string> names;
  for (const auto& r : raw) names.push_back(booster_display_name(r));
  _feature_evolution_algos = Value(join_models(names));
}

void FeatureEvolutionInformation::set_feature_evolution_performance() {
  const auto progress = progress_records(*_experiment);
  if (progress.empty()) throw IndexError(std::string(msg::kFoldScoreMissing));
  const auto cell = [](const Value& mean, const Value& sd) {
    return rounded(mean, 5) + " +/- " + rounded(sd, 5);
  };
  const std::string baseline = cell(progress[0]->get("score_mean"), progress[0]->get("score_sd"));
  const std::string final = cell(_experiment->get("valid_score"), _experiment->get("valid_score_sd"));
  const Value& scorer = _experiment->get("scorer");
  // The scorer becomes part of a column heading below, so it has to be a text.
  if (!scorer.is_string())
    throw TypeError("the experiment's scorer must be a text, not " + scorer.type_name());
  const ReportTable t({{"Model", {Value("Baseline Model"), Value("Final Model")}},
                       {scorer.as_string() + " - Internal Validation", {Value(baseline), Value(final)}}});
  _feature_evolution_performance = format_table(t, _output_type);
}

// Goes from the experiment's column types to the gene classes that take such columns, and from
// those to a map of transformer name to description. Only the keys of the column types file are
// used.
void FeatureEvolutionInformation::set_feature_transformers_available() {
  const Value desc = read_descriptions(kTransformersFile);
  std::vector<std::string> keys;
  if (const auto path = experiment_file_if_any(*_experiment, kColumnTypesFile, _tmp_dir)) {
    const Value types = read_json_path(*path, kColumnTypesFile);
    if (!types.is_dict()) throw TypeError(std::string(kColumnTypesFile) + " is not an object");
    for (const auto& [k, v] : types.as_dict()) keys.push_back(py_str(k));
  } else {
    // A missing file is only a warning: `keys` stays empty, and the map can then hold nothing but
    // the time column transformers.
    logging::loggerwarning(nullptr, std::string(msg::kNoColumnTypes));
  }
  const auto params = field_record(*_experiment, "parameters", "ModelParameters");
  const Value time_col = params ? params->get("time_col") : Value();
  bool time_series = false;
  // Only the text "[OFF]" rules out a time series at this point. Any other value, including the
  // None of an experiment without parameters, leaves the decision to the configuration, where an
  // absent key means false.
  if (!(time_col.is_string() && time_col.as_string() == "[OFF]")) {
    const auto& cfg = config::config();
    time_series = cfg.contains("time_series_recipe") && cfg.get("time_series_recipe").truthy();
  }
  const Value rows = _train_data ? _train_data->get("row_count") : Value();
  const std::int64_t ncols = _train_data && _train_data->get("columns").is_sequence()
                                 ? static_cast<std::int64_t>(_train_data->get("columns").size())
                                 : 0;
  // Unknown sizes become 0: no training record, a row count that is not integral, or columns that
  // are not a sequence.
  const genes::TrainShape shape{rows.is_integral() ? rows.as_int() : 0, ncols};
  const auto listing = genes::knobs_to_transformers(1, 1, 1, time_series, shape);
  std::vector<genes::GeneClassRef> picked;
  const auto add_type = [&](std::string_view type) {
    for (const auto* g : listing.classes)
      if (g->col_type() == type) picked.push_back(g);
  };
  for (const auto& k : keys) add_type(k);
  const auto has = [&](std::string_view k) { return std::find(keys.begin(), keys.end(), k) != keys.end(); };
  // "numcat" is not read from the file but derived: its classes are added only when the data has
  // both a numeric and a categorical type.
  if (has("numeric") && has("categorical")) add_type("numcat");
  if (time_series) add_type("time_column");
  ValueMap out;
  for (const auto* g : picked) {
    // Classes are merged by transformer name, and the first one picked wins. A name without a
    // description is still listed, with None.
    if (g->transformer_name == "FilterTransformer" || out.contains(Value(g->transformer_name))) continue;
    const Value* d = desc.is_dict() ? desc.find(Value(g->transformer_name)) : nullptr;
    out.set(Value(g->transformer_name), d ? *d : Value());
  }
  _feature_transformers_available = Value::dict(std::move(out));
}

// Averages the gain of each description over all iterations, then sorts and cuts. Grouping goes by
// description because the feature name may differ between iterations while the description stays
// the same.
Value FeatureEvolutionInformation::get_top_features_iterations(const Value& num_features) const {
  const auto progress = progress_records(*_experiment);
  if (progress.empty()) throw KeyError(std::string(msg::kNoIterationData));
  // Every occurrence of a description, over every iteration's first table.
  struct Group {
    std::string feature;
    double sum = 0;
    std::size_t n = 0;
  };
  std::map<std::string, Group> groups;  // ascending description, by code points
  for (const auto& p : progress) {
    const auto tables = partial_records(p->get("importances"), "VarImpTable");
    // One iteration without an importance table fails the whole call; it is not skipped.
    if (tables.empty()) throw IndexError(pyformat(msg::kNoImportances, p->get("iteration")));
    const Value& gain = tables[0]->get("gain");
    const Value& names = tables[0]->get("interaction");
    const Value& descs = tables[0]->get("description");
    // The descriptions set the number of rows. Where the names or gains are shorter, the name
    // becomes an empty text and the gain NaN, so no read goes past their end.
    const std::size_t n = descs.is_sequence() ? descs.size() : 0;
    for (std::size_t i = 0; i < n; ++i) {
      const Value& d = descs.at(static_cast<std::int64_t>(i));
      if (d.is_null()) continue;
      const std::string name =
          i < names.size() ? py_str(names.at(static_cast<std::int64_t>(i))) : std::string();
      const double g = i < gain.size() ? number_or_nan(gain.at(static_cast<std::int64_t>(i))) : std::nan("");
      auto [it, fresh] = groups.try_emplace(py_str(d), Group{.feature = name});
      // Of several names for one description the smallest as text is kept, which makes the result
      // independent of the iteration order. Between "9_x" and "10_x" that is "10_x", since the
      // comparison is not numeric.
      if (!fresh && name < it->second.feature) it->second.feature = name;
      // NaN gains enter neither the sum nor the count. Gains of 0.4, NaN and 0.8 average to 1.2 /
      // 2 = 0.6, and an iteration lacking the feature does not lower its mean.
      if (!std::isnan(g)) {
        it->second.sum += g;
        ++it->second.n;
      }
    }
  }
  JsonTable t;
  std::vector<Value> feature, description, transformer, importance;
  for (const auto& [d, g] : groups) {
    // Drops the untransformed features, by the same word that the final features table uses to
    // recognise them.
    if (contains(d, "original")) continue;
    const std::string f = replace_all(g.feature, ":", ": ");
    feature.emplace_back(f);
    description.emplace_back(replace_all(d, "internal", "internal parameters"));
    transformer.emplace_back(transformer_name(f));
    // A group that had no numeric gain at all keeps its row, with NaN as its importance.
    importance.emplace_back(g.n ? g.sum / static_cast<double>(g.n) : std::nan(""));
  }
  t.index.resize(feature.size());
  t.set("Feature", feature);
  t.set("Description", description);
  t.set("Transformer", transformer);
  t.set("Average Relative Importance", importance);
  t = t.sort_descending("Average Relative Importance");
  if (!num_features.is_null()) {
    const std::int64_t k = num_features.as_int();
    const auto rows = static_cast<std::int64_t>(t.num_rows());
    // With 30 rows, 10 keeps 10, 50 keeps 30, -5 keeps 25 and -40 keeps none. A count of 0 gives
    // an empty table here.
    t = t.head(static_cast<std::size_t>(k >= 0 ? std::min(k, rows) : std::max<std::int64_t>(rows + k, 0)));
  }
  return format_table(t.to_report(), _output_type);
}

// Scales the threshold for the interpretability setting by a configured factor. An experiment
// without parameters has no setting to look up and ends in the TypeError below.
double FeatureEvolutionInformation::get_scrivel_varimp_threshold() const {
  const double factor = config::config().get_double("varimp_fspermute_factor");
  const auto params = field_record(*_experiment, "parameters", "ModelParameters");
  const Value interp = params ? params->get("interpretability") : Value();
  if (!interp.is_number()) throw TypeError(std::string(msg::kScoreNotNumber));
  return factor * evolution::get_varimp_threshold(interp.as_double());
}

namespace {

using F = FeatureEvolutionInformation;

Value records_value(const std::vector<RecordPtr>& rs) {
  Value::List out;
  for (const auto& r : rs) out.emplace_back(r);
  return Value::list(std::move(out));
}

// Turns a null record pointer into None, so that a getter can be read even when no such record was
// passed in.
Value evolution_rec(const RecordPtr& r) {
  return r ? Value(r) : Value();
}

constexpr Getter<F> kEvolutionGetters[] = {
    {.name = "_experiment", .get = [](const F& f) { return evolution_rec(f._experiment); }},
    {.name = "_trace_events", .get = [](const F& f) { return records_value(f._trace_events); }},
    {.name = "_train_data", .get = [](const F& f) { return evolution_rec(f._train_data); }},
    {.name = "_tmp_dir", .get = [](const F& f) { return f._tmp_dir ? Value(*f._tmp_dir) : Value(); }},
    {.name = "_output_type", .get = [](const F& f) { return Value(f._output_type); }},
    {.name = "_feature_evolution_events",
     .get = [](const F& f) { return records_value(f._feature_evolution_events); }},
    {.name = "_feature_evolution_algos", .get = [](const F& f) { return f._feature_evolution_algos; }},
    {.name = "_feature_evolution_performance",
     .get = [](const F& f) { return f._feature_evolution_performance; }},
    {.name = "_feature_transformers_available",
     .get = [](const F& f) { return f._feature_transformers_available; }},
};

constexpr std::string_view kTopArgs[] = {"num_features"};
// `num_features` has no fallback here: the template must pass it, with None for every row.
constexpr Method<F> kEvolutionMethods[] = {
    {.name = "get_top_features_iterations",
     .args = kTopArgs,
     .call = [](const F& f, const std::vector<Value>& a) { return f.get_top_features_iterations(a.at(0)); }},
    {.name = "get_scrivel_varimp_threshold",
     .args = {},
     .call = [](const F& f, const std::vector<Value>&) { return Value(f.get_scrivel_varimp_threshold()); }},
};

}  // namespace

// The spans only point at the arrays above, which live for the whole run because they are
// namespace-scope constants.
const std::span<const Getter<F>> F::kGetters = kEvolutionGetters;
const std::span<const Method<F>> F::kMethods = kEvolutionMethods;

}  // namespace vennelcore::report
