#pragma once
// Data utilities of the interpretation library.
#include "framekit/frame/column.h"

namespace lumex::utils {

// Whether a column holds a categorical feature: its type is not numeric, or
// it is boolean. Integer and real columns are not, whatever their values.
bool is_categorical(const framekit::Column& column);

}  // namespace lumex::utils
