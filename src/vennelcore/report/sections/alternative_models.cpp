/*
 * Builds the alternative-models section from the experiment record, the stage counts, the tuning
 * table, the feature-evolution events and the ensemble description. The constructor stores these
 * inputs and then runs four setters, each filling its own result member from the inputs alone, so
 * none depends on another's result. One of them also writes a figure to the images directory. A
 * setter that meets bad input throws, and the constructor then yields no section. Templates read
 * inputs and results through the getter table at the end.
 */
#include "vennelcore/report/sections/alternative_models.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/plot/run_figures.h"
#include "vennelcore/report/sections/feature_evolution.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

// The order matters: set_algo_selection lists algorithms of equal standing in this order.
constexpr std::string_view kAlgos[] = {"gbtree", "gblinear", "lightgbm", "rulefit", "tensorflow", "ftrl"};
// Names hidden from the argument tables even when a library accepts them.
constexpr std::string_view kDropArgs[] = {"self", "seed", "nthread", "n_jobs", "booster", "silent"};

// Returns null both for a value that is not a dict and for a missing key, so callers can test one
// pointer. The result points into the map and lives only as long as it does.
const Value* arg_entry(const Value& map, std::string_view key) {
  return map.is_dict() ? map.find(Value(key)) : nullptr;
}

bool in(const std::vector<std::string>& set, std::string_view name) {
  return std::find(set.begin(), set.end(), name) != set.end();
}

}  // namespace

// The first rule that applies wins: given validation data counts as 1 whatever the fold settings
// say. With fold_reps 2 and num_folds 5 the result is 10, or 2 when only_first_fold_model is true.
// A missing or non-numeric factor gives null, which set_number_alternative_models later refuses
// with a TypeError.
Value num_validation_datasets(const Value& internal_args) {
  const Value* valid = arg_entry(internal_args, "valid_data");
  if (valid && !valid->is_null()) return Value(std::int64_t{1});
  const Value* first = arg_entry(internal_args, "only_first_fold_model");
  const Value* reps = arg_entry(internal_args, "fold_reps");
  const Value* folds = arg_entry(internal_args, "num_folds");
  if (first && first->truthy()) return reps ? *reps : Value();
  if (!reps || !folds || !reps->is_number() || !folds->is_number()) return Value();
  // Two integers give an integer product; a double on either side makes the result a double.
  if (reps->is_int() && folds->is_int()) return Value(reps->as_int() * folds->as_int());
  return Value(reps->as_double() * folds->as_double());
}

AlternativeModels::AlternativeModels(RecordPtr experiment, Value stage_info, Value num_validation_datasets,
                                     std::optional<JsonTable> tuning_json, std::vector<RecordPtr> events,
                                     Value ensemble_json, Value problem_type, std::string images_dir,
                                     std::string output_type)
    : _experiment(std::move(experiment)),
      _stage_info(std::move(stage_info)),
      _num_validation_datasets(std::move(num_validation_datasets)),
      _tuning_json(std::move(tuning_json)),
      _feature_evolution_events(std::move(events)),
      _ensemble_json(std::move(ensemble_json)),
      _problem_type(std::move(problem_type)),
      _images_dir(std::move(images_dir)),
      _output_type(std::move(output_type)) {
  // The order only decides which error surfaces first when several inputs are bad.
  set_number_alternative_models();
  set_iteration_scores_plot();
  set_all_algo_details();
  set_algo_selection();
}

// Adds the model counts of both stages and divides by the number of validation data sets. Counts
// of 20 and 40 with 5 data sets give 60 / 5 = 12.0. The result is a double and is not rounded, so
// it can be fractional.
void AlternativeModels::set_number_alternative_models() {
  double sum = 0;
  for (const char* stage : {"Model and feature tuning", "Feature evolution"}) {
    const Value* s = arg_entry(_stage_info, stage);
    const Value* m = s ? arg_entry(*s, "models") : nullptr;
    // Tested before the count, so a missing stage is reported as a KeyError and not as a bad model
    // count.
    if (!s) throw KeyError(pyformat(msg::kNoStage, stage));
    // Booleans are refused explicitly, so a true cannot count as one model.
    if (!m || !m->is_number() || m->is_bool())
      throw TypeError(pyformat(msg::kStageModels, stage, m ? *m : Value()));
    sum += m->as_double();
  }
  if (!_num_validation_datasets.is_number()) throw TypeError(std::string(msg::kScoreNotNumber));
  // Keeps the divisor at 1 or more, which also rules out division by zero.
  if (_num_validation_datasets.as_double() < 1) throw ValueError(std::string(msg::kValidationDatasets));
  _num_alternative_models = Value(sum / _num_validation_datasets.as_double());
}

// Collects one point per progress record, draws the figure and registers it for the templates. A
// single record with a non-numeric field throws before anything is drawn, so a figure never
// silently lacks an iteration.
void AlternativeModels::set_iteration_scores_plot() {
  const std::string figure = "iteration_performance_graph";
  const std::string file = figure + ".png";
  std::vector<IterationScore> scores;
  for (const auto& p : progress_records(*_experiment)) {
    // Every point needs its iteration, score and deviation.
    for (const char* field : {"iteration", "score_mean", "score_sd"})
      if (!p->get(field).is_number()) throw TypeError(pyformat(msg::kIterationField, field, p->get(field)));
    IterationScore s;
    s.iteration = p->get("iteration").as_double();
    s.score_mean = p->get("score_mean").as_double();
    s.score_sd = p->get("score_sd").as_double();
    scores.push_back(s);
  }
  plot_iteration_scores(scores, py_str(_experiment->get("scorer")), storage::join_path(_images_dir, file));
  // Set after the drawing, so a failed plot leaves no entry behind. The relative path always
  // starts with "images/", whatever _images_dir holds; the link works only if the report sits
  // beside a directory of that name containing the figure.
  _plots.set(Value("iteration_scores"), Value::dict({{Value("desc"), Value("Scores per Iteration")},
                                                     {Value("filename"), Value(figure)},
                                                     {Value("relative_path"), Value("images/" + file)}}));
}

// Makes one argument table per booster found in the tuning table, and one package table across all
// of them. Without tuning data, or with a table that has no columns, both loops have nothing to
// do: the package table has no rows and the arguments dict is empty.
void AlternativeModels::set_all_algo_details() {
  std::vector<std::string> families, columns;
  if (_tuning_json && _tuning_json->num_columns() > 0) {
    families = distinct_texts(_tuning_json->column("booster"));
    columns = _tuning_json->names();
  }
  ValueMap arguments;
  std::vector<PackageRow> packages;
  for (const auto& f : families) {
    AlgorithmLibraries lib = algorithm_libraries(f);
    packages.insert(packages.end(), lib.packages.begin(), lib.packages.end());
    std::vector<Value> variable, optimized;
    std::vector<std::string> seen;
    for (const auto& a : lib.arguments) {
      // Repeats are skipped because a family can join two lists, as rulefit does; the first
      // occurrence fixes the position.
      if (std::find(std::begin(kDropArgs), std::end(kDropArgs), a) != std::end(kDropArgs) || in(seen, a))
        continue;
      seen.push_back(a);
      variable.emplace_back(a);
      // "yes" means the tuning table has a column of this name. The columns are shared by all
      // families, so it does not show that this family's own trials varied the argument.
      optimized.emplace_back(in(columns, a) ? "yes" : "no");
    }
    arguments.set(
        Value(f),
        format_table(ReportTable::objects({{"variable", variable}, {"optimized", optimized}}), _output_type));
  }
  // The table is built by column, so the rows are turned into four parallel lists that must stay
  // the same length.
  std::vector<Value> algorithm, package, version, documentation;
  for (const auto& p : packages) {
    algorithm.emplace_back(p.algorithm);
    package.emplace_back(p.package);
    version.emplace_back(p.version);
    documentation.emplace_back(p.documentation);
  }
  const ReportTable table = ReportTable::objects({{"algorithm", algorithm},
                                                  {"package", package},
                                                  {"version", version},
                                                  {"documentation", documentation}});
  _algo_details = Value::dict({{Value("package_details"), format_table(table, _output_type)},
                               {Value("arguments"), Value::dict(std::move(arguments))}});
}

// Gathers the boosters seen in tuning, in feature evolution and in the final ensemble, then gives
// each of the six algorithms the first stage where it is missing. Missing tuning data is tolerated
// and makes every algorithm "not evaluated"; a missing ensemble description is a KeyError.
void AlternativeModels::set_algo_selection() {
  std::vector<std::string> tuning, fe, final;
  if (_tuning_json && _tuning_json->num_columns() > 0) {
    for (const auto& v : _tuning_json->column("booster"))
      if (v.is_string()) tuning.push_back(v.as_string());
  }
  for (const auto& e : _feature_evolution_events) {
    const Value b = event_booster(*e, true);
    if (b.is_string()) fe.push_back(b.as_string());
  }
  const Value* desc = arg_entry(_ensemble_json, "ensemble_model_description.json");
  if (!desc) throw KeyError(pyformat(msg::kMissingEntry, std::string("ensemble_model_description.json")));
  const Value* boosters = arg_entry(*desc, "booster");
  if (!boosters || !boosters->is_dict())
    throw KeyError(pyformat(msg::kMissingMember, std::string("ensemble_model_description.json"), "booster"));
  // Only the booster values count; the row keys are ignored and repeats do no harm to the
  // membership test.
  for (const auto& [row, b] : boosters->as_dict())
    if (b.is_string()) final.push_back(b.as_string());
  struct Row {
    std::string algo, selection;
    int level;
  };
  std::vector<Row> rows;
  for (const auto& a : kAlgos) {
    // Stages are tested in order, so a later one counts only if the earlier ones were passed. An
    // algorithm in the final model but absent from the tuning table is still reported as not
    // evaluated.
    if (!in(tuning, a)) {
      rows.push_back({std::string(a), "algorithm not evaluated due to experiment configuration", 0});
    } else if (!in(fe, a)) {
      rows.push_back({std::string(a), "not selected due to low performance during model tuning stage", 1});
    } else if (!in(final, a)) {
      rows.push_back(
          {std::string(a), "not selected due to low performance during feature evolution stage", 2});
    } else {
      rows.push_back({std::string(a), "selected for final model", 3});
    }
  }
  // Puts selected algorithms last; the stable sort keeps the kAlgos order among equals. If tuning
  // tried gbtree and lightgbm and only lightgbm went on to the final model, the table reads
  // gblinear, rulefit, tensorflow, ftrl, gbtree, lightgbm.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& x, const Row& y) { return x.level < y.level; });
  std::vector<Value> algorithm, selection;
  for (const auto& r : rows) {
    algorithm.emplace_back(r.algo);
    selection.emplace_back(r.selection);
  }
  _algo_selection =
      format_table(ReportTable({{"algorithm", algorithm}, {"selection", selection}}), _output_type);
}

namespace {

using A = AlternativeModels;

Value records_value(const std::vector<RecordPtr>& rs) {
  Value::List out;
  for (const auto& r : rs) out.emplace_back(r);
  return Value::list(std::move(out));
}

constexpr Getter<A> kAltGetters[] = {
    {.name = "_experiment", .get = [](const A& a) { return a._experiment ? Value(a._experiment) : Value(); }},
    {.name = "_stage_info", .get = [](const A& a) { return a._stage_info; }},
    {.name = "_num_validation_datasets", .get = [](const A& a) { return a._num_validation_datasets; }},
    {.name = "_tuning_json",
     .get =
         [](const A& a) {
           // Converts the tuning table to a new report table on each read, so a caller never holds
           // the member itself.
           return a._tuning_json ? Value(std::make_shared<ReportTable>(a._tuning_json->to_report()))
                                 : Value();
         }},
    {.name = "_feature_evolution_events",
     .get = [](const A& a) { return records_value(a._feature_evolution_events); }},
    {.name = "_ensemble_json", .get = [](const A& a) { return a._ensemble_json; }},
    {.name = "_problem_type", .get = [](const A& a) { return a._problem_type; }},
    {.name = "_images_dir", .get = [](const A& a) { return Value(a._images_dir); }},
    {.name = "_output_type", .get = [](const A& a) { return Value(a._output_type); }},
    {.name = "_num_alternative_models", .get = [](const A& a) { return a._num_alternative_models; }},
    {.name = "_plots", .get = [](const A& a) { return a._plots; }},
    {.name = "_algo_details", .get = [](const A& a) { return a._algo_details; }},
    {.name = "_algo_selection", .get = [](const A& a) { return a._algo_selection; }},
};

}  // namespace

const std::span<const Getter<A>> A::kGetters = kAltGetters;
// Empty because the templates call nothing on this section; all of it is worked out in the
// constructor.
const std::span<const Method<A>> A::kMethods = {};

}  // namespace vennelcore::report
