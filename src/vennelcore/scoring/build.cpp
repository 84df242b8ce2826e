/*
 * Builds the deployable archive of a fitted model from a runtime template, an exported pipeline
 * and a sample file. build_vexo_pipeline checks the paths, takes the lock of the model's folder,
 * and fills a copy of the template in a temporary sibling folder. It then zips that copy and swaps
 * the result into place, so the order of its steps is what keeps an earlier archive intact until
 * the new one is complete. The export itself runs either in a worker or in this process through
 * build_vexo_pipeline_helper.
 */
#include "vennelcore/scoring/build.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <fmt/format.h>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/scoring/generate.h"
#include "vennelcore/scoring/messages.h"
#include "vennelcore/scoring/sample.h"
#include "vennelcore/scoring/staging.h"
#include "vennelcore/scoring/worker_tasks.h"
#include "vennelcore/storage/paths.h"
#include "vennelcore/storage/zip_writer.h"
#include "vennelcore/system/template_folders.h"
#include "vennelcore/vexo/archive/save.h"

namespace vennelcore::scoring {

namespace fs = std::filesystem;

namespace {

// The two similar names differ in role: the underscore form is the folder beside the model, the
// hyphen form is both the template's subfolder and the top folder inside the archive.
constexpr std::string_view kPipelineDir = "vexo_pipeline";
constexpr std::string_view kRuntimeDir = "vexo-pipeline";
constexpr std::string_view kArchive = "vexo.zip";
constexpr std::string_view kPipelineFile = "pipeline.vexo";
constexpr std::string_view kExampleFile = "example.csv";
// The lock lies in the model's folder, not in the pipeline folder, because that one is replaced
// while the lock is held.
constexpr std::string_view kLockFile = ".vexo_pipeline.lock";

// Every folder and file below `root`, in name order, as entries relative to root's parent.
void add_tree(storage::ZipWriter& zip, const fs::path& root) {
  // The root is listed too, so the archive gets an entry for its top folder. Sorting makes the
  // entry order independent of the directory walk and puts a folder ahead of what it holds.
  std::vector<fs::path> paths{root};
  for (const auto& e : fs::recursive_directory_iterator(root)) paths.push_back(e.path());
  std::sort(paths.begin(), paths.end());
  for (const auto& p : paths) {
    if (!fs::is_directory(p) && !fs::is_regular_file(p)) continue;
    // Taking paths relative to the parent keeps the root's own name: "pipeline.vexo" below
    // "vexo-pipeline" is stored as "vexo-pipeline/pipeline.vexo".
    zip.add_path(p, fs::relative(p, root.parent_path()).generic_string());
  }
}

// A steady clock keeps the duration right when the system time is adjusted during a build.
double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

std::string default_scorer_template_dir() {
  return system::shipped_template_folder(system::kScorerTemplates).string();
}

// A named folder is passed on as it stands; the tests for an absolute, existing folder are in
// checked_scorer_template_dir.
std::string scorer_template_dir() {
  return system::named_template_folder(system::kScorerTemplates).value_or(default_scorer_template_dir());
}

std::string checked_scorer_template_dir() {
  const std::optional<fs::path> named = system::absolute_named_template_folder(system::kScorerTemplates);
  const std::string dir = named ? named->string() : default_scorer_template_dir();
  // The shipped folder is unknown when the program's own place is.
  if (!fs::path(dir).is_absolute()) throw ValueError(core::pyformat(kBadTemplateDir, Value(dir)));
  // With the error code, a path that cannot be examined counts as no folder and gives the
  // ValueError instead of a filesystem exception.
  std::error_code ec;
  if (named && !fs::is_directory(dir, ec)) throw ValueError(core::pyformat(kMissingTemplateDir, Value(dir)));
  system::check_template_folder(dir);
  return dir;
}

// The pipeline is generated in memory before anything is saved, so a model without an export
// throws while the destination is still unchanged by this call.
void build_vexo_pipeline_helper(const logging::LoggerArg& logger, const std::string& fitted_model_path,
                                const std::string& schema_path, const std::string& vexo_dest_dir,
                                const std::string& vexo_file_name,
                                std::shared_ptr<system::RundriverRuntimeContext> context) {
  logging::loggerdebug(logger, std::string(kStartMaking));
  logging::loggerdebug(logger, std::string(kGenerating));
  const auto writer = generate_vexo(fitted_model_path, schema_path, std::move(context));
  logging::loggerdebug(logger, std::string(kDoneGenerating));
  logging::loggerdebug(logger, std::string(kSaving));
  vexo::save_pipeline_archive(*writer, fs::path(vexo_dest_dir) / vexo_file_name);
  logging::loggerdebug(logger, std::string(kDoneSaving));
  build_data_sample(schema_path, vexo_dest_dir, std::string(kExampleFile));
  logging::loggerdebug(logger, std::string(kDoneMaking));
}

std::optional<std::string> build_vexo_pipeline(const BuildVexoArgs& a) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string base = a.tmp_dir_base.empty() ? std::string(".") : a.tmp_dir_base;
  // Without a logger of its own the build logs to the experiment's logger,
  // marked by the model's folder (the default logger when there is no id).
  logging::LoggerArg made;
  // A discarding logger counts as a choice of the caller and is not replaced by an experiment
  // logger.
  if (!a.logger.logger() && !a.logger.is_discard() && a.experiment_id) {
    logging::ExperimentLoggerOptions o;
    o.experiment_id = a.experiment_id;
    o.experiment_tmp_dir = fs::path(storage::join_path(base, a.fitted_model_path)).parent_path();
    made = logging::make_experiment_logger(o);
  }
  const logging::LoggerArg& log = made.logger() ? made : a.logger;
  if (!fs::is_directory(base)) throw OSError(core::pyformat(kNoDataDirectory, Value(base)));
  const std::string model_path = storage::join_path(base, a.fitted_model_path);
  // The model path may be absolute, so joining it to the base does not by itself keep it inside.
  if (!storage::is_within(model_path, base))
    throw ValueError(core::pyformat(kOutsideDataDirectory, {Value(model_path), Value(base)}));
  if (!fs::is_regular_file(model_path)) throw OSError(core::pyformat(kNoFittedModel, Value(model_path)));
  const fs::path model_dir = fs::path(model_path).parent_path();
  const fs::path schema_path = model_dir / "schema.pickle";
  if (!fs::is_regular_file(schema_path))
    throw OSError(core::pyformat(kNoSchema, Value(schema_path.string())));
  const fs::path pipeline_dir = model_dir / kPipelineDir;

  // Held until the function returns. The test for an existing archive has to follow it: of two
  // unforced builds, the second waits here, then finds the first one's archive and returns none.
  const BuildLock lock(model_dir / kLockFile, log, kWaitingForLock);
  // The archive is what counts, not the folder: a pipeline folder without one is treated as not
  // built and needs no `force`.
  if (fs::exists(pipeline_dir / kArchive)) {
    logging::loggerwarning(log, std::string(kAlreadyExists));
    if (!a.force) return std::nullopt;
    logging::loggerwarning(log, std::string(kClobbering));
  }
  // The template folder the variable names (absolute, and there) or the
  // shipped one; never one of the working directory.
  const std::string template_dir = checked_scorer_template_dir();
  const fs::path source = fs::path(template_dir) / kRuntimeDir;
  if (!fs::is_directory(source)) throw OSError(core::pyformat(kNoTemplate, Value(source.string())));
  logging::loggerinfo(log, core::pyformat(kUsingTemplates, Value(template_dir)));

  OwnedDir work{fresh_sibling(model_dir, kPipelineDir)};
  const fs::path copy = work.path / kRuntimeDir;
  logging::loggerinfo(log, core::pyformat(kCreating, Value(pipeline_dir.string())));
  logging::loggerinfo(log, std::string(kBuildingRuntime));
  // The copy has to precede the export, which writes its files into this folder. The recursive
  // option brings the template's subfolders along.
  fs::copy(source, copy, fs::copy_options::recursive);
  logging::loggerinfo(log, std::string(kBuilding));
  try {
    if (model_steps_in_worker())
      build_vexo_pipeline_in_worker(log, model_path, schema_path.string(), copy.string(), std::string(kPipelineFile),
                                    a.tmp_dir, a.experiment_id);
    else
      build_vexo_pipeline_helper(logging::LoggerArg(), model_path, schema_path.string(), copy.string(),
                                 std::string(kPipelineFile), a.context);
  } catch (const NotImplementedError& e) {
    // A missing export is reported as "" and not as an exception; other errors pass through to the
    // caller. The pipeline folder is still untouched here, so a forced rebuild that ends this way
    // keeps the old archive.
    logging::loggererror(log, std::string(e.what()));
    logging::loggerwarning(log, std::string(kNotImplemented));
    logging::loggerwarning(log, std::string(kAborted));
    return std::string();
  }
  logging::loggerinfo(log, std::string(kAssembling));
  {
    // The archive is written beside the copied tree, not inside it, so add_tree does not meet the
    // file it is writing. It is closed before the tree is deleted and the folder moves.
    storage::ZipWriter zip(work.path / kArchive, storage::ZipMethod::deflate);
    add_tree(zip, copy);
    zip.close();
  }
  fs::remove_all(copy);

  // Put the new folder in place; an old one (a forced rebuild, or what an
  // older build left without an archive) goes only now.
  put_in_place(work, pipeline_dir);

  logging::loggerinfo(log, core::pyformat(kCompleted, Value(seconds_since(t0))));
  // With base "data" and model "exp1/fitted_model.pickle" this gives
  // "exp1/vexo_pipeline/vexo.zip".
  return fs::relative(fs::absolute(pipeline_dir / kArchive), fs::absolute(base)).string();
}

}  // namespace vennelcore::scoring
