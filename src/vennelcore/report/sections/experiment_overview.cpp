/*
 * Gathers the facts about one experiment for the report and renders two of them as tables. The
 * constructor runs all setters once, reading the experiment record, two JSON files of the
 * experiment directory and the host facts, and each setter leaves its result in a member. The
 * table methods and the getter list at the end only read these members. The internal arguments
 * have to be loaded before the iteration info, which falls back on them. Any setter that throws,
 * for instance because a JSON file is missing, prevents the object from being built.
 */
#include "vennelcore/report/sections/experiment_overview.h"

#include <cmath>
#include <filesystem>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/numformat.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/facts.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/report/loaders/record_build.h"
#include "vennelcore/report/messages.h"
#include "vennelcore/report/sections/helpers.h"
#include "vennelcore/report/tables/format_table.h"
#include "vennelcore/report/tables/report_table.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::report {

namespace {

using records::RecordPtr;

// A missing record becomes a null value, so whoever reads it can test for null and never meets an
// empty record pointer.
Value record_value(const RecordPtr& r) {
  return r ? Value(r) : Value();
}

// Also accepts a map that is not a dict, such as a member that was never filled, and answers with
// the shared null.
const Value& overview_entry(const Value& map, std::string_view key) {
  static const Value none;
  if (!map.is_dict()) return none;
  const Value* v = map.find(Value(key));
  return v ? *v : none;
}

// A JSON document of the experiment directory, named in its errors.
Value read_json_file(const std::string& path, std::string_view name) {
  // Read outside the try block: only parse errors get the file name put in front and become a
  // ValueError, while read errors pass through as they are.
  const std::string text = storage::read_file_bytes(path);
  try {
    return parse_py_json(text);
  } catch (const Error& e) {
    throw ValueError(std::string(name) + ": " + e.what());
  }
}

}  // namespace

// Throws if no total can be parsed from the file, so a caller never gets a made-up 0.
std::uint64_t total_memory_bytes(const std::string& meminfo_path) {
  const auto m = host::parse_meminfo(storage::read_file_bytes(meminfo_path));
  if (!m) throw ValueError(pyformat(msg::kNoMemTotal, meminfo_path));
  return m->second;
}

// Describes the machine on which the report is being built. An unknown processor count leaves
// `num_cpus` unset, and inside a container the system name gets the prefix "Docker/".
HostFacts live_host_facts() {
  HostFacts h;
  h.gpu_allowance = gpu::get_num_gpus_per_experiment();
  if (const auto cpus = host::online_cpu_count()) h.num_cpus = *cpus;
  h.system = host::is_in_docker() ? "Docker/" + host::docker_host_system() : host::host_system();
  h.memory_bytes = total_memory_bytes("/proc/meminfo");
  return h;
}

// Finds `name` in the directory of the experiment's summary path: the summary "exp1/summary.zip"
// leads to "exp1/" plus the name, and a summary path without a slash leads to the name alone. The
// result may point to a file that does not exist, which the callers check.
std::string experiment_file(const records::Record& experiment, std::string_view name,
                            const std::optional<std::string>& tmp_dir) {
  const Value& summary = experiment.get("summary_path");
  if (!summary.is_string()) throw TypeError(pyformat(msg::kSummaryPathNotText, py_repr(summary)));
  const std::string s = summary.as_string();
  const std::size_t slash = s.rfind('/');
  // For a summary directly under the root the slash itself is kept. Otherwise the directory would
  // be empty and the absolute path would be taken for a relative one below.
  const std::string dir = slash == std::string::npos ? std::string() : s.substr(0, slash == 0 ? 1 : slash);
  const std::string path = dir.empty() ? std::string(name) : storage::join_path(dir, name);
  if (path.starts_with('/')) {
    // An absolute summary path is used as it is, but only inside the base.
    const std::string base = storage::get_absolute_path(".", tmp_dir, storage::PathSource::own).value();
    if (!storage::is_within(path, storage::absolute_path(base)))
      throw ValueError(pyformat(msg::kOutsideBase, path, base));
    return path;
  }
  // A relative path is resolved against the same base. It stems from the record and is therefore
  // passed as `outside`, whereas the fixed "." above is passed as `own`.
  return storage::get_absolute_path(path, tmp_dir, storage::PathSource::outside).value();
}

// A null score throws, so callers for which a score may be absent must test for null first, as
// `performance_table` does for the test score.
std::string score_text(const Value& score) {
  if (score.is_null()) throw TypeError(std::string(msg::kScoreIsNone));
  return core::round_repr(score.as_double(), 3);
}

ExperimentOverview::ExperimentOverview(RecordPtr experiment, RecordPtr train_data, RecordPtr valid_data,
                                       RecordPtr test_data, std::string scorer_direction,
                                       std::optional<std::string> tmp_dir, std::string output_type,
                                       HostFactsSource host_facts)
    : _experiment(std::move(experiment)),
      _train_data(std::move(train_data)),
      _valid_data(std::move(valid_data)),
      _test_data(std::move(test_data)),
      _scorer_direction(std::move(scorer_direction)),
      _tmp_dir(std::move(tmp_dir)),
      _output_type(std::move(output_type)),
      host_facts_(std::move(host_facts)) {
  // Comes first because `set_iteration_info` reads `_internal_args`. The other setters do not
  // depend on each other.
  set_internal_args();
  set_system_stats();
  set_experiment_duration();
  set_iteration_info();
  set_stage_info();
  set_problem_type();
}

// The arguments file is required: without it construction ends with a message of its own rather
// than with a read error.
void ExperimentOverview::set_internal_args() {
  const std::string path = experiment_file(*_experiment, experiment::files::kArgsJson, _tmp_dir);
  if (!storage::is_regular_file(path)) throw ValueError(std::string(msg::kArgsNotFound));
  _internal_args = read_json_file(path, experiment::files::kArgsJson);
}

// Takes two flags instead of the datasets, so it can be used without an ExperimentOverview. The
// validation score must be present, even when the validation was internal.
Value performance_table(const records::Record& experiment, bool valid_data, bool test_data,
                        const std::string& output_type) {
  const std::string label = valid_data ? "Provided Validation Data" : "Internal Validation";
  const std::string valid = score_text(experiment.get("valid_score"));
  std::string test;
  // The missing dataset is tested before the missing score, so the text tells apart a test set
  // that was not given from one that was given without a target.
  if (!test_data) {
    test = "Test Data not Provided";
  } else if (experiment.get("test_score").is_null()) {
    test = "Test Data did not have Target Column";
  } else {
    test = score_text(experiment.get("test_score"));
  }
  // The second column is headed by the scorer's name, and its scores are texts already, so they
  // can stand beside the two explanations.
  const ReportTable df({{"Dataset", {Value(label), Value("Test Data")}},
                        {py_str(experiment.get("scorer")), {Value(valid), Value(test)}}});
  return format_table(df, output_type);
}

Value ExperimentOverview::get_performance_table() const {
  return performance_table(*_experiment, _valid_data != nullptr, _test_data != nullptr, _output_type);
}

// Asks the host source once and keeps the answer, so later table calls show the same figures.
void ExperimentOverview::set_system_stats() {
  const HostFacts h = host_facts_();
  const auto params = field_record(*_experiment, "parameters", "ModelParameters");
  // Without model parameters, or with GPUs switched off in them, the report says 0 GPUs whatever
  // the host allows.
  const bool gpus = params && params->get("enable_gpus").truthy();
  // Whole gibibytes, an exact half to the even neighbour.
  const double gib = static_cast<double>(h.memory_bytes) / 1024.0 / 1024.0 / 1024.0;
  // With the default rounding mode 2.5 GiB is stored as 2 and 3.5 GiB as 4. An unknown processor
  // count is stored as null.
  _system_stats = Value::dict({{Value("num_gpus"), Value(gpus ? h.gpu_allowance : std::int64_t{0})},
                               {Value("num_cpus"), h.num_cpus ? Value(*h.num_cpus) : Value()},
                               {Value("system"), Value(h.system)},
                               {Value("memory"), Value(static_cast<std::int64_t>(std::nearbyint(gib)))}});
}

void ExperimentOverview::set_experiment_duration() {
  _experiment_duration = format_time(_experiment->get("training_duration"));
}

// One row with the four host facts, and a fact that is missing shows as a null cell.
Value ExperimentOverview::get_system_stats_table() const {
  const ReportTable df({{"System", {overview_entry(_system_stats, "system")}},
                        {"System Memory", {overview_entry(_system_stats, "memory")}},
                        {"CPUs", {overview_entry(_system_stats, "num_cpus")}},
                        {"GPUs", {overview_entry(_system_stats, "num_gpus")}}});
  return format_table(df, _output_type);
}

// Compares the iterations that were run with those planned and derives the reason for stopping
// from the difference.
void ExperimentOverview::set_iteration_info() {
  // No progress record, or an empty iteration list: nothing ran, so 0.
  Value actual(std::int64_t{0});
  const Value& progress = _experiment->get("iteration_data");
  bool counted = false;
  // The plan the run last reported: the argument file holds the evolution's
  // iterations as set up, before the tuning iterations and the final model
  // were counted in, so it is only the fallback.
  Value planned;
  if (progress.is_sequence() && !progress.empty()) {
    // Only the last progress entry is used, for the plan as well as for the scores.
    const auto last = build_record("RundriverProgress", progress.as_sequence().back());
    planned = last->get("max_iterations");
    const Value& held = last->get("scores");
    // Null scores leave `iterations` null, so the count stays 0 and the warning below is logged,
    // while the plan from this entry is still used.
    const auto scores = held.is_null() ? nullptr : build_record("ScoresTable", held);
    const Value iterations = scores ? scores->get("iteration") : Value();
    if (iterations.is_sequence() && !iterations.empty()) {
      actual = iterations.as_sequence().front();
      // Takes the largest iteration number and not the last: [0, 5, 3] gives 5. The value itself
      // is kept, so it does not turn into a double.
      for (const auto& i : iterations.as_sequence())
        if (i.as_double() > actual.as_double()) actual = i;
      counted = true;
    }
  }
  if (!counted) logging::loggerwarning(nullptr, std::string(msg::kNoIterations));
  // The fallback can be null too, if the argument file has no "iterations" entry.
  const Value expected = planned.is_number() ? planned : overview_entry(_internal_args, "iterations");
  bool early_stop = false;
  const Value& warnings = _experiment->get("warnings");
  if (warnings.is_sequence()) {
    for (const auto& w : warnings.as_sequence())
      if (w.is_string() && w.as_string().find(msg::kConvergence) != std::string::npos) early_stop = true;
  }
  Value reason;
  // The reason stays null only when the plan is known and was met. With 40 of 100 iterations it is
  // "Early Stopping" if a convergence warning was found and "Stopped by User" if not. An unknown
  // plan is treated like one that was not met.
  if (expected.is_null() || !py_equal(actual, expected))
    reason = Value(early_stop ? "Early Stopping" : "Stopped by User");
  _iteration_info = Value::dict({{Value("actual_num_iterations"), actual},
                                 {Value("expected_num_iterations"), expected},
                                 {Value("stopping_reason"), reason}});
}

// Turns the timing file into one entry per stage with its time as text and its model count. One
// malformed stage ends the whole step, as `_stage_info` is assigned only at the end.
void ExperimentOverview::set_stage_info() {
  const std::string path = experiment_file(*_experiment, experiment::files::kTimingJson, _tmp_dir);
  if (!storage::is_regular_file(path)) throw ValueError(std::string(msg::kTimingNotFound));
  const Value timing = read_json_file(path, experiment::files::kTimingJson);
  if (!timing.is_dict())
    throw TypeError(std::string(experiment::files::kTimingJson) + ": the top level must be an object");
  ValueMap stages;
  for (const auto& [name, stage] : timing.as_dict()) {
    if (!stage.is_dict())
      throw TypeError(std::string(experiment::files::kTimingJson) + ": stage " + py_repr(name) +
                      " is no object");
    const Value* length = stage.find(Value("length"));
    // The length is required and must be a number. The model count is optional and is replaced by
    // the text "None", not by a null.
    if (!length) throw KeyError("'length'");
    if (!length->is_number())
      throw ValueError("Unknown format code 'f' for object of type '" + length->type_name() + "'");
    // A true or false length is the number 1 or 0, as "{:,.2f}" takes it.
    const double seconds = length->is_bool() ? (length->truthy() ? 1.0 : 0.0) : length->as_double();
    const Value* models = stage.find(Value("models"));
    // The time is text with two decimals and thousands separators, so 3725.5 seconds become
    // "3,725.50".
    stages.set(name, Value::dict({{Value("time"), Value(core::format_fixed(seconds, 2))},
                                  {Value("models"), models ? *models : Value("None")}}));
  }
  _stage_info = Value::dict(std::move(stages));
}

// Regression is decided by the parameters alone. For classification the number of distinct target
// values decides: exactly 2 is binary, more is multinomial, and with fewer `_problem_type` is not
// set here.
void ExperimentOverview::set_problem_type() {
  const auto params = field_record(*_experiment, "parameters", "ModelParameters");
  if (!params) throw AttributeError("'NoneType' object has no attribute 'target_col'");
  // The target's statistics are read for regression too, though only classification uses the
  // unique count.
  const auto stats = get_stats_data(*_train_data, py_str(params->get("target_col")));
  const Value unique = stats->get("unique");
  if (!params->get("is_classification").truthy()) {
    _problem_type = Value("regression");
    return;
  }
  // Tested after the regression return, so a missing unique count is an error for classification
  // only.
  if (!unique.is_number())
    throw TypeError("'>' not supported between instances of '" + unique.type_name() + "' and 'int'");
  if (unique.as_double() == 2.0) {
    _problem_type = Value("binary");
  } else if (unique.as_double() > 2.0) {
    _problem_type = Value("multinomial");
  }
}

namespace {

using O = ExperimentOverview;
// Pairs each name with a function that reads one member. A new member becomes available through
// `kGetters` only when a line is added here.
constexpr Getter<O> kOverviewGetters[] = {
    {.name = "_experiment", .get = [](const O& o) { return record_value(o._experiment); }},
    {.name = "_train_data", .get = [](const O& o) { return record_value(o._train_data); }},
    {.name = "_valid_data", .get = [](const O& o) { return record_value(o._valid_data); }},
    {.name = "_test_data", .get = [](const O& o) { return record_value(o._test_data); }},
    {.name = "_scorer_direction", .get = [](const O& o) { return Value(o._scorer_direction); }},
    {.name = "_tmp_dir", .get = [](const O& o) { return o._tmp_dir ? Value(*o._tmp_dir) : Value(); }},
    {.name = "_output_type", .get = [](const O& o) { return Value(o._output_type); }},
    {.name = "_internal_args", .get = [](const O& o) { return o._internal_args; }},
    {.name = "_system_stats", .get = [](const O& o) { return o._system_stats; }},
    {.name = "_total_num_models", .get = [](const O& o) { return o._total_num_models; }},
    {.name = "_experiment_duration", .get = [](const O& o) { return o._experiment_duration; }},
    {.name = "_iteration_info", .get = [](const O& o) { return o._iteration_info; }},
    {.name = "_stage_info", .get = [](const O& o) { return o._stage_info; }},
    {.name = "_problem_type", .get = [](const O& o) { return o._problem_type; }},
};
// Standard C++ has no arrays of length zero, so this one holds a dummy element, and the spans
// below take 0 elements of it to say that a method has no arguments.
constexpr std::string_view kOverviewNoArgs[] = {""};
// The functions ignore the argument list they are given, in line with the empty `args`.
constexpr Method<O> kOverviewMethods[] = {
    {.name = "get_performance_table",
     .args = std::span<const std::string_view>(kOverviewNoArgs, 0),
     .call = [](const O& o, const std::vector<Value>&) { return o.get_performance_table(); }},
    {.name = "get_system_stats_table",
     .args = std::span<const std::string_view>(kOverviewNoArgs, 0),
     .call = [](const O& o, const std::vector<Value>&) { return o.get_system_stats_table(); }},
};

}  // namespace

// The spans only refer to the arrays above, which have static storage and so stay valid for the
// whole run.
const std::span<const Getter<O>> O::kGetters = kOverviewGetters;
const std::span<const Method<O>> O::kMethods = kOverviewMethods;

}  // namespace vennelcore::report
