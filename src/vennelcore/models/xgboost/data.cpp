#include "vennelcore/models/xgboost/data.h"

#include <algorithm>
#include <cstdint>

#include "framekit/to_matrix.h"

namespace vennelcore::models {

namespace {

thread_local SharedPredictionRows* t_shared = nullptr;

}  // namespace

XgbMatrix XgbMatrix::from_frame(const framekit::Frame& frame) {
  auto values = framekit::NdArray::zeros(framekit::DType::float32, {frame.nrows(), frame.ncols()});
  if (frame.nrows() > 0 && frame.ncols() > 0) {
    framekit::to_matrix<float>(frame, values.mutable_values<float>().data());
  }
  return {.values = std::move(values), .feature_names = frame.names()};
}

XgbMatrix XgbMatrix::for_prediction(const framekit::Frame& frame) {
  return t_shared ? t_shared->matrix(frame) : from_frame(frame);
}

SharedPredictionRows::SharedPredictionRows() : outer_(t_shared) {
  t_shared = this;
}

SharedPredictionRows::~SharedPredictionRows() {
  t_shared = outer_;
}

std::vector<SharedPredictionRows::ColumnKey> SharedPredictionRows::key_of(const framekit::Frame& frame) {
  std::vector<ColumnKey> key;
  key.reserve(frame.ncols());
  for (std::size_t j = 0; j < frame.ncols(); ++j) {
    const framekit::Column& c = frame.column(static_cast<std::int64_t>(j));
    key.push_back({.stype = static_cast<int>(c.stype()),
                   .rows = c.nrows(),
                   .values = c.data() ? static_cast<const void*>(c.data()->data()) : nullptr});
  }
  return key;
}

XgbMatrix SharedPredictionRows::matrix(const framekit::Frame& frame) {
  std::vector<ColumnKey> key = key_of(frame);
  const bool named =
      std::all_of(key.begin(), key.end(), [](const ColumnKey& k) { return k.values != nullptr; });
  if (named && matrix_ && key == key_ && frame.names() == names_) return *matrix_;
  XgbMatrix m = XgbMatrix::from_frame(frame);
  ++conversions_;
  const std::size_t cells = frame.nrows() * frame.ncols();
  const std::size_t kept = frame_ ? frame_->nrows() * frame_->ncols() : 0;
  if (named && cells > 0 && cells >= kept) {
    key_ = std::move(key);
    names_ = frame.names();
    frame_ = frame;
    matrix_ = m;
  }
  return m;
}

}  // namespace vennelcore::models
