#pragma once
// Brings an individual's importance table and feature descriptions in line
// with its genome and the features marked to be dropped, without training
// or scoring again.

#include <cstdint>
#include <optional>

#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// `logger` (when given) receives the call's debug marks while DEBUGEXTRA is set.
void simple_score_individual(Individual& indiv, std::optional<std::int64_t> indiv_id = std::nullopt,
                             const logging::LoggerArg& logger = nullptr);

}  // namespace vennelcore::evolution
