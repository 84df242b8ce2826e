#pragma once
// The result record of one experiment: its id, the last population of the
// search, the paths of what it left in its directory (logs and summary
// archives, best individual, pipelines, prediction files), the scores with
// their curves, the scorer, the final model's parameters, the labels, the
// identifier columns and the time-series record. Read-only once built;
// saved whole as "rundriver_result.pickle".
//
// The prediction frames stay in their files: each frame accessor reads its
// file anew, and yields none when the file is not there.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <cereal/archives/portable_binary.hpp>
#include <cereal/types/memory.hpp>
#include <cereal/types/optional.hpp>
#include <cereal/types/string.hpp>
#include <cereal/types/vector.hpp>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/evolution/individual/io.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/genes/time_params.h"
#include "vennelcore/records/record.h"
#include "vennelcore/storage/value.h"

namespace vennelcore::experiment {

class RundriverReturn {
 public:
  RundriverReturn() = default;
  // The 26 values in their fixed order; the six prediction-file paths are
  // derived from the absolute form of `tmp_dir`.
  RundriverReturn(std::string experiment_id, std::string logfile, evolution::Population population,
                  std::optional<std::int64_t> best_individual_id, std::string best_individual_pickle_path,
                  std::string summary_path, std::optional<double> valid_score,
                  std::optional<double> valid_score_sd, records::RecordPtr valid_roc,
                  records::RecordPtr valid_gains, records::RecordPtr valid_act_vs_pred,
                  std::optional<double> test_score, std::optional<double> test_score_sd,
                  records::RecordPtr test_roc, records::RecordPtr test_gains,
                  records::RecordPtr test_act_vs_pred, std::string score_f_name, std::optional<Value> params,
                  std::string tmp_dir, std::string unfitted_pipeline_path, std::string fitted_model_path,
                  std::optional<std::string> scoring_pipeline_path,
                  std::optional<std::string> vexo_pipeline_path,
                  std::optional<std::vector<std::string>> labels, std::vector<std::string> ids_cols,
                  std::optional<genes::TimeSeriesGeneInfo> tsgi);

  const std::string& experiment_id() const { return _experiment_id; }
  const std::string& path_to_logfile() const { return _logfile; }
  const std::string& path_to_best_individual() const { return _best_individual_pickle_path; }
  const std::string& path_to_summary() const { return _summary_path; }
  std::optional<framekit::Frame> train_preds_df() const;
  const std::string& train_preds_csv() const { return _train_preds_csv_path; }
  std::optional<framekit::Frame> valid_preds_df() const;
  const std::string& valid_preds_csv() const { return _valid_preds_csv_path; }
  std::optional<framekit::Frame> test_preds_df() const;
  const std::string& test_preds_csv() const { return _test_preds_csv_path; }
  const std::optional<double>& valid_score() const { return _valid_score; }
  const std::optional<double>& valid_score_sd() const { return _valid_score_sd; }
  const records::RecordPtr& valid_roc() const { return _valid_roc; }
  const records::RecordPtr& valid_gains() const { return _valid_gains; }
  const records::RecordPtr& valid_act_vs_pred() const { return _valid_act_vs_pred; }
  const std::optional<double>& test_score() const { return _test_score; }
  const std::optional<double>& test_score_sd() const { return _test_score_sd; }
  const records::RecordPtr& test_roc() const { return _test_roc; }
  const records::RecordPtr& test_gains() const { return _test_gains; }
  const records::RecordPtr& test_act_vs_pred() const { return _test_act_vs_pred; }
  const std::string& scorer() const { return _score_f_name; }
  const std::optional<Value>& xgb_params() const { return _params; }
  const std::string& tmp_dir() const { return _tmp_dir; }
  const std::string& unfitted_pipeline_path() const { return _unfitted_pipeline_path; }
  const std::string& fitted_model_path() const { return _fitted_model_path; }
  const std::optional<std::string>& scoring_pipeline_path() const { return _scoring_pipeline_path; }
  const std::optional<std::string>& vexo_pipeline_path() const { return _vexo_pipeline_path; }
  const std::optional<std::vector<std::string>>& labels() const { return _labels; }
  const std::vector<std::string>& ids_cols() const { return _ids_cols; }
  const std::optional<genes::TimeSeriesGeneInfo>& tsgi() const { return _tsgi; }

  // Stored with the record, without an accessor of their own in the
  // server's reading of it; the driver's callers may still look.
  const evolution::Population& population() const { return _population; }
  const std::optional<std::int64_t>& best_individual_id() const { return _best_individual_id; }

  // The prediction files by the names the final pipeline writes; the
  // imbalanced-sampling recipe deletes the train and test pair after reading.
  const std::string& train_preds_path() const { return _train_preds_path; }
  const std::string& valid_preds_path() const { return _valid_preds_path; }
  const std::string& test_preds_path() const { return _test_preds_path; }

  void save(cereal::PortableBinaryOutputArchive& ar, std::uint32_t version) const;
  void load(cereal::PortableBinaryInputArchive& ar, std::uint32_t version);

 private:
  std::string _experiment_id, _logfile;
  evolution::Population _population;
  std::optional<std::int64_t> _best_individual_id;
  std::string _best_individual_pickle_path, _summary_path, _tmp_dir;
  std::string _train_preds_path, _train_preds_csv_path, _valid_preds_path, _valid_preds_csv_path,
      _test_preds_path, _test_preds_csv_path;
  std::optional<double> _valid_score, _valid_score_sd;
  records::RecordPtr _valid_roc, _valid_gains, _valid_act_vs_pred;
  std::optional<double> _test_score, _test_score_sd;
  records::RecordPtr _test_roc, _test_gains, _test_act_vs_pred;
  std::string _score_f_name;
  std::optional<Value> _params;
  std::string _unfitted_pipeline_path, _fitted_model_path;
  std::optional<std::string> _scoring_pipeline_path, _vexo_pipeline_path;
  std::optional<std::vector<std::string>> _labels;
  std::vector<std::string> _ids_cols;
  std::optional<genes::TimeSeriesGeneInfo> _tsgi;
};

}  // namespace vennelcore::experiment

// 1: the whole record (population, curves, parameters, time-series record);
// 0: the earlier record of ids, paths and scores only.
CEREAL_CLASS_VERSION(vennelcore::experiment::RundriverReturn, 1)
