#pragma once
// Start-up wiring of the scoring layer: the final phase's builders.
namespace vennelcore::scoring {

// The final phase's vexo builder, and the scoring builds' worker tasks.
void install_vexo_builder();
// The final phase's scoring-package builder.
void install_scoring_package_builder();

}  // namespace vennelcore::scoring
