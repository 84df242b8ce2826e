#pragma once
// PD: partial dependence. The ICE of the features over the data set,
// averaged over the rows at each grid point: one table per feature and
// class with the row "mean" (and "sd" and "sem" with statistics) and one
// column per grid point. Centred, each row's ICE curve is centred before the
// average. A tuple of features gives the joint dependence at every
// combination of the members' grid points.
//
// Without bins, each column's grid is built from the data as ICE builds it,
// bounded by the column's minimum and maximum, so a column has the same grid
// alone and as a member of a pair. The ICE tables stay available as the
// explanations of kind "ice".
#include <memory>
#include <string>
#include <string_view>

#include "framekit/frame/frame.h"
#include "lumex/core/table.h"
#include "lumex/explanation/explainer.h"
#include "lumex/explanation/icepdbase.h"

namespace lumex::explanation {

struct PdRequest {
  // Column names, or tuples of names for joint dependence.
  Value features = Value::none();
  const framekit::Frame* X = nullptr;
  PredictMethod predict_method = nullptr;
  // None, or one list per feature (a tuple of lists for a tuple feature).
  Value bins = Value::none();
  bool center = false;
  // Adds the rows "sd" (sample standard deviation over the rows) and "sem".
  bool stats = false;
  Value features_meta = Value::none();
  Value grid_resolution = Value(Explainer::DEFAULT_GRID_RESOLUTION);
};

class PD : public DatasetExplainer, public AbstractIcePd {
 public:
  static constexpr std::string_view EXPLAINER_TYPE = "pd";
  static constexpr std::string_view COL_MEAN = "mean";
  static constexpr std::string_view COL_SD = "sd";
  static constexpr std::string_view COL_SEM = "sem";

  explicit PD(std::string name, std::shared_ptr<InterpretableModel> interpretable_model = nullptr);

  PD& explain(const PdRequest& request);

  PD& save_json(const std::string& path = {}) override;
  PD& load_json(const std::string& path = {}) override;
};

}  // namespace lumex::explanation
