/*
 * Builds the scoring package of an interpretation inside its own directory. The interpretation's
 * frame gives a schema, the K-LIME pipeline gives the input columns, and both together give the
 * samples and text fragments that fill the template files; a script then does the build and its
 * output is archived. If an experiment is given, its scoring archive is merged in, and with more
 * than two classes that archive is all the package holds. Work happens in a sibling folder that is
 * put in place last, so a failure on the way does not touch an existing package.
 */
#include "vennelcore/scoring/lumex_package.h"

#include <algorithm>
#include <filesystem>

#include "framekit/file/frame_file.h"
#include "vennelcore/config/config.h"
#include "vennelcore/config/load_time.h"
#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/core/rng_python.h"
#include "vennelcore/evolution/union/sanitize.h"
#include "vennelcore/evolution/union/test_prep.h"
#include "vennelcore/experiment/outputs/scoring_schema.h"
#include "vennelcore/experiment/prep/schema_capture.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/records/record.h"
#include "vennelcore/records/schema_records.h"
#include "vennelcore/scoring/build.h"
#include "vennelcore/scoring/curl_text.h"
#include "vennelcore/scoring/inproc_examples.h"
#include "vennelcore/scoring/lumex_archive.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/package_build.h"
#include "vennelcore/scoring/package_files.h"
#include "vennelcore/scoring/schema_text.h"
#include "vennelcore/scoring/scoring_samples.h"
#include "vennelcore/scoring/staging.h"
#include "vennelcore/scoring/template_text.h"
#include "vennelcore/scoring/thrift_text.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/import.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLumexPackageDir = "scoring_pipeline_lumex";
constexpr std::string_view kLumexModuleDir = "scoring-pipeline-lumex";
// Names both the archive made here and the one looked up in the experiment's scoring_pipeline
// folder.
constexpr std::string_view kLumexArchive = "scorer.zip";
constexpr std::string_view kLumexBuildScript = "build_lumex.sh";
// The single-row examples below ask for up to 5 rows of this sampling. Asking for more than it
// holds makes their sample lookup throw, so raise this together with those counts.
constexpr int kScoringSampleRows = 5;

// The directory's name as a Python module and Thrift namespace can carry it.
std::string module_hash_of(const fs::path& lumex_path) {
  // A path with a trailing slash has an empty filename, so the name is then taken from the parent:
  // "/data/lumex-1/" gives "lumex_1".
  std::string name = lumex_path.lexically_normal().filename().string();
  if (name.empty()) name = lumex_path.lexically_normal().parent_path().filename().string();
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) c = '_';
  // A name such as "1abc" is refused and not prefixed, because no Python identifier starts with a
  // digit.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9'))
    throw ValueError(core::pyformat(kLumexBadDirectory, Value(lumex_path.string())));
  return name;
}

// The build script receives its switches as words on the command line.
std::string lower_text(bool b) {
  return b ? "true" : "false";
}

// The columns the interpreted model reads as float32 (those its
// experiment's schema types so) are float32 to the package too, as the
// interpretation took them: its scorer refuses a number beyond that range
// there, as the interpretation did. Without the experiment's schema the
// types stay as the rows have them.
void take_float32_inputs(Value::List& column_records, const std::string& experiment_schema) {
  if (!fs::is_regular_file(experiment_schema)) return;
  const TrainingSchema model = read_training_schema(experiment_schema);
  for (Value& v : column_records) {
    const records::RecordPtr record = records::as_record(v);
    if (!record) continue;
    const Value& raw = record->get("raw_name");
    // The raw name is preferred because the comparison below is with the experiment's raw names; a
    // record whose raw_name is no string falls back to its name.
    const std::string name = raw.is_string() ? raw.as_string() : record->get("name").as_string();
    // A column captured as "object" stays text even if the model reads it as float32. The type is
    // changed through the record pointer, so the list itself keeps its length and order.
    for (const auto& c : model.columns)
      if (c.raw_name == name && c.dtype == "float32" && record->get("dtype") != Value("object"))
        record->set("dtype", Value("float32"));
  }
}

// The text input of a LIME-SUP pipeline that holds a row's path through the
// surrogate tree; its sample values are the tree's leaves ("clusterNames"
// of the interpretation's K-LIME data), none when those cannot be read.
SchemaColumn tree_path_column(const std::string& name, const fs::path& lumex_path) {
  SchemaColumn c;
  c.name = name;
  c.raw_name = kLumexTreePathColumn;
  c.dtype = "object";
  c.typecode = 13;  // STRING
  // These levels merely provide example values, so a missing or malformed file does not stop the
  // build. The handler clears the list because the loop may have added some names before it
  // failed.
  try {
    const Value data =
        core::parse_py_json(storage::read_file_bytes((lumex_path / "klimeData.json").string()));
    if (const Value* names = data.find(Value("clusterNames")); names && names->is_sequence())
      for (const Value& n : names->as_sequence())
        if (n.is_string()) c.sample_levels.push_back(n);
  } catch (const std::exception&) {
    c.sample_levels.clear();
  }
  return c;
}

}  // namespace

// Returns the archive's path relative to the base directory, or nothing when a package already
// exists and force is not set. Arguments and paths are checked first, then the schema and input
// columns are settled, then the files are filled in, and the script, the archive and the merge
// come last.
std::optional<std::string> build_lumex_scoring_package(const BuildLumexPackageArgs& a) {
  const fs::path lumex_path = fs::absolute(a.lumex_path).lexically_normal();
  logging::LoggerArg log = a.logger;
  // A logger is created only when the caller gave none; one that explicitly discards messages is
  // respected.
  if (!log.logger() && !log.is_discard()) {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = a.experiment_id;
    o.experiment_tmp_dir = lumex_path;
    log = logging::make_experiment_logger(o);
  }
  const std::string given_base = a.tmp_dir_base.value_or(config::load_time().temporary_files_path);
  // An empty base means the current directory. It is made absolute like lumex_path, so the
  // containment check and the relative result compare full paths.
  const std::string base = fs::absolute(given_base.empty() ? std::string(".") : given_base).string();
  // Computed before the package folder is looked at, so a directory whose name cannot become a
  // module name fails early.
  const std::string module_hash = module_hash_of(lumex_path);
  const std::string module_name = "scoring_" + module_hash;
  const fs::path package_dir = lumex_path / kLumexPackageDir;
  // Even with force the old package is not deleted here: unless there turns out to be nothing to
  // build, it stays until put_in_place at the end.
  if (fs::exists(package_dir)) {
    logging::loggerwarning(log, std::string(kLumexExists));
    if (!a.force) return std::nullopt;
    logging::loggerwarning(log, std::string(kLumexClobbering));
  }
  std::optional<fs::path> experiment_zip;
  if (!a.vaz_model_path.empty()) {
    experiment_zip =
        fs::path(storage::join_path(base, a.vaz_model_path)) / "scoring_pipeline" / kLumexArchive;
    // A model path with ".." segments could lead out of the base directory, so the joined path is
    // tested before anything is read from it.
    if (!storage::is_within(experiment_zip->string(), base))
      throw ValueError(core::pyformat(kOutsideDataDirectory, {Value(experiment_zip->string()), Value(base)}));
  }
  if (a.classes > 2) {
    // No K-LIME module: its reason codes are made for one output. The
    // experiment's package alone still serves the interpretation's rows on
    // demand (predictions, Shapley values, ICE).
    if (!experiment_zip) {
      // Nothing to build: an earlier package gives way to the two empty
      // folders, as a forced build replaces it. The result still names the
      // archive's place, which holds none.
      fs::remove_all(package_dir);
      mkdirp(package_dir.string(), std::string(kLumexModuleDir));
      return *storage::get_relative_path((package_dir / kLumexArchive).string(), base);
    }
    OwnedDir work{fresh_sibling(lumex_path, kLumexPackageDir)};
    logging::loggerinfo(log, std::string(kLumexMerging));
    // The working folder holds no archive yet, and a missing target counts as empty, so the result
    // has the experiment's entries alone.
    merge_scoring_archives(work.path / kLumexArchive, *experiment_zip);
    put_in_place(work, package_dir);
    return *storage::get_relative_path((package_dir / kLumexArchive).string(), base);
  }
  OwnedDir work{fresh_sibling(lumex_path, kLumexPackageDir)};
  const std::string module_dst = mkdirp(work.path.string(), std::string(kLumexModuleDir));
  logging::loggerinfo(log, core::pyformat(kLumexCreating, Value(module_name)));

  // The training schema of the interpretation's frame.
  // The capture reads a binary frame file; another format goes through one
  // beside the package, removed afterwards.
  const framekit::Frame orig = storage::import_to_dt(a.orig_dt_path, log);
  const fs::path frame_file = work.path / "orig.bin";
  framekit::write_frame_file(orig, frame_file);
  // Without a given seed the capture uses 0, so it gets the same seed on every such build.
  const auto captured = experiment::capture_dataframe_schema({.logger = log,
                                                              .train_dt_path = frame_file.string(),
                                                              .columns = orig.names(),
                                                              .raw_columns = std::nullopt,
                                                              .tmp_dir = lumex_path.string(),
                                                              .seed = a.seed.value_or(0)});
  // The working folder becomes the package, so the temporary frame must be gone before the archive
  // is made and the folder is moved.
  fs::remove(frame_file);
  Value::List column_records;
  // A capture without a result gives no columns instead of an error; the pipeline's ordinary
  // inputs are then reported as missing further down.
  for (const auto& r : captured.value_or(std::vector<records::RecordPtr>{})) column_records.emplace_back(r);
  // The types have to be adjusted now, because the list is moved into the training schema below.
  if (!a.vaz_model_path.empty())
    take_float32_inputs(column_records, (fs::path(base) / a.vaz_model_path / "schema.pickle").string());
  Value::List missing;
  // Stored in the schema file and read back from it, these texts end up as the NA strings of the
  // batch example.
  for (const auto& m : evolution::configured_missing_values()) missing.emplace_back(m);
  const auto df_schema = records::make_training_schema(Value::list(std::move(column_records)), Value(),
                                                       a.target ? Value(*a.target) : Value(), false, Value(),
                                                       Value::list(std::move(missing)));
  const std::string schema_path = (lumex_path / "schema.pickle").string();
  // Written to the interpretation's directory and not the working folder, so it remains there even
  // if a later step fails.
  experiment::write_scoring_schema(*df_schema, schema_path);

  // Build inputs and the Thrift interface.
  const std::string vexo_path = (lumex_path / "klime_vexo.zip").string();
  // Without an experiment path this points directly into the base directory. It is handed to the
  // build script without a test that the file exists.
  const std::string config_overrides_path =
      (fs::path(base) / a.vaz_model_path / "config_overrides.pickle").lexically_normal().string();
  // Read back from the file just written, so the examples and the Thrift interface rest on the
  // same schema the build script is given.
  const TrainingSchema schema = read_training_schema(schema_path);
  const std::string template_dir = checked_scorer_template_dir();
  logging::loggerinfo(log, core::pyformat(kUsingTemplates, Value(template_dir)));
  const std::string module_src = (fs::path(template_dir) / kLumexModuleDir).string();
  logging::loggerinfo(log, std::string(kBuildingWheel));
  // The script is named without a directory in the argument list below, so it needs a copy in the
  // working folder.
  cp(template_dir, work.path.string(), std::string(kLumexBuildScript));
  // Kept unsanitised beside lumex_columns: position i means the same column in both lists, and the
  // tree-path test further down needs the pipeline's original name.
  const std::vector<std::string> vexo_columns = load_vexo_columns(vexo_path);
  std::vector<std::string> lumex_columns = vexo_columns;
  if (a.use_raw_features) lumex_columns = evolution::sanitize_string_list(log, lumex_columns);
  // The K-LIME models name their columns as the interpretation's frame does,
  // under the model's sanitised names; the schema holds the data's names.
  std::vector<std::string> schema_names;
  // Parallel to schema.columns, so index k serves both lists in the search below.
  for (const auto& c : schema.columns) schema_names.push_back(c.name);
  if (a.use_raw_features) schema_names = evolution::sanitize_string_list(log, schema_names);
  std::vector<SchemaColumn> input_columns;
  std::vector<Value> absent;
  // Goes through the pipeline's columns, not the schema's, so the inputs follow the pipeline's
  // order. Each takes the first schema column that matches by its own or its sanitised name.
  for (std::size_t i = 0; i < lumex_columns.size(); ++i) {
    const std::string& name = lumex_columns[i];
    bool found = false;
    for (std::size_t k = 0; k < schema.columns.size() && !found; ++k)
      if (schema.columns[k].name == name || schema_names[k] == name) {
        input_columns.push_back(schema.columns[k]);
        // The copy keeps the schema's type and samples but takes the pipeline's name, so a column
        // found through its sanitised name appears under that name in every generated file.
        input_columns.back().name = name;
        found = true;
      }
    // LIME-SUP's clusters are the surrogate tree's leaves: its pipeline
    // reads a row's path through the tree, which no training column holds.
    if (!found && i < vexo_columns.size() && vexo_columns[i] == kLumexTreePathColumn) {
      input_columns.push_back(tree_path_column(name, lumex_path));
      found = true;
    }
    // Collected instead of thrown at once, so that the error names all the missing columns
    // together.
    if (!found) absent.emplace_back(name);
  }
  if (!absent.empty())
    throw ValueError(core::pyformat(kLumexMissingColumns, Value(core::py_repr(Value::list(absent)))));
  logging::loggerinfo(log, std::string(kCreatingIdl));
  // The same generator serves the sampling here and the HTTP client's rows later, so another draw
  // in between would change those rows.
  core::PyRandom rng;
  const Sampling sampling = make_scoring_samples(kScoringSampleRows, input_columns, rng);
  // Made once from the sampling and used for the interface file and both servers, which keeps
  // their fields and order in agreement.
  const ThriftPartials t = make_thrift_partials(sampling);
  const std::string pretty = pretty_print_schema(input_columns);
  // Reads a template by name from the module's template folder, replaces its placeholders and
  // writes it under the same name to the package's module folder.
  const auto fill = [&](const std::string& file, const TemplateValues& values) {
    write_text(module_dst, file, munge(read_text(module_src, file), values));
  };
  fill("scoring.thrift", {{"module_hash", module_hash},
                          {"score_type", t.score_type},
                          {"row_struct_doc", t.row_struct_doc},
                          {"row_struct", t.row_struct}});

  // Dependency lists and in-process examples.
  logging::loggerinfo(log, std::string(kCollectingWheels));
  const std::vector<std::string> wheels = collect_wheels(module_src);
  logging::loggerdebug(log, core::py_repr(Value::list(std::vector<Value>(wheels.begin(), wheels.end()))));
  // A wheel that is not found does not stop the build; the text "None" takes its place in the
  // dependency files.
  const auto wheel = [&](const char* prefix) { return find_wheel(wheels, prefix).value_or("None"); };
  // Both dependency files get the same three wheels, so they cannot name different builds. The
  // XGBoost placeholder is filled from a wheel with another prefix.
  for (const auto& [file, line] : {std::pair{"requirements.txt", kWritingRequirements},
                                   std::pair{"environment.yml", kWritingEnvironment}}) {
    logging::loggerinfo(log, std::string(line));
    fill(file, {{"framekit_wheel", wheel("framekit")},
                {"xgboost_wheel", wheel("qiro4gpu")},
                {"vennel_wheel", wheel("vennel")}});
  }
  logging::loggerinfo(log, std::string(kWritingExample));
  // Five scored rows and two binned ones come from the same sampling, so the binning example
  // repeats the first two rows of the scoring example.
  fill("example.py",
       {{"module_name", module_name},
        {"record_format", pretty},
        {"score_samples", make_inproc_score_example(5, sampling, true)},
        {"bin_samples", make_quantile_bin_example(2, sampling)},
        {"score_batch_samples", make_inproc_score_batch_example(sampling, schema.missing_values, true)}});
  // With raw features the columns were sanitised above, and this example is written in that case
  // alone.
  if (a.use_raw_features) {
    logging::loggerinfo(log, std::string(kWritingShapleyExample));
    fill("example_shapley.py", {{"module_name", module_name},
                                {"record_format", pretty},
                                {"lumexdf_samples", make_lumex_df_example(1, sampling)}});
  }

  // Servers, set-up and clients.
  logging::loggerinfo(log, std::string(kWritingHttpServer));
  fill("http_server.py", {{"module_name", module_name},
                          {"module_hash", module_hash},
                          {"destructure_matrix", t.destructure_matrix},
                          {"json_row", t.json_row}});
  logging::loggerinfo(log, std::string(kWritingTcpServer));
  fill("tcp_server.py", {{"module_name", module_name},
                         {"module_hash", module_hash},
                         {"destructure_row", t.destructure_row},
                         {"destructure_rows", t.destructure_rows}});
  logging::loggerinfo(log, std::string(kWritingSetup));
  fill("setup.py", {{"module_name", module_name}});
  logging::loggerinfo(log, std::string(kWritingClientExample));
  fill("example_client.py", {{"record_format", pretty},
                             {"score_samples", make_thrift_score_example(5, sampling, true)},
                             {"bin_samples", make_thrift_quantile_bin_example(2, sampling)},
                             {"score_batch_samples", make_thrift_score_batch_example(5)}});
  logging::loggerinfo(log, std::string(kWritingHttpClient));
  {
    // Fresh rows drawn from the generator, unlike the Python clients' examples, which reuse the
    // sampling. Both curl examples share them.
    const std::vector<Value> rows = make_sample_rows(5, input_columns, rng, false);
    fill("run_http_client.sh", {{"record_format", pretty},
                                {"score_samples", make_curl_score_example(rows, true)},
                                {"score_batch_samples", make_curl_score_batch_example(rows)}});
  }

  // Wheel build, archive and merge.
  run_package_script({.work = work.path,
                      .argv = {std::string(kLumexBuildScript), template_dir, schema_path,
                               config_overrides_path, vexo_path, module_name, python_executable(),
                               lower_text(a.use_raw_features), lower_text(a.clean_scoring_dir)},
                      .timeout = a.build_timeout,
                      .failed_message = kLumexWheelFailed,
                      .logger = log,
                      .log_info = true});
  // Comes after the script so that its output is included, and before the merge, which adds to
  // this archive.
  package_archive(work.path, kLumexArchive);
  logging::loggerinfo(log, std::string(kLumexWheelCompleted));
  if (experiment_zip) {
    logging::loggerinfo(log, std::string(kLumexMerging));
    // Still inside the working folder: if both archives hold an entry of the same name the merge
    // throws, and the package in place stays as it was.
    merge_scoring_archives(work.path / kLumexArchive, *experiment_zip);
  }
  put_in_place(work, package_dir);
  // Built from the final folder, not the working one, whose path no longer applies once it has
  // been put in place.
  return *storage::get_relative_path((package_dir / kLumexArchive).string(), base);
}

}  // namespace vennelcore::scoring
