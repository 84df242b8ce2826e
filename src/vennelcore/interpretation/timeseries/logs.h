#pragma once
// A time-series interpretation's two logs, brought from the directory above
// the interpretation directory into it and archived there as
// "lumex_experiment_timeseries_logs_<id>.zip" (stored entries: the log, then
// its anonymised twin).

#include <memory>
#include <string>

#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
class RundriverTask;
}

namespace vennelcore::interpretation {

// Copies "vennel_experiment_<id>.log" and "..._anonymized.log" from the
// parent of `tmp_dir` into `tmp_dir`. True when both copies were made; a
// failure is logged as three warnings and gives false. The id must be a
// valid experiment key (ValueError otherwise, before anything is read).
bool collect_lumex_ts_logs(const std::string& tmp_dir, const std::shared_ptr<logging::Logger>& logger,
                           const std::string& experiment_id);

// With `collected`, writes the archive of the copies that exist and reports
// its path relative to the data directory as "log_write_update"; without,
// logs a warning and reports the empty text.
void zip_lumex_ts_logs(experiment::RundriverTask* task, const std::string& tmp_dir,
                       const std::shared_ptr<logging::Logger>& logger, const std::string& experiment_id,
                       bool collected);

}  // namespace vennelcore::interpretation
