#pragma once
// The status files of an experiment directory ("STARTED", "FINISHED",
// "FAILED"), each change written atomically so that a watcher never sees a
// half-written file nor two statuses at once, and the guard that keeps one
// experiment from taking over the directory of another.

#include <chrono>
#include <exception>
#include <string>
#include <string_view>

namespace vennelcore::experiment {

// Writes `name` with `text` (temporary name, then rename), then removes the
// other status files. Returns the absolute path written.
std::string write_status(const std::string& tmp_dir, std::string_view name, std::string_view text);

// `text` into `path` through a temporary name in the same directory.
void write_text_atomically(const std::string& path, std::string_view text);

// FileExistsError when `tmp_dir` holds a status file of an experiment whose
// id is not `experiment_id` (read from its argument record); nothing is written.
void refuse_other_experiment(const std::string& tmp_dir, const std::string& experiment_id);

// FileExistsError when `tmp_dir` holds a finished experiment ("FINISHED"):
// a second run under the same id would overwrite its model, archives and
// summary. Resuming that experiment (`resumed_experiment_id` is its id) may.
void refuse_finished_experiment(const std::string& tmp_dir, const std::string& experiment_id,
                                const std::string& resumed_experiment_id);

// The end of a run whose process died before it could record one (a crash,
// a kill): when `tmp_dir` still says "STARTED" and no run holds the
// directory, "FAILED" with a traceback whose last line says so replaces it.
// Anything else (an outcome recorded, another run at work there, no status)
// is left alone. When there is no room for the new file (a full disk),
// "STARTED" is renamed "FAILED", which needs none, and the reason goes in
// as far as it fits. An error when neither could be done.
enum class AbandonedRunEnd { left_alone, failed_written, failed_without_reason };
AbandonedRunEnd fail_abandoned_run(const std::string& tmp_dir, const std::string& experiment_id);

// Whether the run that stored the feature-brain entry at `entry_path`
// ("<kind>.<experiment id>.<run id>.pickle") finished: its record beside the
// entry ("args_do_rundriver.<experiment id>.<run id>.pickle") names its
// directory, which says "FINISHED". True when nothing tells (no record, or
// its directory gone), so that entries of other origins are read as before.
bool brain_entry_of_finished_run(const std::string& entry_path);

// Whether a "STOP" request at `stop_path` was made during the run that
// started at `run_start`; one an earlier run left behind does not stop it.
bool stop_requested(const std::string& stop_path, std::chrono::system_clock::time_point run_start);

// Whether an error (or one it wraps) says the disk is full.
bool is_disk_full(const std::exception& error);

}  // namespace vennelcore::experiment
