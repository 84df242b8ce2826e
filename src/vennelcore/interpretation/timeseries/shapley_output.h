#pragma once
// The fitted model at work on a time-series interpretation's rows: its
// predictions, its per-feature contributions, and the two Shapley files,
// "shapley_globalvarimp.json" (the signed mean of each contribution, largest
// first, "bias" last) and "shapley.bin" (each row's contributions beside its
// time and group values).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"
#include "vennelcore/logging/core.h"

namespace vennelcore::models {
class MainModel;
}

namespace vennelcore::interpretation {

// One value per row: the positive class's probability for two classes, the
// prediction otherwise. The rows are given to the model with its own input
// columns.
std::vector<double> get_preds(std::int64_t classes, bool fast_approx, models::MainModel& fitted_model,
                              const framekit::Frame& score_df);

// The contributions matrix: one row per row, one column per transformed
// feature, then the bias.
framekit::NdArray get_shapley(std::int64_t classes, bool fast_approx, models::MainModel& fitted_model,
                              const std::shared_ptr<logging::Logger>& logger,
                              const framekit::Frame& score_df);

struct ShapleyOutput {
  std::string time_col;
  std::string target;
  std::vector<std::string> time_groups_columns;
  std::string tmp_dir;
};

// Writes both files. With more than one time-group column the rows lead
// with the group columns and the time column; otherwise with the time
// column, and end with the single-series group column.
void output_shapley(const ShapleyOutput& o, models::MainModel& fitted_model,
                    const std::shared_ptr<logging::Logger>& logger, const framekit::Frame& score_df,
                    const framekit::NdArray& shapley);

// The global importance object's JSON text for the named columns of `c`
// (the last named "bias").
std::string shapley_global_importance(const framekit::NdArray& c, const std::vector<std::string>& names);

}  // namespace vennelcore::interpretation
