#pragma once
// One whole experiment, phase after phase, in the calling process: set-up,
// data preparation and checks, the validation scheme and fold files, tuning,
// the feature evolution, the final pipeline, the status files, the
// summaries and the result record.

#include "vennelcore/experiment/driver/args.h"
#include "vennelcore/experiment/driver/result.h"

namespace vennelcore::experiment {

// Runs the experiment. A failure inside the guarded section leaves "FAILED"
// (with the traceback) in the experiment directory; after the end stage it
// reaches a caller without a server task as the error itself, and a server
// task through its `failed` message. A failure during set-up leaves
// "STARTED" and reaches the caller unchanged.
RundriverReturn do_rundriver(RundriverArgs args);

}  // namespace vennelcore::experiment
