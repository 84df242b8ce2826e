#pragma once
// Inputs of the XGBoost estimator: a dense rows x columns numeric matrix with
// optional column names, and evaluation sets made of such a matrix and its
// target.

#include <string>
#include <vector>

#include "framekit/frame.h"
#include "framekit/ndarray.h"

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
  // A plain matrix without names.
  static XgbMatrix from_array(framekit::NdArray values) {
    return {.values = std::move(values), .feature_names = {}};
  }

  size_t rows() const { return values.rows(); }
  size_t cols() const { return values.ndim() == 2 ? values.cols() : 0; }
};

struct XgbEvalSet {
  XgbMatrix X;
  framekit::NdArray y;
};

}  // namespace vennelcore::models
