#pragma once
// The target scaler the logit and sigmoid transforms keep: a linear map of
// one column from its fitted [data_min_, data_max_] onto `feature_range`
// (a zero data range counts as 1). Missing values are ignored by `fit` and
// stay missing. Inputs are flat or one column; `fit`, `transform` and
// `inverse_transform` refuse several columns with a ValueError.

#include <utility>

#include "framekit/matrix/ndarray.h"
#include "vennelcore/storage/serialization.h"
#include "vennelcore/vexo/base/exporter.h"

namespace vennelcore::experiment {

class MinMaxScaler : public vexo::VexoExporter {
 public:
  explicit MinMaxScaler(std::pair<double, double> feature_range = {0.0, 1.0});

  MinMaxScaler& fit(const framekit::NdArray& y);
  // Flat results in the floating type of the input (float32 stays float32,
  // every other input is float64).
  framekit::NdArray transform(const framekit::NdArray& y) const;
  framekit::NdArray inverse_transform(const framekit::NdArray& y) const;
  bool fitted() const { return fitted_; }
  bool vexo() const { return true; }
  // (x - min_) / scale_ in the column's float type (a float32 column stays
  // float32, any other is cast to float64). AttributeError before `fit`.
  vexo::VexoFrame write_inverse_to_vexo(vexo::VexoWriter& vexo, const vexo::VexoFrame& iframe) const override;

  std::pair<double, double> feature_range;
  double data_min_ = 0, data_max_ = 0, data_range_ = 0, scale_ = 0, min_ = 0;

  template <class A>
  void serialize(A& ar, std::uint32_t /*version*/) {
    ar(feature_range, fitted_, data_min_, data_max_, data_range_, scale_, min_);
  }

 private:
  bool fitted_ = false;
};

}  // namespace vennelcore::experiment
