#pragma once
// ICE: individual conditional expectation. For every row of a data set and
// every requested feature, how the row's prediction changes when that feature
// alone takes each value of a grid (its bins): one predict call per grid
// entry over all rows. An n-dimensional feature (a tuple of columns) is
// evaluated at every combination of its members' bins, the first member
// varying slowest.
//
// The caller's frame is never written: each grid entry is predicted on a
// copy-on-write view of it with the feature's columns replaced, so a failing
// predict method leaves the caller's data as it was.
//
// Explanations: feature -> class label ("p_0", "p_1", ...) -> table with one
// row per data row and one column per grid entry (labelled by the grid value,
// or by the tuple of member values).
#include <memory>
#include <string>
#include <string_view>

#include "framekit/frame/frame.h"
#include "lumex/core/table.h"
#include "lumex/explanation/explainer.h"
#include "lumex/explanation/icepdbase.h"

namespace lumex::explanation {

struct IceRequest {
  // A list of column names, or tuples of names for n-dimensional ICE.
  Value features = Value::none();
  const framekit::Frame* X = nullptr;
  // Actual values, one column per class: ICE of the residuals.
  const framekit::Frame* Y = nullptr;
  // None: the interpretable model's.
  PredictMethod predict_method = nullptr;
  // None, or one list per feature (a tuple of lists for a tuple feature).
  Value bins = Value::none();
  // One per feature (a tuple of one per member for a tuple feature).
  Value mins = Value::none();
  Value maxs = Value::none();
  // n > 0 adds min - k·sd and max + k·sd for k = 1..n.
  Value out_of_range_resolution = Value(0);
  Value stds = Value::none();
  Value grid_resolution = Value(Explainer::DEFAULT_GRID_RESOLUTION);
  bool center = false;
  // None: the identity.
  core::TargetTransform target_transform = nullptr;
  // {"categorical": [...], "quantile-bin": [...]} or none.
  Value features_meta = Value::none();
};

class ICE : public ObservationExplainer, public AbstractIcePd {
 public:
  static constexpr std::string_view EXPLAINER_TYPE = "ice";

  explicit ICE(std::string name, std::shared_ptr<InterpretableModel> interpretable_model = nullptr);

  ICE& explain(const IceRequest& request);

  ICE& save_json(const std::string& path = {}) override;
  ICE& load_json(const std::string& path = {}) override;

  // Appends the grid of one column to `bins`: its most frequent levels for a
  // categorical feature, ten quantiles for a quantile-binned one, else evenly
  // spaced points from the minimum to the maximum; then the out-of-range
  // points of a quantile or numeric grid.
  void add_new_bin(const framekit::Frame& X, const Value& feature, std::size_t i, const Value& mins,
                   const Value& maxs, const Value& stds, Value& bins) const;
  // Every combination of one value per entry, the first entry slowest.
  static Value create_points_for_bins(const Value& features_bins);

 private:
  ICE& explain_ice(const framekit::Frame& X, const framekit::Frame* Y, const Value& bins, const Value& mins,
                   const Value& maxs, const PredictMethod& predict_method);
  void prepare_bins(const Value& feature, const framekit::Frame& X, std::size_t i, const Value& bins,
                    Value& bins_, const Value& maxs, const Value& mins, const Value& stds) const;
  void n_prepare_bins(const Value& f_tuple, const framekit::Frame& X, std::size_t i, const Value& bins,
                      Value& bins_, const Value& maxs, const Value& mins) const;
  void explain_ice_feature(const Value& features, framekit::Frame& X, const framekit::Frame* Y,
                           const Value& bins_, const PredictMethod& predict_method);
  void n_explain_ice(const Value& features, framekit::Frame& X, const PredictMethod& predict_method,
                     const framekit::Frame* Y, const Value& bins);
  void check_out_of_range(const Value& out_of_range_resolution, const Value& mins, const Value& maxs,
                          const Value& stds);
  static void check_prediction_result(const PredTable& ice_b);
  void center_ice();
  bool listed_in_meta(std::string_view key, const Value& feature) const;
  std::string resolve_json_path(const std::string& path) const;
};

}  // namespace lumex::explanation
