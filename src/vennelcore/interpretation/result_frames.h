#pragma once
// The interpretation job's result frames: the CSV files (or directories of
// part files) the backend writes into the interpretation's directory become
// frame files under fixed names, and the K-LIME frame also a CSV copy and the
// per-row reason codes "klime_frame_formatted.csv".

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"

namespace vennelcore::experiment {
class RundriverTask;
}

namespace vennelcore::interpretation {

struct ResultFramesRequest {
  std::string tmp_dir;
  std::string job_key;
  experiment::RundriverTask* task = nullptr;
  const framekit::Frame& df;
  std::vector<std::string> id_columns;
  std::string qtile_fp;  // the binned data file, or empty
};

// Converts every frame it finds; one that fails is a warning and the next is
// converted. Raises (after the others are done) when the K-LIME frame could
// not be converted, naming every frame that is missing.
void export_result_frames(const ResultFramesRequest& r);

// The number of row blocks parallel work splits a frame into: an explicit
// `max_cores` (at most the usable processors), else the host's online
// processors less one (whatever this process may use), at least one.
std::size_t work_partitions();

// Calls `fn(begin, end)` for `work_partitions()` consecutive row ranges of
// nearly equal length (the first ones a row longer), on threads; a range may
// be empty. The first error, in range order, is raised after all have ended.
void parallelize_rows(std::size_t nrows, const std::function<void(std::size_t, std::size_t)>& fn);

// The columns of `orig` at `columns`, ranked row by row: pairs "name_<i>" /
// "contrib_<i>", each row's values in descending order with missing values
// last, a value's name its column's entry in `labels`. Appended to `cols` and
// `names`.
void append_ranked_contributions(const framekit::Frame& orig, const std::vector<std::size_t>& columns,
                                 const std::vector<std::string>& labels, std::vector<framekit::Column>& cols,
                                 std::vector<std::string>& names);

// One row per row of `orig`: pairs "name_<i>" / "contrib_<i>" of the
// reason-code columns (names holding "rc_"), each row's values in descending
// order with missing values last, the names without their first three
// characters; then "cluster_klime", "predict_klime", "model_pred" and
// "pred_actual" as they are.
framekit::Frame format_rc_lime(const framekit::Frame& orig);

}  // namespace vennelcore::interpretation
