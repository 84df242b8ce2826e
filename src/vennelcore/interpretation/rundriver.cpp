/*
 * Prepares one interpretation and hands it to the backend client. run_lumex_rundriver logs the
 * settings, then derives what the request leaves open: the categorical columns through
 * enum_columns, the backend address, the target and its index. These go with the other settings
 * into a LumexRunRequest for the client to run. Column positions count along r.df, so that frame
 * must keep its column order until the client has it. Nothing is caught here, so an error leaves
 * before the duration is logged.
 */
#include "vennelcore/interpretation/rundriver.h"

#include <chrono>
#include <cmath>
#include <set>

#include "vennelcore/config/config.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pytext.h"
#include "vennelcore/experiment/driver/task.h"
#include "vennelcore/interpretation/messages.h"
#include "vennelcore/logging/helpers.h"
#include "vennelcore/system/process_memory.h"

namespace vennelcore::interpretation {

namespace {

Value text_list(const std::vector<std::string>& items) {
  Value::List out;
  for (const auto& s : items) out.emplace_back(s);
  return Value::list(std::move(out));
}

double now_s() {
  return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

void check_lime_method(const std::string& lime_method) {
  if (lime_method != "k-LIME" && lime_method != "LIME-SUP") throw ValueError(std::string(msg::kLimeMethodBad));
}

// Integer, text and object columns are counted by the text of their values, plus one if any is
// missing. With a limit of 3, a text column a, a, missing counts 2 and is listed, while a, b,
// missing counts 3 and is not. Float columns go to the second loop. Positions come out in
// ascending order.
std::vector<std::int64_t> enum_columns(const framekit::Frame& df, const std::string& weight_col,
                                       std::int64_t max_cardinality) {
  std::vector<std::int64_t> out;
  // A negative limit must become 0 before the cast, which would turn it into a huge unsigned
  // number; with 0 no count is below the limit and nothing is listed.
  const auto m = static_cast<std::size_t>(std::max<std::int64_t>(0, max_cardinality));
  for (std::size_t i = 0; i < df.ncols(); ++i) {
    if (df.names()[i] == weight_col) continue;
    const auto& c = df.column(static_cast<int64_t>(i));
    // An integer column with missing values is read as a float column (the
    // missing values are NaN), so it takes the whole-number test below.
    const bool int_with_na = c.ltype() == framekit::LType::int_ && c.count_na() > 0;
    // Here the missing value does not count against the limit: an integer column 1, 2, missing has
    // 2 distinct values, below a limit of 3, where the first test would count 3.
    const auto lt = int_with_na ? framekit::LType::real : c.ltype();
    if (lt == framekit::LType::int_ || lt == framekit::LType::str || lt == framekit::LType::obj) {
      std::set<std::string> distinct;
      bool na = false;
      // Stops once the count reaches the limit, so a column of many distinct values is not read to
      // its end.
      for (std::size_t r = 0; r < c.nrows() && distinct.size() + (na ? 1 : 0) < m; ++r) {
        if (c.is_na(r)) na = true;
        else distinct.insert(c.get(r).to_string());
      }
      if (distinct.size() + (na ? 1 : 0) < m) {
        out.push_back(static_cast<std::int64_t>(i));
        continue;
      }
    }
    if (lt != framekit::LType::real || c.count_na() == 0) continue;
    // NaN marks that no value has been seen yet. A column of missing values alone keeps it, and as
    // NaN never equals 0.0 that column is not listed.
    double largest = std::nan("");
    std::set<double> rounded;
    for (std::size_t r = 0; r < c.nrows(); ++r) {
      if (c.is_na(r)) continue;
      const double p = c.get(r).as_double();
      const double q = std::nearbyint(p);
      largest = std::isnan(largest) ? q - p : std::max(largest, q - p);
      rounded.insert(q);
    }
    if (largest == 0.0 && rounded.size() < m) out.push_back(static_cast<std::int64_t>(i));
  }
  return out;
}

QiroLumex run_lumex_rundriver(RundriverRequest r) {
  const double starttime = now_s();
  const logging::LoggerArg log(r.logger);
  const auto info = [&](const std::string& text) { logging::loggerinfo(log, text); };
  info(core::pyformat(msg::kStarting, Value(r.workflow_key)));
  const bool has_target = r.df.has_column(r.target);
  if (has_target) {
    info(core::pyformat(msg::kResponseIs, Value(r.target)));
    if (r.num_classes) info(core::pyformat(msg::kClasses, Value(r.target), Value(*r.num_classes)));
  } else {
    info(std::string(msg::kResponseMissing));
  }
  if (!r.cols_to_ignore.empty()) info(core::pyformat(msg::kIgnore, text_list(r.cols_to_ignore)));
  if (r.logged_response) info(std::string(msg::kLoggedResponse));
  if (!r.cluster_col.empty()) info(core::pyformat(msg::kClusterIs, Value(r.cluster_col)));
  if (!r.weight_col.empty()) info(core::pyformat(msg::kWeightIs, Value(r.weight_col)));
  info(core::pyformat(msg::kNfolds, Value(r.nfolds)));
  if (r.use_raw_features) info(std::string(msg::kRawFeatures));
  if (!r.qbin_cols.empty()) info(core::pyformat(msg::kQbin, text_list(r.qbin_cols), Value(r.qbin_count)));
  if (r.num_rows_to_sample > 0) info(core::pyformat(msg::kSampleDown, Value(r.num_rows_to_sample)));
  // Raises before the column scan and before the client exists, so a bad method never reaches the
  // backend.
  check_lime_method(r.lime_method);
  info(core::pyformat(msg::kLimeMethod, Value(r.lime_method)));

  info(std::string(msg::kAnalyzing));
  const auto& c = config::config();
  const auto enums = enum_columns(r.df, r.weight_col, c.get_int("lumex_max_numeric_enum_cardinality"));
  Value::List positions;
  for (const auto p : enums) positions.emplace_back(p);
  logging::root_logger()->info(core::pyformat(msg::kEnumColumns, Value::list(std::move(positions))));

  const std::string address = r.address.empty() ? "http://" + c.get_string("qiro_ip") + ":" +
                                                      core::py_str(c.get("qiro_port"))
                                                : r.address;
  QiroLumexClient client(address, r.timeouts.value_or(QiroTimeouts::from_config()));
  std::int64_t num_classes = r.num_classes.value_or(1);
  std::string target = r.target;
  // Without the target column the predictions are interpreted instead, and the request's class
  // count is dropped: 3 classes go out as 1, with model_pred as the target. The frame must then
  // hold that column.
  if (!has_target) {
    num_classes = 1;
    target = "model_pred";
  }
  const std::int64_t idx = static_cast<std::int64_t>(r.df.col_index(target));
  info(std::string(msg::kTargetIndices) + "{'raw_frame': " + std::to_string(idx) + "}");
  LumexRunRequest run;
  // A new request setting has no effect on the run until it is copied here. The target, its index,
  // the class count and the categorical columns are the values settled above, not the request's
  // own.
  run.logger = r.logger;
  run.task = r.task;
  run.df = r.df;
  run.tmp_dir = r.tmp_dir;
  run.job_key = r.workflow_key;
  run.orig_file_path = r.orig_file_path;
  run.sample_file_path = r.sample_file_path;
  run.target = target;
  run.idx_of_target = idx;
  run.cols_to_ignore = r.cols_to_ignore;
  run.enum_columns = enums;
  run.num_classes = num_classes;
  run.logged_response = r.logged_response;
  run.cluster_col = r.cluster_col;
  run.weight_col = r.weight_col;
  run.nfolds = r.nfolds;
  run.run_loco = r.run_loco;
  run.qbin_cols = r.qbin_cols;
  run.qbin_count = r.qbin_count;
  run.use_raw_features = r.use_raw_features;
  run.num_rows_to_sample = r.num_rows_to_sample;
  run.lime_method = r.lime_method;
  run.dt_tree_depth = r.dt_tree_depth;
  run.seed = r.seed;
  run.id_columns = r.id_columns;
  const QiroLumex out = client.load_and_lumex_dataset(std::move(run));
  // A run without a task, or one stopped or aborted meanwhile, gets no page line, but its duration
  // is still logged.
  if (r.task && !r.task->is_stopped() && !r.task->is_aborted()) {
    info(core::pyformat(msg::kPageLine, Value(c.get_string("qiro_ip")), Value(out.interpret_job_key.value_or(""))));
  }
  system::printusage(Value(core::pyformat(msg::kDuration, Value(now_s() - starttime))));
  return out;
}

}  // namespace vennelcore::interpretation
