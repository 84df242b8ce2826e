#pragma once
// The one floating-point precision of transformer outputs for the life of a
// process (and so of an experiment): float32 when `transformer_precision`
// was "float32" at start-up, else float64. Fit and transform read the same
// value, so training and scoring features never differ in width.
#include <string>

#include "framekit/base/types.h"
#include "framekit/frame/frame.h"

namespace vennelcore::transformers {

framekit::SType dtype_global();
// "float32" or "float64".
std::string dtype_global_name();
// The float type the setting `transformer_precision` names at this call:
// float32 or float64, or the start-up width for any other value ("auto").
// For the transformers whose outputs follow the setting as it stands.
framekit::SType transformer_precision_now();
// `f` with every column in the global precision (dtype_global): a column
// in it already is kept as it is and the names stay; a frame of no columns
// comes back as the empty frame.
framekit::Frame at_dtype_global(framekit::Frame f);

}  // namespace vennelcore::transformers
