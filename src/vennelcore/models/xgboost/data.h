#pragma once
// Inputs of the XGBoost estimator: a dense rows x columns numeric matrix with
// optional column names, and evaluation sets made of such a matrix and its
// target.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "framekit/frame/frame.h"
#include "framekit/matrix/ndarray.h"

namespace vennelcore::models {

struct XgbMatrix {
  // Two-dimensional; float32 and float64 go to the library as they are, other
  // numeric types as float32. NaN is the missing value.
  framekit::NdArray values = {};
  // One name per column, or none: a booster fitted with names checks them at
  // every prediction.
  std::vector<std::string> feature_names = {};

  // The frame's columns as float32 (missing values NaN), with its names.
  static XgbMatrix from_frame(const framekit::Frame& frame);
  // As from_frame, for a prediction: under a SharedPredictionRows scope of
  // this thread, rows already converted (the same column buffers, rows and
  // names) are not converted again.
  static XgbMatrix for_prediction(const framekit::Frame& frame);
  // A plain matrix without names.
  static XgbMatrix from_array(framekit::NdArray values) {
    return {.values = std::move(values), .feature_names = {}};
  }

  size_t rows() const { return values.rows(); }
  size_t cols() const { return values.ndim() == 2 ? values.cols() : 0; }
};

// While an object lives, the predictions of this thread share the float32
// matrix of the largest rows they converted: several boosters predicting one
// frame (the fold models of a stacked ensemble) convert it once. The scope
// keeps that frame's columns alive, so a buffer it names cannot be reused
// for other rows while it lasts; a smaller frame (a probe row) never
// replaces it.
//
//   SharedPredictionRows shared;
//   for (auto& m : fold_models) preds.push_back(m->predict_proba(X));
class SharedPredictionRows {
 public:
  SharedPredictionRows();
  ~SharedPredictionRows();
  SharedPredictionRows(const SharedPredictionRows&) = delete;
  SharedPredictionRows& operator=(const SharedPredictionRows&) = delete;

  // The matrix of `frame`, converted now or earlier in this scope.
  XgbMatrix matrix(const framekit::Frame& frame);
  // Conversions this scope made (for tests).
  int conversions() const { return conversions_; }

 private:
  struct ColumnKey {
    int stype = 0;
    std::size_t rows = 0;
    const void* values = nullptr;
    bool operator==(const ColumnKey&) const = default;
  };
  static std::vector<ColumnKey> key_of(const framekit::Frame& frame);

  SharedPredictionRows* outer_ = nullptr;
  std::vector<ColumnKey> key_;
  std::vector<std::string> names_;
  std::optional<framekit::Frame> frame_;
  std::optional<XgbMatrix> matrix_;
  int conversions_ = 0;
};

struct XgbEvalSet {
  XgbMatrix X;
  framekit::NdArray y;
};

}  // namespace vennelcore::models
