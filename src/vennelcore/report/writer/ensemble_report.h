#pragma once
// The final model report: "ensemble.txt" in the experiment directory (the
// pipeline description line, then the tables of the model's make-up, its
// parameters, the population, fold splits, ROC metrics, gains and lift,
// confusion matrices and scores), a JSON sidecar per table and the
// one-line description file. The report catches no error.

#include "vennelcore/experiment/final/report_hook.h"

namespace vennelcore::report {

void write_ensemble_report(experiment::EnsembleReportInputs& in);

// Makes the final pipeline write this report (start-up).
void install_ensemble_report();

}  // namespace vennelcore::report
