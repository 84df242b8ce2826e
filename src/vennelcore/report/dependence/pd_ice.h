#pragma once
// Partial dependence and ICE of one feature for the report's plots: the
// model's mean and spread per grid value of the feature, the same for the
// absolute residuals, an out-of-range flag per grid value and one column
// per requested ICE row, in ascending grid order.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "framekit/frame/frame.h"
#include "vennelcore/core/value.h"
#include "vennelcore/records/record.h"
#include "vennelcore/report/tables/report_table.h"

namespace vennelcore::report {

// The flag column: true for grid values outside the feature's data.
inline constexpr std::string_view kColOor = "out_of_range";

// The model's prediction per row of a frame (for a two-class model the
// probability of its positive class, the second of its labels).
using ReportPredict = std::function<std::vector<double>(const framekit::Frame&)>;

// What the explainer evaluates: `feature` of `X` set to each grid value in
// turn. A numeric feature without `bins` gets its grid from the data,
// bounded by `mins` and `maxs`, plus `out_of_range_resolution` points on
// each side (`stds` apart); `bins` holds one list per feature.
struct IceRequest {
  const framekit::Frame* X = nullptr;
  std::string feature;
  ReportPredict predict;
  Value bins, mins, maxs, stds, features_meta;
  Value out_of_range_resolution = Value(0);
};
// The grid and, per row of `X`, the prediction at each grid value.
struct IceResult {
  std::vector<Value> grid;
  std::vector<std::vector<double>> rows;
};
using IceExplainer = std::function<IceResult(const IceRequest&)>;

// The actual response of a two-class model as its probabilities read it:
// 1 for the model's positive class (the second of `labels`), 0 for the
// other, missing for anything else. A numeric cell is its class when it is
// the number the label names ("1" for 1.0). Other responses (a regression,
// more classes) are returned as they are.
framekit::Frame class_coded_actuals(const framekit::Frame& actual_values,
                                    const std::vector<std::string>& labels);

// The interpretation library installs its ICE explainer here at start-up;
// without one, `compute_pd_and_ice` fails with a RuntimeError.
void set_ice_explainer(IceExplainer explainer);

// `dataframe`: the rows to explain; `feature`: the feature's column record
// (its stats choose the numeric or the categorical path); `out_of_range`:
// how many out-of-range grid points to add on each side of a numeric
// feature; `actual_values`: the target of the same rows (first column);
// `ice_rows`: row numbers wanted as ICE curves, at the positions
// `ice_row_map` gives (a row without an entry is its own position; a row
// given twice takes the later entry).
//
// The result's first column is the grid, named after the feature, then
// "mean", "sd", "residuals_mean", "residuals_sd", `kColOor`, then one column
// per ICE row, named by its row number. A categorical feature gets the grid
// value "UNSEEN" (or "UNSEEN_[1...]" when the data hold "UNSEEN"), flagged
// out of range; its suffix digits are drawn from the process's Python-style
// generator.
ReportTable compute_pd_and_ice(const framekit::Frame& dataframe, const records::Record& feature,
                               const ReportPredict& predict_method, const Value& out_of_range,
                               const framekit::Frame& actual_values,
                               const std::vector<std::int64_t>& ice_rows,
                               const std::vector<std::pair<std::int64_t, std::int64_t>>& ice_row_map);

}  // namespace vennelcore::report
