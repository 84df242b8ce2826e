/*
 * Registers the worker tasks for fold prediction and meta fitting, then hands the final pipeline
 * its ensemble fit function and the loader for stored ensembles.
 */
#include "vennelcore/ensemble/stack/install.h"

#include "vennelcore/ensemble/stack/final_fit.h"
#include "vennelcore/ensemble/stack/fold_predict.h"
#include "vennelcore/ensemble/meta/fit.h"
#include "vennelcore/ensemble/stack/stored_model.h"
#include "vennelcore/experiment/final/ensemble_hook.h"
#include "vennelcore/experiment/final/final_model.h"

namespace vennelcore::ensemble {

void install_stacked_ensemble() {
  register_fold_predict_tasks();
  register_meta_fit_tasks();
  experiment::set_fit_ensemble(fit_final_ensemble);
  // The name equals the "class" text that StackedEnsemble::save writes and from_record checks.
  experiment::set_ensemble_model_loader("StackedEnsemble", load_stored_ensemble);
}

}  // namespace vennelcore::ensemble
