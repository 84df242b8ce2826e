#pragma once
// The record `vennel experiment` leaves for the frame services: the
// experiment's model job record (its key, target and class labels) in the
// user's record store, under the experiment's id.
#include <optional>
#include <string>
#include <vector>

#include "cli/host/record_store.h"

namespace vennel::host {

void record_experiment_run(JsonRecordStore& store, const std::string& experiment_id, const std::string& target_col,
                           const std::optional<std::vector<std::string>>& labels);

}  // namespace vennel::host
