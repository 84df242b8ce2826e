/*
 * Maps a column type to its missing-value marker; both float widths share one double NaN.
 */
#include "vennelcore/vexo/base/na.h"

#include <cstdint>
#include <limits>

#include "vennelcore/vexo/base/checks.h"
#include "vennelcore/vexo/messages.h"

namespace vennelcore::vexo {

Value get_na(VexoType col_type) {
  switch (col_type) {
    case VexoType::INT32: return Value(std::numeric_limits<std::int32_t>::min());
    case VexoType::INT64: return Value(std::numeric_limits<std::int64_t>::min());
    case VexoType::FLOAT32:
    case VexoType::FLOAT64: return Value(std::numeric_limits<double>::quiet_NaN());
    case VexoType::STR: return Value(std::string());
    default: break;
  }
  check(false, kNoNa);
  // Never reached, since the failed check throws; it gives the compiler a return on this path.
  return Value();
}

}  // namespace vennelcore::vexo
