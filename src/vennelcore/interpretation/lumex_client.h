#pragma once
// The client of one model interpretation on the Qiro-3 backend: imports the
// interpretation data, trains the surrogate random forest on the model's
// predictions, starts and follows the interpretation job and converts its
// result frames into frame files. Every frame and model it makes on the
// backend is recorded in `track_keys` and deleted by `cleanup`.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/interpretation/binning.h"
#include "vennelcore/interpretation/qiro_client.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::interpretation {

// What one surrogate training made.
struct DrfRun {
  std::string frame_key;
  std::string model_key;
};

// The arguments of one surrogate training.
struct TrainRequest {
  std::string tree_algo = "drf";
  std::string fp;         // data file to import; empty when `frame_key` names an existing frame
  std::string frame_key;
  std::string target;
  std::int64_t idx = 0;  // position of the experiment's target in the file
  std::vector<std::string> cols_to_ignore;
  std::string weight_column;
  std::vector<std::int64_t> enum_columns;
  std::int64_t num_classes = 1;
  std::int64_t nfolds = 0;
  double min = 0.0;
  double max = 1.0;
  experiment::RundriverTask* task = nullptr;
  std::string job_key;
  std::optional<Value> parse_types;  // a list of column-type words
  std::optional<std::int64_t> seed;
};

// The arguments of one interpretation run, in the order the driver gives them.
struct LumexRunRequest {
  std::shared_ptr<logging::Logger> logger;
  experiment::RundriverTask* task = nullptr;
  framekit::Frame df;
  std::string tmp_dir;
  std::string job_key;
  std::string orig_file_path;
  std::string sample_file_path;
  std::string target;
  std::int64_t idx_of_target = 0;  // the target's position in the data file ("raw_frame")
  std::vector<std::string> cols_to_ignore;
  std::vector<std::int64_t> enum_columns;
  std::int64_t num_classes = 1;
  bool logged_response = false;
  std::string cluster_col;
  std::string weight_col;
  std::int64_t nfolds = 0;
  bool run_loco = true;
  std::vector<std::string> qbin_cols;
  std::int64_t qbin_count = 0;
  bool use_raw_features = true;
  std::int64_t num_rows_to_sample = 0;
  std::string lime_method = "k-LIME";
  std::int64_t dt_tree_depth = 3;
  std::optional<std::int64_t> seed;
  std::vector<std::string> id_columns;
};

// The result of one run.
struct QiroLumex {
  std::optional<std::string> frame;
  std::optional<std::string> interpret_job_key;
};

// "http://" + `qiro_ip` + ":" + `qiro_port` as they stood at start-up.
std::string default_qiro_address();

class QiroLumexClient : public QiroClient {
 public:
  explicit QiroLumexClient(std::string address = default_qiro_address(),
                           QiroTimeouts timeouts = QiroTimeouts::from_config());

  // Imports `fp` and returns the parse request built from the backend's
  // guess, with the classification target and `enum_columns` made "Enum" and
  // "UUID" columns read as "String".
  Form load_qiro3_dataset(const std::string& fp, const std::vector<std::int64_t>& enum_columns,
                          std::int64_t num_classes, std::int64_t idx) const;

  DrfRun qiro_load_and_train(const TrainRequest& r);

  // Follows the interpretation job that `entity` started; returns its record.
  Value track_interpret_job(experiment::RundriverTask* task, const Value& entity);

  // The interpretation request's 21 fields.
  static Form interpret_form(const LumexRunRequest& r, const DrfRun& drf, const std::optional<std::string>& full_frame_key,
                             const std::string& original_target, const std::string& cluster_col);

  QiroLumex load_and_lumex_dataset(LumexRunRequest r);

  // Deletes the object of every recorded key, in order, duplicates included;
  // `track_keys` keeps them all. A failing delete ends it with that error,
  // the keys after it not sent.
  void cleanup();

  std::vector<std::string> track_keys;

 private:
  // The binning phase's state (the first pass's full frame on entry).
  struct BinningState {
    std::optional<std::string> full_frame_key;
    std::optional<Value> column_types_full_frame;
    std::vector<std::string> binned_list;
    QuantileBins bins;  // each binned column's intervals
    std::string qtile_fp;
  };
  // Bins the most important columns and the requested ones into `r.df`;
  // with any binned, writes and imports the binned data as the full frame.
  void bin_columns(LumexRunRequest& r, const DrfRun& drf, BinningState& b);
  // The second pass's data file (a class-covering sample drawn by the
  // process's generator, or the binned file), the first forest gone, the
  // response checked again.
  std::string sample_and_check(LumexRunRequest& r, const DrfRun& drf, const std::string& qtile_fp);
  void stop_and_raise();
};

// The backend's column-summary path of one column of a frame.
std::string column_summary_path(const std::string& frame_key, const std::string& column);

// Removes every ".top_<digits>_levels" from a column name.
std::string strip_level_suffix(const std::string& name);

// The unbiased sample variance of the non-missing values (NaN below two) and
// its text as the run's messages show it.
double sample_variance(const std::vector<double>& values);
double sample_variance(const framekit::Column& column);
double sample_variance(const framekit::Column& column, const framekit::Column& weight);
std::string variance_text(double v);

// The distinct values of a sample's response, a missing value counting as one
// more: the class-coverage test of the second pass's row sample.
std::size_t response_value_count(const framekit::Column& column);

}  // namespace vennelcore::interpretation
