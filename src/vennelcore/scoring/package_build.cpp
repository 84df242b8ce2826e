/*
 * Builds one experiment's scoring package by filling template files with generated text and having
 * the template's shell script turn the result into an archive beside the fitted model.
 * build_scoring_pipeline checks the id and paths, takes a lock, gathers shared values in an Inputs
 * and then writes the files one by one through fill, which reads from the template's module folder
 * and writes to a working one. run_package_script comes after those writes because the script
 * works on the finished folder, and put_in_place comes last. One random generator is handed to
 * several sample makers in turn, so reordering those calls can change the example values.
 */
#include "vennelcore/scoring/package_build.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <regex>

#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/rng_python.h"
#include "vennelcore/evolution/union/test_prep.h"
#include "vennelcore/host/command.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/curl_text.h"
#include "vennelcore/scoring/inproc_examples.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/output_text.h"
#include "vennelcore/scoring/package_files.h"
#include "vennelcore/scoring/schema.h"
#include "vennelcore/scoring/schema_text.h"
#include "vennelcore/scoring/scoring_samples.h"
#include "vennelcore/scoring/staging.h"
#include "vennelcore/scoring/template_text.h"
#include "vennelcore/scoring/thrift_text.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/system/command.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;

namespace {

// The two similar names are nested: "scoring_pipeline" is the package folder beside the model,
// "scoring-pipeline" the module folder inside it and inside the template.
constexpr std::string_view kPackageDir = "scoring_pipeline";
constexpr std::string_view kModuleDir = "scoring-pipeline";
constexpr std::string_view kArchive = "scorer.zip";
constexpr std::string_view kBuildScript = "build.sh";
// Lies in the model's folder and not in the package folder, since the package folder is replaced
// while the lock is held.
constexpr std::string_view kLockFile = ".scoring_pipeline.lock";
constexpr int kRows = 10;

// Wall-clock seconds; build_scoring_pipeline subtracts two readings for the duration in its last
// message.
double now() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// What several of the generated files need, filled once before the first is written. `module_src`
// is the template's module folder, `module_dst` its counterpart in the working folder, and
// `input_columns` the schema's columns without the targets.
struct Inputs {
  std::string schema_path, config_overrides_path, template_dir, module_src, module_dst;
  TrainingSchema schema;
  std::vector<SchemaColumn> input_columns;
  Sampling sampling;
  std::string pretty_printed_schema;
};

// The result keeps the template's file name, so `file` must exist under `module_src`; read_text
// throws if it does not, before anything is written.
void fill(const Inputs& in, const std::string& file, const TemplateValues& values) {
  write_text(in.module_dst, file, munge(read_text(in.module_src, file), values));
}

}  // namespace

// The time-out is tested before the status, so a run that hit the limit gives the TimeoutError
// whatever status it ended with.
void run_package_script(const PackageScriptRun& run) {
  const auto env = host::find_program("env");
  const auto bash = host::find_program("bash");
  if (!env) throw OSError(core::pyformat(kNoBash, Value("env")));
  if (!bash) throw OSError(core::pyformat(kNoBash, Value("bash")));
  // The script runs in the package folder; env changes into it, so no shell is involved.
  std::vector<std::string> argv{*env, "-C", run.work.string(), *bash};
  // env changes folder before bash starts, so the script's bare name is found in `work`:
  // {"build.sh", "x"} with work /m/w runs env -C /m/w bash build.sh x.
  argv.insert(argv.end(), run.argv.begin(), run.argv.end());
  // Output is kept without a limit because the error message and the log lines below both use the
  // whole of it.
  const system::CommandResult r = system::run_command(
      argv,
      {.timeout = run.timeout,
       .merge_stderr = true,
       .max_output = std::numeric_limits<std::size_t>::max(),
       .inherit_stdin = true});
  if (r.timed_out) {
    // The message shows the command without env and the folder, as in ['bash', 'build.sh', 'x'].
    // The limit loses its fraction, so 90.5 seconds is shown as 90.
    Value::List command{Value("bash")};
    for (const auto& a : run.argv) command.emplace_back(a);
    throw TimeoutError(core::pyformat(kWheelTimedOut, {Value(core::py_repr(Value::list(std::move(command)))),
                                                       Value(static_cast<std::int64_t>(run.timeout))}));
  }
  // Thrown before the logging loop, so a failed script's output is found in the exception and not
  // in the log lines.
  if (!r.ok()) throw RuntimeError(core::pyformat(run.failed_message, Value(bytes_text(r.out))));
  for (const auto& line : split_lines(decode_replacing(r.out))) {
    if (run.log_info)
      logging::loggerinfo(run.logger, line);
    else
      logging::loggerdebug(run.logger, line);
  }
}

// A variable that is set but empty counts as unset.
std::string python_executable() {
  const char* env = std::getenv("VENNEL_PYTHON");
  return env && *env ? std::string(env) : std::string("/usr/bin/python3");
}

std::string bytes_text(const std::string& out) {
  return core::py_repr_bytes(out);
}

// Throws on bad input before the lock is taken or a working folder made; returns none only when an
// archive exists and `force` is off.
std::optional<std::string> build_scoring_pipeline(const BuildScoringPipelineArgs& a) {
  const double t0 = now();
  if (!a.experiment_id) throw ValueError(std::string(kNoExperimentId));
  static const std::regex kId("[A-Za-z0-9_.-]+");
  // regex_match must cover the whole id, so "a/b" and "" are refused. "." and ".." consist of
  // allowed characters and have to be excluded by name.
  if (!std::regex_match(*a.experiment_id, kId) || *a.experiment_id == "." || *a.experiment_id == "..")
    throw ValueError(core::pyformat(kBadExperimentId, Value(*a.experiment_id)));
  // The build script runs in the package folder, so every path it is given
  // is absolute.
  const std::string base_text = a.tmp_dir_base ? *a.tmp_dir_base : config::load_time().temporary_files_path;
  // An empty base means the current directory. It is made absolute first because the other paths
  // are resolved on it.
  const std::string base = fs::absolute(base_text.empty() ? std::string(".") : base_text).string();
  const auto absolute = [&](const std::string& p) {
    return *storage::get_absolute_path(p, base, storage::PathSource::own);
  };
  std::optional<std::string> summary;
  if (a.summary_path) summary = absolute(*a.summary_path);
  const std::string model_path = absolute(a.fitted_model_path);
  const std::string unfitted = absolute(a.unfitted_pipeline_path);
  // The archive goes beside the model and its path is returned relative to `base`, which needs the
  // model to lie inside it.
  if (!storage::is_within(model_path, base))
    throw ValueError(core::pyformat(kOutsideDataDirectory, {Value(model_path), Value(base)}));
  if (!fs::is_regular_file(model_path)) throw OSError(core::pyformat(kNoFittedModel, Value(model_path)));
  // Without a logger of the caller's the build logs to the experiment's log,
  // its job folder the model file itself.
  logging::LoggerArg log = a.logger;
  // A discarding logger is the caller's choice and is kept.
  if (!log.logger() && !log.is_discard()) {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = a.experiment_id;
    o.experiment_tmp_dir = model_path;
    log = logging::make_experiment_logger(o);
  }
  const fs::path model_dir = fs::path(model_path).parent_path();
  // Id "abc" gives the hash "vennel_experiment_abc" and the module name
  // "scoring_vennel_experiment_abc".
  const std::string module_hash = "vennel_experiment_" + *a.experiment_id;
  const std::string module_name = "scoring_" + module_hash;
  logging::loggerinfo(log, core::pyformat(kCreatingPackage, Value(module_name)));

  const fs::path package_dir = model_dir / kPackageDir;
  // Taken before the check for an existing archive and held until the function returns, so that
  // the check and the replacement belong to one build at a time.
  const BuildLock lock(model_dir / kLockFile, log, kWaitingForPackage);
  // The archive marks a finished package: a package folder without it is rebuilt without a
  // warning, even with `force` off.
  if (fs::exists(package_dir / kArchive)) {
    logging::loggerwarning(log, core::pyformat(kPackageExists, Value(fs::absolute(package_dir).string())));
    if (!a.force) return std::nullopt;
    logging::loggerwarning(log, std::string(kClobberingPackage));
  }

  // Package inputs.
  Inputs in;
  in.schema_path = (model_dir / "schema.pickle").string();
  // Not read here; only its path goes to the build script.
  in.config_overrides_path = (model_dir / "config_overrides.pickle").string();
  in.schema = read_training_schema(in.schema_path);
  in.template_dir = checked_scorer_template_dir();
  logging::loggerinfo(log, core::pyformat(kUsingTemplates, Value(in.template_dir)));
  for (const auto& c : in.schema.columns)
    if (!in.schema.is_target(c.name)) in.input_columns.push_back(c);
  core::PyRandom rng;
  in.sampling = make_scoring_samples(kRows, in.input_columns, rng);
  in.module_src = (fs::path(in.template_dir) / kModuleDir).string();
  // Every file below goes into this folder; `package_dir` is only looked at until put_in_place.
  OwnedDir work{fresh_sibling(model_dir, kPackageDir)};
  in.module_dst = mkdirp(work.path.string(), std::string(kModuleDir));
  in.pretty_printed_schema = pretty_print_schema(in.input_columns);

  // Thrift definition.
  logging::loggerinfo(log, std::string(kCreatingIdl));
  // One set of partials serves the Thrift definition and both servers, so the row struct and the
  // code that unpacks it stem from the same samples.
  const ThriftPartials t = make_thrift_partials(in.sampling);
  fill(in, "scoring.thrift",
       {{"module_hash", module_hash},
        {"score_type", t.score_type},
        {"row_struct_doc", t.row_struct_doc},
        {"row_struct", t.row_struct}});

  // Manifests.
  logging::loggerinfo(log, std::string(kCollectingWheels));
  const std::vector<std::string> wheels = collect_wheels(in.module_src);
  logging::loggerdebug(log, core::py_repr(Value::list(std::vector<Value>(wheels.begin(), wheels.end()))));
  // A wheel that is not found is written into the manifests as the text "None" and does not stop
  // the build.
  const auto wheel = [&](const char* prefix) { return find_wheel(wheels, prefix).value_or("None"); };
  for (const auto& [file, line] : {std::pair{"requirements.txt", kWritingRequirements},
                                   std::pair{"environment.yml", kWritingEnvironment}}) {
    logging::loggerinfo(log, std::string(line));
    fill(in, file,
         {{"framekit_wheel", wheel("framekit")},
          {"xgboost_wheel", wheel("qiro4gpu")},
          {"vennel_wheel", wheel("vennel")}});
  }

  // In-process example.
  logging::loggerinfo(log, std::string(kWritingExample));
  {
    TemplateValues v{{"module_name", module_name},
                     {"record_format", in.pretty_printed_schema},
                     {"score_samples", make_inproc_score_example(5, in.sampling)}};
    v["score_batch_samples"] =
        make_inproc_score_batch_example(in.sampling, evolution::configured_missing_values());
    // A model without contributions still gets both contribution entries, filled with a message in
    // place of an example.
    v["score_pred_contribs_samples"] = a.have_pred_contribs
                                           ? make_inproc_score_pred_contribs_example(1, in.sampling)
                                           : std::string(kUnsupportedModel);
    v["score_batch_pred_contribs_samples"] =
        a.have_pred_contribs ? make_inproc_score_batch_pred_contribs_example(a.num_classes)
                             : std::string(kUnsupportedModel);
    // A time series build does not look for a target column, so here a schema without one passes.
    if (a.time_series) {
      v["transform_batch_samples"] = std::string(kUnsupportedTimeSeries);
    } else {
      // The first column named as the target; a schema without one ends the
      // build here, before "example.py" is written.
      const SchemaColumn* target = nullptr;
      // The test on `target` keeps the first match: with targets in the third and seventh columns,
      // the third is used.
      for (const auto& c : in.schema.columns)
        if (!target && in.schema.is_target(c.name)) target = &c;
      if (!target) throw IndexError(std::string(kSampleIndex));
      v["transform_batch_samples"] = make_inproc_transform_batch_example(kRows, *target, rng);
    }
    fill(in, "example.py", v);
  }

  // Servers and setup script.
  logging::loggerinfo(log, std::string(kWritingHttpServer));
  fill(in, "http_server.py",
       {{"module_name", module_name},
        {"module_hash", module_hash},
        {"destructure_matrix", t.destructure_matrix},
        {"json_row", t.json_row}});
  logging::loggerinfo(log, std::string(kWritingTcpServer));
  fill(in, "tcp_server.py",
       {{"module_name", module_name},
        {"module_hash", module_hash},
        {"destructure_row", t.destructure_row},
        {"destructure_rows", t.destructure_rows}});
  logging::loggerinfo(log, std::string(kWritingSetup));
  fill(in, "setup.py", {{"module_name", module_name}});

  // Clients.
  logging::loggerinfo(log, std::string(kWritingClientExample));
  fill(in, "example_client.py",
       {{"record_format", in.pretty_printed_schema},
        {"score_samples", make_thrift_score_example(5, in.sampling)},
        {"score_batch_samples", make_thrift_score_batch_example(5)}});
  logging::loggerinfo(log, std::string(kWritingHttpClient));
  {
    // Both curl examples show these same five rows, which are made anew and not taken from
    // `in.sampling`.
    const std::vector<Value> rows = make_sample_rows(5, in.input_columns, rng, false);
    fill(in, "run_http_client.sh",
         {{"record_format", in.pretty_printed_schema},
          {"score_samples", make_curl_score_example(rows)},
          {"score_batch_samples", make_curl_score_batch_example(rows)}});
  }

  // Wheel and archive.
  logging::loggerinfo(log, std::string(kBuildingWheel));
  // Goes to the top of the working folder, not into the module folder, because the script is
  // started there by its bare name.
  cp(in.template_dir, work.path.string(), std::string(kBuildScript));
  // The script gets its arguments by position, so their order must match what it reads. A missing
  // summary is passed as an empty string to keep the module name and interpreter in their places.
  run_package_script(
      {.work = work.path,
       .argv = {std::string(kBuildScript), in.template_dir, unfitted, model_path, in.schema_path,
                in.config_overrides_path, summary.value_or(""), module_name, python_executable()},
       .timeout = a.build_timeout,
       .failed_message = kWheelFailed,
       .logger = log});
  package_archive(work.path, kArchive);
  put_in_place(work, package_dir);
  // The time counts from the start of the call and so includes any wait for the lock.
  logging::loggerinfo(log, core::pyformat(kWheelCompleted, Value(now() - t0)));
  return *storage::get_relative_path((package_dir / kArchive).string(), base);
}

}  // namespace vennelcore::scoring
