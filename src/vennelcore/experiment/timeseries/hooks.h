#pragma once
// Start-up wiring of the time-series record into the lower layers: the lag
// windows of new lag genes come from the record's properties, and an
// individual's pipeline takes the record's datetime label encoder (the
// experiment's one encoder, shared) as its preprocessing step; a time-axis
// split of batch munging cuts where the record's own split cuts.
namespace vennelcore::experiment {

void install_time_series_hooks();

}  // namespace vennelcore::experiment
