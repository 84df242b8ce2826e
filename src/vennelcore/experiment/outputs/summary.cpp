/*
 * Renders the report of an experiment as text lines, separate score lines and a dictionary of the
 * values behind them. make_experiment_summary does this in one pass, and the order in which it
 * appends lines is the order of the report: data and target, host and memory, validation scheme,
 * timing, then scores and outcome. It does more than format its input: it asks the host for its
 * specs and writes the timing file through write_text_atomically, so it can fail on file errors as
 * well.
 */
#include "vennelcore/experiment/outputs/summary.h"

#include <unistd.h>

#include <cmath>
#include <ctime>

#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/version.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/experiment/outputs/local_time.h"
#include "vennelcore/experiment/outputs/status_files.h"
#include "vennelcore/gpu/counts.h"
#include "vennelcore/host/host_facts.h"
#include "vennelcore/logging/anonymize.h"

namespace vennelcore::experiment {

namespace {

// A shape of 100 and 5 reads "(100, 5)", a missing one "None"; shape_value below makes the same
// distinction for the dictionary, with a tuple or a null value.
std::string shape_text(const std::optional<std::pair<std::int64_t, std::int64_t>>& s) {
  if (!s) return "None";
  return "(" + std::to_string(s->first) + ", " + std::to_string(s->second) + ")";
}

Value shape_value(const std::optional<std::pair<std::int64_t, std::int64_t>>& s) {
  return s ? Value::tuple({Value(s->first), Value(s->second)}) : Value();
}

// The caller must have checked that `score` is set. `sd` may be missing and is then printed as
// nan. The format keeps five significant digits: 0.812345678 with a deviation of 0.01 gives
// "0.81235 +/- 0.01 (baseline)".
std::string score_text(std::optional<double> score, std::optional<double> sd, const char* what) {
  return core::pyformat(std::string("%.5g +/- %.5g (") + what + ")",
                        {Value(*score), sd ? Value(*sd) : Value(std::numeric_limits<double>::quiet_NaN())});
}

}  // namespace

HostSpecs host_specs() {
  HostSpecs h;
  h.system = host::is_in_docker() ? "Docker/" + host::docker_host_system() : host::host_system();
  // Both factors are converted to double before the product, so it cannot overflow a long on a
  // host with much memory.
  h.memory_bytes =
      static_cast<double>(::sysconf(_SC_PHYS_PAGES)) * static_cast<double>(::sysconf(_SC_PAGE_SIZE));
  h.cpus = static_cast<std::int64_t>(::sysconf(_SC_NPROCESSORS_ONLN));
  h.gpus = gpu::get_num_gpus_per_experiment();
  return h;
}

// With GPUs disabled the line still tells how many the host has: two GPUs read "0/2 GPUs". The
// plural follows the host's count, not the number in use.
std::string system_specs_line(const HostSpecs& host, bool disable_gpus) {
  // Rounded to whole units of 1024 cubed bytes, so 15.6 of them show as 16 GB.
  const auto gb = static_cast<std::int64_t>(std::nearbyint(host.memory_bytes / 1024.0 / 1024.0 / 1024.0));
  return core::pyformat("System specs: %s, %d GB, %d CPU cores, %d/%d GPU%s",
                        {Value(host.system), Value(gb), Value(host.cpus), Value(disable_gpus ? 0 : host.gpus),
                         Value(host.gpus), Value(host.gpus > 1 ? "s" : "")});
}

Summary make_experiment_summary(const SummaryInput& in, const logging::LoggerArg& /*logger*/) {
  Summary out;
  auto& L = out.lines;
  L.push_back("Experiment: " + in.experiment_id + ", " + local_time_minutes() + ", " +
              std::string(core::kEngineVersion));
  L.push_back(core::pyformat("  Settings: %d/%d/%d, seed=%d, GPUs %s",
                             {Value(in.accuracy), Value(in.time_tolerance), Value(in.interpretability),
                              Value(in.seed), Value(in.disable_gpus ? "disabled" : "enabled")}));
  L.push_back("  Train data: " + in.train_data_name + " " + shape_text(in.train_df_shape));
  L.push_back(in.valid_dt_shape
                  ? "  Validation data: " + in.valid_data_name + " " + shape_text(in.valid_dt_shape)
                  : "  Validation data: N/A");
  L.push_back(in.test_dt_shape ? "  Test data: " + in.test_data_name + " " + shape_text(in.test_dt_shape)
                               : "  Test data: N/A");
  std::string transform;
  if (in.target_transform) {
    // The transform's class name without its family prefix ("log" of "TargetTransformer_log").
    std::string name = *in.target_transform;
    constexpr std::string_view kPrefix = "TargetTransformer_";
    for (auto at = name.find(kPrefix); at != std::string::npos; at = name.find(kPrefix))
      name.erase(at, kPrefix.size());
    // An identity transform is not worth a mention and leaves the text empty. The text is used for
    // regression only; the other problem kinds below ignore it.
    if (name != "identity") transform = ", " + name + "-transformed";
  }
  // Without a class count the whole target line is left out. Two classes with a target fraction
  // fail the first three tests and reach the last branch, which shows the share: 0.125 gives
  // "binary, 12.500% target class". Dropping the fraction test from the first condition would hide
  // that share behind a plain "binary".
  if (in.classes) {
    std::string kind;
    if (*in.classes == 2 && !in.target_fraction)
      kind = "binary";
    else if (*in.classes == 1)
      kind = "regression" + transform;
    else if (*in.classes > 2)
      kind = std::to_string(*in.classes) + "-class";
    else
      kind = core::pyformat("binary, %.3f%% target class", Value(100 * in.target_fraction.value_or(0)));
    L.push_back("  Target column: " + in.target + " (" + kind + ")");
  }
  L.push_back(system_specs_line(host_specs(), in.disable_gpus));
  // The three significant digits are not three decimals: 12.345 shows as 12.3 and 0.01234 as
  // 0.0123.
  L.push_back(core::pyformat(
      "  Max memory usage: %.3g GB, %.3g GB GPU",
      {Value(in.max_cpu_memory_usage / 1073741824.0), Value(in.max_gpu_memory_usage / 1073741824.0)}));
  L.push_back(core::pyformat("Recipe: Rundriver (%d iterations, %d individuals)",
                             {Value(in.iter_num), Value(in.num_individuals)}));
  if (in.num_validation_splits > 0) {
    const std::string plain = in.num_validation_splits == 1 ? "holdout" : "holdouts";
    // With 3 splits, `count` and `ext` together read "3 internal holdouts (3-fold CV)"; with
    // only_first_fold_model the part in parentheses is dropped. The time-based scheme uses `plain`
    // and so does not mention folds.
    const std::string ext = in.only_first_fold_model
                                ? plain
                                : plain + " (" + std::to_string(in.num_validation_splits) + "-fold CV)";
    const std::string count = std::to_string(in.num_validation_splits) + " internal ";
    // The first match wins, so user-given validation data is named even when a time column is set,
    // and a time column goes before stratification.
    if (in.valid_dt_shape)
      L.push_back("  Validation scheme: user-given validation data");
    else if (in.time_column)
      L.push_back("  Validation scheme: time-based, " + count + plain);
    else if (in.classification)
      L.push_back("  Validation scheme: stratified, " + count + ext);
    else
      L.push_back("  Validation scheme: random, " + count + ext);
  }
  if (!in.full_feature_desc.is_null())
    L.push_back(core::pyformat("  Feature engineering: %d features scored (%d selected)",
                               {Value(in.total_num_features_created),
                                Value(static_cast<std::int64_t>(in.full_feature_desc.size()))}));
  // Timing block and "timing.json".
  ValueMap timing;
  // The header comes with any stopped timer, also when its only stopped
  // stage is a scorer build without a line of its own.
  bool any_stopped = false;
  // Collected apart from the report because the header has to go above them, and whether it is
  // needed is known only after the last timer.
  std::vector<std::string> timing_lines;
  // Without timers the header is left out, but the timing file is still written, with an empty
  // dictionary.
  if (in.timers) {
    // The two scorer builds share one line, at the later one's place, and
    // only when both were timed: the package's text, then the pipeline's.
    std::optional<std::string> python_text, vexo_text;
    for (auto& t : *in.timers) {
      const auto g = t.get();
      // A timer without a result adds neither a line nor an entry in the timing file.
      if (!g) continue;
      any_stopped = true;
      // Done before the scorer builds are singled out, so each of them gets its own entry in the
      // timing file even when its text never reaches the report.
      if (auto d = t.get_dict()) timing.set(Value(d->first), Value(std::move(d->second)));
      if (g->first == python_timer_key || g->first == vexo_timer_key) {
        (g->first == python_timer_key ? python_text : vexo_text) = g->second;
        // False at the first of the two builds and true at the second, whichever comes first; a
        // build timed alone therefore adds no line.
        if (python_text && vexo_text)
          timing_lines.push_back("  " + std::string(python_vexo_timer_key) + ": " + *python_text + " / " +
                                 *vexo_text);
        // Keeps a scorer build from also getting a line of its own below.
        continue;
      }
      timing_lines.push_back("  " + g->first + ": " + g->second);
    }
  }
  if (any_stopped) {
    L.push_back("Timing:");
    for (auto& l : timing_lines) L.push_back(std::move(l));
  }
  // A timing file that cannot be written ends the summary with its error.
  write_text_atomically(files::in_dir(in.tmp_dir, files::kTimingJson), core::py_json_dumps(Value(timing)));
  // Scores, unless the run failed: a failed run has no scores to show.
  auto& S = out.score_lines;
  const std::string& sc = in.score_f_name;
  if (!in.rundriver_failure) {
    // The baseline is shown only with both its score and its deviation. The final pipeline's score
    // below needs no deviation and shows nan in its place.
    S.push_back(in.baseline_score && in.baseline_sd
                    ? "Validation score: " + sc + " = " +
                          score_text(in.baseline_score, in.baseline_sd, "baseline")
                    : "Validation score: " + sc + " = N/A");
    S.push_back(in.valid_score
                    ? "Validation score: " + sc + " = " +
                          score_text(in.valid_score, in.valid_sd, "final pipeline")
                    : "Validation score: " + sc + " = N/A");
    // The data is tested before the score, so "(no target)" appears only when test data was given
    // but no score came of it.
    if (!in.test_dt_shape)
      S.push_back("Test score:       " + sc + " = N/A");
    else if (!in.test_score)
      S.push_back("Test score:       " + sc + " = N/A (no target)");
    else
      S.push_back("Test score:       " + sc + " = " +
                  score_text(in.test_score, in.test_sd, "final pipeline"));
  }
  // An abort goes before a failure: when both are set, the report ends with the abort line, and
  // the scores are still left out because of the failure.
  if (in.aborted)
    S.push_back("Experiment aborted by user.");
  else if (in.rundriver_failure)
    S.push_back(std::string(kExperimentFailedLine) + logging::anonymize_message(*in.rundriver_failure));
  // Turns an unset optional into a null value, so msg_dict has the same keys however far the run
  // got.
  auto opt = [](const auto& v) { return v ? Value(*v) : Value(); };
  // Unlike the lines above, these values are not rounded or worded, so a reader need not parse the
  // text to get at them.
  out.msg_dict = ValueMap{
      {"tmp_dir", in.tmp_dir},
      {"experiment_id", in.experiment_id},
      {"train_data_name", in.train_data_name},
      {"valid_data_name", in.valid_data_name},
      {"test_data_name", in.test_data_name},
      {"target", in.target},
      {"classes", opt(in.classes)},
      {"accuracy", in.accuracy},
      {"time_tolerance", in.time_tolerance},
      {"interpretability", in.interpretability},
      {"seed", in.seed},
      {"disable_gpus", in.disable_gpus},
      {"iter_num", in.iter_num},
      {"num_individuals", in.num_individuals},
      // None until the validation scheme is chosen.
      {"num_validation_splits", in.num_validation_splits > 0 ? Value(in.num_validation_splits) : Value()},
      {"time_column", opt(in.time_column)},
      {"classification", in.classification},
      {"only_first_fold_model", in.only_first_fold_model},
      {"train_df_shape", shape_value(in.train_df_shape)},
      {"valid_dt_shape", shape_value(in.valid_dt_shape)},
      {"test_dt_shape", shape_value(in.test_dt_shape)},
      {"ncol_effective", opt(in.ncol_effective)},
      {"full_feature_desc", in.full_feature_desc},
      {"total_num_features_created", in.total_num_features_created},
      {"score_f_name", in.score_f_name},
      {"valid_score", opt(in.valid_score)},
      {"test_score", opt(in.test_score)},
      {"valid_sd", opt(in.valid_sd)},
      {"test_sd", opt(in.test_sd)},
      {"baseline_score", opt(in.baseline_score)},
      {"baseline_sd", opt(in.baseline_sd)},
      {"target_fraction", opt(in.target_fraction)},
      {"rundriver_failure", opt(in.rundriver_failure)},
      {"aborted", in.aborted},
      {"max_cpu_memory_usage", in.max_cpu_memory_usage},
      {"max_gpu_memory_usage", in.max_gpu_memory_usage},
      {"exceptional", in.exceptional}};
  return out;
}

}  // namespace vennelcore::experiment
