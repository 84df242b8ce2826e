#pragma once
// The distribution shift check before any feature is engineered: training,
// validation and test data compared pair by pair with adversarial models;
// the original features that tell two sets apart are dropped.
#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/state.h"

namespace vennelcore::experiment {

void check_distribution_shift(const RundriverArgs& args, RundriverState& st);

}  // namespace vennelcore::experiment
