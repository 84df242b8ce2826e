#pragma once
// A numeric or text array as a plain Value, so that targets, weights and
// predictions go into object files and across processes with their exact
// dtype and shape (a flat n and a column n x 1 stay apart).

#include "framekit/matrix/ndarray.h"
#include "vennelcore/core/value.h"

namespace vennelcore::models {

// {"dtype": name, "shape": (..,), "data": bytes, or a list of texts/None}.
core::Value ndarray_to_value(const framekit::NdArray& a);
// ValueError for a value that is not such a map or whose data do not fit the shape.
framekit::NdArray ndarray_from_value(const core::Value& v);

}  // namespace vennelcore::models
