#include "vennelcore/experiment/outputs/dir_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "vennelcore/core/errors.h"
#include "vennelcore/core/pyformat.h"
#include "vennelcore/core/pyjson.h"
#include "vennelcore/experiment/messages.h"
#include "vennelcore/experiment/outputs/file_names.h"
#include "vennelcore/health/messages.h"
#include "vennelcore/storage/files.h"

namespace vennelcore::experiment {

namespace {

// Who holds the directory, as its lock file says. The holder writes the
// record right after taking the lock; a refused run that reads in between
// finds it empty and names what it knows.
void refuse_held_directory(const std::string& tmp_dir, const std::string& path,
                           const std::string& experiment_id) {
  Value id(experiment_id), pid("?");
  try {
    const Value rec = core::parse_py_json(storage::read_file_bytes(path));
    if (rec.is_dict()) {
      if (const Value* v = rec.as_dict().find(Value("experiment_id"));
          v && v->is_string() && !v->as_string().empty())
        id = *v;
      if (const Value* v = rec.as_dict().find(Value("pid")); v && v->is_integral())
        pid = Value(std::to_string(v->as_int()));
    }
  } catch (const std::exception&) {
  }
  raise<FileExistsError>(core::pyformat(kExperimentRunning, {id, Value(tmp_dir), pid}));
}

// The entries of one experiment directory that only a live run of it may
// use: scratch files ("*.tmp.*"), pool folders ("pool_diagnostics_*") and
// the health pings' data files. Links are never followed.
std::size_t sweep_run_leftovers(const std::string& dir) {
  namespace fs = std::filesystem;
  std::error_code ec;
  std::vector<fs::path> doomed;
  for (const auto& e : fs::directory_iterator(dir, ec)) {
    const std::string entry = e.path().filename().string();
    if (e.is_symlink(ec)) continue;
    const bool file = e.is_regular_file(ec);
    if ((file && entry.find(".tmp.") != std::string::npos) ||
        (file && (entry.starts_with(health::msg::kSystemDataPrefix) ||
                  entry.starts_with(health::msg::kServerDataPrefix))) ||
        (entry.starts_with("pool_diagnostics_") && e.is_directory(ec)))
      doomed.push_back(e.path());
  }
  std::size_t removed = 0;
  for (const auto& p : doomed) {
    std::error_code rm;
    if (fs::remove_all(p, rm) > 0 && !rm) ++removed;
  }
  return removed;
}

}  // namespace

std::shared_ptr<const ExperimentDirLock> ExperimentDirLock::take(const std::string& tmp_dir,
                                                                 const std::string& experiment_id) {
  struct stat dir {};
  if (::stat(tmp_dir.c_str(), &dir) != 0) storage::raise_os_error(errno, tmp_dir);
  const std::string path = files::in_dir(tmp_dir, files::kDirLock);
  // Close-on-exec: the workers the run spawns must not carry the lock.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) storage::raise_os_error(errno, path);
  // Owns the descriptor from here: a refusal closes it.
  auto lock = std::make_shared<const ExperimentDirLock>(Key{}, fd, dir.st_dev, dir.st_ino);
  int rc = 0;
  while ((rc = ::flock(fd, LOCK_EX | LOCK_NB)) != 0 && errno == EINTR) {
  }
  if (rc != 0) {
    if (errno == EWOULDBLOCK) refuse_held_directory(tmp_dir, path, experiment_id);
    storage::raise_os_error(errno, path);
  }
  // The record is a courtesy for refused runs: a failure to write it leaves
  // the directory taken all the same.
  const std::string record =
      core::py_json_dumps(Value::dict({{Value("experiment_id"), Value(experiment_id)},
                                       {Value("pid"), Value(static_cast<std::int64_t>(::getpid()))}}));
  if (::ftruncate(fd, 0) == 0) {
    [[maybe_unused]] const ssize_t n = ::pwrite(fd, record.data(), record.size(), 0);
  }
  return lock;
}

ExperimentDirLock::~ExperimentDirLock() {
  // Closing the last descriptor of the open file releases the lock. The file
  // stays: removing it would let a run that opened it before the removal and
  // a run that creates it afresh both hold "the" lock.
  ::close(fd_);
}

std::optional<bool> ExperimentDirLock::held(const std::string& tmp_dir) {
  const std::string path = files::in_dir(tmp_dir, files::kDirLock);
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  // A shared probe conflicts with the run's exclusive hold only; it is
  // dropped with the descriptor at once.
  int rc = 0;
  while ((rc = ::flock(fd, LOCK_SH | LOCK_NB)) != 0 && errno == EINTR) {
  }
  const bool busy = rc != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return busy;
}

bool ExperimentDirLock::holds(const std::string& tmp_dir) const {
  struct stat dir {};
  return ::stat(tmp_dir.c_str(), &dir) == 0 && dir.st_dev == dev_ && dir.st_ino == ino_;
}

std::size_t sweep_own_dead_run(const ExperimentDirLock& lock, const std::string& tmp_dir) {
  VZ_ASSERT(lock.holds(tmp_dir), "a run sweeps only the directory it holds");
  std::error_code ec;
  if (std::filesystem::exists(files::in_dir(tmp_dir, files::kFinished), ec)) return 0;
  return sweep_run_leftovers(tmp_dir);
}

}  // namespace vennelcore::experiment
