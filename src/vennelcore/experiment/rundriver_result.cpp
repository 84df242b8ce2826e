/*
 * Builds the result record from the values of a finished run and derives the six prediction paths
 * from its directory. Only this constructor derives them; a record loaded from an archive takes
 * the paths that were saved.
 */
#include "vennelcore/experiment/rundriver_result.h"

#include <filesystem>
#include <utility>

#include "vennelcore/experiment/frame_paths.h"

namespace vennelcore::experiment {

// Several neighbouring parameters share a type, such as the four optional scores and the strings
// from score_f_name to fitted_model_path, so swapped arguments compile without complaint. The
// position of tmp_dir also differs from that of its member.
RundriverReturn::RundriverReturn(
    std::string experiment_id, std::string logfile, std::optional<std::string> best_individual_id,
    std::string best_individual_pickle_path, std::string summary_path, std::optional<double> valid_score,
    std::optional<double> valid_score_sd, std::optional<double> test_score,
    std::optional<double> test_score_sd, std::string score_f_name, std::string tmp_dir,
    std::string unfitted_pipeline_path, std::string fitted_model_path,
    std::optional<std::string> scoring_pipeline_path, std::optional<std::string> vexo_pipeline_path,
    std::optional<std::vector<std::string>> labels, std::vector<std::string> ids_cols)
    : _experiment_id(std::move(experiment_id)),
      _logfile(std::move(logfile)),
      _best_individual_id(std::move(best_individual_id)),
      _best_individual_pickle_path(std::move(best_individual_pickle_path)),
      _summary_path(std::move(summary_path)),
      _tmp_dir(std::move(tmp_dir)),
      _valid_score(valid_score),
      _valid_score_sd(valid_score_sd),
      _test_score(test_score),
      _test_score_sd(test_score_sd),
      _score_f_name(std::move(score_f_name)),
      _unfitted_pipeline_path(std::move(unfitted_pipeline_path)),
      _fitted_model_path(std::move(fitted_model_path)),
      _scoring_pipeline_path(std::move(scoring_pipeline_path)),
      _vexo_pipeline_path(std::move(vexo_pipeline_path)),
      _labels(std::move(labels)),
      _ids_cols(std::move(ids_cols)) {
  // Reads the member because the parameter has been moved from. A relative directory is resolved
  // against the working directory of this moment, so the derived paths survive a later change of
  // it, while _tmp_dir keeps the text as given.
  const std::string dir = std::filesystem::absolute(_tmp_dir).string();
  _train_preds_path = get_df_path(dir, "train_preds_bin");
  _train_preds_csv_path = get_df_path(dir, "train_preds_csv");
  _valid_preds_path = get_df_path(dir, "valid_preds_bin");
  _valid_preds_csv_path = get_df_path(dir, "valid_preds_csv");
  _test_preds_path = get_df_path(dir, "test_preds_bin");
  _test_preds_csv_path = get_df_path(dir, "test_preds_csv");
}

}  // namespace vennelcore::experiment
