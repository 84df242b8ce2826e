#pragma once
// The backend side of one interpretation: the run's settings in the log, the
// LIME method check, which columns the backend parses as categorical, and the
// client's run on the backend, ending with the page line and the duration.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/interpretation/lumex_client.h"

namespace vennelcore::interpretation {

struct RundriverRequest {
  experiment::RundriverTask* task = nullptr;
  std::string tmp_dir;
  std::shared_ptr<logging::Logger> logger;
  std::string workflow_key;
  framekit::Frame df;
  std::string orig_file_path;
  std::string sample_file_path;
  std::string target;
  std::vector<std::string> cols_to_ignore;
  std::optional<std::int64_t> num_classes;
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
  // The backend to use; empty: "http://" + `qiro_ip` + ":" + `qiro_port` now.
  std::string address;
  std::optional<QiroTimeouts> timeouts;
};

// Positions of the columns the backend parses as categorical: integer and
// text columns with fewer than `max_cardinality` distinct values (missing
// counted as one), and float columns with a missing value whose present
// values are whole numbers of fewer than `max_cardinality` distinct values;
// the weight column never.
std::vector<std::int64_t> enum_columns(const framekit::Frame& df, const std::string& weight_col,
                                       std::int64_t max_cardinality);

// "lime_method parameter must be k-LIME or LIME-SUP" for any other method.
void check_lime_method(const std::string& lime_method);

QiroLumex run_lumex_rundriver(RundriverRequest r);

}  // namespace vennelcore::interpretation
