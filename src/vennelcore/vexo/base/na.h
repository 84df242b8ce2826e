#pragma once
// The value that stands for a missing element in a typed table of the
// pipeline's records: the least integer of its width, NaN, or "" (a STR
// table keeps its real "" elements apart through the step's null positions).
#include "vennelcore/core/value.h"
#include "vennelcore/vexo/base/types.h"

namespace vennelcore::vexo {

// -2147483648 for INT32, -9223372036854775808 for INT64, NaN for FLOAT32 and
// FLOAT64, "" for STR; AssertionError "no NA for this type" for the others.
Value get_na(VexoType col_type);

}  // namespace vennelcore::vexo
