#include "vennelcore/core/dict_merge.h"

#include "vennelcore/core/errors.h"

namespace vennelcore::core {

core::Value dict_merge(const core::Value& x, const core::Value& y) {
  VZ_ASSERT(x.is_dict(), "");
  VZ_ASSERT(y.is_dict(), "");
  // Copying the ValueMap copies its entries; the Values in it still share
  // their containers with `x`, as a shallow dict copy does.
  core::ValueMap merged = x.as_dict();
  for (const auto& [k, v] : y.as_dict()) merged.set(k, v);
  return core::Value::dict(std::move(merged));
}

}  // namespace vennelcore::core
