/*
 * Runs the two pipeline builds as jobs that answer through a task handle. The `_from` functions
 * turn a keyword map into a job record and throw on a missing argument; the `do_` functions take
 * the record, resolve its paths on the data directory, build with `force` on and call `done`. An
 * exception on that way is caught and sent to `failed` as traceback text. The records hold the
 * task by reference, so the task must outlive them.
 */
#include "vennelcore/scoring/package_job.h"

#include <filesystem>

#include "vennelcore/config/config.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/worker_tasks.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/utils/model_loading.h"
#include "vennelcore/experiment/final/final_model.h"

namespace vennelcore::scoring {

namespace {

// Only the program's own Error type carries stack text; other exceptions get the heading and the
// closing line. `text` begins with the heading, so back() has a character to read, and the newline
// test keeps the closing line on a line of its own.
std::string traceback_text(const std::exception& error) {
  std::string text = "Traceback (most recent call last):\n";
  if (const auto* e = dynamic_cast<const Error*>(&error)) text += e->stack_text();
  if (text.back() != '\n') text += '\n';
  return text + traceback_line_of(error) + "\n";
}

std::string absolute_on(const std::string& p, const std::string& base) {
  return *storage::get_absolute_path(p, base, storage::PathSource::own);
}

}  // namespace

// Loads the whole model to ask it, with the model's folder as the context's directories.
bool fitted_model_has_pred_contribs(const std::string& fitted_model_path) {
  const std::string dir = std::filesystem::path(fitted_model_path).parent_path().string();
  return experiment::load_final_model(fitted_model_path,
                                      system::RundriverRuntimeContext::make(dir, std::nullopt, dir, dir))
      ->has_pred_contribs();
}

void do_build_scoring_pipeline(const ScoringPackageJob& job) {
  try {
    // Worked out inside the try, so a failure to read the setting is also reported through
    // `failed`. It depends on the current directory at the time the job runs.
    const std::string base =
        storage::join_path(std::filesystem::current_path().string(), config::config().get_string("data_directory"));
    BuildScoringPipelineArgs args;
    args.unfitted_pipeline_path = absolute_on(job.unfitted_pipeline_path, base);
    args.fitted_model_path = absolute_on(job.fitted_model_path, base);
    // An empty summary path counts as none; build_scoring_pipeline then passes the script an empty
    // argument.
    if (job.summary_path && !job.summary_path->empty()) args.summary_path = absolute_on(*job.summary_path, base);
    args.num_classes = job.num_classes;
    args.tmp_dir_base = base;
    args.experiment_id = job.model_key;
    // A repeated job replaces the earlier package and does not stop at it.
    args.force = true;
    args.logger = logging::make_experiment_logger(job.model_key);
    args.time_series = job.time_series;
    // Asked before the build starts, since the answer decides whether example.py gets contribution
    // examples or a message.
    args.have_pred_contribs =
        utils::have_pred_contribs(absolute_on(job.fitted_model_path, base), std::nullopt, args.logger);
    const std::optional<std::string> scorer_zip = build_scoring_pipeline(args);
    // build_scoring_pipeline returns none only with `force` off, so a null path is not expected
    // here. An exception from `done` itself would also end in the handler below.
    job.task.done(ValueMap{{"model_key", job.model_key},
                           {"scoring_pipeline_path", scorer_zip ? Value(*scorer_zip) : Value()}});
  } catch (const std::exception& e) {
    job.task.failed(ValueMap{{"model_key", job.model_key}, {"error", traceback_text(e)}});
  }
}

namespace {

// The result refers into `kw` and is valid only as long as the map is.
const Value& job_argument(const ValueMap& kw, std::string_view job, const char* name) {
  const Value* v = kw.find(Value(name));
  if (!v) throw TypeError(core::pyformat(kJobMissingArgument, {Value(std::string(job)), Value(std::string(name))}));
  return *v;
}

}  // namespace

// Follows the same course as do_build_scoring_pipeline, but needs no unfitted pipeline, summary or
// contribution probe.
void do_build_vexo_pipeline(const VexoPipelineJob& job) {
  try {
    const std::string base =
        storage::join_path(std::filesystem::current_path().string(), config::config().get_string("data_directory"));
    const std::string model = absolute_on(job.fitted_model_path, base);
    // Normalised before the parent is taken, so /d/x/../m/f gives /d/m. This folder serves as
    // temporary directory and as the context's directories.
    const std::string model_dir = std::filesystem::absolute(model).lexically_normal().parent_path().string();
    const std::optional<std::string> path =
        build_vexo_pipeline({.fitted_model_path = absolute_on(job.fitted_model_path, base),
                             .force = true,
                             .logger = logging::make_experiment_logger(job.model_key),
                             .tmp_dir_base = base,
                             .experiment_id = job.model_key,
                             .tmp_dir = model_dir,
                             .context = system::RundriverRuntimeContext::make(model_dir, job.model_key, model_dir,
                                                                              model_dir)});
    // A missing archive is reported as "", where the scoring job would send a null.
    job.task.done(ValueMap{{"model_key", job.model_key}, {"vexo_pipeline_path", path.value_or("")}});
  } catch (const std::exception& e) {
    job.task.failed(ValueMap{{"model_key", job.model_key}, {"error", traceback_text(e)}});
  }
}

VexoPipelineJob vexo_pipeline_job_from(experiment::RundriverTask& task, const ValueMap& kw) {
  const auto arg = [&](const char* name) -> const Value& { return job_argument(kw, "do_build_vexo_pipeline", name); };
  // Braced initialisers are evaluated in order, so with both arguments missing the error names
  // "model_key".
  return VexoPipelineJob{.task = task,
                         .model_key = arg("model_key").as_string(),
                         .fitted_model_path = arg("fitted_model_path").as_string()};
}

ScoringPackageJob scoring_package_job_from(experiment::RundriverTask& task, const ValueMap& kw) {
  const auto arg = [&](const char* name) -> const Value& {
    return job_argument(kw, "do_build_scoring_pipeline", name);
  };
  // The key must be present even when there is no summary; a null value then stands for none. It
  // is looked up first, so its absence is reported before that of the others.
  const Value& summary = arg("summary_path");
  return ScoringPackageJob{.task = task,
                           .model_key = arg("model_key").as_string(),
                           .unfitted_pipeline_path = arg("unfitted_pipeline_path").as_string(),
                           .fitted_model_path = arg("fitted_model_path").as_string(),
                           .summary_path = summary.is_null() ? std::nullopt
                                                             : std::optional<std::string>(summary.as_string()),
                           .num_classes = static_cast<int>(arg("num_classes").as_int()),
                           .time_series = arg("time_series").truthy(),
                           .config_overrides = arg("config_overrides")};
}

}  // namespace vennelcore::scoring
