#pragma once
// The gene and feature limits of a tuning individual: set_ngene's, or, in a
// build without the XGBoost memory estimate, the user's limits alone (as the
// feature search has then).

#include "vennelcore/evolution/search/gene_limits.h"

namespace vennelcore::experiment {

evolution::GeneLimits tuning_gene_limits(const evolution::SetNgeneArgs& args);

}  // namespace vennelcore::experiment
