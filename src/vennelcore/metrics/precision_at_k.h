#pragma once
// Best precision among the k highest-scored cells (k a percentage of the
// cells, or a count). Not a registry scorer; reached by name.
#include "framekit/matrix/ndarray.h"

namespace vennelcore::metrics {

double precision_at_k(double k, const framekit::NdArray& actual, const framekit::NdArray& predicted,
                      bool percent = true, const framekit::NdArray* sample_weight = nullptr,
                      const framekit::NdArray* labels = nullptr);
double def_precision_at_5(const framekit::NdArray& actual, const framekit::NdArray& predicted,
                          const framekit::NdArray* sample_weight = nullptr,
                          const framekit::NdArray* labels = nullptr);

}  // namespace vennelcore::metrics
