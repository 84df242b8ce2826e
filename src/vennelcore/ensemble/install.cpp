#include "vennelcore/ensemble/install.h"

#include "vennelcore/ensemble/fold_predict.h"

namespace vennelcore::ensemble {

void install_stacked_ensemble() {
  register_fold_predict_tasks();
}

}  // namespace vennelcore::ensemble
