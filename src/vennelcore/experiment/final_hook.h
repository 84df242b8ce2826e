#pragma once
// The driver's final phase over the engine's final pipeline: the best
// individual of the search's last iteration is fitted, stored and scored.

namespace vennelcore::experiment {

// Installs it as the driver's final phase (the search hook is kept).
void install_engine_final();

}  // namespace vennelcore::experiment
