#pragma once
// How a weight array goes into the stored bytes of a network: its shape, then
// its values.
#include <cereal/types/vector.hpp>

#include "vennelcore/models/networks/backend.h"

namespace vennelcore::models::net {

template <class A>
void serialize(A& ar, Tensor& t) {
  ar(t.shape, t.data);
}

}  // namespace vennelcore::models::net
