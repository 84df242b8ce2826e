#pragma once
// The trace of every target transformer's `fit_transform` (process title
// marks and the attribute file of the transformer-tracing layer).

namespace vennelcore::experiment {

// Installs the fit-transform tracer; installing again changes nothing.
void install_target_tracer();

}  // namespace vennelcore::experiment
