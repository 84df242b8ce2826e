#pragma once
// A diagnostic check of a scored population: every pair of individuals at
// distinct positions is compared, and each respect in which the two are the
// same (gene keys, importance views, cache paths, fold data) is logged.

#include <cstdint>
#include <optional>

#include "vennelcore/core/value.h"
#include "vennelcore/evolution/scoring/args.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::evolution {

// None unless `tuning` is LARGE; else true when no compared pair was the
// same in any respect. `check_tmp_data` maps (position, fold) to the fold
// data of the training stage; it is not read with `pre_check`.
std::optional<bool> validate_individuals(utils::TuneLevel tuning, std::int64_t num_validation_splits,
                                         const Population& new_pop, const core::Value& check_tmp_data,
                                         bool pre_check = false, const logging::LoggerArg& logger = {});

}  // namespace vennelcore::evolution
