#pragma once
// The final pipeline's stacked ensemble (ensemble levels above 0): the final
// population's individuals as base models on the ensemble folds, blended by
// a LinearBlenderEx for the experiment's scorer; the fitted ensemble is
// stored whole at the pipeline's model path.

#include <memory>

#include "vennelcore/experiment/final/ensemble_hook.h"

namespace vennelcore::ensemble {

std::unique_ptr<experiment::FinalEnsemble> fit_final_ensemble(const experiment::EnsembleFitRequest& r);

}  // namespace vennelcore::ensemble
