#include "vennelcore/experiment/api/runpresets_bind.h"

#include <array>
#include <string_view>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/experiment/api/messages.h"
#include "vennelcore/experiment/driver/task.h"

namespace vennelcore::experiment {

namespace {

// The call's arguments in their order; the first five are required.
constexpr std::array<std::string_view, 47> kNames = {
    "task",
    "experiment_id",
    "train_data",
    "target",
    "classification",
    "valid_data",
    "test_data",
    "weight_column",
    "fold_column",
    "time_column",
    "detect_time_series",
    "cols_to_group_by",
    "cols_to_drop",
    "seed",
    "disable_gpus",
    "logger",
    "score_f",
    "score_f_name",
    "maximize",
    "accuracy",
    "time_tolerance",
    "interpretability",
    "time_groups_columns",
    "time_period_in_seconds",
    "num_prediction_periods",
    "num_gap_periods",
    "train_data_name",
    "valid_data_name",
    "test_data_name",
    "config_overrides",
    "resumed_experiment_id",
    "dummy",
    "strategy",
    "total_gpus",
    "parameter_tuning_num_models",
    "run_benchmarks",
    "testing",
    "testing_iterations",
    "testing_attack",
    "min_rows",
    "max_rows",
    "max_rows_feature_evolution",
    "tmp_dir",
    "only_do_autotune",
    "benchmark_settings",
    "make_scoring_pipeline",
    "make_vexo_pipeline",
};
constexpr std::size_t kRequired = 5;

// Checked at entry, in this order.
constexpr std::array<std::string_view, 13> kTextArgs = {
    "experiment_id",         "target",          "weight_column",   "fold_column",    "time_column",
    "score_f_name",          "train_data_name", "valid_data_name", "test_data_name", "config_overrides",
    "resumed_experiment_id", "strategy",        "tmp_dir"};

class Bound {
 public:
  explicit Bound(ValueMap values) : values_(std::move(values)) {}

  bool given(std::string_view name) const { return values_.find(Value(std::string(name))) != nullptr; }
  // None when left out.
  Value get(std::string_view name) const {
    const Value* v = values_.find(Value(std::string(name)));
    return v ? *v : Value();
  }

 private:
  ValueMap values_;
};

[[noreturn]] void wrong_type(std::string_view name, std::string_view expected, const Value& v) {
  throw TypeError(
      pyformat(kArgType, Value(std::string(name)), Value(std::string(expected)), Value(v.type_name())));
}

std::optional<std::string> text(const Bound& b, std::string_view name) {
  const Value v = b.get(name);
  if (v.is_null()) return std::nullopt;
  return v.as_string();
}

std::optional<std::int64_t> integer(const Bound& b, std::string_view name) {
  const Value v = b.get(name);
  if (v.is_null()) return std::nullopt;
  if (!v.is_integral()) wrong_type(name, "int or None", v);
  return v.as_int();
}

std::optional<bool> flag_or_none(const Bound& b, std::string_view name) {
  const Value v = b.get(name);
  if (v.is_null()) return std::nullopt;
  return v.truthy();
}

std::optional<std::vector<std::string>> names(const Bound& b, std::string_view name) {
  const Value v = b.get(name);
  if (v.is_null()) return std::nullopt;
  if (!v.is_sequence()) wrong_type(name, "list of column names or None", v);
  std::vector<std::string> out;
  for (const Value& e : v.as_sequence()) {
    if (!e.is_string()) wrong_type(name, "list of column names or None", v);
    out.push_back(e.as_string());
  }
  return out;
}

template <class T>
const T* object(const Value& v) {
  if (!v.is_object()) return nullptr;
  const auto* box = dynamic_cast<const ArgObject<T>*>(v.as_object().get());
  return box ? &box->get() : nullptr;
}

template <class T>
std::optional<T> object_or_none(const Bound& b, std::string_view name, std::string_view expected) {
  const Value v = b.get(name);
  if (v.is_null()) return std::nullopt;
  const T* o = object<T>(v);
  if (!o) wrong_type(name, expected, v);
  return *o;
}

std::optional<DataArg> data(const Bound& b, std::string_view name) {
  const Value v = b.get(name);
  if (v.is_null()) return std::nullopt;
  if (v.is_string()) return DataArg(v.as_string());
  if (const auto* f = object<framekit::Frame>(v)) return DataArg(*f);
  wrong_type(name, "a file path or a frame", v);
}

SeedArg seed_arg(const Value& v, std::string_view name) {
  if (v.is_null()) return std::monostate{};
  if (v.is_bool()) return v.as_bool();
  if (v.is_int()) return v.as_int();
  wrong_type(name, "int, bool or None", v);
}

std::optional<BenchmarkSettings> benchmark(const Bound& b) {
  constexpr std::string_view name = "benchmark_settings";
  const Value v = b.get(name);
  if (v.is_null()) return std::nullopt;
  if (const auto* s = object<BenchmarkSettings>(v)) return *s;
  if (!v.is_dict()) wrong_type(name, "BenchmarkSettings or None", v);
  BenchmarkSettings s;
  for (const auto& [k, f] : v.as_dict()) {
    const std::string key = k.is_string() ? k.as_string() : std::string();
    if (key == "num_individuals" && f.is_integral())
      s.num_individuals = f.as_int();
    else if (key == "seed")
      s.seed = seed_arg(f, "benchmark_settings.seed");
    else
      wrong_type(name, "BenchmarkSettings or None", v);
  }
  return s;
}

// Python's binding rules over the table of names.
Bound bind(const Value::List& args, const ValueMap& kwargs) {
  if (args.size() > kNames.size())
    throw TypeError(pyformat(kTooManyPositional, Value(static_cast<std::int64_t>(args.size()))));
  ValueMap values;
  for (std::size_t i = 0; i < args.size(); ++i) values.set(std::string(kNames[i]), args[i]);
  for (const auto& [k, v] : kwargs) {
    if (!k.is_string()) throw TypeError(pyformat(kKeywordNotText, Value(k.type_name())));
    const std::string& key = k.as_string();
    std::size_t pos = 0;
    while (pos < kNames.size() && kNames[pos] != key) ++pos;
    if (pos == kNames.size()) throw TypeError(pyformat(kUnexpectedKeyword, Value(key)));
    if (pos < args.size()) throw TypeError(pyformat(kMultipleValues, Value(key)));
    values.set(key, v);
  }
  for (std::size_t i = 0; i < kRequired; ++i)
    if (!values.find(Value(std::string(kNames[i]))))
      throw TypeError(pyformat(kMissingRequired, Value(std::string(kNames[i]))));
  for (const auto name : kTextArgs) {
    const Value* v = values.find(Value(std::string(name)));
    if (v && !v->is_null() && !v->is_string())
      throw TypeError(pyformat(kTextArgType, Value(std::string(name)), Value(v->type_name())));
  }
  return Bound(std::move(values));
}

}  // namespace

RunpresetsArgs bind_runpresets_args(const Value::List& args, const ValueMap& kwargs) {
  const Bound b = bind(args, kwargs);
  RunpresetsArgs a;
  a.task =
      object_or_none<std::shared_ptr<RundriverTask>>(b, "task", "a task handle or None").value_or(nullptr);
  a.experiment_id = text(b, "experiment_id");
  const std::optional<DataArg> train = data(b, "train_data");
  if (!train) wrong_type("train_data", "a file path or a frame", Value());
  a.train_data = *train;
  a.target = text(b, "target").value_or("");
  a.classification = b.get("classification").truthy();
  a.valid_data = data(b, "valid_data");
  a.test_data = data(b, "test_data");
  a.weight_column = text(b, "weight_column");
  a.fold_column = text(b, "fold_column");
  a.time_column = text(b, "time_column");
  a.detect_time_series = b.get("detect_time_series").truthy();
  a.cols_to_group_by = names(b, "cols_to_group_by");
  a.cols_to_drop = names(b, "cols_to_drop");
  a.seed = seed_arg(b.get("seed"), "seed");
  a.disable_gpus = flag_or_none(b, "disable_gpus");
  a.logger =
      object_or_none<std::shared_ptr<logging::Logger>>(b, "logger", "a logger or None").value_or(nullptr);
  a.score_f = object_or_none<metrics::ScorerFn>(b, "score_f", "a scorer or None").value_or(nullptr);
  a.score_f_name = text(b, "score_f_name");
  a.maximize = b.get("maximize").truthy();
  a.accuracy = integer(b, "accuracy");
  a.time_tolerance = integer(b, "time_tolerance");
  a.interpretability = integer(b, "interpretability");
  a.time_groups_columns = names(b, "time_groups_columns");
  if (const Value v = b.get("time_period_in_seconds"); !v.is_null()) {
    if (!v.is_number()) wrong_type("time_period_in_seconds", "a number or None", v);
    a.time_period_in_seconds = v;
  }
  a.num_prediction_periods = integer(b, "num_prediction_periods");
  a.num_gap_periods = integer(b, "num_gap_periods");
  a.train_data_name = text(b, "train_data_name");
  a.valid_data_name = text(b, "valid_data_name");
  a.test_data_name = text(b, "test_data_name");
  a.config_overrides = text(b, "config_overrides");
  // Left out (or None): the empty text.
  a.resumed_experiment_id = text(b, "resumed_experiment_id").value_or("");
  a.dummy = b.get("dummy").truthy();
  a.strategy = text(b, "strategy");
  a.total_gpus = integer(b, "total_gpus");
  a.parameter_tuning_num_models = integer(b, "parameter_tuning_num_models");
  if (b.given("run_benchmarks")) a.run_benchmarks = b.get("run_benchmarks").truthy();
  a.testing = b.get("testing").truthy();
  a.testing_iterations = integer(b, "testing_iterations");
  a.testing_attack = b.get("testing_attack").truthy();
  a.min_rows = integer(b, "min_rows");
  a.max_rows = integer(b, "max_rows");
  a.max_rows_feature_evolution = integer(b, "max_rows_feature_evolution");
  a.tmp_dir = text(b, "tmp_dir");
  a.only_do_autotune = b.get("only_do_autotune").truthy();
  a.benchmark_settings = benchmark(b);
  a.make_scoring_pipeline = flag_or_none(b, "make_scoring_pipeline");
  a.make_vexo_pipeline = flag_or_none(b, "make_vexo_pipeline");
  return a;
}

RundriverReturn do_runpresets_api(const Value::List& args, const ValueMap& kwargs) {
  return do_runpresets_api(bind_runpresets_args(args, kwargs));
}

}  // namespace vennelcore::experiment
