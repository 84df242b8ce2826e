/*
 * Converts frames to float32 matrices and, within a scope, returns a stored conversion when the
 * same columns come again. for_prediction reads a thread-local pointer to the innermost scope and
 * goes through its matrix(), or straight to from_frame when there is none. Each scope saves the
 * pointer it found and puts it back when it ends, so scopes must end on their own thread, newest
 * first.
 */
#include "vennelcore/models/xgboost/data.h"

#include <algorithm>
#include <cstdint>

#include "framekit/base/buffer.h"
#include "framekit/matrix/to_matrix.h"

namespace vennelcore::models {

namespace {

thread_local SharedPredictionRows* t_shared = nullptr;

}  // namespace

XgbMatrix XgbMatrix::from_frame(const framekit::Frame& frame) {
  const std::size_t rows = frame.nrows(), cols = frame.ncols();
  if (rows == 0 || cols == 0)
    return {.values = framekit::NdArray::zeros(framekit::DType::float32, {rows, cols}),
            .feature_names = frame.names()};
  // to_matrix writes every cell: the buffer is not cleared first (at a
  // million rows that is a serial pass over hundreds of megabytes), and its
  // pages are first touched by the threads that fill them.
  auto buffer = framekit::Buffer::allocate(rows * cols * sizeof(float));
  framekit::to_matrix<float>(frame, buffer->mutable_as<float>());
  return {.values = framekit::NdArray::wrap(framekit::DType::float32, {rows, cols}, std::move(buffer)),
          .feature_names = frame.names()};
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
  // A null address identifies no data, so a frame with such a column is converted at every call
  // and not stored.
  const bool named =
      std::all_of(key.begin(), key.end(), [](const ColumnKey& k) { return k.values != nullptr; });
  if (named && matrix_ && key == key_ && frame.names() == names_) return *matrix_;
  XgbMatrix m = XgbMatrix::from_frame(frame);
  ++conversions_;
  const std::size_t cells = frame.nrows() * frame.ncols();
  const std::size_t kept = frame_ ? frame_->nrows() * frame_->ncols() : 0;
  // After a 1000 x 10 frame (10000 cells), a 1 x 10 probe is converted but not kept, while another
  // 1000 x 10 frame takes the place. all_of also holds for a frame without columns, which cells >
  // 0 keeps out.
  if (named && cells > 0 && cells >= kept) {
    key_ = std::move(key);
    names_ = frame.names();
    frame_ = frame;
    matrix_ = m;
  }
  return m;
}

}  // namespace vennelcore::models
