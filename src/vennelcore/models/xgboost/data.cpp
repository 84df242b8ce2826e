#include "vennelcore/models/xgboost/data.h"

#include "framekit/to_matrix.h"

namespace vennelcore::models {

XgbMatrix XgbMatrix::from_frame(const framekit::Frame& frame) {
  auto values = framekit::NdArray::zeros(framekit::DType::float32, {frame.nrows(), frame.ncols()});
  if (frame.nrows() > 0 && frame.ncols() > 0) {
    framekit::to_matrix<float>(frame, values.mutable_values<float>().data());
  }
  return {.values = std::move(values), .feature_names = frame.names()};
}

}  // namespace vennelcore::models
