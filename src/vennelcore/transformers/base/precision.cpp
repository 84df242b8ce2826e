#include "vennelcore/transformers/base/precision.h"

#include "vennelcore/metrics/working.h"

namespace vennelcore::transformers {

framekit::SType dtype_global() {
  return metrics::dtype_global() == framekit::DType::float32 ? framekit::SType::float32
                                                             : framekit::SType::float64;
}

std::string dtype_global_name() {
  return dtype_global() == framekit::SType::float32 ? "float32" : "float64";
}

}  // namespace vennelcore::transformers
