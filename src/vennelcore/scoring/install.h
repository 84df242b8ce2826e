#pragma once
// Start-up wiring of the scoring layer: the final phase's vexo builder.
namespace vennelcore::scoring {

void install_vexo_builder();

}  // namespace vennelcore::scoring
