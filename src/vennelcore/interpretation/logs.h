#pragma once
// The interpretation's logs archive "lumex_experiment_logs_<id>.zip" in the
// interpretation directory: the interpretation's log, its anonymised twin
// and the backend's log, each when it exists, under their bare names.

#include <memory>
#include <string>

#include "vennelcore/logging/core.h"

namespace vennelcore::experiment {
class RundriverTask;
}

namespace vennelcore::interpretation {

// The three log names of an interpretation, in archive order.
std::vector<std::string> lumex_log_names(const std::string& experiment_id);

// Brings the three logs into `tmp_dir`. The run's own logger writes its two
// logs there already; a log that lies only in the directory above (where a
// caller's logger may write) is copied in. True when all three are in
// `tmp_dir`; otherwise the three are named with the place they were looked
// for, as warnings. The first log found nowhere ends the collection: the
// logs after it are not copied.
bool collect_lumex_logs(const std::string& tmp_dir, const std::shared_ptr<logging::Logger>& logger,
                        const std::string& experiment_id);

// Writes the archive of the logs that are in `tmp_dir` (none when no log
// is; a log missing from the collection leaves the others archived) and
// reports it through the task as "log_write_update". Returns the archive's
// path, or empty.
std::string zip_lumex_logs(experiment::RundriverTask* task, const std::string& tmp_dir,
                           const std::shared_ptr<logging::Logger>& logger, const std::string& experiment_id);

// Removes the capture files the run's workers left directly in `tmp_dir`
// ("*.stdout", "*.stderr" of tasks such as an ensemble's fold predictions),
// as an experiment's end does in its own directory.
void remove_task_captures(const std::string& tmp_dir);

}  // namespace vennelcore::interpretation
