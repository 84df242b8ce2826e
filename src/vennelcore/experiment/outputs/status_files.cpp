/*
 * Keeps the status files of an experiment directory and answers questions from them: whether a run
 * may work there, whether a dead run has to be marked as failed, whether a stop was asked for.
 * write_status is the usual way to change the status, and fail_abandoned_run goes through it while
 * holding the directory lock. The two refuse functions only read and throw. They belong before the
 * new run's first write_status, which would remove the "FINISHED" that one of them looks for.
 */
#include "vennelcore/experiment/outputs/status_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/dir_lock.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/storage/files.h"
#include "vennelcore/storage/object.h"
#include "vennelcore/system/files.h"

namespace vennelcore::experiment {

void write_text_atomically(const std::string& path, std::string_view text) {
  storage::write_file_replace(path, text);
}

std::string write_status(const std::string& tmp_dir, std::string_view name, std::string_view text) {
  const std::string path = files::in_dir(tmp_dir, name);
  // Comes before the removals, so a write that throws leaves the old status in place and the
  // directory is not left without one.
  write_text_atomically(path, text);
  for (std::string_view other : {files::kStarted, files::kFinished, files::kFailed}) {
    if (other == name) continue;
    std::error_code ec;
    // A failed removal is ignored: the new status is already in place and its path is still
    // returned.
    std::filesystem::remove(files::in_dir(tmp_dir, other), ec);
  }
  return path;
}

AbandonedRunEnd fail_abandoned_run(const std::string& tmp_dir, const std::string& experiment_id) {
  const auto has = [&](std::string_view name) { return std::filesystem::exists(files::in_dir(tmp_dir, name)); };
  // An outcome recorded beside "STARTED" wins over it, so such a run is not marked as failed.
  if (!has(files::kStarted) || has(files::kFinished) || has(files::kFailed))
    return AbandonedRunEnd::left_alone;
  // Declared outside the try block so that the lock is held until the function returns; inside it,
  // the pointer would be gone before the status is written.
  std::shared_ptr<const ExperimentDirLock> lock;
  try {
    lock = ExperimentDirLock::take(tmp_dir, experiment_id);
  } catch (const std::exception&) {
    // Another run took the directory meanwhile: "STARTED" is its own.
    return AbandonedRunEnd::left_alone;
  }
  // Checked again under the lock, because another process may have replaced "STARTED" between the
  // first check and the lock.
  if (!has(files::kStarted)) return AbandonedRunEnd::left_alone;
  const std::string text =
      std::string("Traceback (most recent call last):\nRuntimeError: ") + std::string(kRunProcessDied) + "\n";
  try {
    write_status(tmp_dir, files::kFailed, text);
    return AbandonedRunEnd::failed_written;
  } catch (const std::exception&) {
    // A full disk has no room for a new file, but a rename needs none: the
    // run's status becomes "FAILED" all the same.
    std::error_code ec;
    std::filesystem::rename(files::in_dir(tmp_dir, files::kStarted), files::in_dir(tmp_dir, files::kFailed),
                            ec);
    // The handler is still active, so this rethrows the error of the failed write; the rename's
    // own error stays in ec.
    if (ec) throw;
  }
  try {
    // The renamed file still holds the contents of "STARTED". If the reason cannot be written, the
    // result says so and nothing is thrown, since the status itself has already changed.
    storage::write_file_locked(files::in_dir(tmp_dir, files::kFailed), text, false);
  } catch (const std::exception&) {
    return AbandonedRunEnd::failed_without_reason;
  }
  return AbandonedRunEnd::failed_written;
}

void refuse_other_experiment(const std::string& tmp_dir, const std::string& experiment_id) {
  bool has_status = false;
  for (std::string_view s : {files::kStarted, files::kFinished, files::kFailed})
    has_status = has_status || std::filesystem::exists(files::in_dir(tmp_dir, s));
  if (!has_status) return;
  // This stays when the argument record cannot be read or has no string id. It then differs from
  // any id but "?" itself, so the directory is refused.
  std::string other = "?";
  try {
    const Value args =
        core::parse_py_json(storage::read_file_bytes(files::in_dir(tmp_dir, files::kArgsJson)));
    if (args.is_dict())
      if (const Value* id = args.as_dict().find(Value("experiment_id")); id && id->is_string())
        other = id->as_string();
  } catch (const std::exception&) {
    // A status file without a readable record is still another run's.
  }
  if (other == experiment_id) return;
  raise<FileExistsError>(core::pyformat(kOtherExperimentInDir, {Value(tmp_dir), Value(other)}));
}

void refuse_finished_experiment(const std::string& tmp_dir, const std::string& experiment_id,
                                const std::string& resumed_experiment_id) {
  if (!std::filesystem::exists(files::in_dir(tmp_dir, files::kFinished))) return;
  // Continuing or refitting the experiment itself is the one way to work in its directory again.
  if (resumed_experiment_id == experiment_id) return;
  raise<FileExistsError>(core::pyformat(kExperimentAlreadyFinished, {Value(experiment_id), Value(tmp_dir)}));
}

bool brain_entry_of_finished_run(const std::string& entry_path) {
  const std::filesystem::path entry(entry_path);
  const std::string name = entry.filename().string();
  // From the first dot on, an entry and its run's record have the same name:
  // "genes.exp1.r2.pickle" leads to "args_do_rundriver.exp1.r2.pickle". A name without a dot
  // cannot be matched to a record.
  const std::size_t dot = name.find('.');
  if (dot == std::string::npos) return true;
  const std::filesystem::path record = entry.parent_path() / ("args_do_rundriver" + name.substr(dot));
  std::error_code ec;
  if (!std::filesystem::is_regular_file(record, ec)) return true;
  // No handler surrounds this, so an error while loading the record reaches the caller instead of
  // counting as a missing record.
  const Value args = storage::load_obj_unsafe<Value>(record.string());
  const Value* dir = args.is_dict() ? args.as_dict().find(Value("tmp_dir")) : nullptr;
  if (dir == nullptr || !dir->is_string() || !std::filesystem::is_directory(dir->as_string(), ec))
    return true;
  // An error in this last check gives false, so the entry then counts as one of an unfinished run.
  return std::filesystem::exists(files::in_dir(dir->as_string(), files::kFinished), ec);
}

bool stop_requested(const std::string& stop_path, std::chrono::system_clock::time_point run_start) {
  struct stat st {};
  // Any failure of stat, such as a missing file, means that no stop was requested.
  if (::stat(stop_path.c_str(), &st) != 0) return false;
  // File times come from a coarse clock and some file systems keep whole
  // seconds only: a request counts from the second the run started in.
  const auto started = std::chrono::duration_cast<std::chrono::seconds>(run_start.time_since_epoch()).count();
  // Compares whole seconds on both sides: with a start at 100.7 s, a file stamped 100.2 counts and
  // one stamped 99.9 does not.
  return static_cast<std::int64_t>(st.st_mtim.tv_sec) >= static_cast<std::int64_t>(started);
}

bool is_disk_full(const std::exception& error) {
  return system::is_disk_full(error);
}

}  // namespace vennelcore::experiment
