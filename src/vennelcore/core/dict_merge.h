#pragma once
// A new map from a copy of `x` with the entries of `y` stored over it: how
// model parameters are combined with their overrides. Keys `x` has keep their
// place and take `y`'s value; keys only `y` has are appended in `y`'s order.
// Neither argument changes; values are shared with them, not copied.

#include "vennelcore/core/default_ordered_dict.h"
#include "vennelcore/core/value.h"

namespace vennelcore::core {

// Both arguments must be dicts (AssertionError without a message otherwise,
// `x` checked first, nothing copied).
core::Value dict_merge(const core::Value& x, const core::Value& y);

// A DefaultOrderedDict stays one, with the same factory. `y` is any range of
// (key, value) pairs: another such map, a ValueMap, a vector of pairs.
template <class K, class V, class F, class H, class E, class Range>
DefaultOrderedDict<K, V, F, H, E> dict_merge(const DefaultOrderedDict<K, V, F, H, E>& x, const Range& y) {
  auto out = x.copy();
  out.update(y);
  return out;
}

}  // namespace vennelcore::core
