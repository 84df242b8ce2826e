/*
 * Holds the outcome of an experiment as plain values behind read-only accessors and saves or loads
 * them through a single cereal function. The full constructor fills a record from a run, while the
 * default one gives an empty record for an archive to fill. The order of fields in serialize is
 * the stored layout and has to stay in step with files already written.
 */
#pragma once
// The result record of one experiment: its id, the paths of what it left in
// its directory, the scores and the scorer. Saved whole as
// "rundriver_result.pickle".

#include <optional>
#include <string>
#include <vector>

#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

namespace vennelcore::experiment {

class RundriverReturn {
 public:
  // Loading fills an existing object, so an empty record must be constructible.
  RundriverReturn() = default;
  RundriverReturn(std::string experiment_id, std::string logfile,
                  std::optional<std::string> best_individual_id, std::string best_individual_pickle_path,
                  std::string summary_path, std::optional<double> valid_score,
                  std::optional<double> valid_score_sd, std::optional<double> test_score,
                  std::optional<double> test_score_sd, std::string score_f_name, std::string tmp_dir,
                  std::string unfitted_pipeline_path, std::string fitted_model_path,
                  std::optional<std::string> scoring_pipeline_path,
                  std::optional<std::string> vexo_pipeline_path,
                  std::optional<std::vector<std::string>> labels, std::vector<std::string> ids_cols);

  // The accessors return references into the record, which are valid only as long as the record
  // lives.
  const std::string& experiment_id() const { return _experiment_id; }
  const std::string& path_to_logfile() const { return _logfile; }
  const std::string& path_to_best_individual() const { return _best_individual_pickle_path; }
  const std::string& path_to_summary() const { return _summary_path; }
  // These accessors give the CSV paths only; the matching binary paths are stored and saved but
  // have no accessor. A path says nothing about whether its file exists.
  const std::string& train_preds_csv() const { return _train_preds_csv_path; }
  const std::string& valid_preds_csv() const { return _valid_preds_csv_path; }
  const std::string& test_preds_csv() const { return _test_preds_csv_path; }
  // An empty optional means that no score was given, which is different from a score of 0.0, so
  // test it before reading the value.
  const std::optional<double>& valid_score() const { return _valid_score; }
  const std::optional<double>& valid_score_sd() const { return _valid_score_sd; }
  const std::optional<double>& test_score() const { return _test_score; }
  const std::optional<double>& test_score_sd() const { return _test_score_sd; }
  const std::string& scorer() const { return _score_f_name; }
  const std::string& tmp_dir() const { return _tmp_dir; }
  const std::string& unfitted_pipeline_path() const { return _unfitted_pipeline_path; }
  const std::string& fitted_model_path() const { return _fitted_model_path; }
  const std::optional<std::string>& scoring_pipeline_path() const { return _scoring_pipeline_path; }
  const std::optional<std::string>& vexo_pipeline_path() const { return _vexo_pipeline_path; }
  // A missing optional and an empty list are distinct states, and both survive saving.
  const std::optional<std::vector<std::string>>& labels() const { return _labels; }
  const std::vector<std::string>& ids_cols() const { return _ids_cols; }
  const std::optional<std::string>& best_individual_id() const { return _best_individual_id; }

  // The same body writes and reads, depending on the archive type. Values are matched by position,
  // so reordering, inserting or removing a field makes earlier files unreadable or shifts their
  // values. The version argument is ignored: every version is read with this one layout.
  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(_experiment_id, _logfile, _best_individual_id, _best_individual_pickle_path, _summary_path, _tmp_dir);
    // Saved as finished paths and not derived again on loading, so a record whose directory was
    // moved still names the old place.
    ar(_train_preds_path, _train_preds_csv_path, _valid_preds_path, _valid_preds_csv_path, _test_preds_path,
       _test_preds_csv_path);
    ar(_valid_score, _valid_score_sd, _test_score, _test_score_sd, _score_f_name, _unfitted_pipeline_path,
       _fitted_model_path, _scoring_pipeline_path, _vexo_pipeline_path, _labels, _ids_cols);
  }

 private:
  // Members are initialised in the order declared here, which the constructor's initialiser list
  // follows; keep the two aligned when adding a field.
  std::string _experiment_id, _logfile;
  std::optional<std::string> _best_individual_id;
  std::string _best_individual_pickle_path, _summary_path, _tmp_dir;
  // Set in the body of the full constructor, after _tmp_dir has its value; empty in a
  // default-constructed record.
  std::string _train_preds_path, _train_preds_csv_path, _valid_preds_path, _valid_preds_csv_path,
      _test_preds_path, _test_preds_csv_path;
  std::optional<double> _valid_score, _valid_score_sd, _test_score, _test_score_sd;
  std::string _score_f_name, _unfitted_pipeline_path, _fitted_model_path;
  std::optional<std::string> _scoring_pipeline_path, _vexo_pipeline_path;
  std::optional<std::vector<std::string>> _labels;
  std::vector<std::string> _ids_cols;
};

}  // namespace vennelcore::experiment
