#include "vennelcore/experiment/outputs/file_names.h"

#include <filesystem>

namespace vennelcore::experiment::files {

std::string experiment_dir_name(std::string_view experiment_id) {
  return "vennel_experiment_" + std::string(experiment_id);
}

std::string summary_archive_name(std::string_view experiment_id) {
  return "vennel_experiment_summary_" + std::string(experiment_id) + ".zip";
}

std::string logs_archive_name(std::string_view experiment_id) {
  return "vennel_experiment_logs_" + std::string(experiment_id) + ".zip";
}

std::string fold_file_name(TuneLevel level, std::int64_t fold_id, bool train) {
  return std::string(train ? "train" : "valid") + ".fold_" + std::to_string(fold_id) + "." +
         (level == TuneLevel::LARGE ? "tunelevel.large" : "tunelevel.small") + ".bin";
}

std::string in_dir(const std::string& tmp_dir, std::string_view name) {
  return std::filesystem::absolute(std::filesystem::path(tmp_dir) / std::string(name)).string();
}

}  // namespace vennelcore::experiment::files
