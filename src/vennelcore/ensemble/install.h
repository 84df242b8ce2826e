#pragma once
// Start-up wiring of the stacked ensemble: its worker tasks.

namespace vennelcore::ensemble {

void install_stacked_ensemble();

}  // namespace vennelcore::ensemble
