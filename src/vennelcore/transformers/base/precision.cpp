/*
 * Translates the working precision held by the metrics code into framekit column types and casts
 * frames to it. Any working type other than float32 counts as float64.
 */
#include "vennelcore/transformers/base/precision.h"

#include "vennelcore/config/config.h"
#include "vennelcore/metrics/working.h"

namespace vennelcore::transformers {

framekit::SType dtype_global() {
  return metrics::dtype_global() == framekit::DType::float32 ? framekit::SType::float32
                                                             : framekit::SType::float64;
}

std::string dtype_global_name() {
  return dtype_global() == framekit::SType::float32 ? "float32" : "float64";
}

// The setting is read at each call, so unlike dtype_global the result can change while the process
// runs.
framekit::SType transformer_precision_now() {
  const std::string setting = config::config().get_string("transformer_precision");
  if (setting == "float32") return framekit::SType::float32;
  if (setting == "float64") return framekit::SType::float64;
  return dtype_global();
}

framekit::Frame at_dtype_global(framekit::Frame f) {
  if (f.ncols() == 0) return framekit::Frame();
  const framekit::SType want = dtype_global();
  // Columns are replaced by position, so their order and count do not change during the loop.
  for (size_t j = 0; j < f.ncols(); ++j)
    if (f.column(j).stype() != want) f.set_column(static_cast<int64_t>(j), f.column(j).cast(want));
  return f;
}

}  // namespace vennelcore::transformers
