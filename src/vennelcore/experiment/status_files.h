#pragma once
// The status files of an experiment directory ("STARTED", "FINISHED",
// "FAILED"), each change written atomically so that a watcher never sees a
// half-written file nor two statuses at once, and the guard that keeps one
// experiment from taking over the directory of another.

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

// Whether an error (or one it wraps) says the disk is full.
bool is_disk_full(const std::exception& error);

}  // namespace vennelcore::experiment
