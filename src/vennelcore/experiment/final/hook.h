#pragma once
// The driver's final phase over the engine's final pipeline: the best
// individual of the search's last iteration is fitted, stored and scored.

#include <optional>

#include "vennelcore/evolution/individual/individual.h"
#include "vennelcore/logging/helpers.h"

namespace vennelcore::experiment {

// The final model's validation score as the experiment reports it. A final
// model fitted on all training rows has no holdout of its own, so a missing
// (or NaN) score becomes the best individual's cross-validated score and
// deviation, with two warnings saying so.
struct FinalValidScore {
  std::optional<double> score, sd;
  bool from_search = false;  // the best individual's
};
FinalValidScore final_valid_score(std::optional<double> score, std::optional<double> sd,
                                  const evolution::Individual& best, const logging::LoggerArg& logger);

// The validation curves that go with a score taken from the best individual:
// its ROC curve and gains for a classification, its actual-against-predicted
// sample for a regression; the other kind stays as the final pipeline left it.
struct ValidCurves {
  records::RecordPtr roc, gains, act_vs_pred;
};
ValidCurves curves_from_best(ValidCurves final_curves, const evolution::Individual& best, bool classification);

// Installs it as the driver's final phase (the search hook is kept).
void install_engine_final();

}  // namespace vennelcore::experiment
