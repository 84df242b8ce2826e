#pragma once
// Column types on the prediction path live with the utilities
// (vennelcore/utils/enforce_types.h), below the models that call them too;
// the feature search keeps its names for them.
#include "vennelcore/utils/enforce_types.h"

namespace vennelcore::evolution {

using utils::DTypes;
using utils::dtypes_of;
using utils::enforce_types;

}  // namespace vennelcore::evolution
