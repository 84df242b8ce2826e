#pragma once
// The final pipeline's stacked ensemble (ensemble levels above 0): the final
// population's individuals as base models on the ensemble folds, blended by
// a LinearBlenderEx for the experiment's scorer; the fitted ensemble is
// stored whole at the pipeline's model path.

#include <memory>

#include "vennelcore/ensemble/blend/blender_ex.h"
#include "vennelcore/experiment/final/ensemble_hook.h"
#include "vennelcore/experiment/final/pipeline.h"

namespace vennelcore::ensemble {

// The final blender's settings: the experiment's scorer and seed, class
// codes for its labels, five repeats, and the ensemble level as precision
// (the finer weight grid of the higher levels).
LinearBlenderExArgs final_blender_args(const experiment::FinalPipelineArgs& a);

std::unique_ptr<experiment::FinalEnsemble> fit_final_ensemble(const experiment::EnsembleFitRequest& r);

}  // namespace vennelcore::ensemble
