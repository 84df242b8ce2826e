#pragma once
// The extended importance table an individual keeps from its last scoring:
// three independent lists (interactions, transformed features, original
// columns), each in its own order. The models layer builds it; the
// individual's operations read its feature and original-column lists.
#include "vennelcore/models/importance/tables.h"

namespace vennelcore::evolution {

using ExtendedImportance = models::ExtendedImportance;

}  // namespace vennelcore::evolution
