/*
 * Loads up to two leaderboards from an experiment and turns them into formatted tables, a job
 * count and a text of family names. The constructor runs every step: set_tuning_jsons fills the
 * two private tables first, and the other setters derive their public values from those. A model
 * leaderboard with no columns is treated as "not tuned" and yields empty results rather than an
 * error. The getter table at the end exposes the fields by name.
 */
#include "vennelcore/report/sections/model_tuning.h"

#include <algorithm>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/section_helpers.h"
#include "vennelcore/report/tables/format_table.h"

namespace vennelcore::report {

namespace {

constexpr std::string_view kTuningFile = "tuning_leaderboard.json";
constexpr std::string_view kTargetFile = "target_transform_tuning_leaderboard.json";

Value table_value(const JsonTable& t) {
  return Value(std::make_shared<ReportTable>(t.to_report()));
}

}  // namespace

// The column order here is the order shown in the table. A family missing from this list still
// gets a table, because format_tuning_table falls back to "job order" and "booster", the same pair
// that "combo" lists.
const DisplayCols& tuning_display_cols() {
  static const DisplayCols cols = {
      {"gblinear", {"reg_alpha", "reg_lambda", "n_lambda", "min_lambda_fraction"}},
      {"gbtree", {"tree_method", "grow_policy", "max_depth", "max_leaves", "colsample_bytree", "subsample"}},
      {"rulefit", {"n_rules", "max_depth", "n_estimators", "subsample", "learning_rate", "max_bin"}},
      {"lightgbm",
       {"tree_method", "grow_policy", "max_depth", "max_leaves", "colsample_bytree", "subsample"}},
      {"tensorflow", {"booster", "activation", "layers", "learning_rate", "l1", "l2", "dropout", "epochs"}},
      {"ftrl", {"nbins", "nepochs"}},
      {"combo", {"job order", "booster"}},
  };
  return cols;
}

Value format_tuning_table(const std::string& booster, const JsonTable& tuning_table,
                          const DisplayCols& display_cols, std::string_view output_type) {
  // Starts from a copy of every job, which is what "combo" needs. For a family the copy is
  // replaced by the matching rows; the predicate reads the column of the untouched input, so
  // assigning to rows does not disturb it.
  JsonTable rows = tuning_table;
  if (booster != "combo") {
    const auto& b = tuning_table.column("booster");
    rows =
        tuning_table.filter([&](std::size_t i) { return b[i].is_string() && b[i].as_string() == booster; });
  }
  std::vector<std::string> shown = {"job order", "booster"};
  for (const auto& [name, cols] : display_cols)
    if (name == booster) shown = cols;
  for (const char* fixed : {"nfeatures", "scores", "training_times"}) shown.emplace_back(fixed);
  // Nothing is sorted here, so the ten rows kept are the first ten in the leaderboard's own order.
  JsonTable t = rows.select(shown).head(10);
  // Must follow the select, which looks columns up by their raw names: "max_depth" is selected
  // first and only then titled "max depth".
  t.rename([](const std::string& n) { return replace_all(n, "_", " "); });
  return format_table(t.to_report(), output_type);
}

ModelTuningInformation::ModelTuningInformation(records::RecordPtr experiment,
                                               std::optional<std::string> tmp_dir, std::string output_type)
    : _experiment(std::move(experiment)), _tmp_dir(std::move(tmp_dir)), _output_type(std::move(output_type)) {
  // Has to come first, since the other four setters read the tables it loads.
  set_tuning_jsons();
  set_tuning_tables();
  set_tuning_algos();
  set_num_tuning_models();
  set_target_tuning_table();
}

void ModelTuningInformation::set_tuning_jsons() {
  const Value doc = read_experiment_json(*_experiment, kTuningFile, _tmp_dir);
  JsonTable t = JsonTable::from_columns(doc, kTuningFile);
  if (t.num_columns() > 0) {
    const auto& scores = t.column("scores");
    // Only a score that is an empty string drops the job; a numeric or null score stays. Jobs
    // dropped here are also missing from the family tables, the count and the family names.
    t = t.filter([&](std::size_t i) { return !(scores[i].is_string() && scores[i].as_string().empty()); });
  } else {
    logging::loggerwarning(nullptr, std::string(msg::kNoTuning));
  }
  std::optional<JsonTable> target;
  // The target leaderboard is optional: without the file, target stays empty and
  // set_target_tuning_table stops after listing the available transforms.
  if (const auto path = experiment_file_if_any(*_experiment, kTargetFile, _tmp_dir))
    target = JsonTable::from_columns(read_json_path(*path, kTargetFile), kTargetFile);
  // Both members are assigned only after both files have been parsed, so an exception while
  // reading leaves the earlier tables in place.
  model_tuning_ = std::move(t);
  target_tuning_ = std::move(target);
}

void ModelTuningInformation::set_num_tuning_models() {
  _num_tuning_models = Value(static_cast<std::int64_t>(model_tuning_.num_rows()));
}

void ModelTuningInformation::set_tuning_tables() {
  ValueMap tables;
  if (tuned()) {
    std::vector<std::string> families = distinct_texts(model_tuning_.column("booster"));
    // The combined table is added only when there is something to combine: jobs of gbtree and
    // gblinear give three tables, jobs of gbtree alone give one.
    if (families.size() > 1) families.emplace_back("combo");
    for (const auto& f : families)
      tables.set(Value(f), format_tuning_table(f, model_tuning_, tuning_display_cols(), _output_type));
  }
  _tuning_tables = Value::dict(std::move(tables));
}

void ModelTuningInformation::set_tuning_algos() {
  if (!tuned()) {
    // Null stands for "no tuning" here, while the tables use an empty dict for the same case.
    _tuning_algos = Value();
    return;
  }
  std::vector<std::string> names;
  for (const auto& f : distinct_texts(model_tuning_.column("booster")))
    names.push_back(booster_display_name(f));
  _tuning_algos = Value(join_models(names));
}

void ModelTuningInformation::set_target_tuning_table() {
  const Value desc = read_descriptions(kTargetMapsFile);
  Value::List available;
  if (desc.is_dict())
    for (const auto& [k, v] : desc.as_dict()) available.push_back(v);
  // Set before the early return, so the available transforms are listed even when no target
  // leaderboard exists.
  _target_tuning.set(Value("transformers_available"), Value::list(std::move(available)));
  if (!target_tuning_) return;
  // A mutable reference: the loop overwrites the stored names with their descriptions. Run this
  // once per load, because a second pass would look up descriptions as if they were names.
  auto& col = target_tuning_->column("transformer");
  Value::List used;
  for (auto& cell : col) {
    // A name without a description becomes null, both in the table and in the used list, which
    // gets one entry per row with repeats kept.
    const Value* d = desc.is_dict() ? desc.find(cell) : nullptr;
    cell = d ? *d : Value();
    used.push_back(cell);
  }
  _target_tuning.set(Value("transformers_used"), Value::list(std::move(used)));
  // Formatted after the loop so that the table shows descriptions instead of raw names.
  _target_tuning.set(Value("table"), format_table(target_tuning_->to_report(), _output_type));
}

namespace {

using M = ModelTuningInformation;

constexpr Getter<M> kTuningGetters[] = {
    {.name = "_experiment", .get = [](const M& m) { return m._experiment ? Value(m._experiment) : Value(); }},
    {.name = "_tmp_dir", .get = [](const M& m) { return m._tmp_dir ? Value(*m._tmp_dir) : Value(); }},
    {.name = "_output_type", .get = [](const M& m) { return Value(m._output_type); }},
    {.name = "_tuning_jsons",
     .get =
         [](const M& m) {
           // Built from the private tables on each access; the target entry is null when no target
           // leaderboard was loaded.
           return Value::dict(
               {{Value("model_tuning"), table_value(m.model_tuning())},
                {Value("target_tuning"), m.target_tuning() ? table_value(*m.target_tuning()) : Value()}});
         }},
    {.name = "_num_tuning_models", .get = [](const M& m) { return m._num_tuning_models; }},
    {.name = "_tuning_tables", .get = [](const M& m) { return m._tuning_tables; }},
    {.name = "_tuning_algos", .get = [](const M& m) { return m._tuning_algos; }},
    {.name = "_target_tuning", .get = [](const M& m) { return m._target_tuning; }},
};

}  // namespace

const std::span<const Getter<M>> M::kGetters = kTuningGetters;
const std::span<const Method<M>> M::kMethods = {};

}  // namespace vennelcore::report
