#pragma once
// What the final model report describes of a fitted stacked ensemble: each
// base model with its blend weight and the counts of its recorded fits.

#include "vennelcore/ensemble/stack/stacked_ensemble.h"
#include "vennelcore/experiment/final/stacked_report.h"

namespace vennelcore::ensemble {

experiment::StackedReport stacked_report(const StackedEnsemble& ens);

}  // namespace vennelcore::ensemble
