#pragma once
// Start-up wiring of the stacked ensemble: its worker tasks, and the final
// pipeline's fit at ensemble levels above 0.

namespace vennelcore::ensemble {

void install_stacked_ensemble();

}  // namespace vennelcore::ensemble
