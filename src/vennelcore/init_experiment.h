#pragma once
// The hooks through which lower layers call the experiment layer,
// installed at start-up.

namespace vennelcore {

// The storage layer's precision update asks the experiment layer's
// integer-column date test, and target transformers' fit_transform runs
// traced. Installing again changes nothing.
void install_experiment_hooks();

}  // namespace vennelcore
