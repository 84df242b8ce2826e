#pragma once
// Per-feature contribution matrices brought into the model's current
// feature order.

#include <cstdint>
#include <string>
#include <vector>

#include "framekit/matrix/ndarray.h"

namespace vennelcore::models {

// The matrix is B blocks of (fitted count + 1) columns (B = 1 for a binary
// model flagged `binary`, else `num_classes`); each block is rebuilt in the
// order of `expected`: a name's column taken from its fitted place, zero for
// names the fitted list lacks, fitted names not expected dropped, and the
// bias (last) column always carried over. Equal name lists return the
// matrix unchanged.
framekit::NdArray fixup_pred_contribs(const std::vector<std::string>& expected, std::int64_t num_classes,
                                      const std::vector<std::string>& fitted, bool binary,
                                      const framekit::NdArray& contribs);

// A copy with NaN as 0 and the infinities as the element type's extreme
// finite values (NumPy's nan_to_num); other element types come back as a copy.
framekit::NdArray naninf_to_num(const framekit::NdArray& X);

}  // namespace vennelcore::models
