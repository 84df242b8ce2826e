#include "vennelcore/interpretation/scoring_step.h"

#include <filesystem>

#include <fmt/format.h>

#include "framekit/file/frame_file.h"
#include "vennelcore/config/config.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/archive_checksum.h"
#include "vennelcore/interpretation/binning.h"
#include "vennelcore/interpretation/logs.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/logging/experiment.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/scoring/lumex_package.h"
#include "vennelcore/storage/frames.h"
#include "vennelcore/storage/paths.h"

namespace vennelcore::interpretation {

namespace fs = std::filesystem;

namespace {

// The package build, in the data directory; the archive's path relative to
// it, or none.
constexpr const char* kBinnedTrainingRows = "lumex_train_binned.bin";

struct RemoveFileOnExit {
  std::optional<std::string> path;
  ~RemoveFileOnExit() {
    std::error_code ec;
    if (path) std::filesystem::remove(*path, ec);
  }
};

std::optional<std::string> build_package(const ScoringStepArgs& a, const std::string& data_dir) {
  // The experiment's directory, as the data directory names it.
  std::string vaz_model_path;
  if (a.fitted_model_path) {
    const auto slash = a.fitted_model_path->rfind('/');
    if (slash != std::string::npos) {
      const std::string model_base = a.model_base.empty() ? data_dir : storage::absolute_path(a.model_base);
      const std::string dir = storage::join_path(model_base, a.fitted_model_path->substr(0, slash));
      vaz_model_path = storage::is_within(dir, data_dir) ? *storage::get_relative_path(dir, data_dir) : dir;
    }
  }
  scoring::BuildLumexPackageArgs b;
  b.lumex_path = storage::absolute_path(a.tmp_dir);
  b.vaz_model_path = vaz_model_path;
  b.use_raw_features = a.use_raw_features;
  b.classes = static_cast<int>(a.classes);
  b.orig_dt_path =
      a.use_raw_features ? a.train_df_path : storage::absolute_path(a.tmp_dir + "/train_munged.bin");
  // A binned run's K-LIME models read the binned columns too: the schema is
  // taken from the rows with those columns added, as the run made them.
  std::optional<std::string> binned_rows;
  const QuantileBins bins = read_quantile_bins(a.tmp_dir);
  if (!bins.empty()) {
    framekit::Frame rows = storage::open_dt(b.orig_dt_path);
    add_binned_columns(rows, bins);
    binned_rows = storage::absolute_path(storage::join_path(a.tmp_dir, kBinnedTrainingRows));
    framekit::write_frame_file(rows, *binned_rows);
    b.orig_dt_path = *binned_rows;
  }
  const RemoveFileOnExit remove_binned{binned_rows};
  b.target = a.target;
  b.tmp_dir_base = data_dir;
  b.seed = a.seed;
  // The build logs through the interpretation's own logger: the one the step
  // was given, else the one its id names.
  if (a.logger)
    b.logger = logging::LoggerArg(a.logger);
  else if (!a.experiment_id.empty())
    b.experiment_id = a.experiment_id;
  const auto rel = scoring::build_lumex_scoring_package(b);
  // More than two classes without an experiment name an archive not made.
  if (rel && fs::exists(storage::join_path(data_dir, *rel)))
    write_archive_checksum(storage::join_path(data_dir, *rel));
  return rel;
}

}  // namespace

void write_scoring_pipeline(const ScoringStepArgs& a) {
  const logging::LoggerArg log(a.logger);
  const auto& c = config::config();
  const std::string data_dir = storage::absolute_path(c.get_string("data_directory"));
  logging::root_logger()->info(std::string(msg::kScoringPipeline));
  if (a.task) {
    logging::loggerinfo(log, std::string(msg::kWritingScoringPipeline));
    experiment::send_update(*a.task, a.experiment_id, std::string(msg::kScoringPipelineStep));
  }
  try {
    const auto rel = build_package(a, data_dir);
    logging::loggerinfo(log, std::string(msg::kScoringPipelineBuilt));
    if (a.task && a.classes <= 2 && a.lime_method == "k-LIME") {
      a.task->sync(a.experiment_id, Value::dict({{Value("type"), Value("scoring_update")},
                                                 {Value("data"), rel ? Value(*rel) : Value()}}));
    }
  } catch (const std::exception& e) {
    logging::loggerwarning(
        log, fmt::format(fmt::runtime(msg::kScoringPipelineFailed), logging::current_exception_text()));
    // The server hears of it too, not only the log.
    if (a.task) {
      experiment::send_warning(*a.task, a.experiment_id,
                               fmt::format(fmt::runtime(msg::kScoringPipelineFailed), e.what()));
    }
    if (c.get_bool("hard_asserts")) throw;
  }
  collect_lumex_logs(a.tmp_dir, a.logger, a.experiment_id);
  zip_lumex_logs(a.task, a.tmp_dir, a.logger, a.experiment_id);
  remove_task_captures(a.tmp_dir);
}

}  // namespace vennelcore::interpretation
