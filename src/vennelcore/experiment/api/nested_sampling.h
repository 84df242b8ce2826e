#pragma once
// Smart sampling of an imbalanced binary target runs a quick experiment of
// its own inside the calling one. This installs both halves: the
// down-sampling's recipe (which rows to keep) and the runner of that nested
// experiment through the simple experiment API.

namespace vennelcore::experiment {

// The nested experiment ("<id>_sampling") works in a directory of its own
// beside the calling experiment's, with a logger of its own there and the
// distribution-shift check off (through its arguments, not a setting). The
// settings its set-up derives stay in force afterwards, as any experiment's
// do; its directory goes when sampling ends, or at once when it fails.
void install_nested_sampling();

}  // namespace vennelcore::experiment
