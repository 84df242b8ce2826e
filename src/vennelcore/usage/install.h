#pragma once
// Installs the usage statistics into the experiment driver's hooks: the
// start, preview, summary, score and outcome events of every experiment.

namespace vennelcore::usage {

void install_usage_hooks();

}  // namespace vennelcore::usage
